#include "quarn/analysis/FindEdgesVisitor.h"

#include <string>

#include "quarn/analysis/SymbolTree.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/BinaryOp.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Indexing.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/Unary.h"

namespace Quarn {

FindEdgesVisitor::FindEdgesVisitor(std::shared_ptr<SymbolTree> tree) : tree_(std::move(tree)) {}

void FindEdgesVisitor::findEdgesType1(const PathPtr& path) {
    if (!path || path->empty()) {
        return;
    }
    const auto& last = path->back();
    auto value = last.getValue();
    if (!value) {
        return;
    }
    currentPath_ = path;
    currentDocument_ = nullptr;
    documentFound_ = false;
    ownerNode_ = nullptr;
    ownerFound_ = false;
    value->accept(*this);
}

void FindEdgesVisitor::findEdgesType2(const PathPtr& path) {
    found_.clear();
    tree_->collectMaximalValuedPathsFromPath(path, found_);
    for (const auto& nested : found_) {
        if (nested != path) {
            path->addEdge(nested);
        }
    }
}

// Without an owning document no name resolves in a namespace; names then resolve as members of
// the object that holds the value.
std::shared_ptr<Node> FindEdgesVisitor::lookupConstOrVar(const std::string& name) {
    if (!documentFound_) {
        currentDocument_ = currentPath_->back().getOwningDocument();
        documentFound_ = true;
    }
    return currentDocument_ ? currentDocument_->nsLookupConstOrVar(name) : nullptr;
}

SymbolTreeNode* FindEdgesVisitor::ownerNode() {
    if (!ownerFound_) {
        ownerNode_ = tree_->followPathPrefix(currentPath_, currentPath_->thisPathLength());
        ownerFound_ = true;
    }
    return ownerNode_;
}

void FindEdgesVisitor::addEdgesFrom(const std::vector<PathPtr>& candidates) {
    for (const auto& candidate : candidates) {
        candidate->addEdge(currentPath_);
    }
}

void FindEdgesVisitor::visitChild(const std::shared_ptr<Expression>& child) {
    if (child) {
        child->accept(*this);
    }
}

// A name: a const model or document-level value of the namespace, else a member of the object
// that holds the value. Literals read nothing.
void FindEdgesVisitor::visitConstant(const std::shared_ptr<Constant>& node) {
    const Token& token = node->getToken();
    if (token.type != TokenType::Identifier) {
        return;
    }
    found_.clear();
    if (auto declaration = lookupConstOrVar(token.lexeme)) {
        tree_->collectMaximalValuedPathsFromPath(TopologicalPath::fromNode(declaration), found_);
    } else {
        SymbolTreeNode* owner = ownerNode();
        if (auto member = owner ? owner->getChild(token.lexeme) : nullptr) {
            member->collectMaximalValuedPaths(found_);
        }
    }
    addEdgesFrom(found_);
}

// A method called on an object reads that object; a static method reads only its arguments.
void FindEdgesVisitor::visitCall(const std::shared_ptr<Call>& node) {
    auto receiver = node->getReceiver();
    auto method = node->getMethod();
    if (receiver && (!method || !method->isStatic()) && receiver->isMemberAccess()) {
        visitChild(receiver->asMemberAccess()->getReceiver());
    }
    for (const auto& argument : node->getArguments()) {
        visitChild(argument);
    }
}

// a.b.c: the shortest leading part (a, then a.b, ...) that names a const model or
// document-level value decides where the rest of the names are looked up; without one, the
// whole chain is a member path of the object that holds the value. When the chain reaches no value (the member
// lies inside an object whose value is given as a whole), the receiver is what is read.
void FindEdgesVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& node) {
    if (!node->isFlat()) {
        visitChild(node->getReceiver());
        return;
    }
    std::vector<std::string> names;
    node->flattenInto(names);
    std::vector<PathPtr> candidates;
    bool resolved = false;
    std::string prefix;
    for (std::size_t k = 1; k <= names.size() && !resolved; ++k) {
        prefix += (k > 1 ? "." : "") + names[k - 1];
        if (auto declaration = lookupConstOrVar(prefix)) {
            candidates = tree_->lookupMaximalValuedPathsFromMemberAccess(TopologicalPath::fromNode(declaration), node, k);
            resolved = true;
        }
    }
    if (!resolved) {
        if (SymbolTreeNode* owner = ownerNode()) {
            owner->collectMaximalValuedPathsForMemberAccess(node, candidates, 0);
        }
    }
    if (candidates.empty()) {
        visitChild(node->getReceiver());
        return;
    }
    addEdgesFrom(candidates);
}

void FindEdgesVisitor::visitArray(const std::shared_ptr<Array>& node) {
    for (const auto& element : node->getElements()) {
        visitChild(element);
    }
}

void FindEdgesVisitor::visitUnary(const std::shared_ptr<Unary>& node) {
    visitChild(node->getOperand());
}

void FindEdgesVisitor::visitBinaryOp(const std::shared_ptr<BinaryOp>& node) {
    visitChild(node->getLhs());
    visitChild(node->getRhs());
}

void FindEdgesVisitor::visitIndexing(const std::shared_ptr<Indexing>& node) {
    visitChild(node->getReceiver());
    visitChild(node->getIndex());
}

}  // namespace Quarn
