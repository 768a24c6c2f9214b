#pragma once

// What the Trelk tests share: byte strings written as numbers, and the wrappers of hand-made
// generated messages (peer data the library's builders would never produce).

#include <initializer_list>
#include <memory>
#include <string>

#include "trelk/MessageSerializer.h"

namespace trelk::test {

inline std::string bytes(std::initializer_list<int> values)
{
    std::string result;
    for (const int value : values) {
        result.push_back(static_cast<char>(value));
    }
    return result;
}

// The message as a peer would send it, decoded as the library decodes received bytes.
template <typename Wrapper>
std::unique_ptr<Wrapper> received(const google::protobuf::MessageLite& message)
{
    auto decoded = MessageSerializer().fromBytes(message.SerializeAsString());
    auto* concrete = dynamic_cast<Wrapper*>(decoded.get());
    if (concrete == nullptr) {
        return nullptr;
    }
    decoded.release();
    return std::unique_ptr<Wrapper>(concrete);
}

}  // namespace trelk::test
