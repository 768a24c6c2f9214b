// The natives of the robot input signals: spreading one robot input signal over the inputs of a
// robot, and making robot input signals from reals or from value objects.
#include <algorithm>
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
#include "bundles/Robotics/SpreadRobotSignal.h"

namespace Quarn::Robotics::Signals {

using Physics::Signals::BoolInputSignal;
using Physics::Signals::Input;
using Physics::Signals::InputSignal;
using Physics::Signals::RealInputSignal;
using Physics::Signals::RealValue;

void spreadRobotSignal(const std::vector<std::shared_ptr<Input>>& targets, const Input& input,
                       const RobotInputSignal& signal, RobotSignalSink& sink) {
    // Read once per process and reused, so a signal spread later does not build the type object
    // again.
    static const std::int64_t controlEvent = Physics::Signals::InputOutputType().ControlEvent();
    std::size_t valueTargets = 0;
    std::size_t eventTargets = 0;
    // This pass finishes before the sink is called, so an empty target anywhere in the list stops
    // the signal before any part of it has gone out.
    for (const auto& target : targets) {
        if (!target) {
            SPDLOG_WARN("RobotInput {} has an empty target - will not propagate signals!", input.getName());
            return;
        }
        ++(target->type() == controlEvent ? eventTargets : valueTargets);
    }

    // The count is compared first and empty entries are looked for second; together they make the
    // unchecked index and dereference in the loop below valid. Each failure only warns and falls
    // through to the control events.
    const auto values = signal.values();
    if (values.size() != valueTargets) {
        SPDLOG_WARN("RobotInputSignal contained {} values, but targets had {} value targets - will not propagate "
                    "value signals!",
                    values.size(), valueTargets);
    } else if (std::find(values.begin(), values.end(), nullptr) != values.end()) {
        SPDLOG_WARN("RobotInputSignal contained an empty value - will not propagate value signals!");
    } else {
        // `next` advances only on value targets, so values are matched by position among those.
        // With targets value, event, value and the values 1.0 and 2.0, the first target gets 1.0
        // and the third 2.0, while the first control event goes to the second target.
        std::size_t next = 0;
        for (const auto& target : targets) {
            if (target->type() != controlEvent) {
                sink.value(values[next++]->value(), target);
            }
        }
    }

    // Handled only after all values have gone out, so the sink sees values before events whatever
    // the order of the targets. Events are plain booleans and need no check for empty entries.
    const auto events = signal.control_events();
    if (events.size() != eventTargets) {
        SPDLOG_WARN("RobotInputSignal contained {} control events, but targets had {} control events targets - will "
                    "not propagate control event signals!",
                    events.size(), eventTargets);
    } else {
        std::size_t next = 0;
        for (const auto& target : targets) {
            if (target->type() == controlEvent) {
                sink.event(events[next++], target);
            }
        }
    }
}

// Anything but a robot input signal gives nothing; see spreadRobotSignal for the rest.
std::vector<std::shared_ptr<InputSignal>> RobotInput::process(std::shared_ptr<InputSignal> signal) const {
    // The result holds the real signals first and the boolean ones after them, not in target
    // order. It is shorter than the target list when a half was dropped, so callers must go by
    // each signal's target and not by its index. A null signal fails the cast and also gives an
    // empty list.
    std::vector<std::shared_ptr<InputSignal>> result;
    const auto robotSignal = std::dynamic_pointer_cast<RobotInputSignal>(signal);
    if (!robotSignal) {
        return result;
    }
    // The sink appends through a reference to `result`, which works because spreadRobotSignal
    // makes all its calls before it returns.
    struct Signals final : RobotSignalSink {
        std::vector<std::shared_ptr<InputSignal>>& made;
        explicit Signals(std::vector<std::shared_ptr<InputSignal>>& made_) : made(made_) {}
        void value(double value, const std::shared_ptr<Input>& target) override {
            made.push_back(RealInputSignal::create(value, target));
        }
        void event(bool event, const std::shared_ptr<Input>& target) override {
            made.push_back(BoolInputSignal::create(event, target));
        }
    } sink(result);
    spreadRobotSignal(targets_, *this, *robotSignal, sink);
    return result;
}

// A new signal (one allocation with its count, as the factory makes it) with a new value object
// per real; no name, owner or initialisation.
std::shared_ptr<RobotInputSignal> RobotInputSignal::create(std::vector<double> values, std::vector<bool> control_events,
                                                           std::shared_ptr<Input> target) {
    // The value objects keep the order of the reals, on which the matching to targets depends.
    // Each call makes its own objects, so signals made here share none with each other.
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
    // Neither the counts nor empty entries are checked here; that happens in spreadRobotSignal,
    // once the targets are known. Because the value objects are shared, a later change to one of
    // them shows in this signal too.
    auto signal = std::make_shared<RobotInputSignal>();
    signal->target_ = std::move(target);
    signal->values_ = std::move(values);
    signal->control_events_ = std::move(control_events);
    return signal;
}

}  // namespace Quarn::Robotics::Signals
