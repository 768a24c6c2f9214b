#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarn/lang/PathNode.h"

namespace Quarn {

// One value slot of the object tree that evaluating a model builds, named by the chain of
// syntax nodes that leads to it: a root model, the member assignments and the models their
// types lead into, down to the assignment or annotation that gives the slot its value.
//
//   R.a.M.b  =  [R (model), a (segment), M (model), b (segment)]
//
// Besides the elements a path carries what the dependency sort keeps on it: the paths that
// depend on it (edges), an in-degree counter and a valid flag. Copies and extensions of a path
// start with no edges, degree 0 and valid set.
//
// The elements are a chain of links from the last element back to the first, shared between
// paths: an extension adds links for the new elements only, a copy or a prefix shares the
// links it keeps, so a path costs memory and time for what it adds, not for its whole length.
// Elements are never changed once linked, except their outer types, which depend only on the
// elements up to them and so fit every path that shares them.
class TopologicalPath : public std::enable_shared_from_this<TopologicalPath> {
    struct Private {
        explicit Private() = default;
    };

    // One element of a path and the way back to the elements before it.
    struct Link {
        Link(std::shared_ptr<Link> before, const std::shared_ptr<Node>& node, std::string_view symbol,
             unsigned long segmentIndex)
            : parent(std::move(before)),
              first(parent ? parent->first : this),
              element(node, symbol, segmentIndex),
              length(parent ? parent->length + 1 : 1),
              symbols((parent ? parent->symbols : 0) + (element.isSymbol() ? 1 : 0)) {}
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link();

        std::shared_ptr<Link> parent;
        const Link* first;
        PathNode element;
        std::size_t length;     // elements up to and including this one
        unsigned long symbols;  // symbol elements up to and including this one
    };

public:
    using PathSet = std::unordered_set<std::shared_ptr<TopologicalPath>>;

    // The elements in order, gathered from the links for a walk from the first element; it
    // keeps the links alive while it lives. A short path is gathered without allocating.
    class Elements {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = PathNode;
            using difference_type = std::ptrdiff_t;
            using pointer = const PathNode*;
            using reference = const PathNode&;

            explicit Iterator(const PathNode* const* at) : at_(at) {}
            const PathNode& operator*() const { return **at_; }
            const PathNode* operator->() const { return *at_; }
            Iterator& operator++() {
                ++at_;
                return *this;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }
            bool operator!=(const Iterator& other) const { return at_ != other.at_; }

        private:
            const PathNode* const* at_;
        };

        explicit Elements(const TopologicalPath& path);
        Elements(const Elements&) = delete;
        Elements& operator=(const Elements&) = delete;
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const PathNode& operator[](std::size_t i) const { return *data_[i]; }
        const PathNode& front() const { return *data_[0]; }
        const PathNode& back() const { return *data_[size_ - 1]; }
        Iterator begin() const { return Iterator(data_); }
        Iterator end() const { return Iterator(data_ + size_); }

    private:
        static constexpr std::size_t kInline = 16;
        std::shared_ptr<const Link> last_;
        std::size_t size_ = 0;
        const PathNode* inline_[kInline] = {};
        std::vector<const PathNode*> spilled_;
        const PathNode** data_ = inline_;
    };

    // Results of a walk along paths, kept for every prefix walked: a path whose leading elements
    // are shared with a path walked before (the same links) resumes after them, so that a walk
    // over many paths with long shared prefixes costs what their own elements cost. The memo
    // keeps the prefixes it holds results for alive, so a prefix is never mistaken for another.
    // A result stays at its address until the memo is cleared.
    //
    // step(before, element) gives the result after element from the result before it (null for
    // the first element of a path); the result of a prefix must depend only on its elements.
    // Value must be default-constructible and move-assignable.
    template <typename Value>
    class PrefixMemo {
    public:
        // The result after the path's last element; null for an empty path.
        template <typename Step>
        Value* walk(const TopologicalPath& path, Step&& step) {
            return walk(
                path, 0,
                [&step](const Value* before, const PathNode& element) {
                    return std::optional<Value>(step(before, element));
                },
                [](const Value&) { return true; });
        }

        // The result after the path's elements but the last `skip` ones; null when none is left
        // or when step gives up (returns an empty std::optional; nothing after it is kept).
        // A result kept from before that isCurrent(result) no longer accepts drops every result
        // kept, and the walk starts afresh.
        template <typename Step, typename IsCurrent>
        Value* walk(const TopologicalPath& path, std::size_t skip, Step&& step, IsCurrent&& isCurrent) {
            const std::shared_ptr<Link>* last = &path.last_;
            for (std::size_t i = 0; i < skip && *last; ++i) {
                last = &(*last)->parent;
            }
            Value* before = resumeAt(last, isCurrent);
            for (auto next = pending_.rbegin(); next != pending_.rend(); ++next) {
                const std::shared_ptr<Link>& link = **next;
                auto value = step(static_cast<const Value*>(before), static_cast<const PathNode&>(link->element));
                if (!value) {
                    return nullptr;
                }
                before = &add(link, std::move(*value));
            }
            return before;
        }

        // Calls visit(result, element) for the path's elements from the last one back while
        // it returns true; the path must have been walked. The element may take its outer type.
        template <typename Visit>
        void visitBackwards(const TopologicalPath& path, Visit&& visit) {
            for (Link* link = path.last_.get(); link; link = link->parent.get()) {
                Entry* entry = find(link);
                if (!entry) {
                    throw std::out_of_range("PrefixMemo::visitBackwards: a prefix that was not walked");
                }
                if (!visit(entry->value, link->element)) {
                    return;
                }
            }
        }

        void clear() {
            slots_.assign(slots_.size(), nullptr);
            chunks_.clear();
            used_ = kChunk;
            size_ = 0;
        }

    private:
        // The results live in chunks, which keep them in place; an open-addressing table of
        // pointers to them, keyed by the address of their last link, finds them. A load walks
        // tens of thousands of prefixes: one allocation per result and a node-based hash table
        // cost more than the walk itself.
        struct Entry {
            std::shared_ptr<Link> link;
            Value value;
        };
        static constexpr std::size_t kChunk = 256;

        // The newest result kept along the chain that ends at last, with the links after it
        // left in pending_; null when none is kept.
        template <typename IsCurrent>
        Value* resumeAt(const std::shared_ptr<Link>* last, IsCurrent& isCurrent) {
            pending_.clear();
            for (const std::shared_ptr<Link>* at = last; *at; at = &(*at)->parent) {
                if (Entry* known = find(at->get())) {
                    if (isCurrent(known->value)) {
                        return &known->value;
                    }
                    clear();
                    return resumeAt(last, isCurrent);
                }
                pending_.push_back(at);
            }
            return nullptr;
        }

        std::size_t slotOf(const Link* link) const {
            // Fibonacci hashing: the top bits of the address times 2^64 / phi.
            return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(link) * 0x9E3779B97F4A7C15ull) >> shift_);
        }

        Entry* find(const Link* link) const {
            if (size_ == 0) {
                return nullptr;
            }
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t at = slotOf(link);; at = (at + 1) & mask) {
                Entry* entry = slots_[at];
                if (!entry || entry->link.get() == link) {
                    return entry;
                }
            }
        }

        void place(Entry* entry) {
            const std::size_t mask = slots_.size() - 1;
            std::size_t at = slotOf(entry->link.get());
            while (slots_[at]) {
                at = (at + 1) & mask;
            }
            slots_[at] = entry;
        }

        // Keeps value as the result after link, which has none yet.
        Value& add(const std::shared_ptr<Link>& link, Value&& value) {
            if (used_ == kChunk) {
                chunks_.push_back(std::make_unique<Entry[]>(kChunk));
                used_ = 0;
            }
            Entry& entry = chunks_.back()[used_++];
            entry.link = link;
            entry.value = std::move(value);
            // At most half the slots in use keeps the probes short.
            if (2 * ++size_ > slots_.size()) {
                std::vector<Entry*> old = std::move(slots_);
                std::size_t bits = 6;
                while ((std::size_t{1} << bits) < 4 * size_) {
                    ++bits;
                }
                slots_.assign(std::size_t{1} << bits, nullptr);
                shift_ = 64 - bits;
                for (Entry* kept : old) {
                    if (kept) {
                        place(kept);
                    }
                }
            }
            place(&entry);
            return entry.value;
        }

        std::vector<std::unique_ptr<Entry[]>> chunks_;
        std::size_t used_ = kChunk;  // entries taken in the last chunk
        std::size_t size_ = 0;
        std::vector<Entry*> slots_;  // a power of two of them, or none
        unsigned shift_ = 64;
        std::vector<const std::shared_ptr<Link>*> pending_;
    };

    // Use the factories; the argument keeps construction to them.
    explicit TopologicalPath(Private) {}

    static std::shared_ptr<TopologicalPath> fromEmpty();
    static std::shared_ptr<TopologicalPath> fromNode(std::shared_ptr<Node> node);
    static std::shared_ptr<TopologicalPath> fromNodes(const std::vector<std::shared_ptr<Node>>& nodes);
    // base's elements (outer types included), then node's elements.
    static std::shared_ptr<TopologicalPath> fromAppend(const std::shared_ptr<TopologicalPath>& base,
                                                       std::shared_ptr<Node> node);
    // The first count elements; the whole path when count is 0.
    static std::shared_ptr<TopologicalPath> copy(const TopologicalPath& path, unsigned long count);
    // The first count elements; an empty path when count is 0.
    static std::shared_ptr<TopologicalPath> copyUntil(const TopologicalPath& path,
                                                      unsigned long count);
    // The longest prefix that all paths share, as elements of the first path in iteration order.
    // Empty for an empty collection.
    static std::shared_ptr<TopologicalPath> commonPrefix(const PathSet& paths);
    static std::shared_ptr<TopologicalPath> commonPrefix(
        const std::vector<std::shared_ptr<TopologicalPath>>& paths);

    // Every element, for a walk from the first; the accessors below reach the ends without it.
    Elements getPath() const { return Elements(*this); }
    std::size_t size() const;
    bool empty() const { return !last_; }
    // The first and the last element; the path must not be empty.
    const PathNode& front() const;
    const PathNode& back() const;
    unsigned long getSymbolCount() const;
    unsigned long symbolCount() const { return getSymbolCount(); }

    void appendNode(std::shared_ptr<Node> node);
    // Removes the elements of the last node (all segments of an assignment at once).
    void pop();

    // Value and type of the last element; empty for an empty path.
    std::shared_ptr<Expression> getValue() const;
    std::shared_ptr<Type> getType() const;
    // Text of the first element; "" for an empty path.
    std::string getRoot() const;
    // Text of the n-th symbol element (from 0, counting symbol elements only); "" past the end.
    std::string symbolAt(unsigned long n) const;
    // Whether the last element's node already occurs earlier on the path.
    bool detectLoop() const;
    // Whether the last element is an assignment that declares a type.
    bool isDefault() const;
    // Whether the slot has no value and its type is an empty model.
    bool isEmpty() const;
    // The path of the object that holds this path's value:
    //   [R, a, M, b] -> [R, a]   [R, M, b] -> [R, M]   [R, a, b] -> [R]   [a] -> []
    std::shared_ptr<TopologicalPath> calculateThisPath() const;
    // The number of elements of calculateThisPath (its path is this path's first elements),
    // without making the path.
    std::size_t thisPathLength() const;

    // Every element's text joined by "." (R.a.M.b).
    std::string toString() const;
    // A leading model's text, then the symbols only, joined by "." (R.a.b).
    std::string toSymbolString() const;

    // Gives the k-th symbol element the k-th type; logs and changes nothing when the number of
    // types is not the symbol count.
    void setOuterTypes(const std::vector<std::shared_ptr<Type>>& outerTypes);

    // The paths that depend on this one, in the order they were added, each once.
    const std::vector<std::shared_ptr<TopologicalPath>>& getEdges() const { return edges_; }
    void addEdge(std::shared_ptr<TopologicalPath> target);
    // Drops every edge (the degree stays). Paths on a dependency cycle hold each other through
    // their edges; whoever owns the paths after the sort breaks that cycle with this.
    void clearEdges() {
        edges_.clear();
        edgeIndex_.reset();
    }
    long getDegree() const { return degree_; }
    void updateDegree(long delta) { degree_ += delta; }
    bool isValid() const { return valid_; }
    void setValid(bool valid) { valid_ = valid; }

    // Same length and pairwise equal elements.
    static bool compare(TopologicalPath& a, TopologicalPath& b);
    // Same first node, same symbol count and pairwise equal symbol elements.
    static bool compareSymbols(TopologicalPath& a, TopologicalPath& b);
    // Same first node, and this path's symbols are the leading symbols of other's.
    bool compareSymbols(TopologicalPath& other);

private:
    static std::shared_ptr<TopologicalPath> make();
    static std::shared_ptr<TopologicalPath> endingAt(std::shared_ptr<Link> last);
    bool sameFirstNode(const TopologicalPath& other) const;

    std::shared_ptr<Link> last_;
    // Insertion order keeps the dependency order reproducible from run to run. Most paths have
    // a few edges, which a scan checks for "already there?"; a path with more gets an index.
    static constexpr std::size_t kScannedEdges = 16;
    std::vector<std::shared_ptr<TopologicalPath>> edges_;
    std::unique_ptr<std::unordered_set<const TopologicalPath*>> edgeIndex_;
    long degree_ = 0;
    bool valid_ = true;
};

}  // namespace Quarn
