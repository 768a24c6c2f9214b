#pragma once

#include <memory>
#include <string>
#include <vector>

#include "trelk/Message.h"

namespace trelk {

// A controller's control values, per robot (keyed by the robot's short name).
//
// Every reader but has_object and hasControlEvent needs the robot (and the event) to be present:
// an absent name throws std::out_of_range. Results are copies.
class ControlMessage : public MessageOf<protobuf::ControlMessage> {
public:
    explicit ControlMessage(std::unique_ptr<protobuf::ControlMessage> message);

    // Whether the message holds values for the robot.
    bool has_object(const std::string& robot) const;
    // The robot's values in place, or null when the message holds none for it.
    const protobuf::ControlMessage_Object* find(const std::string& robot) const;
    std::vector<double> angles(const std::string& robot) const;
    std::vector<double> angularVelocities(const std::string& robot) const;
    std::vector<double> torques(const std::string& robot) const;
    std::vector<double> values(const std::string& robot) const;
    // False when the robot is absent, else whether its control events hold the event.
    bool hasControlEvent(const std::string& robot, const std::string& event) const;
    // The value of the robot's control event.
    bool controlEvent(const std::string& robot, const std::string& event) const;

private:
    const protobuf::ControlMessage_Object& object(const std::string& robot) const;
};

}  // namespace trelk
