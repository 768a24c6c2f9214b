#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// "operator op(parameters) -> ReturnType" at document level: gives an operator a meaning for
// the parameter types. Bundles register the native implementation under `toKey()`.
class OperatorOverload : public Node {
public:
    OperatorOverload() : Node(NodeType::OperatorOverload) {}

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<OperatorOverload> create(
        const Token& op, std::vector<std::shared_ptr<Parameter>>&& parameters,
        std::vector<Token>&& returnTypeSegments);

    QUARN_NODE_BOILERPLATE(OperatorOverload)
    // Releases the owning document and the return type, then unbinds the parameters.
    void unbind() override;

    const Token& getOpToken() const { return opToken_; }
    const NodeList<NodeRef<Parameter>>& getParameters() const { return parameters_; }
    void appendToParameters(std::shared_ptr<Parameter> parameter) {
        parameters_.push_back({*this, std::move(parameter)});
    }
    const NodeList<Token>& getReturnTypeSegments() const { return returnTypeSegments_; }
    std::shared_ptr<Type> getReturnType() const { return returnType_; }
    void setReturnType(std::shared_ptr<Type> type) { returnType_ = {*this, std::move(type)}; }
    std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
    void setOwningDocument(std::shared_ptr<Document> document) {
        owningDocument_ = {*this, std::move(document)};
    }

    // The registry key: namespace joined by "::", "::operator_", the operator, and "::" with the
    // type text of each of the first two parameters ("Math::operator_*::Math.Quat::Real").
    // Empty while the owning document is not bound.
    std::string toKey() const;

private:
    NodeToken opToken_;
    NodeList<NodeRef<Parameter>> parameters_;
    NodeList<Token> returnTypeSegments_;
    NodeRef<Type> returnType_;
    NodeRef<Document> owningDocument_;
};

}  // namespace Quarn
