/*
 * Links two operands and an operator token into one node, and takes back what analysis bound in
 * that subtree.
 */
#include "quarn/lang/BinaryOp.h"

namespace Quarn {

std::shared_ptr<BinaryOp> BinaryOp::create(std::shared_ptr<Expression> lhs,
                                           std::shared_ptr<Expression> rhs, const Token& op) {
    auto binary = makeNode<BinaryOp>();
    binary->lhs_ = {*binary, std::move(lhs)};
    binary->rhs_ = {*binary, std::move(rhs)};
    binary->operatorToken_.set(op, binary->arena());
    return binary;
}

void BinaryOp::unbind() {
    overloadedOperator_.reset();
    // Either operand may be null, so each is checked before descending.
    if (lhs_) {
        lhs_->unbind();
    }
    if (rhs_) {
        rhs_->unbind();
    }
    Expression::unbind();
}

}  // namespace Quarn
