/*
 * Builds a parameter node from its name and type segments.
 */
#include "quarn/lang/Parameter.h"

namespace Quarn {

std::shared_ptr<Parameter> Parameter::create(const Token& name,
                                             std::vector<Token>&& typeSegments) {
    auto parameter = makeNode<Parameter>();
    // Given the arena, a token from its table is held by pointer instead of copied.
    parameter->nameToken_.set(name, parameter->arena());
    parameter->typeSegments_.assign(std::move(typeSegments), parameter->arena());
    return parameter;
}

}  // namespace Quarn
