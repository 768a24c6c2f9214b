#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
// Nodes are owned by their parent (the root node by the tree) and refer back to their tree
// weakly. Every operation that walks downwards starts from a shared reference to this node, so
// nodes only ever exist inside a std::shared_ptr (`create`).
class SymbolTreeNode : public std::enable_shared_from_this<SymbolTreeNode> {
public:
    using PathPtr = std::shared_ptr<TopologicalPath>;
    using PathList = std::vector<PathPtr>;
    using NodePtr = std::shared_ptr<SymbolTreeNode>;
    // The paths of the models whose expansion is in progress on the current chain of calls,
    // innermost last (the order in which the cycle report lists them), each ending in its model.
    // Which models they end in is kept aside, so that asking costs the same at any depth.
    class PathsUnderExpansion {
    public:
        void push(const PathPtr& path);
        // Removes the newest entry of path.
        void erase(const PathPtr& path);
        bool endsInModel(const Node* model) const;
        const std::vector<PathPtr>& paths() const { return paths_; }
        std::size_t size() const { return paths_.size(); }
        void clear();

    private:
        std::vector<PathPtr> paths_;
        std::unordered_map<const Node*, std::size_t> models_;  // paths ending in each model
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
    // The nodes that received a value within the expansion of one model or assignment.
    using AssignedNodes = std::unordered_set<NodePtr>;
    using Children = Internal::InsertionOrderedMap<std::string, NodePtr>;
    using AnnotationPaths = Internal::InsertionOrderedMap<std::string, PathPtr>;

    SymbolTreeNode(std::weak_ptr<SymbolTree> tree, std::shared_ptr<ErrorReporter> errorReporter);
    // Releases the dependency edges of the value path stored here: paths on a dependency cycle
    // hold each other through their edges, and nothing needs the edges once the tree is gone.
    ~SymbolTreeNode();
    SymbolTreeNode(const SymbolTreeNode&) = delete;
    SymbolTreeNode& operator=(const SymbolTreeNode&) = delete;

    static NodePtr create(std::weak_ptr<SymbolTree> tree, std::shared_ptr<ErrorReporter> errorReporter);

    // --- contents ---
    const std::shared_ptr<VarAssignment>& getDeclaration() const { return declaration_; }
    const PathPtr& getValuedPath() const { return valuedPath_; }
    const Children& getChildren() const { return children_; }
    const AnnotationPaths& getAnnotations() const { return annotations_; }
    // The child of that name, or empty.
    NodePtr getChild(const std::string& name) const;
    // Whether the declaring assignment's resolved type is a model that carries no value.
    bool isEmptyMember() const;
    // The answers of ModelDeclaration::isEmpty for the models asked about so far in one walk.
    using EmptyModels = std::unordered_map<const ModelDeclaration*, bool>;
    // isEmptyMember, asking each model once per walk.
    bool isEmptyMember(EmptyModels& known) const;

    // --- storing values and checking for missing ones ---
    // Stores path as this node's value path unless one is stored already, or the value's type
    // does not fit the type declared at the path.
    void insertValuedPathAndReportDuplicates(const PathPtr& path);
    // Reports 30003 for every declared leaf below this node that received no value. path is the
    // working path up to this node's parent; it is extended and restored.
    void invalidatePathsAndReportErrors(DeclarationPath& path);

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
    // the working path up to this node's parent; it is extended and restored. known keeps the
    // emptiness of each member type asked about, for the rest of the walk.
    void collectEmptyPaths(PathList& out, DeclarationPath& path, EmptyModels& known) const;

    // --- growth ---
    // Both passes expand the same tree: a model's members, then the model types of its members,
    // then its base up to `stop`. The declaration pass records declarations and annotations; the
    // value pass, run after it, records the maximal valued paths.
    void grow_outer_types(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
                          PathsUnderExpansion& underExpansion);
    void grow_max_paths(const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
                        PathsUnderExpansion& underExpansion);
    void grow_outer_types_from_members(const PathPtr& path, std::span<const NodeRef<Annotation>> annotations,
                                       std::span<const NodeRef<VarAssignment>> members);
    void grow_max_paths_from_members(const PathPtr& path, std::span<const NodeRef<VarAssignment>> members,
                                     AssignedNodes& assigned);

private:
    enum class Growth { Declarations, Values };
    void grow(Growth growth, const PathPtr& path, const std::shared_ptr<ModelDeclaration>& stop,
              PathsUnderExpansion& underExpansion);
    // Whether the pass goes into the model; pushing it on `underExpansion` is left to the caller.
    bool enterModel(Growth growth, SymbolTree& tree, const std::shared_ptr<ModelDeclaration>& model,
                    const PathsUnderExpansion& underExpansion);
    void growFromTypes(Growth growth, const PathPtr& path, std::span<const NodeRef<VarAssignment>> members,
                       PathsUnderExpansion& underExpansion);

    // Result of walking a member's target segments from this node.
    struct Reached {
        NodePtr node;                 // empty when a segment had no child (value pass only)
        bool valuedOnTheWay = false;  // a node reached on the way, the last one included, holds a value
    };

    Reached walkCreating(const VarAssignment& member);
    Reached walkExisting(const VarAssignment& member);
    NodePtr childOrCreate(const std::string& name);
    void reportCycle(const std::shared_ptr<ModelDeclaration>& model, const PathsUnderExpansion& underExpansion);
    void reportMissingAssignment(const TopologicalPath& path) const;

    std::shared_ptr<ErrorReporter> errorReporter_;
    std::weak_ptr<SymbolTree> tree_;
    std::shared_ptr<VarAssignment> declaration_;
    PathPtr valuedPath_;
    Children children_;
    AnnotationPaths annotations_;
};

}  // namespace Quarn
