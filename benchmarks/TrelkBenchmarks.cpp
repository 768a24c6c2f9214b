// One controller round trip through trelk::Server beside a bare ZeroMQ REQ/REP pair that moves the
// same bytes, both over ipc:// in one process. Through the server: the controller sends a control
// message, the server receives and decodes it, reads the robot's angles, builds the sensor message
// that carries them and replies, and the controller receives the reply. The bare pair sends the
// same control bytes and answers with the same sensor bytes, with no decoding or building.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "trelk/ControlMessage.h"
#include "trelk/SensorMessageBuilder.h"
#include "trelk/Server.h"

namespace {

constexpr int joints = 6;

// An ipc endpoint of this process; its socket file is removed when the benchmark ends.
struct Endpoint {
    explicit Endpoint(const char* name)
        : path(std::filesystem::temp_directory_path() / ("trelk-bench-" + std::to_string(getpid()) + "-" + name)),
          address("ipc://" + path.string())
    {}
    ~Endpoint()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::filesystem::path path;
    std::string address;
};

std::string controlBytes()
{
    trelk::protobuf::ControlMessage control;
    control.set_messagetype(trelk::protobuf::ControlMessageType);
    auto& arm = (*control.mutable_objects())["arm"];
    for (int i = 0; i < joints; ++i) {
        arm.add_angles(0.1 * i);
    }
    (*arm.mutable_controlevents())["gripper"] = true;
    return control.SerializeAsString();
}

std::unique_ptr<trelk::SensorMessage> reply(const trelk::ControlMessage& control, double time)
{
    auto builder = trelk::SensorMessageBuilderImpl::builder();
    return builder->withSimulatedTime(time)
        .object("arm")
        .withAngles(control.angles("arm"))
        .withAngularVelocities(std::vector<double>(joints, 0.5))
        .withTorques(std::vector<double>(joints, 1.5))
        .withPosition({1, 2, 3})
        .withRPY({0, 0, 1})
        .withSensor("gripper")
        .withActivated(control.controlEvent("arm", "gripper"))
        .build();
}

void BM_TrelkServerRoundTrip(benchmark::State& state)
{
    const Endpoint endpoint("server");
    const std::string& address = endpoint.address;
    trelk::Server server;
    server.bind(address);
    zmq::context_t context;
    zmq::socket_t controller(context, zmq::socket_type::req);
    controller.connect(address);
    const std::string request = controlBytes();
    zmq::message_t answer;
    double time = 0;
    for (auto _ : state) {
        controller.send(zmq::buffer(request), zmq::send_flags::none);
        const auto received = server.blocking_receive();
        time += 0.01;
        server.send(*reply(static_cast<const trelk::ControlMessage&>(*received), time));
        (void)controller.recv(answer);
        benchmark::DoNotOptimize(answer.data());
    }
    controller.set(zmq::sockopt::linger, 0);
}

void BM_BareReqRepRoundTrip(benchmark::State& state)
{
    const Endpoint endpoint("bare");
    const std::string& address = endpoint.address;
    zmq::context_t serverContext;
    zmq::socket_t rep(serverContext, zmq::socket_type::rep);
    rep.bind(address);
    zmq::context_t context;
    zmq::socket_t controller(context, zmq::socket_type::req);
    controller.connect(address);
    const std::string request = controlBytes();
    trelk::protobuf::ControlMessage control;
    control.ParseFromString(request);
    const std::string sensorBytes =
        reply(trelk::ControlMessage(std::make_unique<trelk::protobuf::ControlMessage>(control)), 0.01)
            ->serializeToBytes();
    zmq::message_t incoming;
    zmq::message_t answer;
    for (auto _ : state) {
        controller.send(zmq::buffer(request), zmq::send_flags::none);
        (void)rep.recv(incoming);
        rep.send(zmq::buffer(sensorBytes), zmq::send_flags::none);
        (void)controller.recv(answer);
        benchmark::DoNotOptimize(answer.data());
    }
    controller.set(zmq::sockopt::linger, 0);
    rep.set(zmq::sockopt::linger, 0);
}

}  // namespace

BENCHMARK(BM_TrelkServerRoundTrip)->UseRealTime();
BENCHMARK(BM_BareReqRepRoundTrip)->UseRealTime();
