// Trelk messages from a peer: any bytes go through the decoder and every reader of the message
// they decode to, with the names the message holds and names it does not, and indexes inside and
// outside its lists, without a crash, a sanitizer report, a leak or a hang. Only the documented
// exceptions may come out; a decoded message must encode to bytes that decode to the same.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "trelk/ControlMessage.h"
#include "trelk/ErrorMessage.h"
#include "trelk/MessageSerializer.h"

namespace {

// Runs one reader; the errors that peer data may cause are expected, everything else aborts.
template <typename Call>
void read(Call call)
{
    // Both handlers are needed: std::out_of_range derives from std::logic_error, so the
    // std::runtime_error handler would let it through. Any other exception leaves this function
    // and, uncaught further up, ends the run.
    try {
        call();
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
}

// Lists the names to try on a map keyed by strings: first the empty name and "absent", then the
// map's own keys. A map holding only "arm" gives "", "absent", "arm", and an empty map still gives
// two names, so the lookups run for every message. If the peer itself used one of the two fixed
// names, it appears twice and is merely read twice.
template <typename Map>
std::vector<std::string> keysOf(const Map& map)
{
    std::vector<std::string> keys{"", "absent"};
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

// The names come from proto, a separate parse of the same bytes, while the calls go to message,
// the object being tested. has_object and hasControlEvent run outside read(), so for them even an
// unknown name must not throw.
void readControl(const trelk::ControlMessage& message, const trelk::protobuf::ControlMessage& proto)
{
    for (const auto& robot : keysOf(proto.objects())) {
        message.has_object(robot);
        read([&] { message.angles(robot); });
        read([&] { message.angularVelocities(robot); });
        read([&] { message.torques(robot); });
        read([&] { message.values(robot); });
        // A robot that is not in the message keeps these two names, so the event lookups are also
        // tried beneath a missing robot.
        std::vector<std::string> events{"", "absent"};
        if (const auto found = proto.objects().find(robot); found != proto.objects().end()) {
            events = keysOf(found->second.controlevents());
        }
        for (const auto& event : events) {
            message.hasControlEvent(robot, event);
            read([&] { message.controlEvent(robot, event); });
        }
    }
}

void readSensors(const trelk::SensorMessage& message, const trelk::protobuf::SensorMessage& proto)
{
    message.simulatedTime();
    for (const auto& robot : keysOf(proto.objects())) {
        read([&] { message.angles(robot); });
        read([&] { message.angularVelocities(robot); });
        read([&] { message.torques(robot); });
        read([&] { message.objectPosition(robot); });
        read([&] { message.objectRPY(robot); });
        std::vector<std::string> names{"", "absent"};
        // The longest list among all sensors of this robot; it stays 0 for an unknown robot or one
        // without sensors.
        int longest = 0;
        if (const auto found = proto.objects().find(robot); found != proto.objects().end()) {
            names = keysOf(found->second.sensors());
            for (const auto& [name, list] : found->second.sensors()) {
                longest = std::max(longest, list.sensor_size());
            }
        }
        for (const auto& name : names) {
            read([&] { message.sensor(robot, name); });
            // Runs from one before the start to one past the longest list: with longest 2 the
            // indexes are -1, 0, 1 and 2, with longest 0 they are -1 and 0. A shorter list under
            // another name is thereby read several places past its end.
            for (int index = -1; index <= longest; ++index) {
                read([&] { message.sensorBool(robot, name, index); });
                read([&] { message.sensorDouble(robot, name, index); });
                read([&] { message.sensorVec3(robot, name, index); });
            }
        }
    }
}

void readHandshake(const trelk::HandshakeMessage& message, const trelk::protobuf::HandshakeMessage& proto)
{
    message.simulationSettings();
    message.controlType();
    message.objects();
    for (const auto& robot : keysOf(proto.objects())) {
        read([&] { message.controlEvents(robot); });
        read([&] { message.controlsInOrder(robot); });
        read([&] { message.controlTypesInOrder(robot); });
        read([&] { message.jointSensorsInOrder(robot); });
        read([&] { message.jointSensors(robot); });
        read([&] { message.objectSensors(robot); });
        std::vector<std::string> events{"", "absent"}, sensors{"", "absent"};
        if (const auto found = proto.objects().find(robot); found != proto.objects().end()) {
            events = keysOf(found->second.controlevents());
            sensors = keysOf(found->second.sensors());
        }
        for (const auto& event : events) {
            read([&] { message.controlEvent(robot, event); });
        }
        for (const auto& name : sensors) {
            read([&] { message.sensors(robot, name); });
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const trelk::MessageSerializer serializer;
    std::unique_ptr<trelk::Message> message;
    try {
        message = serializer.fromBytes(bytes);
    } catch (const std::runtime_error&) {
        return 0;
    }
    message->debugString();
    // The round trip is compared with this encoding and not with the input, because different
    // bytes can decode to the same protobuf message, for instance with the fields in another
    // order.
    const std::string encoded = serializer.serializeToString(*message);
    // The type selects the static_cast, so messageType() has to agree with the class fromBytes
    // created. Types without a case skip the readers but still go through the round trip below.
    switch (message->messageType()) {
    case trelk::protobuf::ControlMessageType: {
        trelk::protobuf::ControlMessage proto;
        proto.ParseFromString(bytes);
        readControl(static_cast<const trelk::ControlMessage&>(*message), proto);
        break;
    }
    case trelk::protobuf::SensorMessageType: {
        trelk::protobuf::SensorMessage proto;
        proto.ParseFromString(bytes);
        readSensors(static_cast<const trelk::SensorMessage&>(*message), proto);
        break;
    }
    case trelk::protobuf::HandshakeMessageType: {
        trelk::protobuf::HandshakeMessage proto;
        proto.ParseFromString(bytes);
        readHandshake(static_cast<const trelk::HandshakeMessage&>(*message), proto);
        break;
    }
    case trelk::protobuf::ErrorMessageType: static_cast<const trelk::ErrorMessage&>(*message).message(); break;
    default: break;
    }
    // What a decoded message encodes to decodes to the same message.
    const auto again = serializer.fromBytes(encoded);
    // The second decode stands outside any try block, so a refusal of the encoded bytes ends the
    // run just as a difference does.
    if (again->messageType() != message->messageType() || serializer.serializeToString(*again) != encoded) {
        std::abort();
    }
    return 0;
}
