#pragma once

#include <memory>

#include "trelk/Message.h"

namespace trelk {

// A controller's request for the current sensor values; it has no readers of its own.
class SensorRequestMessage : public MessageOf<protobuf::SensorRequestMessage> {
public:
    explicit SensorRequestMessage(std::unique_ptr<protobuf::SensorRequestMessage> message);
};

}  // namespace trelk
