#include "trelk/MessageSerializer.h"

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <google/protobuf/stubs/logging.h>

#include "trelk/ControlMessage.h"
#include "trelk/ErrorMessage.h"
#include "trelk/HandshakeInitMessage.h"
#include "trelk/ResetMessage.h"
#include "trelk/SensorRequestMessage.h"

namespace trelk {

namespace {

// Whether the bytes parse into message; bytes beyond protobuf's limit of 2 GB never do.
// Protobuf's own report of bytes that do not parse (on standard error) is silenced: the caller
// tells, and a peer could otherwise fill the log.
bool parsedInto(google::protobuf::MessageLite& message, std::string_view bytes)
{
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    google::protobuf::LogSilencer quiet;
    return message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Parses the bytes into a new generated message; bytes that are no valid encoding of it throw.
template <typename Proto>
std::unique_ptr<Proto> parse(std::string_view bytes)
{
    auto message = std::make_unique<Proto>();
    if (!parsedInto(*message, bytes)) {
        throw std::runtime_error("Message does not parse as " + Proto::descriptor()->full_name());
    }
    return message;
}

template <typename Proto>
std::unique_ptr<Proto> parse(std::istream* stream)
{
    if (stream == nullptr) {
        throw std::invalid_argument("No stream to read a message from");
    }
    auto message = std::make_unique<Proto>();
    google::protobuf::LogSilencer quiet;
    if (!message->ParseFromIstream(stream)) {
        throw std::runtime_error("Message does not parse as " + Proto::descriptor()->full_name());
    }
    return message;
}

template <typename Wrapper, typename Proto>
std::unique_ptr<Message> wrap(std::string_view bytes)
{
    return std::make_unique<Wrapper>(parse<Proto>(bytes));
}

// The message of the type that the bytes announce in their first field, parsed once: null when
// they do not parse as that type or name another type in a later messageType field (the last one
// counts). Whatever it returns, the envelope's way returns too, since bytes that parse as a
// message of the protocol parse as the envelope, with the same type.
template <typename Wrapper, typename Proto>
std::unique_ptr<Message> wrapIfAnnounced(std::string_view bytes, protobuf::MessageType type)
{
    auto message = std::make_unique<Proto>();
    if (!parsedInto(*message, bytes) || message->messagetype() != type) {
        return nullptr;
    }
    return std::make_unique<Wrapper>(std::move(message));
}

// The messageType of the bytes' first field when that field is messageType (field 1, a varint)
// with a value below 128; -1 otherwise.
int firstAnnouncedType(std::string_view bytes)
{
    constexpr char messageTypeTag = 0x08;
    if (bytes.size() >= 2 && bytes[0] == messageTypeTag && static_cast<unsigned char>(bytes[1]) < 0x80) {
        return bytes[1];
    }
    return -1;
}

template <typename Wrapper>
std::unique_ptr<Wrapper> narrow(std::unique_ptr<Message> message, const char* name)
{
    if (!message) {
        return nullptr;
    }
    auto* concrete = dynamic_cast<Wrapper*>(message.get());
    if (concrete == nullptr) {
        throw std::invalid_argument("Not a " + std::string(name) + ": a message of type " +
                                    std::to_string(message->messageType()));
    }
    message.release();
    return std::unique_ptr<Wrapper>(concrete);
}

}  // namespace

std::string MessageSerializer::serializeToString(const Message& message) const
{
    return message.serializeToBytes();
}

std::unique_ptr<Message> MessageSerializer::fromBytes(std::string_view bytes) const
{
    // The requests of a running exchange (a control message each step) are parsed once: as the
    // type their first field announces. Anything else takes the envelope's way.
    if (firstAnnouncedType(bytes) == protobuf::ControlMessageType) {
        if (auto control = wrapIfAnnounced<ControlMessage, protobuf::ControlMessage>(bytes, protobuf::ControlMessageType)) {
            return control;
        }
    }
    const auto envelope = parse<protobuf::Message>(bytes);
    switch (static_cast<int>(envelope->messagetype())) {
    case protobuf::HandshakeInitMessageType: return wrap<HandshakeInitMessage, protobuf::HandshakeInitMessage>(bytes);
    case protobuf::HandshakeMessageType: return wrap<HandshakeMessage, protobuf::HandshakeMessage>(bytes);
    case protobuf::ControlMessageType: return wrap<ControlMessage, protobuf::ControlMessage>(bytes);
    case protobuf::SensorMessageType: return wrap<SensorMessage, protobuf::SensorMessage>(bytes);
    case protobuf::ResetMessageType: return wrap<ResetMessage, protobuf::ResetMessage>(bytes);
    case protobuf::ErrorMessageType: return wrap<ErrorMessage, protobuf::ErrorMessage>(bytes);
    case protobuf::SensorRequestMessageType: return wrap<SensorRequestMessage, protobuf::SensorRequestMessage>(bytes);
    default: throw std::runtime_error("Serializing not implemented for: " + envelope->DebugString());
    }
}

bool MessageSerializer::controlEntriesFromBytes(std::string_view bytes, protobuf::ControlMessageEntries& entries) const
{
    if (firstAnnouncedType(bytes) != protobuf::ControlMessageType) {
        return false;
    }
    // Parsing clears the entries first, keeping the storage of their entries for reuse.
    if (!parsedInto(entries, bytes) || entries.messagetype() != protobuf::ControlMessageType) {
        return false;
    }
    for (const auto& entry : entries.objects()) {
        if (entry.value_size() > 1) {
            return false;
        }
    }
    return true;
}

const protobuf::ControlMessage_Object* findControlObject(const protobuf::ControlMessageEntries& entries,
                                                         const std::string& robot)
{
    for (int k = entries.objects_size(); k-- > 0;) {
        const auto& entry = entries.objects(k);
        if (entry.key() == robot) {
            // An entry without its value holds the empty one, as in the map.
            return entry.value_size() == 0 ? &protobuf::ControlMessage_Object::default_instance() : &entry.value(0);
        }
    }
    return nullptr;
}

std::unique_ptr<SensorMessage> MessageSerializer::sensorMessageFromIStream(std::istream* stream) const
{
    return std::make_unique<SensorMessage>(parse<protobuf::SensorMessage>(stream));
}

std::unique_ptr<HandshakeMessage> MessageSerializer::handshakeMessageFromIStream(std::istream* stream) const
{
    return std::make_unique<HandshakeMessage>(parse<protobuf::HandshakeMessage>(stream));
}

std::unique_ptr<SensorMessage> toSensorMessage(std::unique_ptr<Message> message)
{
    return narrow<SensorMessage>(std::move(message), "SensorMessage");
}

std::unique_ptr<HandshakeMessage> toHandshakeMessage(std::unique_ptr<Message> message)
{
    return narrow<HandshakeMessage>(std::move(message), "HandshakeMessage");
}

}  // namespace trelk
