/*
 * Builds a position value that shares the vector passed in instead of copying it.
 */
#include "bundles/Physics/Signals/Position3DValue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<Position3DValue> Position3DValue::create(std::shared_ptr<Math::Vec3> value) {
    return makeKind<Position3DValue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
