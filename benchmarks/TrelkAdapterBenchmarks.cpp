// The robot example's ServedArm served in lockstep through the Trelk adapter, beside its parts: one
// exchange is a control message from the controller, the frame that takes it, one simulation step
// and the sensor message back, the controller reading it and working out its next torque (a PD law),
// all over ipc:// in one thread. BM_ServedArmStep is the simulation's own step (with its signal
// listeners, without Trelk); BM_BareExchange a bare REQ/REP pair moving the same bytes with no
// decoding or building. The goal: the lockstep exchange at most 1.1 times the sum of the two. The
// Python examples have their own comparison in benchmarks/python_lockstep.py.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>
#include <zmq.hpp>

#include "kyn/kyn.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/Signals.h"
#include "quarnkyn/trelk/TrelkAdapter.h"
#include "trelk/Messaging.pb.h"

namespace {

// An ipc endpoint of this process; its socket file is removed when the benchmark ends.
struct Endpoint {
    explicit Endpoint(const char* name)
        : path(std::filesystem::temp_directory_path() / ("trelk-adapter-bench-" + std::to_string(getpid()) + "-" + name)),
          address("ipc://" + path.string()) {}
    ~Endpoint() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::filesystem::path path;
    std::string address;
};

// The ServedArm loaded with its signal listeners, as examples/serve.py loads it.
struct ServedArm {
    ServedArm() {
        result.emplace(QuarnKyn::load_quarn_file(simulation.get(), QUARN_EXAMPLES_DIR "/robot.quarn",
                                                 QUARN_BENCHMARK_BUNDLE_DIR, "ServedArm"));
        if (!result->errors().empty()) {
            throw std::runtime_error("the ServedArm does not load");
        }
        simulation->add(result->assembly());
        simulation->add(new QuarnKyn::InputSignalListener(result->assembly()),
                        QuarnKyn::InputSignalListener::RECOMMENDED_PRIO);
        outputs = new QuarnKyn::OutputSignalListener(result->assembly(), result->quarn_object());
        simulation->add(outputs.get(), QuarnKyn::OutputSignalListener::RECOMMENDED_PRIO);
    }
    ~ServedArm() {
        QuarnKyn::Signals::clearOutputSignals();
        QuarnKyn::Signals::popInputSignals();
    }
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<QuarnKyn::Result> result;
    kyn::ref_ptr<QuarnKyn::OutputSignalListener> outputs;
};

std::string torqueBytes(double torque) {
    trelk::protobuf::ControlMessage control;
    control.set_messagetype(trelk::protobuf::ControlMessageType);
    (*control.mutable_objects())["ServedArm"].add_values(torque);
    return control.SerializeAsString();
}

// The controller's side of one exchange: the PD law on the sensor message.
double nextTorque(const zmq::message_t& reply) {
    trelk::protobuf::SensorMessage sensors;
    sensors.ParseFromArray(reply.data(), static_cast<int>(reply.size()));
    const auto& arm = sensors.objects().at("ServedArm");
    return 150 * (0.5 - arm.anglesensors(0)) - 6 * arm.angularvelocitysensors(0);
}

void BM_ServedArmLockstep(benchmark::State& state) {
    ServedArm arm;
    const Endpoint endpoint("lockstep");
    QuarnKyn::HeadlessTrelkAdapter adapter;
    adapter.add_listeners(arm.simulation.get(), endpoint.address, arm.result->quarn_object(), arm.outputs.get(),
                          arm.simulation->getTimeStep(), true);
    zmq::context_t context;
    zmq::socket_t controller(context, zmq::socket_type::req);
    controller.connect(endpoint.address);
    zmq::message_t reply;
    double torque = 0;
    for (auto _ : state) {
        const std::string request = torqueBytes(torque);
        controller.send(zmq::buffer(request), zmq::send_flags::none);
        adapter.waitForRequest(-1);
        adapter.manualPreFrame(arm.simulation->getTimeStamp());
        if (adapter.isStepping()) {
            arm.simulation->stepForward();
        }
        (void)controller.recv(reply);
        torque = nextTorque(reply);
    }
    state.SetItemsProcessed(state.iterations());
    controller.set(zmq::sockopt::linger, 0);
}

void BM_ServedArmStep(benchmark::State& state) {
    ServedArm arm;
    for (auto _ : state) {
        arm.simulation->stepForward();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareExchange(benchmark::State& state) {
    // The bytes of a real exchange.
    std::string sensorBytes;
    {
        ServedArm arm;
        arm.simulation->stepForward();
        trelk::protobuf::SensorMessage sensors;
        sensors.set_messagetype(trelk::protobuf::SensorMessageType);
        sensors.mutable_simvars()->set_simulatedtime(arm.simulation->getTimeStamp());
        auto& readings = (*sensors.mutable_objects())["ServedArm"];
        readings.add_anglesensors(0.6);
        readings.add_angularvelocitysensors(0.1);
        sensorBytes = sensors.SerializeAsString();
    }
    const Endpoint endpoint("bare");
    zmq::context_t serverContext;
    zmq::socket_t rep(serverContext, zmq::socket_type::rep);
    rep.bind(endpoint.address);
    zmq::context_t context;
    zmq::socket_t controller(context, zmq::socket_type::req);
    controller.connect(endpoint.address);
    zmq::message_t incoming;
    zmq::message_t reply;
    double torque = 0;
    for (auto _ : state) {
        const std::string request = torqueBytes(torque);
        controller.send(zmq::buffer(request), zmq::send_flags::none);
        (void)rep.recv(incoming);
        rep.send(zmq::buffer(sensorBytes), zmq::send_flags::none);
        (void)controller.recv(reply);
        torque = nextTorque(reply);
    }
    state.SetItemsProcessed(state.iterations());
    controller.set(zmq::sockopt::linger, 0);
    rep.set(zmq::sockopt::linger, 0);
}

}  // namespace

BENCHMARK(BM_ServedArmLockstep)->UseRealTime();
BENCHMARK(BM_ServedArmStep)->UseRealTime();
BENCHMARK(BM_BareExchange)->UseRealTime();
