/*
 * Makes a three-component angular acceleration value from a shared Math.Vec3, with makeKind doing
 * the construction.
 */
#include "bundles/Physics/Signals/AngularAcceleration3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<AngularAcceleration3DValue> AngularAcceleration3DValue::create(std::shared_ptr<Math::Vec3> value) {
    // Moving the by-value parameter spares a reference-count update.
    return makeKind<AngularAcceleration3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
