#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn {

class Node;

// The memory and the ownership of the syntax nodes of one parse. A parse installs an arena on its
// thread for its duration (`NodeArena::Scope`); every node made on that thread meanwhile is carved
// from the arena's blocks, and the arena keeps the text and the tokens the parse read. Nodes made
// outside a parse (by analysis, by code building trees) come from the heap, each with its own
// count, so an arena holds only what its parse made.
//
// The arena owns its nodes as a whole: one count (a std::shared_ptr control block) stands for all
// of them. A pointer to one of its nodes handed outside (`Node::owner` and the node links) shares
// that count, so any node kept alive keeps its whole document, text and tokens alive. Links
// between nodes of the same arena hold no count at all: building the tree takes no atomic
// operation, a tree cannot keep itself alive, and releasing it is one pass over the nodes in the
// order they were made instead of a walk of the tree. Nothing is freed before the arena is.
class NodeArena {
public:
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // The arena installed on this thread; null outside a parse.
    static NodeArena* current() noexcept { return current_; }

    // Shared ownership of the arena and of all its nodes. Only while someone owns it, which holds
    // whenever one of its nodes is reachable.
    std::shared_ptr<NodeArena> owner() const noexcept { return self_.lock(); }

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

    // Makes a node of class `NodeClass` in the arena; it is destroyed with the arena. Only on the
    // thread the arena is installed on.
    template <typename NodeClass, typename... Args>
    NodeClass* make(Args&&... args) {
        static_assert(alignof(NodeClass) <= kAlignment);
        if (madeInChunk_ == kNodesPerChunk) {
            addChunk();
        }
        auto* node = new (carve(sizeof(NodeClass))) NodeClass(std::forward<Args>(args)...);
        lastChunk_->nodes[madeInChunk_++] = node;
        return node;
    }
    // Room for what a node made in this arena holds besides itself (the elements of its lists),
    // freed with the arena. Only on the thread the arena is installed on.
    void* carve(std::size_t bytes) {
        bytes = roundUp(bytes);
        if (static_cast<std::size_t>(limit_ - cursor_) >= bytes) {
            void* result = cursor_;
            cursor_ += bytes;
            return result;
        }
        return allocateInNewBlock(bytes);
    }

    // Blocks taken from the heap by all arenas of the process (benchmarks and tests watch it).
    static std::size_t blocksAllocated() noexcept { return blocksAllocated_.load(std::memory_order_relaxed); }

    // Installs a new arena on this thread for the life of the scope (restoring the one before on
    // leaving), keeping `source` and `tokens` for the nodes made in it. The scope owns the arena
    // while it lasts; what the parse hands out must take its own share (`owner`).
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
        std::shared_ptr<NodeArena> owner_;
    };

private:
    struct Block;
    struct Release;

    static constexpr std::size_t kAlignment = alignof(std::max_align_t);
    static constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }
    static constexpr std::size_t kNodesPerChunk = 254;

    struct Chunk {
        Chunk* next;
        Node* nodes[kNodesPerChunk];
    };

    NodeArena(std::shared_ptr<const std::string> source, std::vector<Token> tokens);
    ~NodeArena();

    static constexpr std::size_t blockHeader();
    void* allocateInNewBlock(std::size_t bytes);
    void addChunk();
    // Destroys every node, in the order they were made, then the arena and its blocks.
    void destroy() noexcept;

    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    Block* blocks_ = nullptr;
    std::size_t nextBlockSize_;
    // The nodes made, in order: a list of chunks of pointers carved from the blocks.
    Chunk* firstChunk_ = nullptr;
    Chunk* lastChunk_ = nullptr;
    std::size_t madeInChunk_ = kNodesPerChunk;
    std::weak_ptr<NodeArena> self_;
    std::shared_ptr<const std::string> source_;
    std::vector<Token> tokens_;

    static thread_local NodeArena* current_;
    static std::atomic<std::size_t> blocksAllocated_;
};

}  // namespace Quarn
