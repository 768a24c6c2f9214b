#include "quarn/lang/VarAssignment.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/ModelDeclaration.h"

namespace Quarn {

VarAssignment::VarAssignment() : Node(NodeType::VarAssignment) {}

std::shared_ptr<VarAssignment> VarAssignment::create(
    std::vector<Token>&& targetSegments, const Token& typeModifier,
    std::vector<Token>&& typeSegments,
    std::vector<std::shared_ptr<Annotation>>&& annotations,
    std::vector<std::shared_ptr<VarAssignment>>&& members, std::shared_ptr<Expression> value) {
    auto assignment = makeNode<VarAssignment>();
    assignment->targetSegments_.assign(std::move(targetSegments), assignment->arena());
    assignment->typeModifier_.set(typeModifier, assignment->arena());
    assignment->typeSegments_.assign(std::move(typeSegments), assignment->arena());
    linkAll(*assignment, assignment->annotations_, std::move(annotations));
    linkAll(*assignment, assignment->members_, std::move(members));
    assignment->value_ = {*assignment, std::move(value)};
    return assignment;
}

void VarAssignment::acceptChildren(NodeVisitor& visitor) const {
    for (const auto& annotation : annotations_) {
        annotation->accept(visitor);
    }
    for (const auto& member : members_) {
        member->accept(visitor);
    }
}

// Returns the node to its unanalysed state: owners, target types and the bound type go, the
// children are unbound; tokens, value and valid flag stay so the tree can be analysed again.
void VarAssignment::unbind() {
    owningDocument_.reset();
    owningModel_.reset();
    owningDeclaration_.reset();
    targetTypes_.clear();
    type_.reset();
    for (const auto& annotation : annotations_) {
        annotation->unbind();
    }
    for (const auto& member : members_) {
        member->unbind();
    }
    if (value_) {
        value_->unbind();
    }
}

void VarAssignment::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
    annotations_.push_back({*this, std::move(annotation)});
}

void VarAssignment::appendToMembers(std::shared_ptr<VarAssignment> member) {
    members_.push_back({*this, std::move(member)});
}

// The own declared type, else the declared type of the assignment that declares the last
// target segment.
std::shared_ptr<Type> VarAssignment::getResolvedType() const {
    if (type_) {
        return type_;
    }
    if (!targetTypes_.empty() && targetTypes_.back()) {
        return targetTypes_.back()->getType();
    }
    return nullptr;
}

void VarAssignment::collectCompleteTargetTypes(std::vector<std::shared_ptr<VarAssignment>>& out) const {
    if (owningDeclaration_) {
        owningDeclaration_->collectCompleteTargetTypes(out);
    }
    out.insert(out.end(), targetTypes_.begin(), targetTypes_.end());
}

std::vector<std::shared_ptr<VarAssignment>> VarAssignment::getCompleteTargetTypes() const {
    std::vector<std::shared_ptr<VarAssignment>> out;
    collectCompleteTargetTypes(out);
    return out;
}

void VarAssignment::collectCompleteTargetSegments(std::vector<Token>& out) const {
    if (owningDeclaration_) {
        owningDeclaration_->collectCompleteTargetSegments(out);
    }
    out.insert(out.end(), targetSegments_.begin(), targetSegments_.end());
}

std::vector<Token> VarAssignment::getCompleteTargetSegments() const {
    std::vector<Token> out;
    collectCompleteTargetSegments(out);
    return out;
}

// The dotted path across enclosing blocks: "c.d" in the block of "a.b" gives "a.b.c.d".
std::string VarAssignment::completeTargetSegmentsAsString() const {
    std::string text;
    if (owningDeclaration_) {
        text = owningDeclaration_->completeTargetSegmentsAsString() + ".";
    }
    return text + targetSegmentsAsString();
}

// The complete path without its last segment: "c" in the block of "a.b" gives "a.b".
std::string VarAssignment::completeTargetSegmentsAsStringSkipLast() const {
    std::string text;
    if (owningDeclaration_) {
        text = owningDeclaration_->completeTargetSegmentsAsString();
        if (targetSegments_.size() > 1) {
            text += ".";
        }
    }
    return text + targetSegmentsAsStringSkipLast();
}

// "Namespace.x" for a root declaration x; "" for a model member or a dotted target, which
// have no global name.
std::string VarAssignment::getNameWithNamespace(const std::string& separator) const {
    if (owningModel_ || !owningDocument_ || targetSegments_.size() != 1) {
        return {};
    }
    const std::string& name = targetSegments_.front().lexeme;
    if (owningDocument_->getNamespace().empty()) {
        return name;
    }
    return owningDocument_->joinNamespace(separator) + separator + name;
}

std::string VarAssignment::getSourceIdOrDefault() const {
    if (owningDocument_) {
        return owningDocument_->getSourceId();
    }
    if (owningModel_) {
        return owningModel_->getSourceIdOrDefault();
    }
    if (owningDeclaration_) {
        return owningDeclaration_->getSourceIdOrDefault();
    }
    return {};
}

// A member declaration "x is T" or "x becomes T" standing directly in a model body.
bool VarAssignment::isFormerVarDeclaration() const {
    return owningModel_ && !owningDeclaration_ && targetSegments_.size() == 1 && hasType();
}

// A declaration made through a dotted target or inside another line's block
// ("a.b is Real", or "c is Real" in the block of "a").
bool VarAssignment::isNestedDeclaration() const {
    if (!owningDeclaration_ && targetSegments_.size() <= 1) {
        return false;
    }
    return typeModifier_->type != TokenType::None || hasType();
}

// Whether a base model, or one further up its chain, has extended the member this line names.
bool VarAssignment::isExtended() const {
    if (!owningModel_) {
        return false;
    }
    auto base = owningModel_->getExtends();
    return base && base->isExtendedSymbol(completeTargetSegmentsAsString());
}

}  // namespace Quarn
