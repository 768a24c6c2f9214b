#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarn/lang/InsertionOrderedMap.h"
#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

class Annotation;
class ErrorReporter;
class MemberAccess;
class ModelDeclaration;
class SymbolTree;
class TopologicalPath;
class VarAssignment;

// One member position of a symbol tree: the members that exist below it (children by name),
// the assignment that declares its type, the value path stored for it and the annotations that
// apply to it. Members of a model, of its base models and of a member's model type meet in one
// node when they have the same name.
//
//   R:            node R ── a ── x          (a is M; M has x)
//     a is M              └─ b              (b: 1)
//     b: 1
//
// Nodes are made and owned by their tree (SymbolTree::newNode) and live as long as it does;
// parents refer to their children, and every node to its tree, by plain pointers.
class SymbolTreeNode {
public:
    using PathPtr = std::shared_ptr<TopologicalPath>;
    using PathList = std::vector<PathPtr>;
    using NodePtr = SymbolTreeNode*;
    // A path of the growth: a root path, or the path before it extended by one node. Growth
    // passes a path down for every member and model type it expands but keeps few of them (as
    // values, annotations, in a cycle report), so the path object is only made when something
    // asks for it, extending the one made for the path before; the paths handed out share their
    // leading elements as they would if every step had made its own. Lives on the stack of the
    // growth, below the path before it.
    class GrowthPath {
    public:
        explicit GrowthPath(PathPtr root);
        GrowthPath(const GrowthPath& before, std::shared_ptr<Node> node)
            : before_(&before), node_(std::move(node)) {}
        GrowthPath(const GrowthPath&) = delete;
        GrowthPath& operator=(const GrowthPath&) = delete;
        // The path, made on the first ask.
        const PathPtr& get() const;
        // The node the path was extended by; for a root path, the node of its last element.
        const std::shared_ptr<Node>& node() const { return node_; }

    private:
        const GrowthPath* before_ = nullptr;
        std::shared_ptr<Node> node_;
        mutable PathPtr made_;
    };
    // The paths of the models whose expansion is in progress on the current chain of calls,
    // innermost last (the order in which the cycle report lists them), each ending in its model.
    // Which models they end in is kept aside, so that asking costs the same at any depth.
    class PathsUnderExpansion {
    public:
        void push(const GrowthPath& path);
        // Removes the newest entry of path.
        void erase(const GrowthPath& path);
        bool endsInModel(const Node* model) const;
        const std::vector<const GrowthPath*>& paths() const { return paths_; }
        std::size_t size() const { return paths_.size(); }
        void clear();

    private:
        std::vector<const GrowthPath*> paths_;
        // Paths ending in each model. A count that drops to zero keeps its entry: the same
        // models are entered and left thousands of times in one growth.
        std::unordered_map<const Node*, std::size_t> models_;
    };
    // The path of the walks that collect or report by declaration: a root path extended by the
    // declarations of the nodes walked down to. Walking costs a push and a pop per node; the
    // path object of a depth is only made when something asks for it, extending the deepest one
    // made before, so the paths handed out share their leading elements as they would if every
    // step had extended one working path.
    class DeclarationPath {
    public:
        explicit DeclarationPath(PathPtr root);
        void push(const std::shared_ptr<VarAssignment>& declaration) { declarations_.push_back(&declaration); }
        void pop();
        // The root extended by every declaration pushed and not popped.
        const PathPtr& get();

    private:
        PathPtr root_;
        std::vector<const std::shared_ptr<VarAssignment>*> declarations_;
        std::vector<PathPtr> made_;  // made_[i]: the path up to declarations_[i]
    };
    // Whether models are empty (ModelDeclaration::isEmpty), remembered for one walk over the
    // tree: the walk asks at every declared node, for the same few models each time, and
    // nothing it does changes the answer.
    class EmptyModels {
    public:
        bool isEmpty(const ModelDeclaration& model);

    private:
        std::unordered_map<const ModelDeclaration*, bool> known_;
    };
    // Children are looked up by the text of a name (a token's lexeme) without copying it into a
    // string: growth looks up every target segment of every member it expands.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    using Children = Internal::InsertionOrderedMap<std::string, NodePtr, NameHash>;
    using AnnotationPaths = Internal::InsertionOrderedMap<std::string, PathPtr>;

    explicit SymbolTreeNode(SymbolTree& tree);
    // Releases the dependency edges of the value path stored here: paths on a dependency cycle
    // hold each other through their edges, and nothing needs the edges once the tree is gone.
    ~SymbolTreeNode();
    SymbolTreeNode(const SymbolTreeNode&) = delete;
    SymbolTreeNode& operator=(const SymbolTreeNode&) = delete;

    // --- contents ---
    const std::shared_ptr<VarAssignment>& getDeclaration() const { return declaration_; }
    const PathPtr& getValuedPath() const { return valuedPath_; }
    const Children& getChildren() const { return children_; }
    const AnnotationPaths& getAnnotations() const { return annotations_; }
    // The child of that name, or null.
    NodePtr getChild(std::string_view name) const;
    // Whether the declaring assignment's resolved type is a model that carries no value.
    bool isEmptyMember(EmptyModels& emptyModels) const;

    // --- storing values and checking for missing ones ---
    // Stores path as this node's value path unless one is stored already, or the value's type
    // does not fit the type declared at the path.
    void insertValuedPathAndReportDuplicates(const PathPtr& path);
    // Reports 30003 for every declared leaf below this node that received no value. path is the
    // working path up to this node's parent; it is extended and restored.
    void invalidatePathsAndReportErrors(DeclarationPath& path, EmptyModels& emptyModels);

    // --- walks ---
    // The node reached by the symbol elements of path (elements 0..until; all when until is 0
    // or past the end); model elements are skipped. Empty when a child is missing.
    NodePtr followPath(const PathPtr& path, std::size_t until);
    // The node reached by the names of a flat member access from index `from` on.
    NodePtr followMemberAccess(const std::shared_ptr<MemberAccess>& access, std::size_t from);
    // The declared types along path (one per symbol element until a child is missing).
    std::vector<std::shared_ptr<Type>> followOuterTypes(const PathPtr& path, std::size_t until);

    // --- collections, pre-order ---
    void collectMaximalValuedPaths(PathList& out) const;
    void collectMaximalValuedPathsForMemberAccess(const std::shared_ptr<MemberAccess>& access, PathList& out,
                                                  std::size_t from);
    void collectAnnotations(PathList& out) const;
    // Appends the path of every member below that is declared with an empty model type. path is
    // the working path up to this node's parent; it is extended and restored.
    void collectEmptyPaths(PathList& out, DeclarationPath& path, EmptyModels& emptyModels) const;

    // --- growth ---
    // Both passes expand the same tree: a model's members, then the model types of its members,
    // then its base up to `stop`. The declaration pass records declarations and annotations; the
    // value pass, run after it, records the maximal valued paths.
    void grow_outer_types(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
                          PathsUnderExpansion& underExpansion);
    void grow_max_paths(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
                        PathsUnderExpansion& underExpansion);

private:
    void grow_outer_types_from_members(const GrowthPath& path, std::span<const NodeRef<Annotation>> annotations,
                                       std::span<const NodeRef<VarAssignment>> members);
    // expansion: the number of the value pass's expansion of one model or assignment that the
    // members belong to (SymbolTree::newValueExpansion); a node given a value in it is marked
    // with it, so that a second value for the node in the same expansion is found.
    void grow_max_paths_from_members(const GrowthPath& path, std::span<const NodeRef<VarAssignment>> members,
                                     std::size_t expansion);
    enum class Growth { Declarations, Values };
    void grow(Growth growth, const GrowthPath& path, const std::shared_ptr<ModelDeclaration>& stop,
              PathsUnderExpansion& underExpansion);
    // Whether the pass goes into the model; pushing it on `underExpansion` is left to the caller.
    bool enterModel(Growth growth, SymbolTree& tree, const std::shared_ptr<ModelDeclaration>& model,
                    const PathsUnderExpansion& underExpansion);
    void growFromTypes(Growth growth, const GrowthPath& path, std::span<const NodeRef<VarAssignment>> members,
                       PathsUnderExpansion& underExpansion);

    // Result of walking a member's target segments from this node.
    struct Reached {
        NodePtr node;                 // null when a segment had no child (value pass only)
        bool valuedOnTheWay = false;  // a node reached on the way, the last one included, holds a value
    };

    Reached walkCreating(const VarAssignment& member);
    Reached walkExisting(const VarAssignment& member);
    NodePtr childOrCreate(std::string_view name);
    void reportCycle(const std::shared_ptr<ModelDeclaration>& model, const PathsUnderExpansion& underExpansion);
    void reportMissingAssignment(const TopologicalPath& path) const;

    SymbolTree* tree_;
    std::shared_ptr<VarAssignment> declaration_;
    PathPtr valuedPath_;
    std::size_t assignedIn_ = 0;  // the value expansion that gave this node a value; 0: none yet
    Children children_;
    AnnotationPaths annotations_;
};

}  // namespace Quarn
