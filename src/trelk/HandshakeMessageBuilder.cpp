/*
 * Fills one protobuf handshake message through chained calls and hands it over as a
 * HandshakeMessage. A single object plays all three builder stages: the methods return *this under
 * the interface of the next stage, which limits what can be chained. withRobot and withSensor
 * store map keys that later calls use to find the entry to fill. build() moves the message out,
 * after which message() rejects each further operation.
 */
#include "trelk/HandshakeMessageBuilder.h"

#include <stdexcept>

namespace trelk {

namespace {

// Keeps what the list already holds: a call with [a] and then one with [b, c] leave [a, b, c].
void append(google::protobuf::RepeatedField<int>& list, const std::vector<ValueType>& types)
{
    for (const ValueType type : types) {
        list.Add(static_cast<int>(type));
    }
}

// Drops the old content: a call with [a] and then one with [b] leave [b].
void assign(google::protobuf::RepeatedPtrField<std::string>& list, const std::vector<std::string>& names)
{
    list.Assign(names.begin(), names.end());
}

}  // namespace

std::unique_ptr<HandshakeMessageBuilderImpl> HandshakeMessageBuilderImpl::builder()
{
    auto message = std::make_unique<protobuf::HandshakeMessage>();
    message->set_messagetype(protobuf::HandshakeMessageType);
    // Type and version are set only here; a message given straight to the constructor keeps its
    // own.
    message->set_version(protobuf::CURRENT_VERSION);
    return std::make_unique<HandshakeMessageBuilderImpl>(std::move(message));
}

HandshakeMessageBuilderImpl::HandshakeMessageBuilderImpl(std::unique_ptr<protobuf::HandshakeMessage> message)
    : message_(std::move(message))
{
    if (!message_) {
        throw std::invalid_argument("A handshake message builder needs a message, not an empty pointer");
    }
}

protobuf::HandshakeMessage& HandshakeMessageBuilderImpl::message(const char* operation)
{
    if (!message_) {
        throw std::logic_error(std::string("HandshakeMessageBuilder::") + operation + " after build()");
    }
    return *message_;
}

protobuf::HandshakeMessage_Object& HandshakeMessageBuilderImpl::robot(const char* operation)
{
    // Asking for the message first makes a spent builder report "after build()" even when no robot
    // was ever selected.
    auto& objects = *message(operation).mutable_objects();
    if (!robot_) {
        throw std::logic_error(std::string("HandshakeMessageBuilder::") + operation + " before withRobot");
    }
    return objects[*robot_];
}

std::unique_ptr<HandshakeMessage> HandshakeMessageBuilderImpl::build()
{
    // Called only for its check: a second build() throws here instead of passing on a null
    // pointer.
    message("build");
    return std::make_unique<HandshakeMessage>(std::move(message_));
}

HandshakeMessageBuilder& HandshakeMessageBuilderImpl::withSimulationSettings(
    const HandshakeMessage::SimulationSettings& settings)
{
    message("withSimulationSettings").mutable_simsettings()->set_timestep(settings.timeStep);
    return *this;
}

HandshakeMessageBuilder& HandshakeMessageBuilderImpl::withControlType(const ValueType& type)
{
    message("withControlType").set_controltype(static_cast<protobuf::ValueType>(type));
    return *this;
}

// The entry is created at once, so a robot that gets no further calls still appears in the
// message. robot_ changes only after the message check has passed, so a refused call leaves the
// selection alone.
AddRobotBuilder& HandshakeMessageBuilderImpl::withRobot(const std::string& name)
{
    (*message("withRobot").mutable_objects())[name];
    robot_ = name;
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withControlsInOrder(const std::vector<std::string>& names)
{
    assign(*robot("withControlsInOrder").mutable_controlsinorder(), names);
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withControlTypesInOrder(const std::vector<ValueType>& types)
{
    append(*robot("withControlTypesInOrder").mutable_controltypesinorder(), types);
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withJointSensorsInOrder(const std::vector<std::string>& names)
{
    assign(*robot("withJointSensorsInOrder").mutable_jointsensorsinorder(), names);
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withJointSensors(const std::vector<ValueType>& types)
{
    append(*robot("withJointSensors").mutable_jointsensors(), types);
    return *this;
}

AddHandshakeSensorBuilder& HandshakeMessageBuilderImpl::withSensor(const std::string& name)
{
    (*robot("withSensor").mutable_sensors())[name];
    // robot() has already thrown if no robot was selected, so robot_ holds a value here.
    sensor_.emplace(*robot_, name);
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withControlEvent(const std::string& name, const ValueType& type)
{
    (*robot("withControlEvent").mutable_controlevents())[name] = static_cast<protobuf::ValueType>(type);
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withObjectSensors(std::vector<ValueType>& types)
{
    append(*robot("withObjectSensors").mutable_objectsensors(), types);
    return *this;
}

AddRobotBuilder& HandshakeMessageBuilderImpl::withTypesInOrder(const std::vector<ValueType>& types)
{
    auto& objects = *message("withTypesInOrder").mutable_objects();
    if (!sensor_) {
        throw std::logic_error("HandshakeMessageBuilder::withTypesInOrder before withSensor");
    }
    // sensor_ carries its own robot name, so the kinds go to the robot that was current when
    // withSensor ran. After withRobot("a"), withSensor("s") and withRobot("b"), a call through the
    // sensor stage still appends to sensor "s" of "a".
    append(*(*objects[sensor_->first].mutable_sensors())[sensor_->second].mutable_types(), types);
    return *this;
}

}  // namespace trelk
