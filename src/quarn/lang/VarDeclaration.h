#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// A single named member with a type and an optional value. Kept in the node family so it can be
// built and visited; model text declares members with a one-segment VarAssignment instead.
class VarDeclaration : public Node {
public:
    VarDeclaration();
    ~VarDeclaration() override = default;

    static std::shared_ptr<VarDeclaration> create(const Token& name, const Token& typeModifier,
                                                  const Token& typeQualifier,
                                                  const std::vector<Token>& typeSegments,
                                                  std::shared_ptr<Expression> value);

    QUARN_NODE_BOILERPLATE(VarDeclaration)
    // Clears the owners and the bound type and unbinds the value; the previous type stays.
    void unbind() override;

    Token getNameToken() const { return name_; }
    std::string getName() const { return name_.lexeme; }
    // Replaces the lexeme only; the token's type and position stay.
    void setName(const std::string& name) { name_.lexeme = Lexeme(name); }
    Token getTypeModifier() const { return typeModifier_; }
    Token getTypeQualifier() const { return typeQualifier_; }
    bool isExternal() const { return typeQualifier_.type == TokenType::External; }
    const std::vector<Token>& getTypeSegments() const { return typeSegments_; }
    std::string typeSegmentsAsString() const { return segmentsAsString(typeSegments_); }

    std::shared_ptr<Expression> getValue() const { return value_; }
    void setValue(std::shared_ptr<Expression> value) { value_ = {*this, std::move(value)}; }
    std::shared_ptr<Type> getType() const { return type_; }
    void setType(std::shared_ptr<Type> type) { type_ = {*this, std::move(type)}; }
    std::shared_ptr<Type> getPreviousType() const { return previousType_; }
    void setPreviousType(std::shared_ptr<Type> type) { previousType_ = {*this, std::move(type)}; }
    std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
    void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = {*this, std::move(model)}; }
    std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
    void setOwningDocument(std::shared_ptr<Document> document) {
        owningDocument_ = {*this, std::move(document)};
    }

private:
    Token name_;
    Token typeModifier_;
    Token typeQualifier_;
    std::vector<Token> typeSegments_;
    NodeRef<Expression> value_;
    NodeRef<Type> type_;
    NodeRef<Type> previousType_;
    NodeRef<ModelDeclaration> owningModel_;
    NodeRef<Document> owningDocument_;
};

}  // namespace Quarn
