/*
 * Fills protobuf sensor messages, through free functions that choose the field by ValueType and
 * through a staged builder on top of them. The builder is a single object: each step returns it as
 * the interface of the next stage, which limits what can be called next. The steps share message_,
 * object_ and sensor_, and reach the message through message(), current() or addValue(), which
 * throw when a step comes too early or after build(). build() moves the message into a
 * SensorMessage and so ends the builder's use.
 */
#include "trelk/SensorMessageBuilder.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace trelk {

namespace {

// Being noreturn, it lets callers use their looked-up field after the check without an else
// branch. The message shows the type as its enum number.
[[noreturn]] void wrongShape(ValueType type, const char* shape)
{
    throw std::invalid_argument("A sensor value of type " + std::to_string(static_cast<int>(type)) + " is not " +
                                shape);
}

// Where a one-double type goes: its field in a sensor value and its list of joint values; none
// for a type of another shape.
struct OneDoubleFields {
    // Member pointers let one table serve both setters: for Angle, setSensorValue calls set_angle
    // and setJointValues fills mutable_anglesensors. A type added to the table therefore works in
    // both.
    void (protobuf::SensorMessage_Sensor::*value)(double);
    google::protobuf::RepeatedField<double>* (protobuf::SensorMessage_Object::*joints)();
};

std::optional<OneDoubleFields> oneDoubleFields(ValueType type)
{
    using Sensor = protobuf::SensorMessage_Sensor;
    using Object = protobuf::SensorMessage_Object;
    // The refused types are spelt out instead of falling to a default, so a compiler that checks
    // enum switches can point out a ValueType added later.
    switch (type) {
    case ValueType::Angle: return OneDoubleFields{&Sensor::set_angle, &Object::mutable_anglesensors};
    case ValueType::AngularVelocity1D:
        return OneDoubleFields{&Sensor::set_angularvelocity1d, &Object::mutable_angularvelocitysensors};
    case ValueType::Torque1D: return OneDoubleFields{&Sensor::set_torque1d, &Object::mutable_torquesensors};
    case ValueType::Position:
    case ValueType::RPY:
    case ValueType::Activated:
    case ValueType::Acceleration3D:
    case ValueType::Force1D:
    case ValueType::Force3D:
    case ValueType::Torque3D:
    case ValueType::AngularAcceleration3D:
    case ValueType::Velocity3D:
    case ValueType::AngularVelocity3D:
    case ValueType::Multiple: break;
    }
    return std::nullopt;
}

}  // namespace

void setSensorValue(protobuf::SensorMessage_Sensor& sensor, ValueType type, double value)
{
    // Looked up before anything is written, so a refused type leaves the sensor's present value in
    // place.
    const auto fields = oneDoubleFields(type);
    if (!fields) {
        wrongShape(type, "one double");
    }
    (sensor.*(fields->value))(value);
}

void setSensorValue(protobuf::SensorMessage_Sensor& sensor, ValueType type, const std::array<double, 3>& value)
{
    // Calling a mutable_ getter already switches the sensor to that member and drops the one set
    // before. The refused types call none, which is why the sensor is unchanged when wrongShape
    // throws below.
    protobuf::SensorMessage_Vec3* vec3 = nullptr;
    switch (type) {
    case ValueType::Position: vec3 = sensor.mutable_position(); break;
    case ValueType::RPY: vec3 = sensor.mutable_rpy(); break;
    case ValueType::Acceleration3D: vec3 = sensor.mutable_acceleration3d(); break;
    case ValueType::Force3D: vec3 = sensor.mutable_force3d(); break;
    case ValueType::Torque3D: vec3 = sensor.mutable_torque3d(); break;
    case ValueType::AngularAcceleration3D: vec3 = sensor.mutable_angularacceleration3d(); break;
    case ValueType::Velocity3D: vec3 = sensor.mutable_velocity3d(); break;
    case ValueType::AngularVelocity3D: vec3 = sensor.mutable_angularvelocity3d(); break;
    case ValueType::Angle:
    case ValueType::AngularVelocity1D:
    case ValueType::Torque1D:
    case ValueType::Activated:
    case ValueType::Force1D:
    case ValueType::Multiple: break;
    }
    if (vec3 == nullptr) {
        wrongShape(type, "three doubles");
    }
    // Assign replaces the entries. A sensor that already holds this kind returns its old Vec3, and
    // appending to it would leave six entries, of which the readers would take the old three.
    vec3->mutable_arr()->Assign(value.begin(), value.end());
}

void setSensorValue(protobuf::SensorMessage_Sensor& sensor, bool activated)
{
    sensor.set_activated(activated);
}

void setJointValues(protobuf::SensorMessage_Object& object, ValueType type, const std::vector<double>& values)
{
    // The whole list is replaced, whatever its length: {1, 2} followed by {3} leaves {3}, and an
    // empty vector empties the list.
    const auto fields = oneDoubleFields(type);
    if (!fields) {
        wrongShape(type, "a joint value");
    }
    (object.*(fields->joints))()->Assign(values.begin(), values.end());
}

std::unique_ptr<SensorMessageBuilderImpl> SensorMessageBuilderImpl::builder()
{
    auto message = std::make_unique<protobuf::SensorMessage>();
    // The constructor does not set the type, so a message passed to it directly must already carry
    // the right one.
    message->set_messagetype(protobuf::SensorMessageType);
    return std::make_unique<SensorMessageBuilderImpl>(std::move(message));
}

SensorMessageBuilderImpl::SensorMessageBuilderImpl(std::unique_ptr<protobuf::SensorMessage> message)
    : message_(std::move(message))
{
    // An empty pointer is refused here because message() takes an empty message_ to mean that
    // build() has run.
    if (!message_) {
        throw std::invalid_argument("A sensor message builder needs a message, not an empty pointer");
    }
}

protobuf::SensorMessage& SensorMessageBuilderImpl::message(const char* operation)
{
    // Every builder operation passes through this check, directly or by way of current() or
    // addValue(). The operation's name only serves the error text.
    if (!message_) {
        throw std::logic_error(std::string("SensorMessageBuilder::") + operation + " after build()");
    }
    return *message_;
}

protobuf::SensorMessage_Object& SensorMessageBuilderImpl::current(const char* operation)
{
    // The message is checked before the object: object_ stays set after build(), so without this
    // order a late call would get past the check below.
    auto& objects = *message(operation).mutable_objects();
    if (!object_) {
        throw std::logic_error(std::string("SensorMessageBuilder::") + operation + " before object");
    }
    return objects[*object_];
}

protobuf::SensorMessage_Sensor& SensorMessageBuilderImpl::addValue(const char* operation)
{
    // sensor_ holds the robot's name as well as the sensor's, because object() changes object_
    // alone. After object("a"), withSensor("s") and object("b"), a value added through the earlier
    // sensor stage still goes to "s" of "a".
    auto& objects = *message(operation).mutable_objects();
    if (!sensor_) {
        throw std::logic_error(std::string("SensorMessageBuilder::") + operation + " before withSensor");
    }
    return *(*objects[sensor_->first].mutable_sensors())[sensor_->second].add_sensor();
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::object(const std::string& name)
{
    (*message("object").mutable_objects())[name];
    // Set only after the line above, which throws once the message is built, so a refused call
    // keeps the former selection.
    object_ = name;
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withSimulatedTime(double time)
{
    // This leads to the object stage without selecting an object: build() works from here, but
    // withAngles and its like throw until object() is called.
    message("withSimulatedTime").mutable_simvars()->set_simulatedtime(time);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withAngles(const std::vector<double>& values)
{
    setJointValues(current("withAngles"), ValueType::Angle, values);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withAngularVelocities(const std::vector<double>& values)
{
    setJointValues(current("withAngularVelocities"), ValueType::AngularVelocity1D, values);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withTorques(const std::vector<double>& values)
{
    setJointValues(current("withTorques"), ValueType::Torque1D, values);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withPosition(const std::array<double, 3>& position)
{
    // Each call appends another object sensor, while SensorMessage::objectPosition returns the
    // first position. A second withPosition for the same object is therefore stored but not what
    // that reader gives.
    setSensorValue(*current("withPosition").add_objectsensors(), ValueType::Position, position);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withRPY(const std::array<double, 3>& rpy)
{
    setSensorValue(*current("withRPY").add_objectsensors(), ValueType::RPY, rpy);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withSensor(const std::string& name)
{
    (*current("withSensor").mutable_sensors())[name].Clear();
    // object_ can be dereferenced because current() on the line above throws when it is empty. The
    // named entry exists from now on, so a sensor given no values reads back as an empty list.
    sensor_.emplace(*object_, name);
    return *this;
}

std::unique_ptr<SensorMessage> SensorMessageBuilderImpl::build()
{
    // Called for its check alone; the reference it returns is not needed.
    message("build");
    // The move leaves message_ empty, which makes later operations throw.
    return std::make_unique<SensorMessage>(std::move(message_));
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngle(double value)
{
    // addValue() appends the new element before it is filled. The type given here fits the
    // overload, so the setter does not refuse it and leave a value with nothing set; the other
    // sensor steps rely on the same match.
    setSensorValue(addValue("withAngle"), ValueType::Angle, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularVelocity1d(double value)
{
    setSensorValue(addValue("withAngularVelocity1d"), ValueType::AngularVelocity1D, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withTorque1d(double value)
{
    setSensorValue(addValue("withTorque1d"), ValueType::Torque1D, value);
    return *this;
}

// Goes to the named sensor's list, where withPosition adds to the robot's object sensors.
// sensorVec3 finds this value, objectPosition does not.
AddSensorBuilder& SensorMessageBuilderImpl::withPosition_(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withPosition_"), ValueType::Position, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withRPY_(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withRPY_"), ValueType::RPY, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withActivated(bool value)
{
    // The bool picks the overload without a type parameter; sensorBool reads the value back.
    setSensorValue(addValue("withActivated"), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAcceleration3d(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withAcceleration3d"), ValueType::Acceleration3D, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withForce3d(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withForce3d"), ValueType::Force3D, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withTorque3d(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withTorque3d"), ValueType::Torque3D, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularAcceleration3d(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withAngularAcceleration3d"), ValueType::AngularAcceleration3D, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withVelocity3d(const std::array<double, 3>& value)
{
    setSensorValue(addValue("withVelocity3d"), ValueType::Velocity3D, value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularVelocity3d(const std::array<double, 3>& value)
{
    // Values of different kinds may follow one another in a sensor's list and keep the order of
    // the calls, which is the order the readers' index follows.
    setSensorValue(addValue("withAngularVelocity3d"), ValueType::AngularVelocity3D, value);
    return *this;
}

}  // namespace trelk
