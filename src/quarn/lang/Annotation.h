#pragma once

#include <memory>
#include <string>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// ".name: value" in the block of a model, an assignment or an import. Every reader of
// annotation values goes through the value queries here.
//
// The owner references survive `unbind` (readers may still ask an unbound annotation where it
// came from). They are held weakly so that they never keep the tree that owns the annotation
// alive: the owners own the annotation, so they outlive every use through them.
class Annotation : public Node {
public:
    Annotation() : Node(NodeType::Annotation) {}

    static std::shared_ptr<Annotation> create(const Token& identifier, std::shared_ptr<Expression> value);

    QUARN_NODE_BOILERPLATE(Annotation)
    // Unbinds the value; the owner references stay.
    void unbind() override;

    const Token& getIdentifier() const { return identifier_; }
    std::shared_ptr<Expression> getValue() const { return value_; }

    std::shared_ptr<Document> getOwningDocument() const { return owningDocument_.lock(); }
    void setOwningDocument(std::shared_ptr<Document> document) { owningDocument_ = document; }
    std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_.lock(); }
    void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = model; }
    std::shared_ptr<VarAssignment> getOwningDeclaration() const { return owningDeclaration_.lock(); }
    void setOwningDeclaration(std::shared_ptr<VarAssignment> declaration) {
        owningDeclaration_ = declaration;
    }

    // Source id of the owning document, else of the owning model, else of the owning
    // declaration, else "".
    std::string getSourceIdOrDefault() const;

    // The value queries never throw; a missing value answers false.
    bool isTrue() const;
    bool isFalse() const;
    // A number constant, or a negated one.
    bool isNumber() const;
    // A one-line or multiline string constant.
    bool isString() const;
    // A one-line string constant whose text is exactly `text`.
    bool isString(const std::string& text) const;
    // A one-line string constant whose text equals `text` up to ASCII letter case.
    bool isStringCaseInsensitive(const std::string& text) const;

    // The number, negated for a negated constant. Throws std::runtime_error "token xxx was not a
    // number" for any other value, std::invalid_argument "stod" when no number can be read from
    // the lexeme and std::out_of_range "stod" when it does not fit a double.
    double asReal() const;
    // The text of a string constant ("" for other constants). Throws std::runtime_error "token
    // xxx was not a string" when the value is missing or not a constant.
    std::string asString() const;

private:
    NodeToken identifier_;
    NodeRef<Expression> value_;
    std::weak_ptr<Document> owningDocument_;
    std::weak_ptr<ModelDeclaration> owningModel_;
    std::weak_ptr<VarAssignment> owningDeclaration_;
};

}  // namespace Quarn
