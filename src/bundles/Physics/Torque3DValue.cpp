/*
 * Builds a three-dimensional torque value that holds the caller's own vector, not a copy.
 */
#include "bundles/Physics/Signals/Torque3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Torque3DValue> Torque3DValue::create(std::shared_ptr<Math::Vec3> value) {
    return makeKind<Torque3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
