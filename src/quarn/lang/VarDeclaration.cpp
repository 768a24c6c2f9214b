/*
 * Builds a declaration node from its tokens and value, and takes back what binding attached to it.
 * The factory makes an empty node first and then ties the value to it through a node reference.
 * Unbinding drops the owners and the bound type, then continues down into the value.
 */
#include "quarn/lang/VarDeclaration.h"

#include "quarn/lang/Expression.h"

namespace Quarn {

VarDeclaration::VarDeclaration() : Node(NodeType::VarDeclaration) {}

std::shared_ptr<VarDeclaration> VarDeclaration::create(const Token& name, const Token& typeModifier,
                                                       const Token& typeQualifier,
                                                       const std::vector<Token>& typeSegments,
                                                       std::shared_ptr<Expression> value) {
    auto declaration = makeNode<VarDeclaration>();
    declaration->name_ = name;
    declaration->typeModifier_ = typeModifier;
    declaration->typeQualifier_ = typeQualifier;
    declaration->typeSegments_ = typeSegments;
    declaration->value_ = {*declaration, std::move(value)};
    return declaration;
}

void VarDeclaration::unbind() {
    owningDocument_.reset();
    owningModel_.reset();
    type_.reset();
    // A declaration without a value has nothing further to unbind.
    if (value_) {
        value_->unbind();
    }
}

}  // namespace Quarn
