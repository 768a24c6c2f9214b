#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "quarn/lang/InsertionOrderedMap.h"
#include "quarn/analysis/SymbolTreeNode.h"
#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"
#include "quarn/lang/TopologicalPath.h"

namespace Quarn {

class Annotation;
class ErrorReporter;
class MemberAccess;
class ModelDeclaration;
class Type;
class VarAssignment;

// The members, declarations, values and annotations that exist below each root that analysis
// hands over: the model chosen for evaluation, every const model and every document-level
// assignment. Built once per analysis (`fromRootNodes`), checked once for members left without
// a value (`invalidatePathsAndReportErrors`, 30003), then queried by the dependency sort.
//
// Collections come in pre-order (a node's entries before its children's) over roots, children
// and annotations in the order they were first created.
//
// The const queries are not free of writes: following a path fills a cache of the walks already
// made (`walked_`), and a path hands out the node path it made once. A tree is therefore not for
// concurrent use, not even for queries only; one analysis uses it on one thread.
class SymbolTree {
public:
    using PathPtr = std::shared_ptr<TopologicalPath>;
    using PathList = std::vector<PathPtr>;
    using NodePtr = SymbolTreeNode*;
    using RootNodes = Internal::InsertionOrderedMap<std::shared_ptr<Node>, NodePtr>;

    // The most members one tree holds unless a caller sets another limit. A few lines of text
    // can describe a model whose instance tree doubles per level (each model holding two members
    // of the one before); a root whose expansion would pass the limit is refused with 30002 at its
    // name instead of exhausting time and memory. Real models stay orders of magnitude below.
    static constexpr std::size_t defaultNodeLimit = 1'000'000;
    // The most model expansions (member types and their bases) nested on one chain of members.
    // Every member stores its whole path, so a long chain costs memory quadratic in its length;
    // a root whose members nest deeper is refused with 30002 at its name as well.
    static constexpr std::size_t maxExpansionDepth = 1'000;

    explicit SymbolTree(std::shared_ptr<ErrorReporter> errorReporter, std::size_t nodeLimit = defaultNodeLimit);
    SymbolTree(const SymbolTree&) = delete;
    SymbolTree& operator=(const SymbolTree&) = delete;

    // Builds the tree of every root: a declaration pass (members, declarations, annotations;
    // reports 30004 for models that contain themselves), then a value pass (stores the first
    // value that reaches each member; reports 20007 for a member assigned twice in one model).
    // A root whose members would take the tree past nodeLimit, or nest deeper than
    // maxExpansionDepth, keeps an empty node (30002).
    static std::shared_ptr<SymbolTree> fromRootNodes(const std::vector<std::shared_ptr<Node>>& roots,
                                                     std::shared_ptr<ErrorReporter> errorReporter,
                                                     std::size_t nodeLimit = defaultNodeLimit);

    // Reports 30003 for every declared member without value that has no members of its own to
    // carry the values instead. Changes no valid flag.
    void invalidatePathsAndReportErrors();

    const RootNodes& getRootNodes() const { return rootNodes_; }
    // Members held by the tree, roots included.
    std::size_t getNodeCount() const { return nodeCount_; }
    // Where growth and the checks of the tree report errors.
    ErrorReporter& getErrorReporter() const { return *errorReporter_; }

    // Growth bookkeeping of the nodes: every node created counts; once the count passes the
    // limit, or an expansion nests too deep, expansion of further model types stops until the
    // root being grown has been refused. A node made lives as long as the tree.
    SymbolTreeNode* newNode();
    void stopGrowthTooDeep() { tooDeep_ = true; }
    bool isGrowthStopped() const { return tooDeep_ || nodeCount_ > nodeLimit_; }
    // A new number for one expansion of a model or assignment by the value pass (from 1).
    std::size_t newValueExpansion() { return ++valueExpansions_; }
    // What growth takes from a model it expands: the assignments among its members, in order
    // (methods and operators left out), and its annotations without "doc" (documentation
    // applies to no instance). Filtered once per model while the tree grows: growth expands
    // the same model thousands of times.
    struct ModelContents {
        std::vector<NodeRef<VarAssignment>> assignments;
        std::vector<NodeRef<Annotation>> annotations;
    };
    const ModelContents& contentsOf(const ModelDeclaration& model);
    // The node of a root syntax node, or null.
    NodePtr findRootNode(const std::shared_ptr<Node>& root) const;

    // The node that path leads to from its root, or null.
    NodePtr followPath(const PathPtr& path) const;
    // The node that the first length elements of path lead to, or null (also for length 0):
    // the node of a shorter path that shares them, without making that path.
    NodePtr followPathPrefix(const PathPtr& path, std::size_t length) const;

    PathList lookupMaximalValuedPaths() const;
    PathList lookupAnnotations() const;
    PathList lookupEmptyTypes() const;

    std::shared_ptr<Type> lookupTypeFromPath(const PathPtr& path) const;
    std::shared_ptr<Type> lookupTypeFromPathUntil(const PathPtr& path, std::size_t until) const;
    std::vector<std::shared_ptr<Type>> lookupTypesFromPath(const PathPtr& path) const;
    // Gives path the outer types lookupTypesFromPath finds for it (TopologicalPath::setOuterTypes).
    void assignOuterTypes(const PathPtr& path) const;
    std::shared_ptr<Type> lookupTypeFromMemberAccess(const PathPtr& path, const std::shared_ptr<MemberAccess>& access,
                                                     std::size_t from) const;
    std::shared_ptr<Type> lookupTypeFromIdentifier(const PathPtr& path, const Token& identifier) const;

    // The valued paths at and below the node a path leads to.
    PathList lookupMaximalValuedPathsFromPath(const PathPtr& path) const;
    // The valued paths at and below the child, named by identifier, of the node path leads to.
    PathList lookupMaximalValuedPathsFromFromIdentifier(const PathPtr& path, const Token& identifier) const;
    // The same two, appended to out (the dependency sort asks them for every path and reuses one
    // list).
    void collectMaximalValuedPathsFromPath(const PathPtr& path, PathList& out) const;
    void collectMaximalValuedPathsFromIdentifier(const PathPtr& path, const Token& identifier, PathList& out) const;
    // The valued paths at and below the node that the names of a flat access reach ("this"
    // stays in place) from the node path leads to.
    PathList lookupMaximalValuedPathsFromMemberAccess(const PathPtr& path, const std::shared_ptr<MemberAccess>& access,
                                                      std::size_t from) const;

private:
    // What the walks of the grown tree find after one element of a path: the node followPath
    // reaches (null once a child is missing) and what lookupTypesFromPath finds for the element.
    struct Walked {
        SymbolTreeNode* node = nullptr;
        SymbolTreeNode* typesNode = nullptr;  // annotations leave it in place
        bool typesEnd = false;                // a child was missing: no types for the rest
        std::shared_ptr<Type> type;           // the outer type of a symbol element
        bool typesAssigned = false;           // the element and those before it have their types
    };
    // The walk of path but its last skip elements from its root, shared with every path walked
    // before that has the same leading elements; null when the tree is still growing (its nodes
    // may still change) or no element is left.
    const Walked* walk(const PathPtr& path, std::size_t skip = 0) const;
    // One element of a walk: what is found after element, given what was found before it (null
    // for the first element).
    Walked step(const Walked* before, const PathNode& element) const;

    NodePtr lookupRoot(const PathPtr& path) const;
    // Declared type of the node followPath(path, until) reaches; the root's own type for a
    // path of one element.
    std::shared_ptr<Type> declaredTypeAt(const PathPtr& path, std::size_t until) const;

    // Grows one root; refuses it (an empty node, 30002 at its name) when it passes the limit.
    NodePtr growRoot(const std::shared_ptr<Node>& root);
    void refuseRoot(const std::shared_ptr<Node>& root) const;

    // Every node of the tree, in the order made: a deque never moves what it holds, takes its
    // memory in blocks of several nodes and releases the nodes one after the other, with no
    // walk down the tree.
    std::deque<SymbolTreeNode> nodes_;
    RootNodes rootNodes_;
    std::shared_ptr<ErrorReporter> errorReporter_;
    std::size_t nodeLimit_;
    std::size_t nodeCount_ = 0;
    bool tooDeep_ = false;
    bool grown_ = false;
    std::size_t valueExpansions_ = 0;
    std::unordered_map<const ModelDeclaration*, ModelContents> modelContents_;  // while growing
    mutable TopologicalPath::PrefixMemo<Walked> walked_;
};

}  // namespace Quarn
