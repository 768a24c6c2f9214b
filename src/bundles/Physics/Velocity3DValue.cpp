/*
 * Builds a three-dimensional velocity value around the given vector, shared rather than copied.
 */
#include "bundles/Physics/Signals/Velocity3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Velocity3DValue> Velocity3DValue::create(std::shared_ptr<Math::Vec3> value) {
    return makeKind<Velocity3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
