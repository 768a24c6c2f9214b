/*
 * Builds a one-dimensional force value from a number by way of makeKind.
 */
#include "bundles/Physics/Signals/Force1DValue.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Force1DValue> Force1DValue::create(double value) {
    return makeKind<Force1DValue>(value);
}

}  // namespace Quarn::Physics::Signals
