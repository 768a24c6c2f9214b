#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Expression.h"

namespace Quarn {

// receiver(arguments). Analysis binds the called method.
class Call : public Expression {
public:
    Call() : Expression(NodeType::Call) {}

    // First and last token stay `Unset`; the parser sets them.
    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<Call> create(std::shared_ptr<Expression> receiver,
                                        std::vector<std::shared_ptr<Expression>>&& arguments);

    QUARN_NODE_BOILERPLATE(Call)
    // Releases the bound method, unbinds receiver and arguments, then releases the bound type.
    void unbind() override;

    std::shared_ptr<Expression> getReceiver() const { return receiver_; }
    void setReceiver(std::shared_ptr<Expression> receiver) { receiver_ = {*this, std::move(receiver)}; }
    std::shared_ptr<MethodDeclaration> getMethod() const { return method_; }
    void setMethod(std::shared_ptr<MethodDeclaration> method) { method_ = {*this, std::move(method)}; }
    const NodeList<NodeRef<Expression>>& getArguments() const { return arguments_; }
    void appendToArguments(std::shared_ptr<Expression> argument) {
        arguments_.push_back({*this, std::move(argument)});
    }

private:
    NodeRef<Expression> receiver_;
    NodeRef<MethodDeclaration> method_;
    NodeList<NodeRef<Expression>> arguments_;
};

}  // namespace Quarn
