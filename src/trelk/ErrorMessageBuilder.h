#pragma once

#include <memory>
#include <string>

#include "trelk/ErrorMessage.h"

namespace trelk {

// The single-use builder of an error message (its error type stays VersionNotSupported). After
// build(), withMessage and build throw std::logic_error.
class ErrorMessageBuilder {
public:
    static std::unique_ptr<ErrorMessageBuilder> builder();
    explicit ErrorMessageBuilder(std::unique_ptr<protobuf::ErrorMessage> message);
    virtual ~ErrorMessageBuilder() = default;

    // Sets the text; a later call replaces it.
    ErrorMessageBuilder& withMessage(const std::string& text);
    std::unique_ptr<ErrorMessage> build();

private:
    std::unique_ptr<protobuf::ErrorMessage> message_;
};

}  // namespace trelk
