#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trelk/ValueType.h"

namespace Quarn::Core {
class Object;
}  // namespace Quarn::Core
namespace Quarn::Physics::Signals {
class Output;
class RealValue;
}  // namespace Quarn::Physics::Signals
namespace Quarn::Robotics::Signals {
class RobotInput;
class RobotOutput;
class RobotOutputSignal;
}  // namespace Quarn::Robotics::Signals

// The robots of an evaluated scene as a controller sees them: each keyed by its short name (the
// robot's name after its last inner "."), with its one input and its one output, and the kinds of
// value its controls and sensors carry. Nothing is cached: every call walks the scene again. The
// walk looks at the members of the scene and, recursively, of its members that are systems (a robot
// is one); an object not inside a robot is left out with a warning. An empty scene pointer is a
// scene without robots.
namespace QuarnKyn {

struct RobotAndInput {
    std::string robot_name;
    std::shared_ptr<Quarn::Robotics::Signals::RobotInput> input;
};

struct RobotAndInputOutput {
    std::string robot_name;
    std::shared_ptr<Quarn::Robotics::Signals::RobotInput> input;    // empty: the robot only reports
    std::shared_ptr<Quarn::Robotics::Signals::RobotOutput> output;  // empty: the robot only listens
};

using RobotInputVector = std::vector<std::shared_ptr<Quarn::Robotics::Signals::RobotInput>>;
using RobotOutputTable = std::unordered_map<std::string, std::shared_ptr<Quarn::Robotics::Signals::RobotOutput>>;

// The text after the last "." that has a character on each side ("scene.arm.robot" → "robot");
// a name without such a dot comes back unchanged (".robot", "robot.").
std::string strip_prefix_from_name(std::string name);
// The short name of the robot that owns the input or output; empty, with a warning, when its owner
// is not a robot.
std::string robot_name_from(const Quarn::Core::Object& object);
// The full name of the robot that owns the signal's source; empty, with a warning, when there is
// none.
std::string full_robot_name_from(const Quarn::Robotics::Signals::RobotOutputSignal& signal);
// The short name of the robot of an output signal: the key the input side uses too.
std::string robot_short_name_from(const Quarn::Robotics::Signals::RobotOutputSignal& signal);
// The full name of the robot that owns the object (its input or output); empty, without a
// warning, when the owner is no robot.
std::string full_robot_name_of(const Quarn::Core::Object& object);
// What a controller sees of a name inside a robot, in the handshake and in the sensor messages
// alike: the name without the robot's full name and the "." after it ("Scene.arm.camera" in the
// robot "Scene.arm" is "camera"); a name that does not start so (a reference id, the robot's own
// name) comes back unchanged.
std::string robot_relative_name(const std::string& name, const std::string& full_robot_name);

// The robot inputs of the scene, those of nested systems before the holder's own.
void findRobotInputs(const std::shared_ptr<Quarn::Core::Object>& scene, RobotInputVector& inputs);
// The robot outputs of the scene by short name; the first found under a name stays (a warning
// for the others).
void findRobotOutputs(const std::shared_ptr<Quarn::Core::Object>& scene, RobotOutputTable& table);

// One entry per robot input in walk order (a robot with two inputs is listed twice).
std::vector<RobotAndInput> createRobotInputList(const std::shared_ptr<Quarn::Core::Object>& scene);
// One entry per robot input, paired with its robot's output (the first input of a robot takes it),
// then the robots that only have an output, in no promised order.
std::vector<RobotAndInputOutput> createRobotInputOutputList(const std::shared_ptr<Quarn::Core::Object>& scene);

// The kinds of signal value that the protocol carries, one row each: the model's type code
// (Physics.Signals.InputOutputType), the protocol's value type, and where the kind may stand: as a
// control (with the value that carries it into the model), as a joint sensor of a robot output,
// as the kind of an object sensor. A code no row has is carried in none of these.
struct SignalKind {
    std::int64_t code;
    trelk::ValueType value;
    // Null for a kind that is no control.
    std::shared_ptr<Quarn::Physics::Signals::RealValue> (*control)(double value);
    bool jointSensor;
    bool objectSensor;
};
const std::vector<SignalKind>& signalKinds();
// The row of a type code; null for none.
const SignalKind* signalKindOf(std::int64_t code);

// The robot's controls: names (the reference id, else the target's name) and value kinds, in
// target order; a target of a kind the protocol cannot carry is left out with a warning. An empty
// input has no controls.
std::pair<std::vector<std::string>, std::vector<trelk::ValueType>> get_inputs(
    const std::shared_ptr<Quarn::Robotics::Signals::RobotInput>& input);
// The protocol's kind of the output's values; Multiple, with a warning, when it has none.
trelk::ValueType get_sensor_type_from(const Quarn::Physics::Signals::Output& output);

}  // namespace QuarnKyn
