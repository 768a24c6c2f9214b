/*
 * Wraps a shared Math.Vec3 as an acceleration signal value, handing on the pointer rather than
 * copying components.
 */
#include "bundles/Physics/Signals/Acceleration3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Acceleration3DValue> Acceleration3DValue::create(std::shared_ptr<Math::Vec3> value) {
    return makeKind<Acceleration3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
