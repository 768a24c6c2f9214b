// The natives of the robot input signals: spreading one robot input signal over the inputs of a
// robot, and making robot input signals from reals or from value objects.
#include <cstdint>
#include <memory>
#include <vector>

#include <spdlog/spdlog.h>

#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/InputOutputType.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotInputSignal.h"

namespace Quarn::Robotics::Signals {

using Physics::Signals::BoolInputSignal;
using Physics::Signals::Input;
using Physics::Signals::InputSignal;
using Physics::Signals::RealInputSignal;
using Physics::Signals::RealValue;

// The i-th value goes to the i-th target that is not a control-event input, the i-th control
// event to the i-th control-event input; a half whose count does not match its targets is dropped
// with a warning, the other half still goes out. Anything but a robot input signal gives nothing.
// A missing target makes every position doubtful, so nothing goes out; a missing value drops the
// values half only.
std::vector<std::shared_ptr<InputSignal>> RobotInput::process(std::shared_ptr<InputSignal> signal) const {
    std::vector<std::shared_ptr<InputSignal>> result;
    const auto robotSignal = std::dynamic_pointer_cast<RobotInputSignal>(signal);
    if (!robotSignal) {
        return result;
    }
    static const std::int64_t controlEvent = Physics::Signals::InputOutputType().ControlEvent();
    std::vector<std::shared_ptr<Input>> valueTargets;
    std::vector<std::shared_ptr<Input>> eventTargets;
    for (const auto& target : targets_) {
        if (!target) {
            SPDLOG_WARN("RobotInput {} has an empty target - will not propagate signals!", getName());
            return result;
        }
        (target->type() == controlEvent ? eventTargets : valueTargets).push_back(target);
    }

    const auto values = robotSignal->values();
    if (values.size() != valueTargets.size()) {
        SPDLOG_WARN("RobotInputSignal contained {} values, but targets had {} value targets - will not propagate "
                    "value signals!",
                    values.size(), valueTargets.size());
    } else {
        std::vector<std::shared_ptr<InputSignal>> valueSignals;
        for (size_t i = 0; i < values.size(); ++i) {
            if (!values[i]) {
                SPDLOG_WARN("RobotInputSignal contained an empty value - will not propagate value signals!");
                valueSignals.clear();
                break;
            }
            valueSignals.push_back(RealInputSignal::create(values[i]->value(), valueTargets[i]));
        }
        result = std::move(valueSignals);
    }

    const auto events = robotSignal->control_events();
    if (events.size() != eventTargets.size()) {
        SPDLOG_WARN("RobotInputSignal contained {} control events, but targets had {} control events targets - will "
                    "not propagate control event signals!",
                    events.size(), eventTargets.size());
    } else {
        for (size_t i = 0; i < events.size(); ++i) {
            result.push_back(BoolInputSignal::create(events[i], eventTargets[i]));
        }
    }
    return result;
}

// A new signal (one allocation with its count, as the factory makes it) with a new value object
// per real; no name, owner or initialisation.
std::shared_ptr<RobotInputSignal> RobotInputSignal::create(std::vector<double> values, std::vector<bool> control_events,
                                                           std::shared_ptr<Input> target) {
    std::vector<std::shared_ptr<RealValue>> made;
    made.reserve(values.size());
    for (const double value : values) {
        auto real = std::make_shared<RealValue>();
        real->setDynamic("value", Core::Any(value));
        made.push_back(std::move(real));
    }
    return fromValues(std::move(made), std::move(control_events), std::move(target));
}

// As create, but the signal shares the given value objects, empty entries included.
std::shared_ptr<RobotInputSignal> RobotInputSignal::fromValues(std::vector<std::shared_ptr<RealValue>> values,
                                                               std::vector<bool> control_events,
                                                               std::shared_ptr<Input> target) {
    auto signal = std::make_shared<RobotInputSignal>();
    signal->target_ = std::move(target);
    signal->values_ = std::move(values);
    signal->control_events_ = std::move(control_events);
    return signal;
}

}  // namespace Quarn::Robotics::Signals
