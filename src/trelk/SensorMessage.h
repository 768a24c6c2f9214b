#pragma once

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "trelk/Message.h"
#include "trelk/ValueType.h"

namespace trelk {

// One sensor value taken out of a message: one double (Angle, AngularVelocity1D, Torque1D), one
// bool (Activated) or three doubles (Position, RPY and the six other three-component kinds).
struct SensorReading {
    ValueType type;
    std::variant<double, bool, std::array<double, 3>> value;
};

// The simulation's state after a step, per robot (keyed by the robot's short name).
//
// Every reader but simulatedTime needs the robot (and the named sensor) to be present and an
// index inside its list: an absent name or a bad index throws std::out_of_range. A value of the
// wrong kind, and a three-component value with fewer than three entries, throw
// std::runtime_error. Results are copies.
class SensorMessage : public MessageOf<protobuf::SensorMessage> {
public:
    explicit SensorMessage(std::unique_ptr<protobuf::SensorMessage> message);

    // The simulated time; 0 when the message carries none.
    double simulatedTime() const;
    std::vector<double> angles(const std::string& robot) const;
    std::vector<double> angularVelocities(const std::string& robot) const;
    std::vector<double> torques(const std::string& robot) const;
    // The first position among the robot's object sensors; throws std::runtime_error
    // "Position not found in ..." when there is none.
    std::array<double, 3> objectPosition(const std::string& robot) const;
    // The first roll-pitch-yaw among the robot's object sensors; throws std::runtime_error
    // "RPY not found in ..." when there is none.
    std::array<double, 3> objectRPY(const std::string& robot) const;
    // Every value of the robot's named sensor, in order. A value of a kind without a reading
    // (Force1D, or none set) throws std::runtime_error "Return not implemented for ...".
    std::vector<SensorReading> sensor(const std::string& robot, const std::string& name) const;
    // Value index of the named sensor, which must be of the operation's kind: else
    // std::runtime_error "Not a bool: ...", "Not a double: ..." or "Not a Vec3: ...".
    bool sensorBool(const std::string& robot, const std::string& name, int index) const;
    double sensorDouble(const std::string& robot, const std::string& name, int index) const;
    std::array<double, 3> sensorVec3(const std::string& robot, const std::string& name, int index) const;

private:
    const protobuf::SensorMessage_Object& object(const std::string& robot) const;
    const protobuf::SensorMessage_Sensor& sensorValue(const std::string& robot, const std::string& name,
                                                      int index) const;
};

}  // namespace trelk
