/*
 * Names the built-in types and decides assignability from the kind alone, so two nodes of one kind
 * behave alike here.
 */
#include "quarn/lang/PrimitiveType.h"

namespace Quarn {

std::shared_ptr<PrimitiveType> PrimitiveType::create(PrimitiveTypeType kind) {
    return makeNode<PrimitiveType>(kind);
}

std::string PrimitiveType::toString() {
    switch (kind_) {
    case PrimitiveTypeType::Real:
        return "Real";
    case PrimitiveTypeType::Int:
        return "Int";
    case PrimitiveTypeType::Bool:
        return "Bool";
    case PrimitiveTypeType::String:
        return "String";
    }
    return "<Unknown primitive type>";
}

std::string PrimitiveType::toKey() { return toString(); }

bool PrimitiveType::isAssignableTo(const std::shared_ptr<Type>& target) {
    // Must come first: the cast below is dereferenced unchecked, so a null or non-primitive target
    // has to be turned away here.
    if (!target || !target->isPrimitiveType()) {
        return false;
    }
    const PrimitiveTypeType targetKind = target->asPrimitiveType()->getTypeType();
    return kind_ == targetKind ||
           (kind_ == PrimitiveTypeType::Int && targetKind == PrimitiveTypeType::Real);
}

}  // namespace Quarn
