/*
 * Makes an angle signal value from a plain double, passed to makeKind unchanged.
 */
#include "bundles/Physics/Signals/AngleValue.h"

namespace Quarn::Physics::Signals {

std::shared_ptr<AngleValue> AngleValue::create(double value) {
    return makeKind<AngleValue>(value);
}

}  // namespace Quarn::Physics::Signals
