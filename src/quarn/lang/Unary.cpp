/*
 * Builds a prefix operation over its operand and later undoes its analysis bindings.
 */
#include "quarn/lang/Unary.h"

namespace Quarn {

std::shared_ptr<Unary> Unary::create(const Token& op, std::shared_ptr<Expression> operand) {
    auto unary = makeNode<Unary>();
    unary->operatorToken_.set(op, unary->arena());
    unary->setFirstToken(op);
    // Read the operand before the move below gives it away.
    if (operand) {
        unary->setLastToken(operand->getLastToken());
    }
    unary->operand_ = {*unary, std::move(operand)};
    return unary;
}

void Unary::unbind() {
    overloadedOperator_.reset();
    // The operand itself stays attached.
    if (operand_) {
        operand_->unbind();
    }
    Expression::unbind();
}

}  // namespace Quarn
