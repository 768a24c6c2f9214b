#include "quarn/lang/NodeArena.h"

#include <algorithm>
#include <new>

#include "quarn/lang/Node.h"

namespace Quarn {

namespace {

// The first block holds the arena itself and the nodes of a small document; later blocks double
// up to the largest size, so a document of n nodes takes O(log n) blocks at first and then one
// block per 256 kB.
constexpr std::size_t kFirstBlockBytes = 8 * 1024;
constexpr std::size_t kLargestBlockBytes = 256 * 1024;


}  // namespace

struct NodeArena::Block {
    Block* next;
};

// What the arena's count does when it reaches zero.
struct NodeArena::Release {
    void operator()(NodeArena* arena) const noexcept { arena->destroy(); }
};


thread_local NodeArena* NodeArena::current_ = nullptr;
std::atomic<std::size_t> NodeArena::blocksAllocated_{0};

NodeArena::NodeArena(std::shared_ptr<const std::string> source, std::vector<Token> tokens)
    : nextBlockSize_(kFirstBlockBytes * 2), source_(std::move(source)), tokens_(std::move(tokens)) {}

// The room a block's header takes before its first allocation.
constexpr std::size_t NodeArena::blockHeader() { return roundUp(sizeof(Block)); }

NodeArena::~NodeArena() = default;

void* NodeArena::allocateInNewBlock(std::size_t bytes) {
    const std::size_t size = std::max(nextBlockSize_, blockHeader() + bytes);
    auto* block = static_cast<Block*>(::operator new(size));
    blocksAllocated_.fetch_add(1, std::memory_order_relaxed);
    block->next = blocks_;
    blocks_ = block;
    nextBlockSize_ = std::min(nextBlockSize_ * 2, kLargestBlockBytes);
    char* start = reinterpret_cast<char*>(block) + blockHeader();
    cursor_ = start + bytes;
    limit_ = reinterpret_cast<char*>(block) + size;
    return start;
}

void NodeArena::addChunk() {
    auto* chunk = static_cast<Chunk*>(carve(sizeof(Chunk)));
    chunk->next = nullptr;
    if (lastChunk_ != nullptr) {
        lastChunk_->next = chunk;
    } else {
        firstChunk_ = chunk;
    }
    lastChunk_ = chunk;
    madeInChunk_ = 0;
}

void NodeArena::destroy() noexcept {
    // Links within the arena hold no count, so the nodes can go in any order; the order they were
    // made in reads the blocks front to back.
    for (Chunk* chunk = firstChunk_; chunk != nullptr; chunk = chunk->next) {
        const std::size_t count = chunk == lastChunk_ ? madeInChunk_ : kNodesPerChunk;
        for (std::size_t i = 0; i < count; ++i) {
            chunk->nodes[i]->~Node();
        }
    }
    // The arena lives at the start of its first block, the last one in the list.
    Block* block = blocks_;
    this->~NodeArena();
    while (block != nullptr) {
        Block* next = block->next;
        ::operator delete(block);
        block = next;
    }
}

NodeArena::Scope::Scope(std::shared_ptr<const std::string> source, std::vector<Token> tokens)
    : previous_(current_) {
    auto* first = static_cast<Block*>(::operator new(kFirstBlockBytes));
    blocksAllocated_.fetch_add(1, std::memory_order_relaxed);
    first->next = nullptr;
    char* start = reinterpret_cast<char*>(first) + blockHeader();
    try {
        arena_ = new (start) NodeArena(std::move(source), std::move(tokens));
    } catch (...) {
        ::operator delete(first);
        throw;
    }
    arena_->blocks_ = first;
    arena_->cursor_ = start + roundUp(sizeof(NodeArena));
    arena_->limit_ = reinterpret_cast<char*>(first) + kFirstBlockBytes;
    // On failing to get the count, std::shared_ptr calls the release itself.
    owner_ = std::shared_ptr<NodeArena>(arena_, Release{});
    arena_->self_ = owner_;
    current_ = arena_;
}

NodeArena::Scope::~Scope() { current_ = previous_; }

}  // namespace Quarn
