/*
 * Passes ownership of a protobuf sensor request to the MessageOf base.
 */
#include "trelk/SensorRequestMessage.h"

namespace trelk {

SensorRequestMessage::SensorRequestMessage(std::unique_ptr<protobuf::SensorRequestMessage> message) : MessageOf(std::move(message)) {}

}  // namespace trelk
