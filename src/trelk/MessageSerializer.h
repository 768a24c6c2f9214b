#pragma once

#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "trelk/ControlMessageEntries.pb.h"
#include "trelk/HandshakeMessage.h"
#include "trelk/Message.h"
#include "trelk/SensorMessage.h"

namespace trelk {

// Turns messages into bytes and bytes into the message of the type they announce.
class MessageSerializer {
public:
    std::string serializeToString(const Message& message) const;

    // The message that the bytes encode, as the concrete class of its messageType (empty bytes
    // are a HandshakeInitMessage). Throws std::runtime_error for a type outside the protocol's
    // ("Serializing not implemented for: " and the type's text dump) and for bytes that are not
    // a valid encoding of that type ("Message does not parse as ...").
    std::unique_ptr<Message> fromBytes(std::string_view bytes) const;

    // A sensor or handshake message read from the stream up to its end, whatever messageType it
    // carries. Throws std::runtime_error when the stream's bytes do not parse.
    std::unique_ptr<SensorMessage> sensorMessageFromIStream(std::istream* stream) const;
    std::unique_ptr<HandshakeMessage> handshakeMessageFromIStream(std::istream* stream) const;

    // Parses bytes whose first field announces a control message into entries, cleared first so
    // that the storage of its entries serves again: true when they parse and their messageType is
    // still ControlMessageType at the end and each entry holds its value in one part; false
    // (entries unspecified) for any other bytes, which
    // fromBytes then decodes or refuses as before. The fast way of a running exchange, taking a
    // control message each step without making or freeing a message.
    bool controlEntriesFromBytes(std::string_view bytes, protobuf::ControlMessageEntries& entries) const;
};

// The values of the robot in the entries, as ControlMessage looks them up in its map: the last
// entry of that key; null when none has it.
const protobuf::ControlMessage_Object* findControlObject(const protobuf::ControlMessageEntries& entries,
                                                         const std::string& robot);

// Narrowing of a message whose messageType() is SensorMessageType (HandshakeMessageType), as
// fromBytes makes it: the result takes over the same object. An empty pointer gives an empty
// pointer; a message of another class throws std::invalid_argument (and is destroyed).
std::unique_ptr<SensorMessage> toSensorMessage(std::unique_ptr<Message> message);
std::unique_ptr<HandshakeMessage> toHandshakeMessage(std::unique_ptr<Message> message);

}  // namespace trelk
