/*
 * Turns syntax tree nodes into path elements and answers questions about an element by asking the
 * node behind it. createEach splits a node into elements; each keeps a shared pointer to its node,
 * a symbol and a segment index. The queries then test the node's kind and forward to it, with the
 * index picking out one segment of an assignment. An element without a node gives empty or false
 * answers instead of failing.
 */
#include "quarn/lang/PathNode.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

PathNode::PathNode(std::shared_ptr<Node> node, std::string_view symbol, unsigned long segmentIndex)
    : node_(std::move(node)), symbol_(symbol), segmentIndex_(segmentIndex) {}

// The result counts symbol elements, not calls to emit. An assignment to a.b.c emits three
// elements with indexes 0, 1 and 2, all sharing the node, and returns 3.
unsigned long PathNode::createEach(const std::shared_ptr<Node>& node, Emit emit, void* context) {
    if (!node) {
        return 0;
    }
    if (node->isVarAssignment()) {
        const auto& segments = static_cast<const VarAssignment&>(*node).getTargetSegments();
        for (size_t i = 0; i < segments.size(); ++i) {
            emit(context, node, segments[i].lexeme, i);
        }
        return segments.size();
    }
    if (node->isModelDeclaration()) {
        // A model is emitted with an empty symbol, yet adds 0 to the count because it contributes
        // no name of its own.
        emit(context, node, {}, 0);
        return 0;
    }
    if (node->isAnnotation()) {
        emit(context, node, static_cast<const Annotation&>(*node).getIdentifier().lexeme, 0);
        return 1;
    }
    return 0;
}

bool PathNode::isModel() const {
    return node_ && node_->isModelDeclaration();
}

bool PathNode::isValid() const {
    return node_ && node_->isValid();
}

bool PathNode::isConstModel() const {
    // isModel comes first because it also rules out a null node.
    return isModel() && node_->asModelDeclaration()->isConst();
}

std::shared_ptr<Expression> PathNode::getValue() const {
    if (auto assignment = node_ ? node_->asVarAssignment() : nullptr) {
        // Elements made from the same assignment all give this same value, whatever their segment
        // index.
        return assignment->getValue();
    }
    return {};
}

std::shared_ptr<Type> PathNode::getType() const {
    if (!node_) {
        return {};
    }
    if (isModel()) {
        return node_->asType();
    }
    if (auto assignment = node_->asVarAssignment()) {
        // A type declared on the assignment wins over the bound targets and does not depend on the
        // segment index.
        if (auto own = assignment->getType()) {
            return own;
        }
        // The declaration bound to this segment; absent until analysis has bound the targets.
        const auto& targetTypes = assignment->getTargetTypes();
        // Both tests are needed, as the list may be shorter than the segments or hold a null
        // entry. For the b of a.b the index is 1, so targetTypes[1] is read.
        if (segmentIndex_ < targetTypes.size() && targetTypes[segmentIndex_]) {
            return targetTypes[segmentIndex_]->getType();
        }
        return {};
    }
    if (auto annotation = node_->asAnnotation()) {
        auto value = annotation->getValue();
        return value ? value->getType() : nullptr;
    }
    return {};
}

std::shared_ptr<Document> PathNode::getOwningDocument() const {
    if (!node_) {
        return {};
    }
    if (auto model = node_->asModelDeclaration()) {
        return model->getOwningDocument();
    }
    if (auto assignment = node_->asVarAssignment()) {
        return assignment->getOwningDocument();
    }
    if (auto annotation = node_->asAnnotation()) {
        return annotation->getOwningDocument();
    }
    return {};
}

std::string PathNode::getSourceId() const {
    auto document = getOwningDocument();
    return document ? document->getSourceId() : "<null>";
}

Token PathNode::getNameToken() const {
    if (!node_) {
        return Token::None();
    }
    if (auto model = node_->asModelDeclaration()) {
        return model->getNameToken();
    }
    if (auto annotation = node_->asAnnotation()) {
        return annotation->getIdentifier();
    }
    if (auto assignment = node_->asVarAssignment()) {
        const auto& segments = assignment->getTargetSegments();
        // The index is given to the constructor unchecked, so one past the last segment yields the
        // None token here.
        return segmentIndex_ < segments.size() ? segments[segmentIndex_] : Token::None();
    }
    return Token::None();
}

std::string PathNode::toString() const {
    // The model's name is asked for on each call, since the stored symbol of an element made by
    // createEach is empty for models.
    return isModel() ? node_->asModelDeclaration()->getNameWithNamespace(".") : symbol_;
}

bool PathNode::operator==(const PathNode& other) const {
    if (isModel() && other.isModel()) {
        return node_ == other.node_;
    }
    // Only the names count here: two symbol elements called x are equal even when they come from
    // different nodes or segment positions.
    return symbol_ == other.symbol_;
}

}  // namespace Quarn
