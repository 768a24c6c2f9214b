/*
 * Builds an RPYvalue around a shared vector; an empty pointer is kept as is.
 */
#include "bundles/Physics/Signals/RPYvalue.h"

#include "bundles/Math/Vec3.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<RPYvalue> RPYvalue::create(std::shared_ptr<Math::Vec3> value) {
    return makeKind<RPYvalue>(std::move(value));
}

}  // namespace Quarn::Physics::Signals
