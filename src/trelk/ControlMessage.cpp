/*
 * Reads one robot's control data out of the map held by a protobuf control message. The vector
 * readers and controlEvent reach the robot's entry through object(), so an unknown robot throws
 * there before a field is read. The other queries look in the map themselves and report absence as
 * null or false.
 */
#include "trelk/ControlMessage.h"

#include "trelk/Lookup.h"

namespace trelk {

ControlMessage::ControlMessage(std::unique_ptr<protobuf::ControlMessage> message) : MessageOf(std::move(message)) {}

const protobuf::ControlMessage_Object& ControlMessage::object(const std::string& robot) const
{
    return detail::lookup(proto().objects(), robot, "Object");
}

const protobuf::ControlMessage_Object* ControlMessage::find(const std::string& robot) const
{
    // The returned pointer refers into the owned message, so it must not outlive this
    // ControlMessage.
    const auto found = proto().objects().find(robot);
    return found == proto().objects().end() ? nullptr : &found->second;
}

bool ControlMessage::has_object(const std::string& robot) const
{
    return proto().objects().contains(robot);
}

std::vector<double> ControlMessage::angles(const std::string& robot) const
{
    return detail::copy(object(robot).angles());
}

std::vector<double> ControlMessage::angularVelocities(const std::string& robot) const
{
    return detail::copy(object(robot).angularvelocities());
}

std::vector<double> ControlMessage::torques(const std::string& robot) const
{
    return detail::copy(object(robot).torques());
}

std::vector<double> ControlMessage::values(const std::string& robot) const
{
    return detail::copy(object(robot).values());
}

bool ControlMessage::hasControlEvent(const std::string& robot, const std::string& event) const
{
    const auto found = proto().objects().find(robot);
    // The end test must come first, since found may not be dereferenced for an unknown robot.
    return found != proto().objects().end() && found->second.controlevents().contains(event);
}

bool ControlMessage::controlEvent(const std::string& robot, const std::string& event) const
{
    // An unknown robot throws from object() before the event is looked up.
    return detail::lookup(object(robot).controlevents(), event, "Control event");
}

}  // namespace trelk
