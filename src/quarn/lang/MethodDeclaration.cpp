/*
 * Builds method nodes and derives their key and source id from the owning model, which is set
 * after creation. Both therefore depend on that link being present.
 */
#include "quarn/lang/MethodDeclaration.h"

#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parameter.h"

namespace Quarn {

std::shared_ptr<MethodDeclaration> MethodDeclaration::create(
    const Token& qualifier, const Token& name,
    std::vector<std::shared_ptr<Parameter>>&& parameters,
    std::vector<Token>&& returnTypeSegments) {
    auto method = makeNode<MethodDeclaration>();
    method->qualifierToken_.set(qualifier, method->arena());
    method->nameToken_.set(name, method->arena());
    linkAll(*method, method->parameters_, std::move(parameters));
    method->returnTypeSegments_.assign(std::move(returnTypeSegments), method->arena());
    return method;
}

void MethodDeclaration::unbind() {
    // From here until an owner is set again, toKey gives the bare name and the source id is empty.
    owningModel_.reset();
    returnType_.reset();
    for (const auto& parameter : parameters_) {
        if (parameter) {
            parameter->unbind();
        }
    }
}

std::string MethodDeclaration::toString() { return getName(); }

std::string MethodDeclaration::toKey() {
    // The model's key already carries its namespace, so equal method names in different models
    // normally get different keys.
    return owningModel_ ? owningModel_->toKey() + "_" + getName() : getName();
}

bool MethodDeclaration::isAssignableTo(const std::shared_ptr<Type>&) { return false; }

std::string MethodDeclaration::getSourceIdOrDefault() const {
    return owningModel_ ? owningModel_->getSourceIdOrDefault() : std::string();
}

}  // namespace Quarn
