/*
 * Keeps a path through model nodes as a chain of links held from its last element, each link
 * pointing back to its parent. Copies, prefixes and extended paths share links instead of copying
 * elements, so most work walks from the end towards the root. Each link carries the number of
 * elements and of symbols up to and including itself, which tells a backward walk where it stands.
 * Elements turns a chain into forward order for code that reads from the root. Appending and
 * popping move only a path's own end, while setOuterTypes writes into links that other paths may
 * hold.
 */
#include "quarn/lang/TopologicalPath.h"

#include <algorithm>
#include <deque>
#include <limits>

#include <spdlog/spdlog.h>

#include "quarn/lang/BlockPool.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

// Releases a chain that only this link holds one link at a time: a deep path would otherwise
// be released by one nested call per element.
TopologicalPath::Link::~Link() {
    std::shared_ptr<Link> next = std::move(parent);
    // A use count of one means `next` is the sole holder. The walk stops at the first link that
    // another path still uses, and only drops its own reference there.
    while (next && next.use_count() == 1) {
        // The parent is moved out first, so the link freed by the next assignment has none left
        // and its destructor does not recurse.
        std::shared_ptr<Link> after = std::move(next->parent);
        next = std::move(after);
    }
}

// Holding `last_` keeps the whole chain alive, so the element pointers stay valid even if the path
// is changed or dropped meanwhile.
TopologicalPath::Elements::Elements(const TopologicalPath& path) : last_(path.last_), size_(path.size()) {
    if (size_ > kInline) {
        spilled_.resize(size_);
        data_ = spilled_.data();
    }
    for (const Link* link = last_.get(); link; link = link->parent.get()) {
        // Lengths count from 1, so the backward walk fills the slots from size - 1 down to 0.
        data_[link->length - 1] = &link->element;
    }
}

namespace {

template <typename Paths>
std::shared_ptr<TopologicalPath> commonPrefixOf(const Paths& paths) {
    if (paths.empty()) {
        return TopologicalPath::fromEmpty();
    }
    // A deque builds each Elements in place and does not relocate it while growing, as a vector
    // would.
    std::deque<TopologicalPath::Elements> all;
    size_t shortest = std::numeric_limits<size_t>::max();
    for (const auto& path : paths) {
        all.emplace_back(*path);
        // The shortest path bounds the scan, so no index runs past an end; one empty path makes
        // the result empty.
        shortest = std::min(shortest, all.back().size());
    }
    const TopologicalPath& first = **paths.begin();
    for (size_t i = 0; i < shortest; ++i) {
        for (const auto& elements : all) {
            if (elements[i] != all.front()[i]) {
                // Index i is the first difference, so exactly i elements are common: M.a.b and
                // M.a.c differ at i = 2 and give M.a.
                return TopologicalPath::copyUntil(first, i);
            }
        }
    }
    return TopologicalPath::copyUntil(first, shortest);
}

}  // namespace

// --- factories ---

// Paths and their links are made and dropped by the ten thousand in one load; their blocks are
// kept for reuse (Internal::BlockPool).
std::shared_ptr<TopologicalPath> TopologicalPath::make() {
    return std::allocate_shared<TopologicalPath>(Internal::PooledAllocator<TopologicalPath>(), Private());
}

// The new path shares the given chain; a null `last` makes an empty path.
std::shared_ptr<TopologicalPath> TopologicalPath::endingAt(std::shared_ptr<Link> last) {
    auto result = make();
    result->last_ = std::move(last);
    return result;
}

std::shared_ptr<TopologicalPath> TopologicalPath::fromEmpty() {
    return make();
}

std::shared_ptr<TopologicalPath> TopologicalPath::fromNode(std::shared_ptr<Node> node) {
    auto result = make();
    result->appendNode(std::move(node));
    return result;
}

std::shared_ptr<TopologicalPath> TopologicalPath::fromNodes(
    const std::vector<std::shared_ptr<Node>>& nodes) {
    auto result = make();
    for (const auto& node : nodes) {
        result->appendNode(node);
    }
    return result;
}

std::shared_ptr<TopologicalPath> TopologicalPath::fromAppend(
    const std::shared_ptr<TopologicalPath>& base, std::shared_ptr<Node> node) {
    // Starts on the base's own last link, so the base stays as it was and both paths share
    // everything before the new node. The base must not be null.
    auto result = endingAt(base->last_);
    result->appendNode(std::move(node));
    return result;
}

std::shared_ptr<TopologicalPath> TopologicalPath::copy(const TopologicalPath& path,
                                                       unsigned long count) {
    // A count of 0 means the whole path here, whereas copyUntil takes 0 literally and returns an
    // empty path.
    return count == 0 ? endingAt(path.last_) : copyUntil(path, count);
}

std::shared_ptr<TopologicalPath> TopologicalPath::copyUntil(const TopologicalPath& path,
                                                            unsigned long count) {
    std::shared_ptr<Link> last = path.last_;
    // With five elements and a count of 3, links 5 and 4 are passed and link 3 becomes the end. A
    // count at or above the length keeps the whole path.
    while (last && last->length > count) {
        last = last->parent;
    }
    return endingAt(std::move(last));
}

std::shared_ptr<TopologicalPath> TopologicalPath::commonPrefix(const PathSet& paths) {
    return commonPrefixOf(paths);
}

std::shared_ptr<TopologicalPath> TopologicalPath::commonPrefix(
    const std::vector<std::shared_ptr<TopologicalPath>>& paths) {
    return commonPrefixOf(paths);
}

// --- elements ---

std::size_t TopologicalPath::size() const {
    return last_ ? last_->length : 0;
}

// Needs a non-empty path, as back does. The link's `first` pointer saves the walk to the root.
const PathNode& TopologicalPath::front() const {
    return last_->first->element;
}

const PathNode& TopologicalPath::back() const {
    return last_->element;
}

unsigned long TopologicalPath::getSymbolCount() const {
    return last_ ? last_->symbols : 0;
}

// --- updates ---

void TopologicalPath::appendNode(std::shared_ptr<Node> node) {
    // One node can yield several elements, and each becomes a link of its own. The callback
    // captures nothing, so `last_` reaches it through the context pointer.
    PathNode::createEach(
        node,
        [](void* context, const std::shared_ptr<Node>& node, std::string_view symbol, unsigned long segmentIndex) {
            auto& last = *static_cast<std::shared_ptr<Link>*>(context);
            // The old end moves in as the new link's parent, so the chain grows by one without
            // touching links that other paths share.
            last = std::allocate_shared<Link>(Internal::PooledAllocator<Link>(), std::move(last), node, symbol,
                                              segmentIndex);
        },
        &last_);
}

void TopologicalPath::pop() {
    if (!last_) {
        return;
    }
    // A copy, not a reference: the loop may free the link that holds the node it compares with.
    const std::shared_ptr<Node> node = last_->element.getNode();
    // Takes off the whole run of trailing elements made from that node, not just the last one,
    // undoing what appendNode added for it.
    while (last_ && last_->element.getNode() == node) {
        last_ = last_->parent;
    }
}

// Takes one type per symbol, in order from the root; on a wrong count it logs and changes nothing.
// The types are stored in the links, so paths that share those links see them too.
void TopologicalPath::setOuterTypes(const std::vector<std::shared_ptr<Type>>& outerTypes) {
    const unsigned long symbols = getSymbolCount();
    if (outerTypes.size() != symbols) {
        SPDLOG_ERROR("Mismatching length in TopologicalPath::setOuterTypes ({} != {}) for {}",
                     outerTypes.size(), symbols, toString());
        return;
    }
    for (Link* link = last_.get(); link; link = link->parent.get()) {
        if (link->element.isSymbol()) {
            // The count includes the link itself, so the first symbol has count 1 and takes
            // outerTypes[0].
            link->element.setOuterType(outerTypes[link->symbols - 1]);
        }
    }
}

// Edges stay in insertion order without duplicates. Targets are told apart by address, so two
// distinct paths with equal elements both count.
void TopologicalPath::addEdge(std::shared_ptr<TopologicalPath> target) {
    if (edgeIndex_) {
        if (!edgeIndex_->insert(target.get()).second) {
            return;
        }
    } else {
        if (std::find(edges_.begin(), edges_.end(), target) != edges_.end()) {
            return;
        }
        // A short list is scanned; when one more edge would exceed kScannedEdges, a set takes over
        // the duplicate check. From then on it must hold the same targets as `edges_`, which owns
        // them and keeps the raw pointers valid.
        if (edges_.size() == kScannedEdges) {
            edgeIndex_ = std::make_unique<std::unordered_set<const TopologicalPath*>>();
            for (const auto& edge : edges_) {
                edgeIndex_->insert(edge.get());
            }
            edgeIndex_->insert(target.get());
        }
    }
    edges_.push_back(std::move(target));
}

// --- queries ---

std::shared_ptr<Expression> TopologicalPath::getValue() const {
    return last_ ? last_->element.getValue() : nullptr;
}

std::shared_ptr<Type> TopologicalPath::getType() const {
    return last_ ? last_->element.getType() : nullptr;
}

std::string TopologicalPath::getRoot() const {
    return last_ ? front().toString() : std::string();
}

// Counts symbols from 0 and returns an empty string when n is past the last one.
std::string TopologicalPath::symbolAt(unsigned long n) const {
    for (const Link* link = last_.get(); link && link->symbols > n; link = link->parent.get()) {
        // A model after a symbol carries the same count, so the isSymbol test is needed: in
        // M.a.A.b, with counts 0, 1, 1, 2, n = 0 passes b and A and stops at a.
        if (link->symbols == n + 1 && link->element.isSymbol()) {
            return link->element.toString();
        }
    }
    return {};
}

// Tests only the last element's node, by identity, against the earlier elements; a repeat further
// up the path is not reported.
bool TopologicalPath::detectLoop() const {
    if (!last_) {
        return false;
    }
    const auto& node = last_->element.getNode();
    for (const Link* link = last_->parent.get(); link; link = link->parent.get()) {
        if (link->element.getNode() == node) {
            return true;
        }
    }
    return false;
}

bool TopologicalPath::isDefault() const {
    if (!last_) {
        return false;
    }
    const auto& node = last_->element.getNode();
    return node && node->isVarAssignment() && static_cast<const VarAssignment&>(*node).hasType();
}

// Speaks of the value, not the path: true only without a value and with a model type that is
// itself empty. A path with no elements gives false.
bool TopologicalPath::isEmpty() const {
    if (getValue()) {
        return false;
    }
    auto type = getType();
    auto model = type ? type->asModelDeclaration() : nullptr;
    return model && model->isEmpty();
}

// Scans from the last element towards the second. Trailing models are passed over; once a
// symbol has been passed, the first model met is the model whose instance holds the value, and
// that instance is reached by the path up to the symbol right before the run of models that
// ends there (or, when only models follow the root, up to the model itself).
std::size_t TopologicalPath::thisPathLength() const {
    if (!last_) {
        return 0;
    }
    if (last_->length == 1) {
        const auto& node = last_->element.getNode();
        return node && node->isVarAssignment() ? 0 : 1;
    }
    bool symbolSeen = false;
    // In M.a.A.b the walk passes symbol b, meets model A at length 3, steps below it to a and
    // returns 2, which is M.a. The length test also ensures that every link visited has a parent.
    for (Link* link = last_.get(); link->length >= 2; link = link->parent.get()) {
        if (link->element.isSymbol()) {
            symbolSeen = true;
            continue;
        }
        if (!symbolSeen) {
            continue;
        }
        Link* below = link;
        while (below->length >= 2 && below->element.isModel()) {
            below = below->parent.get();
        }
        // The path up to the model itself when only models lie between it and the root, else
        // up to the symbol right before the run of models.
        return below->length == 1 ? link->length : below->length;
    }
    // No model was found behind a symbol: with symbols the root alone remains, and with models
    // only the whole path does.
    return symbolSeen ? 1 : last_->length;
}

std::shared_ptr<TopologicalPath> TopologicalPath::calculateThisPath() const {
    // Must be copyUntil: the length can be 0, which copy would read as the whole path.
    return copyUntil(*this, thisPathLength());
}

std::string TopologicalPath::toString() const {
    std::string text;
    bool firstElement = true;
    for (const auto& element : getPath()) {
        if (!firstElement) {
            text += '.';
        }
        text += element.toString();
        firstElement = false;
    }
    return text;
}

// Keeps a model only in first place: M.a.A.b reads "M.a.b" here and "M.a.A.b" in toString.
std::string TopologicalPath::toSymbolString() const {
    std::string text;
    bool firstElement = true;
    for (const auto& element : getPath()) {
        if (firstElement && element.isModel()) {
            text += element.toString();
        } else if (element.isSymbol()) {
            if (!firstElement) {
                text += '.';
            }
            text += element.toString();
        }
        firstElement = false;
    }
    return text;
}

// --- comparison ---

bool TopologicalPath::sameFirstNode(const TopologicalPath& other) const {
    // Two empty paths match; an empty and a non-empty one do not.
    if (!last_ || !other.last_) {
        return !last_ && !other.last_;
    }
    return front().getNode() == other.front().getNode();
}

namespace {

// Whether the symbol elements of two chains, walked back from a and b, are pairwise equal; both
// chains must hold the same number of symbols. Links shared by both end the walk early.
template <typename Link>
bool sameSymbolsBackwards(const Link* a, const Link* b) {
    while (a && b && a != b) {
        if (!a->element.isSymbol()) {
            a = a->parent.get();
            continue;
        }
        if (!b->element.isSymbol()) {
            b = b->parent.get();
            continue;
        }
        if (a->element != b->element) {
            return false;
        }
        a = a->parent.get();
        b = b->parent.get();
    }
    // If one chain ran out first, the equal symbol counts mean that the other has only non-symbol
    // elements left.
    return true;
}

}  // namespace

bool TopologicalPath::compare(TopologicalPath& a, TopologicalPath& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Equal sizes let both walks end together, and at a shared link everything before it is the
    // same. Models are compared here as well as symbols.
    for (const Link *x = a.last_.get(), *y = b.last_.get(); x && x != y; x = x->parent.get(), y = y->parent.get()) {
        if (x->element != y->element) {
            return false;
        }
    }
    return true;
}

bool TopologicalPath::compareSymbols(TopologicalPath& a, TopologicalPath& b) {
    if (a.getSymbolCount() != b.getSymbolCount() || !a.sameFirstNode(b)) {
        return false;
    }
    return sameSymbolsBackwards(a.last_.get(), b.last_.get());
}

// A prefix test, so not symmetric: M.a matches M.a.b, but M.a.b does not match M.a.
bool TopologicalPath::compareSymbols(TopologicalPath& other) {
    if (!sameFirstNode(other) || other.getSymbolCount() < getSymbolCount()) {
        return false;
    }
    // Other's elements after its symbol that matches this path's last symbol are left out.
    const Link* theirs = other.last_.get();
    // Brings both chains to the same symbol count, which sameSymbolsBackwards relies on.
    while (theirs && theirs->symbols > getSymbolCount()) {
        theirs = theirs->parent.get();
    }
    return sameSymbolsBackwards(last_.get(), theirs);
}

}  // namespace Quarn
