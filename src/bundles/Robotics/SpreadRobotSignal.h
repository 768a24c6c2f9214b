// Spreading one robot input signal over the targets of a robot input, without making a signal per
// value: RobotInput::process makes its signals from it, the input signal listener applies the
// values and events as they come.
#pragma once

#include <memory>
#include <vector>

namespace Quarn::Physics::Signals {
class Input;
}  // namespace Quarn::Physics::Signals

namespace Quarn::Robotics::Signals {

class RobotInputSignal;

// What a spread robot signal hands on: each value with its target, then each control event with
// its target.
class RobotSignalSink {
public:
    virtual void value(double value, const std::shared_ptr<Physics::Signals::Input>& target) = 0;
    virtual void event(bool event, const std::shared_ptr<Physics::Signals::Input>& target) = 0;

protected:
    ~RobotSignalSink() = default;
};

// The i-th value goes to the i-th target that is not a control-event input, the i-th control
// event to the i-th control-event input; a half whose count does not match its targets is dropped
// with a warning, the other half still goes out. A missing target makes every position doubtful,
// so nothing goes out; a missing value drops the values half only. `input` is the robot input
// that the warnings name.
void spreadRobotSignal(const std::vector<std::shared_ptr<Physics::Signals::Input>>& targets,
                       const Physics::Signals::Input& input, const RobotInputSignal& signal, RobotSignalSink& sink);

}  // namespace Quarn::Robotics::Signals
