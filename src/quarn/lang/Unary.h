#pragma once

#include <memory>
#include <string>

#include "quarn/lang/Expression.h"
#include "quarn/lang/NodeToken.h"

namespace Quarn {

// A prefix operation; the parser makes it only for "-".
class Unary : public Expression {
public:
    Unary() : Expression(NodeType::Unary) {}

    // The operator token is the first token, the operand's last token the last one.
    static std::shared_ptr<Unary> create(const Token& op, std::shared_ptr<Expression> operand);

    QUARN_NODE_BOILERPLATE(Unary)
    // Releases the bound overload, unbinds the operand, then releases the bound type.
    void unbind() override;

    const Token& getOperatorToken() const { return operatorToken_; }
    std::string getOpStr() const { return operatorToken_->lexeme; }
    std::shared_ptr<Expression> getOperand() const { return operand_; }
    void setOperand(std::shared_ptr<Expression> operand) { operand_ = {*this, std::move(operand)}; }
    std::shared_ptr<OperatorOverload> getOverloadedOperator() const { return overloadedOperator_; }
    void setOverloadedOperator(std::shared_ptr<OperatorOverload> overload) {
        overloadedOperator_ = {*this, std::move(overload)};
    }

private:
    NodeToken operatorToken_;
    NodeRef<Expression> operand_;
    NodeRef<OperatorOverload> overloadedOperator_;
};

}  // namespace Quarn
