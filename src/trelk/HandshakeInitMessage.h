#pragma once

#include <memory>

#include "trelk/Message.h"

namespace trelk {

// The request that opens an exchange (an empty frame is one); it has no readers of its own.
class HandshakeInitMessage : public MessageOf<protobuf::HandshakeInitMessage> {
public:
    explicit HandshakeInitMessage(std::unique_ptr<protobuf::HandshakeInitMessage> message);
};

}  // namespace trelk
