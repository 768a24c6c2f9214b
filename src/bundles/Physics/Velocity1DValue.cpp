/*
 * Builds a one-dimensional velocity value from a number by way of makeKind.
 */
#include "bundles/Physics/Signals/Velocity1DValue.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Velocity1DValue> Velocity1DValue::create(double value) {
    return makeKind<Velocity1DValue>(value);
}

}  // namespace Quarn::Physics::Signals
