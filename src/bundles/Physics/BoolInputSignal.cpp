#include "bundles/Physics/Signals/BoolInputSignal.h"

#include "bundles/Physics/Signals/Input.h"

namespace Quarn::Physics::Signals {

// Made with its own control block, as signals that native code hands around are; no name, owner
// or initialisation.
std::shared_ptr<BoolInputSignal> BoolInputSignal::create(bool value, std::shared_ptr<Input> target) {
    std::shared_ptr<BoolInputSignal> signal(new BoolInputSignal());
    signal->value_ = value;
    signal->target_ = std::move(target);
    return signal;
}

}  // namespace Quarn::Physics::Signals
