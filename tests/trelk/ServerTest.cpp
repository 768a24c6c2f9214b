// The reply-socket server against a request socket in the same test: the reply-owed flag, the
// socket's own refusals, requests that do not decode, multipart and oversized requests, peers
// that vanish, interrupted waits and teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "TrelkTestSupport.h"
#include "trelk/ErrorMessageBuilder.h"
#include "trelk/HandshakeInitMessage.h"
#include "trelk/ResetMessage.h"
#include "trelk/ResetMessageBuilder.h"
#include "trelk/Server.h"

using namespace trelk;
using test::bytes;
using ::testing::StartsWith;

namespace {

// A directory of this process alone for its ipc endpoints, so that test shards running side by
// side never meet; removed with what the sockets left in it when the process ends.
struct EndpointDirectory {
    // The process id in the name keeps processes apart, and create_directories accepts a directory
    // that already exists.
    EndpointDirectory()
        : path(std::filesystem::temp_directory_path() / ("trelk-test-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~EndpointDirectory()
    {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing; an exception leaving a
        // destructor would end the process.
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

std::string freshEndpoint()
{
    static EndpointDirectory directory;
    static std::atomic<int> counter{0};
    return "ipc://" + (directory.path / std::to_string(counter++)).string();
}

// A controller: a request socket of its own context, connected to the server's endpoint.
struct Client {
    explicit Client(const std::string& endpoint) : socket(context, zmq::socket_type::req)
    {
        // Closing discards what was not sent. Otherwise the context's destructor could wait for a
        // message that has nowhere to go.
        socket.set(zmq::sockopt::linger, 0);
        // Five seconds; a missing reply then fails the test instead of hanging it.
        socket.set(zmq::sockopt::rcvtimeo, 5000);
        socket.connect(endpoint);
    }
    // A request socket must alternate: a second request before the reply has been read is refused
    // by ZeroMQ.
    void request(const std::string& payload) { socket.send(zmq::buffer(payload), zmq::send_flags::none); }
    std::string reply()
    {
        zmq::message_t message;
        // A timeout gives an empty result, not an exception, and the text returned for it equals
        // no reply the tests expect.
        if (!socket.recv(message)) {
            return "(no reply in time)";
        }
        return message.to_string();
    }

    // Declared before the socket because members are built in this order and destroyed in reverse:
    // the socket needs a live context, and the context cannot finish while a socket is open.
    zmq::context_t context;
    zmq::socket_t socket;
};

// A server bound to a fresh endpoint.
struct Bound {
    // All members exist before the body runs, so the server can bind to the endpoint at once,
    // whatever the order of the fields.
    Bound() : endpoint(freshEndpoint()) { server.bind(endpoint); }
    std::string endpoint;
    Server server;
};

// Waits (a few seconds at most) until the server takes a request without blocking.
bool awaitRequest(Server& server, std::string& bytes)
{
    // 500 tries 10 ms apart make about five seconds. Success means the request has been taken, so
    // the caller then owes a reply.
    for (int i = 0; i < 500; ++i) {
        if (server.receive_bytes(bytes)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns the ZeroMQ error number, or 0 when the call goes through. Exceptions of other kinds pass
// on to the test.
int zmqErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ZmqInternalException& error) {
        return error.zmqError();
    }
    return 0;
}

TEST(TrelkServer, FlagFollowsRequestAndReply)
{
    Bound bound;
    Server& server = bound.server;
    EXPECT_FALSE(server.must_send());
    EXPECT_TRUE(server.must_recv());
    // Without blocking, no request means null at once, and nothing becomes owed.
    EXPECT_EQ(server.receive(false), nullptr);
    EXPECT_FALSE(server.must_send());

    Client client(bound.endpoint);
    client.request(bytes({0x08, 0x04}));
    // Blocks because the client connects and sends in the background, so the request may not be
    // here yet.
    const auto request = server.blocking_receive();
    ASSERT_TRUE(request);
    EXPECT_NE(dynamic_cast<const ResetMessage*>(request.get()), nullptr);
    EXPECT_TRUE(server.must_send());
    EXPECT_FALSE(server.must_recv());

    EXPECT_TRUE(server.send(*ErrorMessageBuilder::builder()->withMessage("abc").build()));
    EXPECT_FALSE(server.must_send());
    EXPECT_TRUE(server.must_recv());
    // Type 5 in field 1, then field 3 with length 3 and the letters "abc".
    EXPECT_EQ(client.reply(), bytes({0x08, 0x05, 0x1a, 0x03, 0x61, 0x62, 0x63}));

    // An empty frame is a handshake request.
    client.request("");
    const auto handshake = server.receive(true);
    EXPECT_NE(dynamic_cast<const HandshakeInitMessage*>(handshake.get()), nullptr);
    // This overload sends the given bytes as they are, as the next check shows.
    EXPECT_TRUE(server.send(std::string("\x08\x04", 2)));
    EXPECT_EQ(client.reply(), bytes({0x08, 0x04}));
}

TEST(TrelkServer, TheSocketRefusesOutOfTurnWithTheFlagKept)
{
    Bound bound;
    Server& server = bound.server;
    const auto sendReset = [&] { server.send(*ResetMessageBuilder::builder()->build()); };

    try {
        sendReset();
        FAIL() << "a send with no reply owed went through";
    } catch (const ZmqInternalException& error) {
        // EFSM is ZeroMQ's own code for an operation that does not fit the socket's state, here a
        // reply before any request.
        EXPECT_EQ(error.zmqError(), EFSM);
        EXPECT_STREQ(error.what(), "Operation cannot be accomplished in current state");
    }
    EXPECT_FALSE(server.must_send());

    Client client(bound.endpoint);
    client.request(bytes({0x08, 0x06}));
    ASSERT_TRUE(server.blocking_receive());
    EXPECT_EQ(zmqErrorOf([&] { server.receive(false); }), EFSM);
    EXPECT_EQ(zmqErrorOf([&] { server.blocking_receive(); }), EFSM);
    // A refused receive must leave the caller's string alone; the old content makes a change
    // visible.
    std::string bytesKept = "kept";
    EXPECT_EQ(zmqErrorOf([&] { server.receive_bytes(bytesKept); }), EFSM);
    EXPECT_EQ(bytesKept, "kept");
    EXPECT_TRUE(server.must_send());
    // The refused receives cost nothing: the reply owed since the request still goes out.
    sendReset();
    EXPECT_EQ(client.reply(), bytes({0x08, 0x04}));
}

TEST(TrelkServer, RequestsThatDoNotDecodeAreStillOwedAReply)
{
    Bound bound;
    Server& server = bound.server;
    Client client(bound.endpoint);
    const std::pair<std::string, std::string> cases[] = {
        {bytes({0x08, 0x07}), "Serializing not implemented for: "},
        {bytes({0x08, 0x80}), "Message does not parse as trelk.protobuf."},
        {bytes({0x08, 0x05, 0x1a, 0x01, 0xff}), "Message does not parse as trelk.protobuf."},
    };
    // One client serves all cases, so each bad request needs its reply before the next can be
    // sent.
    for (const auto& [request, prefix] : cases) {
        client.request(request);
        try {
            server.blocking_receive();
            // Records the failure without leaving the loop, so the reply below is still sent.
            ADD_FAILURE() << "decoded " << testing::PrintToString(request);
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), StartsWith(prefix));
        }
        // The request has already left the socket when decoding fails, so the exception does not
        // cancel the debt. A caller that skipped the reply could not receive again.
        EXPECT_TRUE(server.must_send());
        ASSERT_TRUE(server.send(*ErrorMessageBuilder::builder()->withMessage("bad").build()));
        EXPECT_EQ(protobuf::ErrorMessageType, MessageSerializer().fromBytes(client.reply())->messageType());
    }
}

TEST(TrelkServer, RequestsArriveWholeAndMultipartRequestsAreTakenEntirely)
{
    Bound bound;
    Server& server = bound.server;
    Client client(bound.endpoint);

    // 3 << 20 is 3,145,728 bytes, or 3 MiB.
    std::string large(3 << 20, '\0');
    for (size_t i = 0; i < large.size(); ++i) {
        // The pattern repeats every 251 bytes, a length that does not divide power-of-two blocks,
        // so a lost or misplaced block would change the content.
        large[i] = static_cast<char>(i * 7919 % 251);
    }
    client.request(large);
    // Old text shows that receiving replaces the string and does not append to it.
    std::string received = "old content";
    ASSERT_TRUE(awaitRequest(server, received));
    EXPECT_EQ(received, large);
    ASSERT_TRUE(server.send(std::string()));
    EXPECT_EQ(client.reply(), "");

    // The first part is the message; the others are taken and dropped, so the reply can go.
    client.socket.send(zmq::buffer(bytes({0x08, 0x04})), zmq::send_flags::sndmore);
    // sndmore joins this part to the next; ZeroMQ delivers the parts together as one message.
    client.socket.send(zmq::buffer(std::string("second")), zmq::send_flags::sndmore);
    client.socket.send(zmq::buffer(std::string("third")), zmq::send_flags::none);
    const auto request = server.blocking_receive();
    EXPECT_NE(dynamic_cast<const ResetMessage*>(request.get()), nullptr);
    ASSERT_TRUE(server.send(*ResetMessageBuilder::builder()->build()));
    EXPECT_EQ(client.reply(), bytes({0x08, 0x04}));
    // A leftover part would turn up here as a request of its own.
    EXPECT_EQ(server.receive(false), nullptr);
}

TEST(TrelkServer, OversizedRequestsAreDroppedAndTheServerGoesOn)
{
    Bound bound;
    Server& server = bound.server;
    {
        Client greedy(bound.endpoint);
        // One byte above the limit is the smallest request that must be dropped.
        greedy.request(std::string(Server::maxMessageSize + 1, 'x'));
        std::string bytes;
        // The server gets no notice of a dropped request, so the test can only watch for one: 30
        // tries 10 ms apart, about 0.3 seconds.
        for (int i = 0; i < 30; ++i) {
            ASSERT_FALSE(server.receive_bytes(bytes));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A dropped request must not leave a reply owed, or the next client could not be served.
        EXPECT_FALSE(server.must_send());
    }
    Client client(bound.endpoint);
    client.request(bytes({0x08, 0x06}));
    ASSERT_TRUE(server.blocking_receive());
    ASSERT_TRUE(server.send(*ResetMessageBuilder::builder()->build()));
    EXPECT_EQ(client.reply(), bytes({0x08, 0x04}));
}

TEST(TrelkServer, APeerThatVanishesDoesNotHoldTheServer)
{
    // The controller leaves after its request: the reply goes nowhere, the next controller is
    // served, and teardown does not wait for the one that left.
    auto bound = std::make_unique<Bound>();
    // The server sits behind a pointer so that reset() can end it while the last client is still
    // connected. This reference must not be used after that.
    Server& server = bound->server;
    {
        Client leaving(bound->endpoint);
        leaving.request(bytes({0x08, 0x06}));
        ASSERT_TRUE(server.blocking_receive());
    }
    // True means that the socket took the reply, not that anyone got it: ZeroMQ drops a reply
    // whose peer has gone.
    EXPECT_TRUE(server.send(*ResetMessageBuilder::builder()->build()));
    EXPECT_FALSE(server.must_send());

    Client client(bound->endpoint);
    client.request(bytes({0x08, 0x06}));
    ASSERT_TRUE(server.blocking_receive());
    {
        Client other(bound->endpoint);
        other.request(bytes({0x08, 0x04}));
    }
    // A reply is owed to a peer still there, and another peer's request went with it: teardown
    // ends all the same.
    bound.reset();
}

TEST(TrelkServer, TerminateEndsTheServerOnce)
{
    Bound bound;
    Server& server = bound.server;
    Client client(bound.endpoint);
    client.request(bytes({0x08, 0x06}));
    ASSERT_TRUE(server.blocking_receive());
    server.terminate();
    // A second call must do nothing, so that callers need not track whether the server has already
    // ended.
    server.terminate();
    // The flag stays readable; the socket operations refuse.
    EXPECT_TRUE(server.must_send());
    std::string bytes;
    // The operations throw rather than return false or null, so an ended server cannot pass for
    // one that has no request waiting.
    EXPECT_THROW(server.receive_bytes(bytes), std::logic_error);
    EXPECT_THROW(server.receive(false), std::logic_error);
    EXPECT_THROW(server.send(std::string()), std::logic_error);
    EXPECT_THROW(server.bind(freshEndpoint()), std::logic_error);
}

TEST(TrelkServer, BindFailuresLeaveTheServerUsable)
{
    Server first;
    // The star lets the system choose a free port, so the test cannot clash with a fixed one;
    // lastEndpoint then gives the real address.
    first.bind("tcp://127.0.0.1:*");
    const std::string taken = first.lastEndpoint();
    EXPECT_THAT(taken, StartsWith("tcp://127.0.0.1:"));

    Server second;
    // The first address is in use only while the first server lives, so that server must outlast
    // the loop. The others fail on form: no transport, a port that is no number, and a transport
    // ZeroMQ does not have.
    const std::pair<std::string, int> cases[] = {
        {taken, EADDRINUSE},
        {"nonsense", EINVAL},
        {"tcp://127.0.0.1:notaport", EINVAL},
        {"unknown://somewhere", EPROTONOSUPPORT},
    };
    for (const auto& [endpoint, error] : cases) {
        // A plain reference for the lambda, as structured bindings cannot be captured before
        // C++20.
        const std::string& where = endpoint;
        EXPECT_EQ(zmqErrorOf([&] { second.bind(where); }), error) << endpoint;
    }
    // After four failed binds the socket still answers normally, and the bind below shows that it
    // can still take an endpoint.
    EXPECT_EQ(second.receive(false), nullptr);
    const std::string endpoint = freshEndpoint();
    second.bind(endpoint);
    Client client(endpoint);
    client.request(bytes({0x08, 0x04}));
    EXPECT_TRUE(second.blocking_receive());
}

// Does nothing, but has to be installed: by default SIGUSR1 ends the process.
extern "C" void ignoreSignal(int) {}

TEST(TrelkServer, AnInterruptedWaitReturnsNothing)
{
    // A signal that arrives while the server waits (its handler installed without SA_RESTART)
    // ends the wait with no message and no reply owed.
    struct sigaction action {}, previous{};
    // The braces above set sa_flags to zero, which leaves SA_RESTART off.
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    Bound bound;
    // Taken here because inside the lambda pthread_self() would name the interrupting thread.
    const pthread_t waiting = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // Signals repeat every 50 ms, because one that arrives before a wait has begun is lost,
        // and there are two waits to end.
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pthread_kill(waiting, SIGUSR1);
        }
    });
    const auto message = bound.server.blocking_receive();
    // -1 sets no time limit, so with no client a signal is what ends the wait.
    const bool waited = bound.server.wait_for_request(-1);
    done = true;
    // Joined before the old handler returns, since a late signal could then end the process. The
    // checks come after the join because leaving the test with the thread still running would call
    // std::terminate.
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(message, nullptr);
    EXPECT_FALSE(waited);
    EXPECT_FALSE(bound.server.must_send());
}

TEST(TrelkServer, AWaitWakesForEachRequestThatComesWhileItWaits)
{
    // Round after round, as a lockstep server waits: each request comes while the wait has begun.
    Bound bound;
    Server& server = bound.server;
    constexpr int rounds = 3;
    std::vector<std::string> replies;
    std::thread controller([&] {
        // Created in the thread that uses it, as ZeroMQ sockets are not meant to be shared between
        // threads.
        Client client(bound.endpoint);
        for (int round = 0; round < rounds; ++round) {
            // Gives the server time to enter its wait, so the request has to wake it and is not
            // found already there.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            client.request(bytes({0x08, 0x04}));
            replies.push_back(client.reply());
        }
    });
    for (int round = 0; round < rounds; ++round) {
        // The first round waits without limit and the others with one, so both forms must wake.
        const bool waited = round == 0 ? server.wait_for_request(-1) : server.wait_for_request(5000);
        std::string taken;
        const bool received = server.receive_bytes(taken);
        // Not an assertion that returns, because the controller thread has to be joined first.
        EXPECT_TRUE(waited && received) << "round " << round;
        server.send("reply " + std::to_string(round));
    }
    controller.join();
    // Read without a lock, which is sound only after the join.
    EXPECT_EQ(replies, (std::vector<std::string>{"reply 0", "reply 1", "reply 2"}));
}

TEST(TrelkServer, WaitingForARequestTakesNothingAndEndsAtOnceWhileAReplyIsOwed)
{
    Bound bound;
    Server& server = bound.server;
    EXPECT_FALSE(server.wait_for_request(0));
    EXPECT_FALSE(server.wait_for_request(20)) << "nothing came in time";
    Client client(bound.endpoint);
    client.request(bytes({0x08, 0x04}));
    EXPECT_TRUE(server.wait_for_request(5000));
    // Waiting only looks: the same request is reported again until receive_bytes takes it.
    EXPECT_TRUE(server.wait_for_request(0)) << "the request is still waiting";
    EXPECT_TRUE(server.must_recv());
    std::string taken;
    ASSERT_TRUE(server.receive_bytes(taken));
    EXPECT_EQ(taken, bytes({0x08, 0x04}));
    // No request can come before the reply is sent, so a wait without limit would never end; false
    // comes back at once instead.
    EXPECT_FALSE(server.wait_for_request(-1)) << "a reply is owed: no wait";
    server.terminate();
    EXPECT_THROW(server.wait_for_request(0), std::logic_error);
}

TEST(TrelkServer, BlockingReceiveGoesThroughReceive)
{
    // Stands in for a subclass: it records the argument of each receive and returns null without
    // touching the socket, so no bind is needed.
    struct Recording : Server {
        std::unique_ptr<Message> receive(bool block) override
        {
            blocks.push_back(block);
            return nullptr;
        }
        std::vector<bool> blocks;
    } server;
    EXPECT_EQ(server.blocking_receive(), nullptr);
    // Exactly one call, with blocking on. A subclass that overrides receive therefore sees the
    // blocking calls too.
    EXPECT_EQ(server.blocks, std::vector<bool>{true});
}

}  // namespace
