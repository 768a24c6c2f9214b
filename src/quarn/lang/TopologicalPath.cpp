#include "quarn/lang/TopologicalPath.h"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {
namespace {

unsigned long countSymbols(const std::vector<PathNode>& elements) {
    return static_cast<unsigned long>(
        std::count_if(elements.begin(), elements.end(), [](const PathNode& e) { return e.isSymbol(); }));
}

template <typename Paths>
std::shared_ptr<TopologicalPath> commonPrefixOf(const Paths& paths) {
    if (paths.empty()) {
        return TopologicalPath::fromEmpty();
    }
    size_t shortest = std::numeric_limits<size_t>::max();
    for (const auto& path : paths) {
        shortest = std::min(shortest, path->getPath().size());
    }
    const TopologicalPath& first = **paths.begin();
    for (size_t i = 0; i < shortest; ++i) {
        for (const auto& path : paths) {
            if (path->getPath()[i] != first.getPath()[i]) {
                return TopologicalPath::copyUntil(first, i);
            }
        }
    }
    return TopologicalPath::copyUntil(first, shortest);
}

}  // namespace

// --- factories ---

std::shared_ptr<TopologicalPath> TopologicalPath::make() {
    return std::make_shared<TopologicalPath>(Private());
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
    // One allocation of the final size: paths are copied once per tree member, and a copy
    // followed by a growing append would double the capacity of every stored path.
    auto result = make();
    const auto assignment = node ? node->asVarAssignment() : nullptr;
    result->path_.reserve(base->path_.size() + (assignment ? assignment->getTargetSegments().size() : 1));
    result->path_.assign(base->path_.begin(), base->path_.end());
    result->symbolCount_ = base->symbolCount_;
    result->appendNode(std::move(node));
    return result;
}

std::shared_ptr<TopologicalPath> TopologicalPath::copy(const TopologicalPath& path,
                                                       unsigned long count) {
    if (count == 0) {
        auto result = make();
        result->path_ = path.path_;
        result->symbolCount_ = path.symbolCount_;
        return result;
    }
    return copyUntil(path, count);
}

std::shared_ptr<TopologicalPath> TopologicalPath::copyUntil(const TopologicalPath& path,
                                                            unsigned long count) {
    auto result = make();
    const size_t size = std::min<size_t>(count, path.path_.size());
    result->path_.assign(path.path_.begin(), path.path_.begin() + static_cast<long>(size));
    result->symbolCount_ = countSymbols(result->path_);
    return result;
}

std::shared_ptr<TopologicalPath> TopologicalPath::commonPrefix(const PathSet& paths) {
    return commonPrefixOf(paths);
}

std::shared_ptr<TopologicalPath> TopologicalPath::commonPrefix(
    const std::vector<std::shared_ptr<TopologicalPath>>& paths) {
    return commonPrefixOf(paths);
}

// --- updates ---

void TopologicalPath::appendNode(std::shared_ptr<Node> node) {
    symbolCount_ += PathNode::createInto(std::move(node), path_);
}

void TopologicalPath::pop() {
    if (path_.empty()) {
        return;
    }
    const std::shared_ptr<Node> last = path_.back().getNode();
    while (!path_.empty() && path_.back().getNode() == last) {
        if (path_.back().isSymbol()) {
            --symbolCount_;
        }
        path_.pop_back();
    }
}

void TopologicalPath::setOuterTypes(const std::vector<std::shared_ptr<Type>>& outerTypes) {
    if (outerTypes.size() != symbolCount_) {
        SPDLOG_ERROR("Mismatching length in TopologicalPath::setOuterTypes ({} != {}) for {}",
                     outerTypes.size(), symbolCount_, toString());
        return;
    }
    size_t next = 0;
    for (auto& element : path_) {
        if (element.isSymbol()) {
            element.setOuterType(outerTypes[next++]);
        }
    }
}

void TopologicalPath::addEdge(std::shared_ptr<TopologicalPath> target) {
    if (edgeIndex_.insert(target.get()).second) {
        edges_.push_back(std::move(target));
    }
}

// --- queries ---

std::shared_ptr<Expression> TopologicalPath::getValue() const {
    return path_.empty() ? nullptr : path_.back().getValue();
}

std::shared_ptr<Type> TopologicalPath::getType() const {
    return path_.empty() ? nullptr : path_.back().getType();
}

std::string TopologicalPath::getRoot() const {
    return path_.empty() ? std::string() : path_.front().toString();
}

std::string TopologicalPath::symbolAt(unsigned long n) const {
    for (const auto& element : path_) {
        if (element.isSymbol() && n-- == 0) {
            return element.toString();
        }
    }
    return {};
}

bool TopologicalPath::detectLoop() const {
    if (path_.size() < 2) {
        return false;
    }
    const auto& last = path_.back().getNode();
    return std::any_of(path_.begin(), path_.end() - 1,
                       [&](const PathNode& element) { return element.getNode() == last; });
}

bool TopologicalPath::isDefault() const {
    if (path_.empty()) {
        return false;
    }
    auto assignment = path_.back().getNode() ? path_.back().getNode()->asVarAssignment() : nullptr;
    return assignment && assignment->hasType();
}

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
std::shared_ptr<TopologicalPath> TopologicalPath::calculateThisPath() const {
    const size_t n = path_.size();
    if (n == 0) {
        return fromEmpty();
    }
    if (n == 1) {
        const auto& node = path_.front().getNode();
        return node && node->isVarAssignment() ? fromEmpty() : copy(*this, 0);
    }
    bool symbolSeen = false;
    for (size_t i = n - 1; i >= 1; --i) {
        if (path_[i].isSymbol()) {
            symbolSeen = true;
            continue;
        }
        if (!symbolSeen) {
            continue;
        }
        size_t below = i;
        while (below >= 1 && path_[below].isModel()) {
            --below;
        }
        return copyUntil(*this, below == 0 ? i + 1 : below + 1);
    }
    return symbolSeen ? copyUntil(*this, 1) : copy(*this, 0);
}

std::string TopologicalPath::toString() const {
    std::string text;
    for (size_t i = 0; i < path_.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += path_[i].toString();
    }
    return text;
}

std::string TopologicalPath::toSymbolString() const {
    std::string text;
    for (size_t i = 0; i < path_.size(); ++i) {
        if (i == 0 && path_[i].isModel()) {
            text += path_[i].toString();
        } else if (path_[i].isSymbol()) {
            if (i > 0) {
                text += '.';
            }
            text += path_[i].toString();
        }
    }
    return text;
}

// --- comparison ---

std::vector<const PathNode*> TopologicalPath::symbolElements() const {
    std::vector<const PathNode*> symbols;
    for (const auto& element : path_) {
        if (element.isSymbol()) {
            symbols.push_back(&element);
        }
    }
    return symbols;
}

bool TopologicalPath::sameFirstNode(const TopologicalPath& other) const {
    if (path_.empty() || other.path_.empty()) {
        return path_.empty() && other.path_.empty();
    }
    return path_.front().getNode() == other.path_.front().getNode();
}

bool TopologicalPath::compare(TopologicalPath& a, TopologicalPath& b) {
    return a.path_ == b.path_;
}

bool TopologicalPath::compareSymbols(TopologicalPath& a, TopologicalPath& b) {
    if (a.symbolCount_ != b.symbolCount_ || !a.sameFirstNode(b)) {
        return false;
    }
    const auto left = a.symbolElements();
    const auto right = b.symbolElements();
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const PathNode* x, const PathNode* y) { return *x == *y; });
}

bool TopologicalPath::compareSymbols(TopologicalPath& other) {
    if (!sameFirstNode(other) || other.symbolCount_ < symbolCount_) {
        return false;
    }
    const auto own = symbolElements();
    const auto theirs = other.symbolElements();
    return std::equal(own.begin(), own.end(), theirs.begin(),
                      [](const PathNode* x, const PathNode* y) { return *x == *y; });
}

}  // namespace Quarn
