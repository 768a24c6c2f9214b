#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// "[static] fn name(parameters) [-> ReturnType]" in a model body. Methods have no body in the
// language: a bundle registers the native under the method's key. A method implements the
// type interface for its key but is assignable to nothing and is not a value type.
class MethodDeclaration : public Type {
public:
    MethodDeclaration() : Type(NodeType::MethodDeclaration) {}

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<MethodDeclaration> create(
        const Token& qualifier, const Token& name,
        std::vector<std::shared_ptr<Parameter>>&& parameters,
        std::vector<Token>&& returnTypeSegments);

    QUARN_NODE_BOILERPLATE(MethodDeclaration)
    // Releases the owning model and the return type, then unbinds the parameters.
    void unbind() override;

    const Token& getQualifierToken() const { return qualifierToken_; }
    const Token& getNameToken() const { return nameToken_; }
    bool isStatic() const { return qualifierToken_->type == TokenType::Static; }
    std::string getName() const { return nameToken_->lexeme; }

    // The method name alone.
    std::string toString() override;
    // The owning model's key, "_" and the name (Math_Vec3_length); the bare name without owner.
    std::string toKey() override;
    // Always false: a method is not a value type.
    bool isAssignableTo(const std::shared_ptr<Type>& target) override;

    const NodeList<NodeRef<Parameter>>& getParameters() const { return parameters_; }
    void appendToParameters(std::shared_ptr<Parameter> parameter) {
        parameters_.push_back({*this, std::move(parameter)});
    }
    const NodeList<Token>& getReturnTypeSegments() const { return returnTypeSegments_; }
    std::shared_ptr<Type> getReturnType() const { return returnType_; }
    void setReturnType(std::shared_ptr<Type> type) { returnType_ = {*this, std::move(type)}; }
    std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
    void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = {*this, std::move(model)}; }

    // The owning model's source id, or "" without owner.
    std::string getSourceIdOrDefault() const;

private:
    NodeToken qualifierToken_;
    NodeToken nameToken_;
    NodeList<NodeRef<Parameter>> parameters_;
    NodeList<Token> returnTypeSegments_;
    NodeRef<Type> returnType_;
    NodeRef<ModelDeclaration> owningModel_;
};

}  // namespace Quarn
