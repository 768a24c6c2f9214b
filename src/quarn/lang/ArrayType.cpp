#include "quarn/lang/ArrayType.h"

#include "quarn/lang/Array.h"

namespace Quarn {

std::shared_ptr<ArrayType> ArrayType::create(std::shared_ptr<Node> node) {
    auto type = makeNode<ArrayType>(false);
    type->node_ = {*type, std::move(node)};
    return type;
}

std::shared_ptr<ArrayType> ArrayType::empty() { return makeNode<ArrayType>(true); }

bool ArrayType::isAnonymousArray() const { return !node_ || node_->isArray(); }

std::shared_ptr<Type> ArrayType::getTypeOfArray() const {
    return node_ ? node_->asType() : nullptr;
}

std::string ArrayType::toString() {
    auto element = getTypeOfArray();
    return element ? element->toString() + "[]" : "<anonymous array - no type known>";
}

std::string ArrayType::toKey() {
    auto element = getTypeOfArray();
    return element ? element->toKey() + "_arr" : "anon_array";
}

// Array assignability follows element assignability. The type of an empty literal fits every
// array type and every array type fits it; the type of a non-empty literal accepts nothing else.
bool ArrayType::isAssignableTo(const std::shared_ptr<Type>& target) {
    if (!target || !target->isArrayType()) {
        return false;
    }
    auto targetArray = target->asArrayType();
    if (empty_ || targetArray->isEmpty()) {
        return true;
    }
    if (!node_) {
        return false;
    }
    auto elementType = targetArray->getTypeOfArray();
    if (!elementType || targetArray->isAnonymousArray()) {
        return false;
    }
    if (auto ownElement = node_->asType()) {
        return ownElement->isAssignableTo(elementType);
    }
    if (node_->isArray()) {
        return literalElementsAssignableTo(elementType);
    }
    return false;
}

bool ArrayType::literalElementsAssignableTo(const std::shared_ptr<Type>& elementType) const {
    for (const auto& element : node_->asArray()->getElements()) {
        auto type = element ? element->getType() : nullptr;
        if (!type || !type->isAssignableTo(elementType)) {
            return false;
        }
    }
    return true;
}

}  // namespace Quarn
