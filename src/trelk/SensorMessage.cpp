/*
 * Reads values out of a protobuf sensor message and hands them out as plain C++ values. Apart from
 * simulatedTime, a reader first finds the robot's entry through object(), then copies a joint
 * list, scans the object sensors or goes on to a named sensor. Which member of a sensor value is
 * set decides how it is converted, and three-component values pass through vec3() for a length
 * check. Nothing here changes the message, so the readers can be called in any order.
 */
#include "trelk/SensorMessage.h"

#include <stdexcept>

#include "trelk/Lookup.h"

namespace trelk {

namespace {

using Sensor = protobuf::SensorMessage_Sensor;

// The first three entries of a three-component value; a peer may send fewer.
std::array<double, 3> vec3(const protobuf::SensorMessage_Vec3& value)
{
    // The check comes first because protobuf's indexed getters do not promise a bounds check in
    // release builds. Entries past the third are ignored: 1, 2, 3, 4 gives {1, 2, 3}.
    if (value.arr_size() < 3) {
        throw std::runtime_error("Vec3 with fewer than three values: " + value.DebugString());
    }
    return {value.arr(0), value.arr(1), value.arr(2)};
}

// The three-component member that is set, or nullptr when the value holds another kind.
const protobuf::SensorMessage_Vec3* vec3Member(const Sensor& sensor)
{
    // The result points into the sensor and lives no longer than it does. A new three-component
    // kind needs a case here for sensorVec3 and another in reading() for sensor().
    switch (sensor.value_case()) {
    case Sensor::kPosition: return &sensor.position();
    case Sensor::kRpy: return &sensor.rpy();
    case Sensor::kAcceleration3D: return &sensor.acceleration3d();
    case Sensor::kForce3D: return &sensor.force3d();
    case Sensor::kTorque3D: return &sensor.torque3d();
    case Sensor::kAngularAcceleration3D: return &sensor.angularacceleration3d();
    case Sensor::kVelocity3D: return &sensor.velocity3d();
    case Sensor::kAngularVelocity3D: return &sensor.angularvelocity3d();
    default: return nullptr;
    }
}

SensorReading reading(const Sensor& sensor)
{
    // The C++ type of the getter picks the variant's alternative: an angle is stored as double,
    // Activated as bool, a position as array. Code that unpacks a reading relies on this pairing
    // with its ValueType.
    switch (sensor.value_case()) {
    case Sensor::kAngle: return {ValueType::Angle, sensor.angle()};
    case Sensor::kAngularVelocity1D: return {ValueType::AngularVelocity1D, sensor.angularvelocity1d()};
    case Sensor::kTorque1D: return {ValueType::Torque1D, sensor.torque1d()};
    case Sensor::kPosition: return {ValueType::Position, vec3(sensor.position())};
    case Sensor::kRpy: return {ValueType::RPY, vec3(sensor.rpy())};
    case Sensor::kActivated: return {ValueType::Activated, sensor.activated()};
    case Sensor::kAcceleration3D: return {ValueType::Acceleration3D, vec3(sensor.acceleration3d())};
    case Sensor::kForce3D: return {ValueType::Force3D, vec3(sensor.force3d())};
    case Sensor::kTorque3D: return {ValueType::Torque3D, vec3(sensor.torque3d())};
    case Sensor::kAngularAcceleration3D:
        return {ValueType::AngularAcceleration3D, vec3(sensor.angularacceleration3d())};
    case Sensor::kVelocity3D: return {ValueType::Velocity3D, vec3(sensor.velocity3d())};
    case Sensor::kAngularVelocity3D: return {ValueType::AngularVelocity3D, vec3(sensor.angularvelocity3d())};
    default: throw std::runtime_error("Return not implemented for " + sensor.DebugString());
    }
}

}  // namespace

SensorMessage::SensorMessage(std::unique_ptr<protobuf::SensorMessage> message) : MessageOf(std::move(message)) {}

const protobuf::SensorMessage_Object& SensorMessage::object(const std::string& robot) const
{
    // Gives a reference into the message, so the public readers copy what they need from it.
    return detail::lookup(proto().objects(), robot, "Object");
}

const Sensor& SensorMessage::sensorValue(const std::string& robot, const std::string& name, int index) const
{
    // Three steps that can each fail: the robot, the sensor's name within that robot, then the
    // index within that sensor's list.
    const auto& values = detail::lookup(object(robot).sensors(), name, "Sensor").sensor();
    return detail::element(values, index, "sensor " + name + " of " + robot);
}

double SensorMessage::simulatedTime() const
{
    // No presence check is needed: for an unset submessage protobuf returns its default instance,
    // whose number reads as 0.
    return proto().simvars().simulatedtime();
}

std::vector<double> SensorMessage::angles(const std::string& robot) const
{
    return detail::copy(object(robot).anglesensors());
}

std::vector<double> SensorMessage::angularVelocities(const std::string& robot) const
{
    return detail::copy(object(robot).angularvelocitysensors());
}

std::vector<double> SensorMessage::torques(const std::string& robot) const
{
    return detail::copy(object(robot).torquesensors());
}

std::array<double, 3> SensorMessage::objectPosition(const std::string& robot) const
{
    // Positions and roll-pitch-yaws share this list, so entries of other kinds are skipped. With
    // an RPY followed by positions {1, 2, 3} and {4, 5, 6}, the result is {1, 2, 3}.
    for (const auto& sensor : object(robot).objectsensors()) {
        if (sensor.has_position()) {
            return vec3(sensor.position());
        }
    }
    throw std::runtime_error("Position not found in " + debugString());
}

std::array<double, 3> SensorMessage::objectRPY(const std::string& robot) const
{
    for (const auto& sensor : object(robot).objectsensors()) {
        if (sensor.has_rpy()) {
            // The first RPY decides: if it is too short, vec3() throws and later entries are not
            // tried.
            return vec3(sensor.rpy());
        }
    }
    throw std::runtime_error("RPY not found in " + debugString());
}

std::vector<SensorReading> SensorMessage::sensor(const std::string& robot, const std::string& name) const
{
    std::vector<SensorReading> readings;
    // All or nothing: one value that cannot be read throws, and the readings gathered so far are
    // lost. A sensor that is present with an empty list gives an empty vector, unlike an absent
    // name.
    for (const auto& value : detail::lookup(object(robot).sensors(), name, "Sensor").sensor()) {
        readings.push_back(reading(value));
    }
    return readings;
}

bool SensorMessage::sensorBool(const std::string& robot, const std::string& name, int index) const
{
    const Sensor& value = sensorValue(robot, name, index);
    // The kind must be checked before reading, because protobuf's getter for a member that is not
    // set returns false, which would pass for a real reading.
    if (value.value_case() != Sensor::kActivated) {
        throw std::runtime_error("Not a bool: " + value.DebugString());
    }
    return value.activated();
}

double SensorMessage::sensorDouble(const std::string& robot, const std::string& name, int index) const
{
    const Sensor& value = sensorValue(robot, name, index);
    switch (value.value_case()) {
    case Sensor::kAngle: return value.angle();
    case Sensor::kAngularVelocity1D: return value.angularvelocity1d();
    case Sensor::kTorque1D: return value.torque1d();
    default: throw std::runtime_error("Not a double: " + value.DebugString());
    }
}

std::array<double, 3> SensorMessage::sensorVec3(const std::string& robot, const std::string& name, int index) const
{
    const Sensor& value = sensorValue(robot, name, index);
    // Any three-component kind is accepted and the result does not tell which one it was; sensor()
    // gives the type along with the value.
    const auto* member = vec3Member(value);
    if (member == nullptr) {
        throw std::runtime_error("Not a Vec3: " + value.DebugString());
    }
    return vec3(*member);
}

}  // namespace trelk
