/*
 * Turns the protobuf form of a handshake into standard containers and ValueType values. Readers
 * that take a robot go through object(), which throws for an unknown name, and then copy the
 * wanted field out. Repeated fields keep the message's sequence, while names gathered from map
 * keys are sorted.
 */
#include "trelk/HandshakeMessage.h"

#include <algorithm>

#include "trelk/Lookup.h"

namespace trelk {

namespace {

// Protobuf stores repeated enum fields as int, so the elements are cast back one by one, in order.
// The cast checks nothing: a number that names no ValueType is not rejected here.
std::vector<ValueType> kinds(const google::protobuf::RepeatedField<int>& values)
{
    std::vector<ValueType> result;
    result.reserve(values.size());
    for (const int value : values) {
        result.push_back(static_cast<ValueType>(value));
    }
    return result;
}

}  // namespace

HandshakeMessage::HandshakeMessage(std::unique_ptr<protobuf::HandshakeMessage> message)
    : MessageOf(std::move(message))
{}

const protobuf::HandshakeMessage_Object& HandshakeMessage::object(const std::string& robot) const
{
    return detail::lookup(proto().objects(), robot, "Object");
}

HandshakeMessage::SimulationSettings HandshakeMessage::simulationSettings() const
{
    // An unset simsettings reads as protobuf's default instance, so no presence check is needed.
    return {proto().simsettings().timestep()};
}

ValueType HandshakeMessage::controlType() const
{
    return static_cast<ValueType>(proto().controltype());
}

std::vector<std::string> HandshakeMessage::objects() const
{
    std::vector<std::string> names;
    for (const auto& [name, robot] : proto().objects()) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> HandshakeMessage::controlEvents(const std::string& robot) const
{
    std::vector<std::string> names;
    // An unknown robot throws here, so an empty result means a known robot without control events.
    for (const auto& [name, kind] : object(robot).controlevents()) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ValueType HandshakeMessage::controlEvent(const std::string& robot, const std::string& event) const
{
    return static_cast<ValueType>(detail::lookup(object(robot).controlevents(), event, "Control event"));
}

std::vector<std::string> HandshakeMessage::controlsInOrder(const std::string& robot) const
{
    return detail::copy(object(robot).controlsinorder());
}

std::vector<ValueType> HandshakeMessage::controlTypesInOrder(const std::string& robot) const
{
    return kinds(object(robot).controltypesinorder());
}

std::vector<std::string> HandshakeMessage::jointSensorsInOrder(const std::string& robot) const
{
    return detail::copy(object(robot).jointsensorsinorder());
}

std::vector<ValueType> HandshakeMessage::jointSensors(const std::string& robot) const
{
    return kinds(object(robot).jointsensors());
}

std::vector<ValueType> HandshakeMessage::sensors(const std::string& robot, const std::string& name) const
{
    // The robot is looked up first, then the sensor within it: a known robot without a sensor "x"
    // gives "Sensor not found: x", while a sensor without types gives an empty vector.
    return kinds(detail::lookup(object(robot).sensors(), name, "Sensor").types());
}

std::vector<ValueType> HandshakeMessage::objectSensors(const std::string& robot) const
{
    return kinds(object(robot).objectsensors());
}

}  // namespace trelk
