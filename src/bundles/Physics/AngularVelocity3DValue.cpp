/*
 * Makes a three-component angular velocity value from a shared Math.Vec3 by way of makeKind.
 */
#include "bundles/Physics/Signals/AngularVelocity3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<AngularVelocity3DValue> AngularVelocity3DValue::create(std::shared_ptr<Math::Vec3> value) {
    // Only the parameter is emptied; a pointer the caller passed by copy stays set.
    return makeKind<AngularVelocity3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
