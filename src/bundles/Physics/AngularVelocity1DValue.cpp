/*
 * Makes a one-component angular velocity value; create itself neither converts nor range-checks
 * the double.
 */
#include "bundles/Physics/Signals/AngularVelocity1DValue.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<AngularVelocity1DValue> AngularVelocity1DValue::create(double value) {
    return makeKind<AngularVelocity1DValue>(value);
}

}  // namespace Quarn::Physics::Signals
