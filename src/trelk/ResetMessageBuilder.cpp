/*
 * Makes a ResetMessage around a protobuf message that the builder owns until build() moves it out.
 * The pointer this leaves empty marks the builder as used.
 */
#include "trelk/ResetMessageBuilder.h"

#include <stdexcept>

namespace trelk {

std::unique_ptr<ResetMessageBuilder> ResetMessageBuilder::builder()
{
    auto message = std::make_unique<protobuf::ResetMessage>();
    // The type is set here alone: a message given straight to the constructor keeps its own.
    message->set_messagetype(protobuf::ResetMessageType);
    return std::make_unique<ResetMessageBuilder>(std::move(message));
}

ResetMessageBuilder::ResetMessageBuilder(std::unique_ptr<protobuf::ResetMessage> message) : message_(std::move(message))
{
    if (!message_) {
        throw std::invalid_argument("A reset message builder needs a message, not an empty pointer");
    }
}

std::unique_ptr<ResetMessage> ResetMessageBuilder::build()
{
    if (!message_) {
        throw std::logic_error("ResetMessageBuilder::build after build()");
    }
    return std::make_unique<ResetMessage>(std::move(message_));
}

}  // namespace trelk
