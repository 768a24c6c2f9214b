#pragma once

#include <memory>

#include "trelk/Message.h"

namespace trelk {

// The announcement of a reset of the scene, by either side; it has no readers of its own.
class ResetMessage : public MessageOf<protobuf::ResetMessage> {
public:
    explicit ResetMessage(std::unique_ptr<protobuf::ResetMessage> message);
};

}  // namespace trelk
