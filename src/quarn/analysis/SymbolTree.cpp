/*
 * Grows one tree of member nodes per root and answers path queries on it. Growth runs root by root
 * under one shared node budget, and a root that exceeds its limits is rolled back to a single
 * empty node. Until growth ends, queries follow paths directly from the root's node. Afterwards
 * `walk` runs `step` once per path element and keeps each result in `walked_`, where paths with
 * the same leading elements share it. The lookups differ mainly in what they read from the node
 * reached: valued paths, a declared type or the outer types of the whole path.
 */
#include "quarn/analysis/SymbolTree.h"

#include <optional>

#include <spdlog/spdlog.h>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

SymbolTree::SymbolTree(std::shared_ptr<ErrorReporter> errorReporter, std::size_t nodeLimit)
    : errorReporter_(std::move(errorReporter)), nodeLimit_(nodeLimit) {}

// Order matters at the end: `grown_` is set only after the last root, because it lets `walk` store
// node pointers, and a later refusal could still have removed nodes. The filtered model contents
// serve growth alone, so they are dropped here.
std::shared_ptr<SymbolTree> SymbolTree::fromRootNodes(const std::vector<std::shared_ptr<Node>>& roots,
                                                      std::shared_ptr<ErrorReporter> errorReporter,
                                                      std::size_t nodeLimit) {
    auto tree = std::make_shared<SymbolTree>(std::move(errorReporter), nodeLimit);
    for (const auto& root : roots) {
        // A root given twice keeps its first node; the second is still grown, unreachable.
        tree->rootNodes_.insert(root, tree->growRoot(root));
    }
    tree->grown_ = true;
    tree->modelContents_.clear();
    return tree;
}

// The entry is inserted before it is filled, so a model with nothing to expand is also remembered
// and not filtered again. The returned reference stays valid while further models are added, since
// an unordered_map does not move its elements on rehash; it ends when `fromRootNodes` clears the
// map.
const SymbolTree::ModelContents& SymbolTree::contentsOf(const ModelDeclaration& model) {
    auto [entry, added] = modelContents_.try_emplace(&model);
    ModelContents& contents = entry->second;
    if (!added) {
        return contents;
    }
    for (const auto& member : model.getMembers()) {
        if (member && member->isVarAssignment()) {
            contents.assignments.push_back(NodeRef<VarAssignment>::staticCast(member));
        }
    }
    for (const auto& annotation : model.getAnnotations()) {
        if (annotation && annotation->getIdentifier().lexeme != "doc") {
            contents.annotations.push_back(annotation);
        }
    }
    return contents;
}

SymbolTreeNode* SymbolTree::newNode() {
    ++nodeCount_;
    return &nodes_.emplace_back(*this);
}

// The value pass runs only on a root whose declaration pass stayed within the limits. With a limit
// of 10 and 4 nodes present, a root that brings the count to 10 is kept. One that brings it to 11
// is refused: 7 nodes are popped, the count returns to 4, and the empty node makes it 5.
SymbolTree::NodePtr SymbolTree::growRoot(const std::shared_ptr<Node>& root) {
    const std::size_t countBefore = nodeCount_;
    const std::size_t nodesBefore = nodes_.size();
    SymbolTreeNode* node = newNode();
    SymbolTreeNode::PathsUnderExpansion underExpansion;
    node->grow_outer_types(TopologicalPath::fromNode(root), nullptr, underExpansion);
    if (isGrowthStopped()) {
        // Must come before `tooDeep_` is reset below, since the logged reason is chosen by that
        // flag.
        refuseRoot(root);
        // The nodes grown for the root go (made last, nothing else refers to them); the roots
        // after this one get the budget they leave.
        while (nodes_.size() > nodesBefore) {
            nodes_.pop_back();
        }
        nodeCount_ = countBefore;
        tooDeep_ = false;
        // A refused root still gets a node, so loops over `rootNodes_` can use each node without a
        // null check.
        return newNode();
    }
    // Both passes use this one object; clearing it keeps entries of the declaration pass from
    // being taken for expansions of the value pass.
    underExpansion.clear();
    node->grow_max_paths(TopologicalPath::fromNode(root), nullptr, underExpansion);
    return node;
}

void SymbolTree::refuseRoot(const std::shared_ptr<Node>& root) const {
    const auto model = root ? root->asModelDeclaration() : nullptr;
    if (!model) {
        return;  // only models expand; a document-level value is a single node
    }
    // Only the log tells the two reasons apart; the error reported below has the same code for
    // both.
    if (tooDeep_) {
        SPDLOG_ERROR("{} is not instantiated: its members nest more than {} model types deep",
                     model->getNameWithNamespace("."), maxExpansionDepth);
    } else {
        SPDLOG_ERROR("{} is not instantiated: with it the model tree would hold more than {} members",
                     model->getNameWithNamespace("."), nodeLimit_);
    }
    const Token at = model->getNameToken();
    errorReporter_->reportError(
        Error::create(ErrorCode::NotInstantiated, at.line, at.column, model->getSourceIdOrDefault()));
}

void SymbolTree::invalidatePathsAndReportErrors() {
    // One `emptyModels` object serves all the roots, while the declaration path starts anew at
    // each.
    SymbolTreeNode::EmptyModels emptyModels;
    for (const auto& [root, node] : rootNodes_) {
        SymbolTreeNode::DeclarationPath path(TopologicalPath::fromNode(root));
        node->invalidatePathsAndReportErrors(path, emptyModels);
    }
}

SymbolTree::NodePtr SymbolTree::findRootNode(const std::shared_ptr<Node>& root) const {
    const NodePtr* node = rootNodes_.find(root);
    return node ? *node : nullptr;
}

SymbolTree::NodePtr SymbolTree::lookupRoot(const PathPtr& path) const {
    if (!path || path->empty()) {
        return nullptr;
    }
    return findRootNode(path->front().getNode());
}

// Null means that no walk was made, not that the path leads nowhere: a missing child yields an
// entry whose `node` is null. For a path of 4 elements, a skip of 1 walks the first 3 and a skip
// of 4 gives null.
const SymbolTree::Walked* SymbolTree::walk(const PathPtr& path, std::size_t skip) const {
    if (!grown_ || !path || path->size() <= skip) {
        return nullptr;
    }
    return walked_.walk(
        *path, skip,
        [this](const Walked* before, const PathNode& element) { return std::optional<Walked>(step(before, element)); },
        [](const Walked&) { return true; });
}

// `type` is not carried over from `before`, so a model element, or one after a missing child, has
// a null type and not its predecessor's. For a root followed by `a` and `b`, where `a` has no
// child `b`, the last result has a null `node`, `typesNode` still at `a` and `typesEnd` set.
SymbolTree::Walked SymbolTree::step(const Walked* before, const PathNode& element) const {
    Walked walked;
    if (before) {
        walked.node = before->node;
        walked.typesNode = before->typesNode;
        walked.typesEnd = before->typesEnd;
    } else {
        // The first element of a path: it names the root (SymbolTreeNode::followPath and
        // followOuterTypes start at the root's node and then take every element).
        SymbolTreeNode* root = findRootNode(element.getNode());
        walked.node = root;
        walked.typesNode = root;
        // Keeps the rule that `typesNode` is non-null whenever `typesEnd` is false; the child
        // lookup further down relies on it.
        walked.typesEnd = !root;
    }
    // Both walks stand on one node until an annotation or a missing child parts them; the
    // types walk then takes the child the node walk has found.
    const bool together = walked.node == walked.typesNode;
    if (walked.node && element.isSymbol()) {
        walked.node = walked.node->getChild(element.getSymbol());
    }
    if (walked.typesEnd || element.isModel()) {
        return walked;
    }
    // An annotation supplies its own type and leaves `typesNode` behind. If the node walk has
    // moved to a child, the two part here, and later elements look up their types from the node
    // before the annotation.
    if (element.getNode() && element.getNode()->isAnnotation()) {
        walked.type = element.getType();
        return walked;
    }
    SymbolTreeNode* child = together ? walked.node : walked.typesNode->getChild(element.getSymbol());
    if (!child) {
        walked.typesEnd = true;
        return walked;
    }
    walked.typesNode = child;
    const auto& declaration = child->getDeclaration();
    // A node without a declaration gives a null type but does not end the types walk, which goes
    // on from that node.
    walked.type = declaration ? declaration->getResolvedType() : nullptr;
    return walked;
}

// The direct walk at the end serves a tree that is still growing; for a null or empty path
// `lookupRoot` finds no root, and the result is null.
SymbolTree::NodePtr SymbolTree::followPath(const PathPtr& path) const {
    if (const Walked* walked = walk(path)) {
        return walked->node;
    }
    auto root = lookupRoot(path);
    return root ? root->followPath(path, 0) : nullptr;
}

SymbolTree::NodePtr SymbolTree::followPathPrefix(const PathPtr& path, std::size_t length) const {
    if (!path || length == 0 || length > path->size()) {
        return nullptr;
    }
    // For a path of 5 elements and a length of 2, the last 3 are skipped. The length was checked
    // above, so this yields null only before growth has ended, and only then is a shorter path
    // copied.
    if (const Walked* walked = walk(path, path->size() - length)) {
        return walked->node;
    }
    return followPath(TopologicalPath::copyUntil(*path, length));
}

// --- collections ---

SymbolTree::PathList SymbolTree::lookupMaximalValuedPaths() const {
    PathList paths;
    for (const auto& [root, node] : rootNodes_) {
        node->collectMaximalValuedPaths(paths);
    }
    return paths;
}

SymbolTree::PathList SymbolTree::lookupAnnotations() const {
    PathList paths;
    for (const auto& [root, node] : rootNodes_) {
        node->collectAnnotations(paths);
    }
    return paths;
}

SymbolTree::PathList SymbolTree::lookupEmptyTypes() const {
    PathList paths;
    SymbolTreeNode::EmptyModels emptyModels;
    for (const auto& [root, node] : rootNodes_) {
        SymbolTreeNode::DeclarationPath path(TopologicalPath::fromNode(root));
        node->collectEmptyPaths(paths, path, emptyModels);
    }
    return paths;
}

SymbolTree::PathList SymbolTree::lookupMaximalValuedPathsFromPath(const PathPtr& path) const {
    PathList paths;
    collectMaximalValuedPathsFromPath(path, paths);
    return paths;
}

SymbolTree::PathList SymbolTree::lookupMaximalValuedPathsFromFromIdentifier(const PathPtr& path,
                                                                            const Token& identifier) const {
    PathList paths;
    collectMaximalValuedPathsFromIdentifier(path, identifier, paths);
    return paths;
}

// Appends without clearing, so entries already in `out` remain; a path that leads to no node
// leaves the list as it was.
void SymbolTree::collectMaximalValuedPathsFromPath(const PathPtr& path, PathList& out) const {
    if (SymbolTreeNode* node = followPath(path)) {
        node->collectMaximalValuedPaths(out);
    }
}

void SymbolTree::collectMaximalValuedPathsFromIdentifier(const PathPtr& path, const Token& identifier,
                                                         PathList& out) const {
    SymbolTreeNode* node = followPath(path);
    if (auto child = node ? node->getChild(identifier.lexeme) : nullptr) {
        child->collectMaximalValuedPaths(out);
    }
}

SymbolTree::PathList SymbolTree::lookupMaximalValuedPathsFromMemberAccess(const PathPtr& path,
                                                                          const std::shared_ptr<MemberAccess>& access,
                                                                          std::size_t from) const {
    PathList paths;
    if (auto node = followPath(path)) {
        node->collectMaximalValuedPathsForMemberAccess(access, paths, from);
    }
    return paths;
}

// --- types ---

std::shared_ptr<Type> SymbolTree::declaredTypeAt(const PathPtr& path, std::size_t until) const {
    auto root = lookupRoot(path);
    if (!root) {
        return nullptr;
    }
    // Reached only when the root is in the tree, so a one-element path to an unknown root gives
    // null even if the path has a type of its own.
    if (path->size() == 1) {
        return path->getType();
    }
    // The cached walk covers the whole path, so it can stand in for `followPath` only when `until`
    // is 0.
    const Walked* walked = until == 0 ? walk(path) : nullptr;
    auto node = walked ? walked->node : root->followPath(path, until);
    return node && node->getDeclaration() ? node->getDeclaration()->getType() : nullptr;
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromPath(const PathPtr& path) const {
    return declaredTypeAt(path, 0);
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromPathUntil(const PathPtr& path, std::size_t until) const {
    return declaredTypeAt(path, until);
}

// An unknown root gives an empty list, whereas a path of just the root gives one entry, which may
// be null.
std::vector<std::shared_ptr<Type>> SymbolTree::lookupTypesFromPath(const PathPtr& path) const {
    auto root = lookupRoot(path);
    if (!root) {
        return {};
    }
    if (path->size() == 1) {
        return {path->getType()};
    }
    return root->followOuterTypes(path, 0);
}

// Requires a non-null path, unlike the lookups that return null for one.
void SymbolTree::assignOuterTypes(const PathPtr& path) const {
    const Walked* walked = path->size() > 1 && lookupRoot(path) ? walk(path) : nullptr;
    if (!walked || walked->typesEnd) {
        // Also where the types do not fit the path, which setOuterTypes reports.
        path->setOuterTypes(lookupTypesFromPath(path));
        return;
    }
    // Outer types depend only on the elements up to them: a path sharing elements with one
    // given its types before finds them in place.
    walked_.visitBackwards(*path, [](Walked& at, PathNode& element) {
        if (at.typesAssigned) {
            return false;
        }
        if (element.isSymbol()) {
            element.setOuterType(at.type);
        }
        // The mark also vouches for the elements before this one, which holds because the visit
        // goes on to them. After a path root, `a`, `b` has its types, a path sharing root and `a`
        // but ending in `c` sets only `c` and stops at `a`.
        at.typesAssigned = true;
        return true;
    });
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromMemberAccess(const PathPtr& path,
                                                             const std::shared_ptr<MemberAccess>& access,
                                                             std::size_t from) const {
    auto node = followPath(path);
    auto member = node ? node->followMemberAccess(access, from) : nullptr;
    // Null covers three cases alike: the path leads to no node, the access names no member below
    // it, or that member has no declaration.
    return member && member->getDeclaration() ? member->getDeclaration()->getType() : nullptr;
}

std::shared_ptr<Type> SymbolTree::lookupTypeFromIdentifier(const PathPtr& path, const Token& identifier) const {
    auto node = followPath(path);
    auto child = node ? node->getChild(identifier.lexeme) : nullptr;
    return child && child->getDeclaration() ? child->getDeclaration()->getType() : nullptr;
}

}  // namespace Quarn
