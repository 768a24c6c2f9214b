/*
 * Wraps a protobuf error message and hands out its text as a copy.
 */
#include "trelk/ErrorMessage.h"

namespace trelk {

ErrorMessage::ErrorMessage(std::unique_ptr<protobuf::ErrorMessage> message) : MessageOf(std::move(message)) {}

std::string ErrorMessage::message() const
{
    return proto().errormessage();
}

}  // namespace trelk
