#pragma once

#include <memory>
#include <string>

#include "trelk/Message.h"

namespace trelk {

// An error reported by either side, with a text for the other.
class ErrorMessage : public MessageOf<protobuf::ErrorMessage> {
public:
    explicit ErrorMessage(std::unique_ptr<protobuf::ErrorMessage> message);

    // The error's text (empty when none was given).
    std::string message() const;
};

}  // namespace trelk
