#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Node.h"

namespace Quarn {

class Document;
class SymbolTree;
class SymbolTreeNode;
class TopologicalPath;

// Finds the dependency edges between the valued paths of a symbol tree. An edge from A to B is
// stored in A's edges and means that B's value must be computed after A's.
//
// Value edges (`findEdgesType1`): every valued path that the value expression of a path reads
// gets an edge to that path. Names resolve first in the document's namespace (const models and
// document-level values), else as members of the object that holds the value.
// Containment edges (`findEdgesType2`): a slot's own value comes before the values nested below
// it.
class FindEdgesVisitor : public NodeVisitor {
public:
    using PathPtr = std::shared_ptr<TopologicalPath>;

    explicit FindEdgesVisitor(std::shared_ptr<SymbolTree> tree);

    void findEdgesType1(const PathPtr& path);
    void findEdgesType2(const PathPtr& path);

    void visitConstant(const std::shared_ptr<Constant>& node) override;
    void visitCall(const std::shared_ptr<Call>& node) override;
    void visitMemberAccess(const std::shared_ptr<MemberAccess>& node) override;
    void visitArray(const std::shared_ptr<Array>& node) override;
    void visitUnary(const std::shared_ptr<Unary>& node) override;
    void visitBinaryOp(const std::shared_ptr<BinaryOp>& node) override;
    void visitIndexing(const std::shared_ptr<Indexing>& node) override;

private:
    void visitChild(const std::shared_ptr<Expression>& child);
    // The const model or document-level assignment that name denotes in the current document.
    std::shared_ptr<Node> lookupConstOrVar(const std::string& name);
    // The node of the object that holds the current value (TopologicalPath::thisPathLength), or
    // null; walked on first use, as most values name no member.
    SymbolTreeNode* ownerNode();
    void addEdgesFrom(const std::vector<PathPtr>& candidates);

    std::shared_ptr<SymbolTree> tree_;
    PathPtr currentPath_;
    // Looked up on first use for the current path, like the owner's node.
    std::shared_ptr<Document> currentDocument_;
    bool documentFound_ = false;
    SymbolTreeNode* ownerNode_ = nullptr;
    bool ownerFound_ = false;
    std::vector<PathPtr> found_;  // the paths a lookup found, one list reused for every lookup
};

}  // namespace Quarn
