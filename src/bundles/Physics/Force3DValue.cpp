/*
 * Builds a three-dimensional force value around the caller's vector, which is shared, not copied.
 */
#include "bundles/Physics/Signals/Force3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Force3DValue> Force3DValue::create(std::shared_ptr<Math::Vec3> value) {
    return makeKind<Force3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
