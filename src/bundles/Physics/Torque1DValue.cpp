/*
 * Builds a one-dimensional torque value from a number by way of makeKind.
 */
#include "bundles/Physics/Signals/Torque1DValue.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Torque1DValue> Torque1DValue::create(double value) {
    return makeKind<Torque1DValue>(value);
}

}  // namespace Quarn::Physics::Signals
