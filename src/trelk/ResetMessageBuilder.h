#pragma once

#include <memory>

#include "trelk/ResetMessage.h"

namespace trelk {

// The single-use builder of a reset message. A second build() throws std::logic_error.
class ResetMessageBuilder {
public:
    static std::unique_ptr<ResetMessageBuilder> builder();
    explicit ResetMessageBuilder(std::unique_ptr<protobuf::ResetMessage> message);
    virtual ~ResetMessageBuilder() = default;

    std::unique_ptr<ResetMessage> build();

private:
    std::unique_ptr<protobuf::ResetMessage> message_;
};

}  // namespace trelk
