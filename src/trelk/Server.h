#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "trelk/Message.h"

namespace zmq {
class context_t;
class message_t;
class socket_t;
}  // namespace zmq

namespace trelk {

// An error that ZeroMQ reported: its text is ZeroMQ's (zmq_strerror), and zmqError() is the error
// number, such as EFSM for "Operation cannot be accomplished in current state".
class ZmqInternalException : public std::runtime_error {
public:
    explicit ZmqInternalException(int error);
    int zmqError() const { return error_; }

private:
    int error_;
};

// The simulation's end of the protocol: one ZeroMQ reply socket in a context of its own, which
// receives one request at a time and answers each with exactly one reply.
//
// The server keeps one flag, whether a reply is owed: set by every successful receive (before the
// request is decoded, so a request that does not decode is still owed a reply), cleared by every
// successful send. The socket's own state machine refuses a second receive while a reply is owed
// and a send while none is, with ZmqInternalException (EFSM); the flag then keeps its value.
//
// A request sent in several parts is received whole; its first part is the message. Incoming
// messages (each part) larger than maxMessageSize make ZeroMQ drop the sender's connection.
//
// The protocol has no authentication: bind to loopback (tcp://127.0.0.1:PORT) or an ipc://
// endpoint unless the network is trusted.
//
// The server belongs to one thread; it is shared by owners on that thread, never copied.
class Server {
public:
    static constexpr std::int64_t maxMessageSize = std::int64_t{64} << 20;

    Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the socket to an endpoint in ZeroMQ's syntax; a bad or taken endpoint throws
    // ZmqInternalException and leaves the server usable for another bind.
    virtual void bind(const std::string& endpoint);
    // Sends the bytes as one message, waiting until the socket took them. True when sent (the
    // reply is no longer owed); false when interrupted or refused for now.
    virtual bool send(const std::string& bytes);
    // Takes one waiting request without waiting: true and its bytes when there was one, false
    // (bytes and flag unchanged) when none was waiting. No decoding.
    virtual bool receive_bytes(std::string& bytes);
    // send(message.serializeToBytes()).
    virtual bool send(const Message& message);
    // Whether a reply is owed.
    virtual bool must_send();
    // Whether no reply is owed.
    virtual bool must_recv();
    // Takes one request, waiting for one when block is true, and decodes it
    // (MessageSerializer::fromBytes, whose errors it passes on with the reply still owed). An
    // empty pointer when none was taken.
    virtual std::unique_ptr<Message> receive(bool block);
    virtual std::unique_ptr<Message> blocking_receive();
    // Waits at most timeout_ms milliseconds (0: not at all, negative: without limit) until a
    // request can be taken without waiting: true when one can. False at once while a reply is
    // owed, and when the wait ran out or was interrupted. Takes nothing.
    virtual bool wait_for_request(long timeout_ms);
    // Closes the socket, then ends the context; a second call does nothing. Any socket operation
    // afterwards throws std::logic_error.
    virtual void terminate();
    virtual ~Server();

    // The endpoint that the last bind resolved (the port chosen for "tcp://127.0.0.1:*").
    std::string lastEndpoint() const;

private:
    zmq::socket_t& socket() const;
    // Takes one request into frame (its first part), the further parts dropped.
    bool receiveFrame(zmq::message_t& frame, bool block);

    std::unique_ptr<zmq::socket_t> socket_;
    std::unique_ptr<zmq::context_t> context_;
    bool replyOwed_ = false;
    // The socket's descriptor that wait_for_request waits on (ZMQ_FD, fixed for the socket's
    // life), asked for at the first wait.
    int descriptor_ = -1;
};

}  // namespace trelk
