#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace kyn {

// Base of every object of the layer that is shared through ref_ptr: an intrusive count, and a
// small block that observer_ptr watches so that it reads empty once the object is destroyed.
// The count is a plain int, not atomic: the objects of one simulation belong to one thread at a
// time (the layer steps on one thread), and handing them to another thread must happen while no
// reference is taken or dropped on the first.
class Referenced {
public:
    Referenced() = default;
    Referenced(const Referenced&) {}
    Referenced& operator=(const Referenced&) { return *this; }
    virtual ~Referenced();

    void reference() const { ++count_; }
    // Drops one reference; deletes the object when it was the last one.
    void unreference() const
    {
        if (--count_ == 0)
            delete this;
    }
    int getReferenceCount() const { return count_; }

    // The block an observer_ptr holds: it points at the object while the object lives.
    std::shared_ptr<const Referenced*> getObserverBlock() const;

private:
    mutable int count_ = 0;
    mutable std::shared_ptr<const Referenced*> observers_;
};

// Intrusive counted reference; converts implicitly from and to a plain pointer.
template <class T>
class ref_ptr {
public:
    ref_ptr() = default;
    ref_ptr(T* p) : p_(p) { acquire(); }
    ref_ptr(const ref_ptr& other) : p_(other.p_) { acquire(); }
    ref_ptr(ref_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    ref_ptr(const ref_ptr<U>& other) : p_(other.get()) { acquire(); }
    ~ref_ptr() { release(); }

    ref_ptr& operator=(const ref_ptr& other) { return assign(other.p_); }
    ref_ptr& operator=(ref_ptr&& other) noexcept
    {
        if (this != &other) {
            T* old = p_;
            p_ = std::exchange(other.p_, nullptr);
            if (old)
                old->unreference();
        }
        return *this;
    }
    ref_ptr& operator=(T* p) { return assign(p); }
    template <class U>
    ref_ptr& operator=(const ref_ptr<U>& other)
    {
        return assign(other.get());
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }
    bool valid() const { return p_ != nullptr; }

private:
    ref_ptr& assign(T* p)
    {
        T* old = p_;
        p_ = p;
        acquire();
        if (old)
            old->unreference();
        return *this;
    }
    void acquire() const
    {
        if (p_)
            p_->reference();
    }
    void release()
    {
        if (p_)
            std::exchange(p_, nullptr)->unreference();
    }
    T* p_ = nullptr;
};

// A new counted object held from the start: kyn::make_ref<kyn::Frame>() for `new kyn::Frame`, with
// no raw pointer in the caller's hands that a thrown exception or a forgotten holder could leak.
template <class T, class... Args>
ref_ptr<T> make_ref(Args&&... args)
{
    return ref_ptr<T>(new T(std::forward<Args>(args)...));
}

// Weak pointer: does not keep its object alive and reads null once the object is destroyed.
template <class T>
class observer_ptr {
public:
    observer_ptr() = default;
    observer_ptr(T* p) { reset(p); }
    observer_ptr& operator=(T* p)
    {
        reset(p);
        return *this;
    }

    T* get() const { return block_ && *block_ ? p_ : nullptr; }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    ref_ptr<T> lock() const { return ref_ptr<T>(get()); }
    bool valid() const { return get() != nullptr; }

private:
    void reset(T* p)
    {
        p_ = p;
        block_ = p ? p->getObserverBlock() : nullptr;
    }
    T* p_ = nullptr;
    std::shared_ptr<const Referenced*> block_;
};

}  // namespace kyn
