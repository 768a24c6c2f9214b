#include "bundles/Physics/Signals/RealInputSignal.h"

#include "bundles/Physics/Signals/Input.h"

namespace Quarn::Physics::Signals {

// Made with its own control block, as signals that native code hands around are; no name, owner
// or initialisation.
std::shared_ptr<RealInputSignal> RealInputSignal::create(double value, std::shared_ptr<Input> target) {
    std::shared_ptr<RealInputSignal> signal(new RealInputSignal());
    signal->value_ = value;
    signal->target_ = std::move(target);
    return signal;
}

}  // namespace Quarn::Physics::Signals
