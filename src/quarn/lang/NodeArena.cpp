#include "quarn/lang/NodeArena.h"

#include <algorithm>
#include <new>

namespace Quarn {

namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);
// The first block holds the arena itself and the nodes of a small document; later blocks double
// up to the largest size, so a document of n nodes takes O(log n) blocks at first and then one
// block per 256 kB.
constexpr std::size_t kFirstBlockBytes = 8 * 1024;
constexpr std::size_t kLargestBlockBytes = 256 * 1024;

constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

}  // namespace

struct NodeArena::Block {
    Block* next;
};

namespace {
constexpr std::size_t kBlockHeader = roundUp(sizeof(void*));
}

thread_local NodeArena* NodeArena::current_ = nullptr;
std::atomic<std::size_t> NodeArena::blocksAllocated_{0};

NodeArena::NodeArena(std::shared_ptr<const std::string> source, std::vector<Token> tokens)
    : nextBlockSize_(kFirstBlockBytes * 2), source_(std::move(source)), tokens_(std::move(tokens)) {}

NodeArena::~NodeArena() = default;

void* NodeArena::carve(std::size_t bytes) {
    bytes = roundUp(bytes);
    if (static_cast<std::size_t>(limit_ - cursor_) >= bytes) {
        void* result = cursor_;
        cursor_ += bytes;
        return result;
    }
    return allocateInNewBlock(bytes);
}

void* NodeArena::allocateInNewBlock(std::size_t bytes) {
    const std::size_t size = std::max(nextBlockSize_, kBlockHeader + bytes);
    auto* block = static_cast<Block*>(::operator new(size));
    blocksAllocated_.fetch_add(1, std::memory_order_relaxed);
    block->next = blocks_;
    blocks_ = block;
    nextBlockSize_ = std::min(nextBlockSize_ * 2, kLargestBlockBytes);
    char* start = reinterpret_cast<char*>(block) + kBlockHeader;
    cursor_ = start + bytes;
    limit_ = reinterpret_cast<char*>(block) + size;
    return start;
}

void NodeArena::destroy() noexcept {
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
    char* start = reinterpret_cast<char*>(first) + kBlockHeader;
    arena_ = new (start) NodeArena(std::move(source), std::move(tokens));
    arena_->blocks_ = first;
    arena_->cursor_ = start + roundUp(sizeof(NodeArena));
    arena_->limit_ = reinterpret_cast<char*>(first) + kFirstBlockBytes;
    current_ = arena_;
}

NodeArena::Scope::~Scope() {
    current_ = previous_;
    // Trade the bias for the number of allocations made: what remains is the number still alive.
    const std::size_t bias = kParseBias - arena_->made_;
    if (arena_->live_.fetch_sub(bias, std::memory_order_acq_rel) == bias) {
        arena_->destroy();
    }
}

}  // namespace Quarn
