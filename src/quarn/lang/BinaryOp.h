#pragma once

#include <memory>
#include <string>

#include "quarn/lang/Expression.h"
#include "quarn/lang/NodeToken.h"

namespace Quarn {

// lhs op rhs. Analysis binds the operator overload chosen for model-typed operands.
class BinaryOp : public Expression {
public:
    BinaryOp() : Expression(NodeType::BinaryOp) {}

    // First and last token stay `Unset`; the parser sets them.
    static std::shared_ptr<BinaryOp> create(std::shared_ptr<Expression> lhs,
                                            std::shared_ptr<Expression> rhs, const Token& op);

    QUARN_NODE_BOILERPLATE(BinaryOp)
    // Releases the bound overload, unbinds both operands, then releases the bound type.
    void unbind() override;

    const Token& getOperatorToken() const { return operatorToken_; }
    std::string getOpStr() const { return operatorToken_->lexeme; }
    std::shared_ptr<Expression> getLhs() const { return lhs_; }
    std::shared_ptr<Expression> getRhs() const { return rhs_; }
    std::shared_ptr<OperatorOverload> getOverloadedOperator() const { return overloadedOperator_; }
    void setOverloadedOperator(std::shared_ptr<OperatorOverload> overload) {
        overloadedOperator_ = {*this, std::move(overload)};
    }

private:
    NodeToken operatorToken_;
    NodeRef<Expression> lhs_;
    NodeRef<Expression> rhs_;
    NodeRef<OperatorOverload> overloadedOperator_;
};

}  // namespace Quarn
