#include "quarn/lang/OperatorOverload.h"

#include "quarn/lang/Document.h"
#include "quarn/lang/Parameter.h"

namespace Quarn {

namespace {

// The text of a parameter's bound type inside an operator key. Keys are asked only for
// overloads whose parameter types analysis has bound; an unbound one contributes no text
// rather than failing.
std::string parameterTypeText(const std::shared_ptr<Parameter>& parameter) {
    auto type = parameter ? parameter->getType() : nullptr;
    return type ? type->toString() : std::string();
}

}  // namespace

std::shared_ptr<OperatorOverload> OperatorOverload::create(
    const Token& op, std::vector<std::shared_ptr<Parameter>>&& parameters,
    std::vector<Token>&& returnTypeSegments) {
    auto overload = makeNode<OperatorOverload>();
    overload->opToken_.set(op, overload->arena());
    linkAll(*overload, overload->parameters_, std::move(parameters));
    overload->returnTypeSegments_.assign(std::move(returnTypeSegments), overload->arena());
    return overload;
}

void OperatorOverload::unbind() {
    owningDocument_.reset();
    returnType_.reset();
    for (const auto& parameter : parameters_) {
        if (parameter) {
            parameter->unbind();
        }
    }
}

std::string OperatorOverload::toKey() const {
    if (!owningDocument_) {
        return {};
    }
    std::string key = owningDocument_->joinNamespace("::") + "::operator_" + opToken_->lexeme;
    // Only the first two parameters enter the key.
    for (size_t i = 0; i < parameters_.size() && i < 2; ++i) {
        key += "::" + parameterTypeText(parameters_[i]);
    }
    return key;
}

}  // namespace Quarn
