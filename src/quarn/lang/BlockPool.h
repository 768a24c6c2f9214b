#pragma once

#include <cstddef>
#include <new>

// Under AddressSanitizer every block goes straight back to the heap, so that a use after release
// is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_BLOCK_POOL_KEEPS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_BLOCK_POOL_KEEPS 0
#endif
#endif
#ifndef QUARN_BLOCK_POOL_KEEPS
#define QUARN_BLOCK_POOL_KEEPS 1
#endif

namespace Quarn::Internal {

// Equal-sized blocks of memory kept for reuse on the thread that released them, for objects
// made and dropped by the ten thousand in one load (the elements and the objects of paths).
// Taking a kept block and giving one back are a few instructions each, where the general
// allocator costs dozens and more when many blocks are released at once.
//
// Blocks come from ::operator new and are only ever plain memory of `Size` bytes, so a block may
// be released on another thread than the one that took it. A thread keeps at most `kKept` blocks
// of each size; the rest go back to ::operator delete, as do those kept when the thread ends.
template <std::size_t Size>
class BlockPool {
    static_assert(Size >= sizeof(void*));

public:
    static constexpr std::size_t kKept = QUARN_BLOCK_POOL_KEEPS ? 16384 : 0;

    static void* take() {
        Kept& kept = kept_;
        if (Free* block = kept.first) {
            kept.first = block->next;
            --kept.count;
            return block;
        }
        return ::operator new(Size);
    }

    static void give(void* memory) noexcept {
        Kept& kept = kept_;
        if (kept.closed || kept.count == kKept) {
            ::operator delete(memory);
            return;
        }
        if (!kept.armed) {
            kept.armed = true;
            static thread_local Reaper reaper;
            (void)reaper;
        }
        kept.first = ::new (memory) Free{kept.first};
        ++kept.count;
    }

private:
    struct Free {
        Free* next;
    };
    // Trivially destructible, so that it stays usable until the thread is gone: objects released
    // after the reaper has run (statics destroyed after main returns) go straight to the heap.
    struct Kept {
        Free* first = nullptr;
        std::size_t count = 0;
        bool armed = false;
        bool closed = false;
    };
    // Returns the blocks kept to the heap when the thread ends.
    struct Reaper {
        ~Reaper() {
            Kept& kept = kept_;
            kept.closed = true;
            while (Free* block = kept.first) {
                kept.first = block->next;
                ::operator delete(block);
            }
            kept.count = 0;
        }
    };

    static thread_local Kept kept_;
};

template <std::size_t Size>
thread_local typename BlockPool<Size>::Kept BlockPool<Size>::kept_;

// An allocator that takes single objects from the BlockPool of their size (arrays from the heap);
// for std::allocate_shared, which allocates the object and its count in one block.
template <typename T>
struct PooledAllocator {
    using value_type = T;

    PooledAllocator() noexcept = default;
    template <typename U>
    PooledAllocator(const PooledAllocator<U>&) noexcept {}  // NOLINT: rebinding converts implicitly

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        if (n == 1) {
            return static_cast<T*>(BlockPool<sizeof(T)>::take());
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t n) noexcept {
        if (n == 1) {
            BlockPool<sizeof(T)>::give(memory);
        } else {
            ::operator delete(memory);
        }
    }

    template <typename U>
    bool operator==(const PooledAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace Quarn::Internal
