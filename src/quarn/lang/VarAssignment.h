#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// One member line of a model body or of a document: a declaration "x is Real", a type change
// "x becomes Math.Vec3", an assignment "a.b.c: 3" or a combination, with an optional block of
// annotations and nested member assignments.
//
// Analysis binds the back references (owning document, model and declaration), the declared
// type and the target types; `unbind` releases them all.
class VarAssignment : public Node {
public:
    VarAssignment();
    ~VarAssignment() override = default;

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<VarAssignment> create(
        std::vector<Token>&& targetSegments, const Token& typeModifier,
        std::vector<Token>&& typeSegments,
        std::vector<std::shared_ptr<Annotation>>&& annotations,
        std::vector<std::shared_ptr<VarAssignment>>&& members, std::shared_ptr<Expression> value);

    QUARN_NODE_BOILERPLATE(VarAssignment)
    void unbind() override;
    // Passes the visitor to each annotation, then to each nested member, in order.
    void acceptChildren(NodeVisitor& visitor) const;

    // --- syntax ---
    const NodeList<Token>& getTargetSegments() const { return targetSegments_; }
    const Token& getTypeModifier() const { return typeModifier_; }
    const NodeList<Token>& getTypeSegments() const { return typeSegments_; }
    const NodeList<NodeRef<Annotation>>& getAnnotations() const { return annotations_; }
    void appendToAnnotations(std::shared_ptr<Annotation> annotation);
    const NodeList<NodeRef<VarAssignment>>& getMembers() const { return members_; }
    void appendToMembers(std::shared_ptr<VarAssignment> member);
    std::shared_ptr<Expression> getValue() const { return value_; }
    void setValue(std::shared_ptr<Expression> value) { value_ = {*this, std::move(value)}; }

    // --- bound by analysis ---
    const std::vector<NodeRef<VarAssignment>>& getTargetTypes() const { return targetTypes_; }
    void setTargetTypes(const std::vector<std::shared_ptr<VarAssignment>>& targetTypes) {
        linkAll(*this, targetTypes_, targetTypes);
    }
    std::shared_ptr<Type> getType() const { return type_; }
    void setType(std::shared_ptr<Type> type) { type_ = {*this, std::move(type)}; }
    std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
    void setOwningDocument(std::shared_ptr<Document> document) {
        owningDocument_ = {*this, std::move(document)};
    }
    std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
    void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = {*this, std::move(model)}; }
    std::shared_ptr<VarAssignment> getOwningDeclaration() const { return owningDeclaration_; }
    void setOwningDeclaration(std::shared_ptr<VarAssignment> declaration) {
        owningDeclaration_ = {*this, std::move(declaration)};
    }

    // --- types and paths ---
    std::shared_ptr<Type> getResolvedType() const;
    std::vector<std::shared_ptr<VarAssignment>> getCompleteTargetTypes() const;
    void collectCompleteTargetTypes(std::vector<std::shared_ptr<VarAssignment>>& out) const;
    std::vector<Token> getCompleteTargetSegments() const;
    void collectCompleteTargetSegments(std::vector<Token>& out) const;

    // --- texts ---
    std::string targetSegmentsAsString() const { return segmentsAsString(targetSegments_); }
    std::string targetSegmentsAsStringSkipLast() const {
        return segmentsAsStringSkipLast(targetSegments_);
    }
    std::string targetSegmentsUpToAsString(size_t count) const {
        return segmentsUpToAsString(targetSegments_, count);
    }
    std::string typeSegmentsAsString() const { return segmentsAsString(typeSegments_); }
    std::string completeTargetSegmentsAsString() const;
    std::string completeTargetSegmentsAsStringSkipLast() const;
    std::string getNameWithNamespace(const std::string& separator) const;
    std::string getSourceIdOrDefault() const;

    // --- classification ---
    bool isRootVarDeclaration() const { return !owningModel_; }
    bool isFormerVarDeclaration() const;
    bool isNestedDeclaration() const;
    bool hasType() const { return !typeSegments_.empty(); }
    bool isExtended() const;

private:
    NodeList<Token> targetSegments_;
    NodeToken typeModifier_;
    NodeList<Token> typeSegments_;
    std::vector<NodeRef<VarAssignment>> targetTypes_;
    NodeRef<Type> type_;
    NodeList<NodeRef<Annotation>> annotations_;
    NodeList<NodeRef<VarAssignment>> members_;
    NodeRef<Expression> value_;
    NodeRef<Document> owningDocument_;
    NodeRef<ModelDeclaration> owningModel_;
    NodeRef<VarAssignment> owningDeclaration_;
};

}  // namespace Quarn
