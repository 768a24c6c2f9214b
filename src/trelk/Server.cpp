#include "trelk/Server.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <limits>
#include <string_view>

#include <poll.h>

#include <zmq.hpp>

#include "trelk/MessageSerializer.h"

namespace trelk {

namespace {

// Runs a ZeroMQ operation, reporting its errors as ZmqInternalException.
template <typename Operation>
auto zmqCall(Operation operation)
{
    try {
        return operation();
    } catch (const zmq::error_t& error) {
        throw ZmqInternalException(error.num());
    }
}

// Runs a send or receive: true when it went through; false when ZeroMQ refused for now (try again)
// or a signal interrupted it; other errors throw ZmqInternalException.
template <typename Operation>
bool completed(Operation operation)
{
    try {
        return static_cast<bool>(operation());
    } catch (const zmq::error_t& error) {
        if (error.num() == EINTR) {
            return false;
        }
        throw ZmqInternalException(error.num());
    }
}

}  // namespace

ZmqInternalException::ZmqInternalException(int error) : std::runtime_error(zmq_strerror(error)), error_(error) {}

Server::Server()
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    context_ = zmqCall([] { return std::make_unique<zmq::context_t>(); });
    socket_ = zmqCall([this] {
        auto socket = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::rep);
        socket->set(zmq::sockopt::maxmsgsize, maxMessageSize);
        return socket;
    });
}

Server::~Server()
{
    terminate();
}

zmq::socket_t& Server::socket() const
{
    if (!socket_) {
        throw std::logic_error("The Trelk server is terminated");
    }
    return *socket_;
}

void Server::bind(const std::string& endpoint)
{
    zmq::socket_t& rep = socket();
    zmqCall([&] {
        rep.bind(endpoint);
        return 0;
    });
}

std::string Server::lastEndpoint() const
{
    zmq::socket_t& rep = socket();
    return zmqCall([&] { return rep.get(zmq::sockopt::last_endpoint); });
}

bool Server::send(const std::string& bytes)
{
    zmq::socket_t& rep = socket();
    if (!completed([&] { return rep.send(zmq::buffer(bytes), zmq::send_flags::none); })) {
        return false;
    }
    replyOwed_ = false;
    return true;
}

bool Server::send(const Message& message)
{
    return send(MessageSerializer().serializeToString(message));
}

bool Server::receiveFrame(zmq::message_t& frame, bool block)
{
    zmq::socket_t& rep = socket();
    if (!completed([&] { return rep.recv(frame, block ? zmq::recv_flags::none : zmq::recv_flags::dontwait); })) {
        return false;
    }
    replyOwed_ = true;
    // The further parts of a request are in the socket already (ZeroMQ delivers all of a message
    // or nothing); they must be taken before the reply can be sent.
    zmq::message_t part;
    for (bool more = frame.more(); more; more = part.more()) {
        while (!completed([&] { return rep.recv(part, zmq::recv_flags::none); })) {
            // interrupted: the part is there all the same
        }
    }
    return true;
}

bool Server::receive_bytes(std::string& bytes)
{
    zmq::message_t frame;
    if (!receiveFrame(frame, false)) {
        return false;
    }
    bytes.assign(static_cast<const char*>(frame.data()), frame.size());
    return true;
}

std::unique_ptr<Message> Server::receive(bool block)
{
    zmq::message_t frame;
    if (!receiveFrame(frame, block)) {
        return nullptr;
    }
    return MessageSerializer().fromBytes(std::string_view(static_cast<const char*>(frame.data()), frame.size()));
}

std::unique_ptr<Message> Server::blocking_receive()
{
    return receive(true);
}

bool Server::wait_for_request(long timeout_ms)
{
    zmq::socket_t& rep = socket();
    if (replyOwed_) {
        return false;
    }
    // ZeroMQ's own descriptor of the socket, as zmq_poll waits on it but without the poller that
    // zmq_poll makes and drops on every call: the descriptor turns readable when the socket has
    // news (edge-triggered), and the socket's events then tell whether a request is waiting.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    try {
        for (;;) {
            if ((rep.get(zmq::sockopt::events) & ZMQ_POLLIN) != 0) {
                return true;
            }
            int wait = -1;
            if (timeout_ms >= 0) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) {
                    return false;
                }
                wait = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
            }
            if (descriptor_ < 0) {
                descriptor_ = rep.get(zmq::sockopt::fd);
            }
            pollfd descriptor{descriptor_, POLLIN, 0};
            if (::poll(&descriptor, 1, wait) < 0) {
                if (errno == EINTR) {
                    return false;
                }
                throw ZmqInternalException(errno);
            }
        }
    } catch (const zmq::error_t& error) {
        if (error.num() == EINTR) {
            return false;
        }
        throw ZmqInternalException(error.num());
    }
}

bool Server::must_send()
{
    return replyOwed_;
}

bool Server::must_recv()
{
    return !replyOwed_;
}

void Server::terminate()
{
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
    if (context_) {
        context_->close();
        context_.reset();
    }
}

}  // namespace trelk
