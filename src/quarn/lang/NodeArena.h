#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn {

// The memory of the syntax nodes of one parse. A parse installs an arena on its thread for its
// duration (`NodeArena::Scope`); every node made on that thread meanwhile is carved from the
// arena's blocks instead of getting a heap allocation of its own, and the arena keeps the text
// the parse's tokens point into. Nodes made outside a parse (by analysis, by code building
// trees) come from the heap as before, so an arena holds only what its parse made.
//
// Nodes stay owned by std::shared_ptr. The arena counts the nodes (control blocks) still alive in
// it; it frees its blocks when the last of them is released and the parse is over, on whatever
// thread that happens. A node kept after its document is gone keeps its whole arena, and with it
// the source text, alive. Memory given back by a node is not reused: the arena only grows while
// its parse runs and is freed as a whole.
class NodeArena {
public:
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // The arena installed on this thread; null outside a parse.
    static NodeArena* current() noexcept { return current_; }

    // The text the parse's tokens point into (null when the tokens keep their text themselves).
    const std::shared_ptr<const std::string>& source() const noexcept { return source_; }

    // The tokens the parse reads, kept as long as the arena so that its nodes can refer to them
    // instead of holding copies (see NodeToken).
    const std::vector<Token>& tokens() const noexcept { return tokens_; }
    // True when `token` is an element of `tokens()`.
    bool holdsToken(const Token* token) const noexcept {
        const std::less<const Token*> before;
        return !before(token, tokens_.data()) && before(token, tokens_.data() + tokens_.size());
    }

    // Room for `bytes` bytes aligned for any node; only on the thread the arena is installed on.
    void* allocate(std::size_t bytes) {
        ++made_;
        return carve(bytes);
    }
    // Room for what a node made in this arena holds besides itself (the elements of its lists).
    // It is not counted as an allocation: the node keeps the arena alive, and the room goes with
    // the arena. Only on the thread the arena is installed on.
    void* carve(std::size_t bytes);
    // Gives back one allocation; frees the arena when it was the last and the parse is over.
    void release() noexcept {
        if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            destroy();
        }
    }

    // Blocks taken from the heap by all arenas of the process (benchmarks and tests watch it).
    static std::size_t blocksAllocated() noexcept { return blocksAllocated_.load(std::memory_order_relaxed); }

    // Installs a new arena on this thread for the life of the scope (restoring the one before on
    // leaving), keeping `source` and `tokens` for the nodes made in it.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<const std::string> source, std::vector<Token> tokens = {});
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        NodeArena& arena() const noexcept { return *arena_; }

    private:
        NodeArena* arena_;
        NodeArena* previous_;
    };

private:
    struct Block;

    NodeArena(std::shared_ptr<const std::string> source, std::vector<Token> tokens);
    ~NodeArena();

    void* allocateInNewBlock(std::size_t bytes);
    void destroy() noexcept;

    // While the parse runs the count holds a bias no number of releases can use up, so nodes
    // made and dropped during the parse never free the arena under it; allocations are counted in
    // `made_` (one thread, no atomic operation) and the scope turns bias and count into the number
    // of nodes alive when it ends.
    static constexpr std::size_t kParseBias = std::size_t{1} << 62;

    std::atomic<std::size_t> live_{kParseBias};
    std::size_t made_ = 0;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    Block* blocks_ = nullptr;
    std::size_t nextBlockSize_;
    std::shared_ptr<const std::string> source_;
    std::vector<Token> tokens_;

    static thread_local NodeArena* current_;
    static std::atomic<std::size_t> blocksAllocated_;
};

// The allocator std::allocate_shared uses for nodes made in an arena: each allocation is one
// node with its control block.
template <typename T>
class NodeArenaAllocator {
public:
    using value_type = T;

    explicit NodeArenaAllocator(NodeArena& arena) noexcept : arena_(&arena) {}
    template <typename U>
    NodeArenaAllocator(const NodeArenaAllocator<U>& other) noexcept : arena_(other.arena_) {}  // NOLINT

    T* allocate(std::size_t count) { return static_cast<T*>(arena_->allocate(count * sizeof(T))); }
    void deallocate(T*, std::size_t) noexcept { arena_->release(); }

    template <typename U>
    bool operator==(const NodeArenaAllocator<U>& other) const noexcept {
        return arena_ == other.arena_;
    }

private:
    template <typename U>
    friend class NodeArenaAllocator;
    NodeArena* arena_;
};

// Makes a node: in the arena installed on this thread when there is one, else on the heap.
template <typename NodeClass, typename... Args>
std::shared_ptr<NodeClass> makeNode(Args&&... args) {
    if (NodeArena* arena = NodeArena::current()) {
        auto node = std::allocate_shared<NodeClass>(NodeArenaAllocator<NodeClass>(*arena), std::forward<Args>(args)...);
        node->madeIn(*arena);
        return node;
    }
    return std::make_shared<NodeClass>(std::forward<Args>(args)...);
}

}  // namespace Quarn
