/*
 * Assembles a protobuf error message and hands it over wrapped as an ErrorMessage. builder() sets
 * the message type, withMessage the text, and build() moves the message out, so the null message_
 * left behind marks the builder as spent.
 */
#include "trelk/ErrorMessageBuilder.h"

#include <stdexcept>

namespace trelk {

std::unique_ptr<ErrorMessageBuilder> ErrorMessageBuilder::builder()
{
    auto message = std::make_unique<protobuf::ErrorMessage>();
    // A message passed straight to the constructor keeps the type it already has.
    message->set_messagetype(protobuf::ErrorMessageType);
    return std::make_unique<ErrorMessageBuilder>(std::move(message));
}

ErrorMessageBuilder::ErrorMessageBuilder(std::unique_ptr<protobuf::ErrorMessage> message) : message_(std::move(message))
{
    if (!message_) {
        throw std::invalid_argument("An error message builder needs a message, not an empty pointer");
    }
}

ErrorMessageBuilder& ErrorMessageBuilder::withMessage(const std::string& text)
{
    if (!message_) {
        throw std::logic_error("ErrorMessageBuilder::withMessage after build()");
    }
    message_->set_errormessage(text);
    return *this;
}

std::unique_ptr<ErrorMessage> ErrorMessageBuilder::build()
{
    if (!message_) {
        throw std::logic_error("ErrorMessageBuilder::build after build()");
    }
    return std::make_unique<ErrorMessage>(std::move(message_));
}

}  // namespace trelk
