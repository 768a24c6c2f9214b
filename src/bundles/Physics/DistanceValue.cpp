/*
 * Builds a distance value from a plain number through the makeKind helper.
 */
#include "bundles/Physics/Signals/DistanceValue.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<DistanceValue> DistanceValue::create(double value) {
    return makeKind<DistanceValue>(value);
}

}  // namespace Quarn::Physics::Signals
