#pragma once

#include <memory>
#include <string>
#include <vector>

#include "trelk/Message.h"
#include "trelk/ValueType.h"

namespace trelk {

// The simulation's answer to a handshake request: the protocol version, the control type, the
// time step and, per robot (keyed by its short name), its controls, joint sensors, control events,
// named sensors and object sensors with their value kinds.
//
// Every reader that takes a robot needs it to be present, and the one that takes an event or a
// sensor name needs that too: an absent name throws std::out_of_range. Results are copies.
class HandshakeMessage : public MessageOf<protobuf::HandshakeMessage> {
public:
    struct SimulationSettings {
        double timeStep = 0.0;
    };

    explicit HandshakeMessage(std::unique_ptr<protobuf::HandshakeMessage> message);

    // The announced settings; a time step of 0 when the message carries none.
    SimulationSettings simulationSettings() const;
    ValueType controlType() const;
    // The robots' names, sorted (the message keeps no order among them).
    std::vector<std::string> objects() const;
    // The robot's control-event names, sorted.
    std::vector<std::string> controlEvents(const std::string& robot) const;
    ValueType controlEvent(const std::string& robot, const std::string& event) const;
    std::vector<std::string> controlsInOrder(const std::string& robot) const;
    std::vector<ValueType> controlTypesInOrder(const std::string& robot) const;
    std::vector<std::string> jointSensorsInOrder(const std::string& robot) const;
    std::vector<ValueType> jointSensors(const std::string& robot) const;
    // The value kinds of the robot's named sensor.
    std::vector<ValueType> sensors(const std::string& robot, const std::string& name) const;
    std::vector<ValueType> objectSensors(const std::string& robot) const;

private:
    const protobuf::HandshakeMessage_Object& object(const std::string& robot) const;
};

}  // namespace trelk
