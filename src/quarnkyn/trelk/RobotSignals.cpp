// Robot discovery: short names, the robot inputs and outputs of a scene, their value kinds.
#include "quarnkyn/trelk/RobotSignals.h"

#include <cstddef>
#include <string_view>

#include <spdlog/spdlog.h>

#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/AngularVelocity1DValue.h"
#include "bundles/Physics/Signals/Force1DValue.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/InputOutputType.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/Torque1DValue.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Robotics/Robots/Robot.h"
#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "quarn/core/Object.h"

namespace QuarnKyn {

namespace {

using Quarn::Robotics::Signals::RobotInput;
using Quarn::Robotics::Signals::RobotOutput;

std::vector<std::shared_ptr<Quarn::Core::Object>> fieldsOf(const Quarn::Core::Object& object) {
    std::vector<std::shared_ptr<Quarn::Core::Object>> fields;
    object.extractObjectFieldsTo(fields);
    return fields;
}

// The members of class T, in member order.
template <class T>
std::vector<std::shared_ptr<T>> membersOf(const std::vector<std::shared_ptr<Quarn::Core::Object>>& fields) {
    std::vector<std::shared_ptr<T>> found;
    for (const auto& field : fields) {
        // The cast also accepts classes derived from T and gives null for an empty pointer, so
        // null fields drop out here together with the fields of other classes.
        if (auto typed = std::dynamic_pointer_cast<T>(field)) {
            found.push_back(std::move(typed));
        }
    }
    return found;
}

}  // namespace

// What replacing every match of (.+\.)(.+) by its second group does: "." never matches a line
// break, so each line keeps what follows its last dot that has a character on each side.
std::string strip_prefix_from_name(std::string name) {
    // Works line by line: "Cell.Arm.Joint1" becomes "Joint1", while ".Arm" and "Arm." stay whole
    // because their dot lacks a character on one side.
    std::string result;
    std::size_t start = 0;
    // The bound is inclusive so that the empty piece after a final line break is still a valid
    // round; it adds nothing. The loop ends because start is set one past the end of the line,
    // which is beyond size() after the last one.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\n\r", start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string_view line = std::string_view(name).substr(start, end - start);
        // The search starts at the second to last character, so a trailing dot is not taken as the
        // separator. The length check comes first because size() - 2 would wrap around for a line
        // of fewer than two characters.
        const std::size_t dot = line.size() >= 3 ? line.rfind('.', line.size() - 2) : std::string_view::npos;
        result += dot != std::string_view::npos && dot >= 1 ? line.substr(dot + 1) : line;
        // The line break itself is copied back, so a name of several lines keeps its line
        // structure.
        if (end < name.size()) {
            result += name[end];
        }
        start = end + 1;
    }
    return result;
}

// Only the direct owner is looked at, not owners further up. The empty string stands for "no
// robot", and the list builders below skip the entry on it.
std::string robot_name_from(const Quarn::Core::Object& object) {
    const auto owner = object.getOwner();
    if (std::dynamic_pointer_cast<Quarn::Robotics::Robots::Robot>(owner)) {
        return strip_prefix_from_name(owner->getName());
    }
    SPDLOG_WARN("{} is not in a Robot - it will be ignored", object.getName());
    return "";
}

// The full, unstripped name of the robot that owns the signal's source. A signal without a source
// takes the same path as one whose owner is no robot: a warning and an empty string.
std::string full_robot_name_from(const Quarn::Robotics::Signals::RobotOutputSignal& signal) {
    const auto source = signal.source();
    const auto owner = source ? source->getOwner() : nullptr;
    if (std::dynamic_pointer_cast<Quarn::Robotics::Robots::Robot>(owner)) {
        return owner->getName();
    }
    SPDLOG_WARN("{} is not in a Robot - it will be ignored", source ? source->getName() : std::string("A signal"));
    return "";
}

std::string robot_short_name_from(const Quarn::Robotics::Signals::RobotOutputSignal& signal) {
    return strip_prefix_from_name(full_robot_name_from(signal));
}

// The same owner test as robot_name_from, but without a warning and with the full name, for
// callers to whom an object outside a robot is nothing unusual.
std::string full_robot_name_of(const Quarn::Core::Object& object) {
    const auto owner = object.getOwner();
    return std::dynamic_pointer_cast<Quarn::Robotics::Robots::Robot>(owner) ? owner->getName() : std::string();
}

std::string robot_relative_name(const std::string& name, const std::string& full_robot_name) {
    const std::size_t length = full_robot_name.size();
    // With the robot "Cell.Arm", "Cell.Arm.Joint1" becomes "Joint1", but "Cell.Arm2.Joint1" is
    // returned unchanged because the character after the prefix is no dot. The size check keeps
    // that index in range and also leaves "Cell.Arm." whole, so a non-empty name never becomes
    // empty.
    if (length > 0 && name.size() > length + 1 && name.starts_with(full_robot_name) && name[length] == '.') {
        return name.substr(length + 1);
    }
    return name;
}

// Appends to the vector without clearing it. Nested systems are searched first, so their inputs
// come before the scene's own; this order carries over to the lists built from it.
void findRobotInputs(const std::shared_ptr<Quarn::Core::Object>& scene, RobotInputVector& inputs) {
    if (!scene) {
        return;
    }
    const auto fields = fieldsOf(*scene);
    const auto own = membersOf<RobotInput>(fields);
    SPDLOG_DEBUG("Found {} robot inputs in {}", own.size(), scene->getName());
    for (const auto& system : membersOf<Quarn::Physics3D::System>(fields)) {
        findRobotInputs(system, inputs);
    }
    inputs.insert(inputs.end(), own.begin(), own.end());
}

void findRobotOutputs(const std::shared_ptr<Quarn::Core::Object>& scene, RobotOutputTable& table) {
    if (!scene) {
        return;
    }
    const auto fields = fieldsOf(*scene);
    const auto own = membersOf<RobotOutput>(fields);
    SPDLOG_DEBUG("Found {} robot outputs in {}", own.size(), scene->getName());
    for (const auto& system : membersOf<Quarn::Physics3D::System>(fields)) {
        findRobotOutputs(system, table);
    }
    for (const auto& output : own) {
        const std::string name = robot_name_from(*output);
        if (name.empty()) {
            continue;
        }
        // The first output stored under a short name stays. As nested systems are searched before
        // the scene's own outputs are added, a nested robot wins over an outer one with the same
        // short name.
        if (!table.try_emplace(name, output).second) {
            SPDLOG_WARN("Robot {} already exists, skipping this robot", robot_name_from(*output));
        }
    }
}

// Inputs keep their discovery order. Names are not checked for duplicates, so two inputs of one
// robot give two entries.
std::vector<RobotAndInput> createRobotInputList(const std::shared_ptr<Quarn::Core::Object>& scene) {
    RobotInputVector inputs;
    findRobotInputs(scene, inputs);
    std::vector<RobotAndInput> list;
    for (const auto& input : inputs) {
        std::string name = robot_name_from(*input);
        if (!name.empty()) {
            list.push_back({std::move(name), input});
        }
    }
    return list;
}

// Joins inputs and outputs by short robot name. Either pointer of an entry may be null, but not
// both: inputs come first, with their output if there is one, followed by the outputs that no
// input claimed.
std::vector<RobotAndInputOutput> createRobotInputOutputList(const std::shared_ptr<Quarn::Core::Object>& scene) {
    RobotInputVector inputs;
    RobotOutputTable outputs;
    findRobotInputs(scene, inputs);
    findRobotOutputs(scene, outputs);
    std::vector<RobotAndInputOutput> list;
    for (const auto& input : inputs) {
        std::string name = robot_name_from(*input);
        if (name.empty()) {
            continue;
        }
        const auto found = outputs.find(name);
        if (found != outputs.end()) {
            list.push_back({name, input, found->second});
            // A claimed output leaves the table, so the last loop does not list it again. A second
            // input with the same robot name then finds nothing and gets a null output.
            outputs.erase(found);
        } else {
            SPDLOG_INFO("No RobotOutput in robot {} - can only send signals to this robot", name);
            list.push_back({std::move(name), input, nullptr});
        }
    }
    for (auto& [name, output] : outputs) {
        list.push_back({name, nullptr, output});
    }
    return list;
}

// Returns two parallel vectors, names and value types, in which equal positions belong to the same
// target. A skipped target leaves no gap, so a position counts accepted targets and may differ
// from the position in targets().
std::pair<std::vector<std::string>, std::vector<trelk::ValueType>> get_inputs(
    const std::shared_ptr<RobotInput>& input) {
    std::pair<std::vector<std::string>, std::vector<trelk::ValueType>> controls;
    if (!input) {
        return controls;
    }
    for (const auto& target : input->targets()) {
        if (!target) {
            SPDLOG_WARN("RobotInput {} has an empty target. Trelk communication will not work properly!",
                        input->getName());
            continue;
        }
        const SignalKind* kind = signalKindOf(target->type());
        // Being in the table is not enough: a kind without a function to make its value, such as
        // Position3D, cannot be used as a control and is skipped like an unknown code.
        if (kind == nullptr || kind->control == nullptr) {
            SPDLOG_WARN("Unsupported Trelk control type for target {}. Trelk communication will not work properly!",
                        target->getName());
            continue;
        }
        // A reference id takes precedence as the control's name; the target's own name is used
        // only when that id is empty.
        const std::string reference = target->reference_id();
        controls.first.push_back(reference.empty() ? target->getName() : reference);
        controls.second.push_back(kind->value);
    }
    return controls;
}

// The one table behind both control and sensor lookups. It is constant and lives until the process
// ends, so pointers to its entries, as signalKindOf returns them, stay valid.
const std::vector<SignalKind>& signalKinds() {
    using namespace Quarn::Physics::Signals;
    using trelk::ValueType;
    // Made once: the type codes come from a model object, which is not cheap to make.
    static const std::vector<SignalKind> kinds = [] {
        const InputOutputType types;
        return std::vector<SignalKind>{
            {types.Angle(), ValueType::Angle,
             [](double v) -> std::shared_ptr<RealValue> { return AngleValue::create(v); }, true, true},
            {types.AngularVelocity1D(), ValueType::AngularVelocity1D,
             [](double v) -> std::shared_ptr<RealValue> { return AngularVelocity1DValue::create(v); }, true, true},
            {types.Torque1D(), ValueType::Torque1D,
             [](double v) -> std::shared_ptr<RealValue> { return Torque1DValue::create(v); }, true, true},
            {types.Force1D(), ValueType::Force1D,
             [](double v) -> std::shared_ptr<RealValue> { return Force1DValue::create(v); }, false, false},
            {types.Position3D(), ValueType::Position, nullptr, false, true},
            {types.RPY(), ValueType::RPY, nullptr, false, true},
            {types.Acceleration3D(), ValueType::Acceleration3D, nullptr, false, true},
            {types.AngularAcceleration3D(), ValueType::AngularAcceleration3D, nullptr, false, true},
            {types.AngularVelocity3D(), ValueType::AngularVelocity3D, nullptr, false, true},
            {types.Velocity3D(), ValueType::Velocity3D, nullptr, false, true},
        };
    }();
    return kinds;
}

// A linear search through the ten kinds. Null means that the code is not listed, so callers must
// test the result before using it.
const SignalKind* signalKindOf(std::int64_t code) {
    for (const SignalKind& kind : signalKinds()) {
        if (kind.code == code) {
            return &kind;
        }
    }
    return nullptr;
}

trelk::ValueType get_sensor_type_from(const Quarn::Physics::Signals::Output& output) {
    const auto type = output.type();
    // A listed kind must also be marked as an object sensor. Force1D is listed with both flags
    // false, so such an output ends up as Multiple, just like an unknown code.
    if (const SignalKind* kind = signalKindOf(type); kind != nullptr && kind->objectSensor) {
        return kind->value;
    }
    SPDLOG_WARN("Unknown output type {} in Sensor {} will be set Type to Multiple!", type, output.getName());
    return trelk::ValueType::Multiple;
}

}  // namespace QuarnKyn
