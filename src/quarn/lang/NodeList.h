#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quarn/lang/NodeArena.h"

namespace Quarn {

// A list held by a syntax node: its name segments, its arguments, its nested members. It reads
// like a constant std::vector (size, indexing, iteration, comparison) and converts to a span.
//
// A list that a parse fills for a node made in that parse takes its room from the parse's arena,
// so it costs neither a heap allocation nor a free: the node keeps the arena alive, and the list
// lives inside the node. Every other list (nodes made outside a parse, a list that grows after
// the parse, copies) keeps its elements on the heap. The elements' destructors run in either case.
template <typename T>
class NodeList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const T*;
    using const_reference = const T&;

    NodeList() noexcept = default;
    // A list of `items` kept on the heap.
    NodeList(std::vector<T> items) { assign(std::move(items), nullptr); }  // NOLINT: as a vector converts
    NodeList(const NodeList& other) { copyFrom(other.begin(), other.end()); }
    NodeList& operator=(const NodeList& other) {
        if (this != &other) {
            NodeList copy(other);
            swap(copy);
        }
        return *this;
    }
    NodeList& operator=(std::vector<T> items) {
        NodeList list(std::move(items));
        swap(list);
        return *this;
    }
    ~NodeList() { destroy(); }

    // Replaces the elements by `items`, moved into room carved from `arena` when the parse that
    // owns `arena` is running on this thread, otherwise onto the heap. `arena` must be the arena
    // of the node holding this list (or null). The elements are moved out of `items`, whose room
    // stays with the caller: the parser gathers every list in a vector it reuses.
    void assign(std::vector<T>&& items, NodeArena* arena) {
        assign(std::move(items), arena, [](T& item) -> T&& { return std::move(item); });
    }
    // As above, each element made by `make` from an item.
    template <typename U, typename Make>
    void assign(std::vector<U>&& items, NodeArena* arena, Make make) {
        destroy();
        if (items.empty()) {
            return;
        }
        const std::size_t count = checkedSize(items.size());
        if (arena != nullptr && arena == NodeArena::current()) {
            data_ = static_cast<T*>(arena->carve(count * sizeof(T)));
            capacity_ = 0;
        } else {
            data_ = static_cast<T*>(::operator new(count * sizeof(T)));
            capacity_ = static_cast<std::uint32_t>(count);
        }
        for (std::size_t i = 0; i < count; ++i) {
            new (data_ + i) T(make(items[i]));
        }
        size_ = static_cast<std::uint32_t>(count);
    }

    // Appends; a list in arena room moves to the heap when it grows.
    void push_back(T item) {
        if (size_ == capacity_ || capacity_ == 0) {
            grow();
        }
        new (data_ + size_) T(std::move(item));
        ++size_;
    }

    void swap(NodeList& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }
    const T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const T& operator[](std::size_t index) const noexcept { return data_[index]; }
    // As std::vector::at: std::out_of_range past the end.
    const T& at(std::size_t index) const {
        if (index >= size_) {
            throw std::out_of_range("NodeList::at");
        }
        return data_[index];
    }
    const T& front() const noexcept { return data_[0]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    std::span<const T> span() const noexcept { return {data_, size_}; }
    operator std::span<const T>() const noexcept { return span(); }  // NOLINT: reads as a span
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const NodeList& a, const NodeList& b) {
        if (a.size_ != b.size_) {
            return false;
        }
        for (std::size_t i = 0; i < a.size_; ++i) {
            if (!(a.data_[i] == b.data_[i])) {
                return false;
            }
        }
        return true;
    }

private:
    void copyFrom(const T* first, const T* last) {
        const auto count = checkedSize(static_cast<std::size_t>(last - first));
        if (count == 0) {
            return;
        }
        T* room = static_cast<T*>(::operator new(count * sizeof(T)));
        std::size_t made = 0;
        try {
            for (; made < count; ++made) {
                new (room + made) T(first[made]);
            }
        } catch (...) {
            for (std::size_t i = 0; i < made; ++i) {
                room[i].~T();
            }
            ::operator delete(room);
            throw;
        }
        data_ = room;
        size_ = static_cast<std::uint32_t>(count);
        capacity_ = static_cast<std::uint32_t>(count);
    }

    void grow() {
        const std::size_t capacity = size_ < 2 ? 4 : checkedSize(std::size_t{size_} * 2);
        T* room = static_cast<T*>(::operator new(capacity * sizeof(T)));
        for (std::size_t i = 0; i < size_; ++i) {
            new (room + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        if (capacity_ != 0) {
            ::operator delete(data_);
        }
        data_ = room;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }

    void destroy() noexcept {
        for (std::size_t i = 0; i < size_; ++i) {
            data_[i].~T();
        }
        if (capacity_ != 0) {
            ::operator delete(data_);
        }
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }

    // A list holds at most 2^32 - 1 elements, so that its size and capacity fit in 32 bits each:
    // every node holds a few lists, and a parse makes hundreds of thousands of nodes.
    static std::size_t checkedSize(std::size_t count) {
        if (count > UINT32_MAX) {
            throw std::length_error("NodeList: too many elements");
        }
        return count;
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // 0 while the elements lie in arena room (or there are none)
};

}  // namespace Quarn
