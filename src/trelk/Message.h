#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "trelk/Messaging.pb.h"

namespace trelk {

namespace detail {
// The protobuf binary encoding with map entries in key order, so that equal messages give equal
// bytes from run to run.
std::string serializeDeterministically(const google::protobuf::MessageLite& message);
// The same encoding written over bytes, whose memory serves again (a sender of one message per
// step keeps one string).
void serializeDeterministically(const google::protobuf::MessageLite& message, std::string& bytes);
}  // namespace detail

// One protocol message. Each concrete message owns one generated message of its type for its
// whole life and offers typed readers; it is never copied and never changed after construction.
class Message {
public:
    // The message in protobuf's text format.
    virtual std::string debugString() const = 0;
    // The messageType field as stored.
    virtual protobuf::MessageType messageType() const = 0;
    virtual ~Message() = default;
    // The protobuf binary encoding: the bytes that travel as one ZeroMQ message. Map entries are
    // written in key order.
    virtual std::string serializeToBytes() const = 0;

protected:
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

// The four base operations of a message that owns a generated message of type Proto.
template <typename Proto>
class MessageOf : public Message {
public:
    std::string debugString() const override { return proto_->DebugString(); }
    protobuf::MessageType messageType() const override { return proto_->messagetype(); }
    std::string serializeToBytes() const override { return detail::serializeDeterministically(*proto_); }

protected:
    // A message always holds its generated message: an empty pointer is refused here rather than
    // met by the first reader.
    explicit MessageOf(std::unique_ptr<Proto> proto) : proto_(std::move(proto))
    {
        if (!proto_) {
            throw std::invalid_argument("A Trelk message needs a generated message, not an empty pointer");
        }
    }
    const Proto& proto() const { return *proto_; }

private:
    std::unique_ptr<Proto> proto_;
};

}  // namespace trelk
