/*
 * Passes ownership of a protobuf reset message to the MessageOf base.
 */
#include "trelk/ResetMessage.h"

namespace trelk {

ResetMessage::ResetMessage(std::unique_ptr<protobuf::ResetMessage> message) : MessageOf(std::move(message)) {}

}  // namespace trelk
