/*
 * Takes ownership of a handshake request and leaves reading to the base class.
 */
#include "trelk/HandshakeInitMessage.h"

namespace trelk {

HandshakeInitMessage::HandshakeInitMessage(std::unique_ptr<protobuf::HandshakeInitMessage> message) : MessageOf(std::move(message)) {}

}  // namespace trelk
