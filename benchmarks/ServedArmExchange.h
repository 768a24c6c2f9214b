// The robot example's ServedArm served in lockstep through the Trelk adapter, and its peers: one
// exchange is a control message from the controller, the frame that takes it, one simulation step
// and the sensor message back, the controller reading it and working out its next torque (a PD law),
// all over ipc:// in one thread. ServedArm::step alone is the simulation's own step (with its signal
// listeners, without Trelk, the motor idle); DrivenStep the step the controller drives, without
// signals: the same PD law read off the joint and its torque set on the layer's motor directly,
// as the input signal listener sets it, with or without the signal listeners; BareExchange a bare
// REQ/REP pair moving the same bytes (the control bytes the controller builds, the sensor bytes a
// real lockstep exchange replies) with no decoding or building. Shared by trelk_adapter_benchmarks
// and exchange_profile.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <zmq.hpp>

#include "bundles/Physics3D/Signals/TorqueMotorTorqueInput.h"
#include "bundles/Physics3D/Interactions/TorqueMotor.h"
#include "kyn/kyn.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/Signals.h"
#include "quarnkyn/trelk/TrelkAdapter.h"
#include "trelk/Messaging.pb.h"

namespace ServedArmExchange {

// An ipc endpoint of this process; its socket file is removed with it.
struct Endpoint {
    explicit Endpoint(const char* name)
        : path(std::filesystem::temp_directory_path() /
               ("trelk-adapter-bench-" + std::to_string(getpid()) + "-" + name)),
          address("ipc://" + path.string()) {}
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;
    ~Endpoint() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::filesystem::path path;
    std::string address;
};

// The ServedArm loaded with its signal listeners, as examples/serve.py loads it (or without them).
struct ServedArm {
    explicit ServedArm(bool signalListeners = true) {
        result.emplace(QuarnKyn::load_quarn_file(simulation.get(), QUARN_EXAMPLES_DIR "/robot.quarn",
                                                 QUARN_BENCHMARK_BUNDLE_DIR, "ServedArm"));
        if (!result->errors().empty()) {
            throw std::runtime_error("the ServedArm does not load");
        }
        simulation->add(result->assembly());
        if (!signalListeners) {
            return;
        }
        simulation->add(new QuarnKyn::InputSignalListener(result->assembly()),
                        QuarnKyn::InputSignalListener::RECOMMENDED_PRIO);
        outputs = new QuarnKyn::OutputSignalListener(result->assembly(), result->quarn_object());
        simulation->add(outputs.get(), QuarnKyn::OutputSignalListener::RECOMMENDED_PRIO);
    }
    ServedArm(const ServedArm&) = delete;
    ServedArm& operator=(const ServedArm&) = delete;
    ~ServedArm() {
        QuarnKyn::Signals::clearOutputSignals();
        QuarnKyn::Signals::popInputSignals();
    }
    void step() { simulation->stepForward(); }

    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<QuarnKyn::Result> result;
    kyn::ref_ptr<QuarnKyn::OutputSignalListener> outputs;
};

// The step the lockstep exchange drives, with the torque set directly: the controller's PD law read
// off the layer's hinge after each step, its torque held in the motor's limits and set as the
// motor's force range before the next, as the input signal listener does with a control value.
// With the signal listeners the simulation is the one the exchange steps (nothing is sent to them).
class DrivenStep {
public:
    explicit DrivenStep(bool signalListeners = false) : arm(signalListeners) {
        std::vector<std::shared_ptr<Quarn::Core::Object>> fields;
        arm.result->quarn_object()->extractObjectFieldsTo(fields);
        for (const auto& field : fields) {
            if (auto input = std::dynamic_pointer_cast<Quarn::Physics3D::Signals::TorqueMotorTorqueInput>(field)) {
                model = input->motor();
            }
        }
        if (!model) {
            throw std::runtime_error("the ServedArm has no torque input");
        }
        findMotor(*arm.result->assembly());
        if (!motor || !hinge) {
            throw std::runtime_error("the ServedArm's motor is not in the simulation");
        }
    }
    void once() {
        const double effort = QuarnKyn::QuarnToKynMapper::heldEffort(torque, *model);
        motor->setForceRange(effort, effort, 0);
        arm.step();
        torque = 150 * (0.5 - hinge->getAngle()) - 6 * hinge->getCurrentSpeed();
    }

private:
    void findMotor(const kynSDK::Assembly& assembly) {
        for (const auto& sub : assembly.getAssemblies()) {
            findMotor(*sub);
        }
        for (const auto& constraint : assembly.getConstraints()) {
            auto* secondary = constraint->getSecondaryConstraint(kyn::Name(model->getName()));
            auto* joint = dynamic_cast<kyn::Constraint1DOF*>(constraint.get());
            if (secondary && joint && !motor) {
                motor = dynamic_cast<kyn::TargetSpeedController*>(secondary);
                hinge = joint;
            }
        }
    }

    ServedArm arm;
    std::shared_ptr<Quarn::Physics3D::Interactions::TorqueMotor> model;
    kyn::TargetSpeedController* motor = nullptr;
    kyn::Constraint1DOF* hinge = nullptr;
    double torque = 0;
};

// The controller: a REQ socket in a context of its own, sending the torque of its PD law.
struct Controller {
    explicit Controller(const std::string& address) : socket(context, zmq::socket_type::req) {
        socket.connect(address);
    }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    ~Controller() { socket.set(zmq::sockopt::linger, 0); }

    void sendTorque() {
        trelk::protobuf::ControlMessage control;
        control.set_messagetype(trelk::protobuf::ControlMessageType);
        (*control.mutable_objects())["ServedArm"].add_values(torque);
        const std::string request = control.SerializeAsString();
        socket.send(zmq::buffer(request), zmq::send_flags::none);
    }
    // Takes the sensor message and works out the next torque.
    void receiveSensors() {
        (void)socket.recv(reply);
        trelk::protobuf::SensorMessage sensors;
        sensors.ParseFromArray(reply.data(), static_cast<int>(reply.size()));
        const auto& arm = sensors.objects().at("ServedArm");
        torque = 150 * (0.5 - arm.anglesensors(0)) - 6 * arm.angularvelocitysensors(0);
    }

    zmq::context_t context;
    zmq::socket_t socket;
    zmq::message_t reply;
    double torque = 0;
};

// One lockstep exchange per call of once(), driven as examples/serve.py drives it: wait for the
// request, the frame, the step.
class LockstepExchange {
public:
    LockstepExchange() : endpoint("lockstep") {
        adapter.add_listeners(arm.simulation.get(), endpoint.address, arm.result->quarn_object(), arm.outputs.get(),
                              arm.simulation->getTimeStep(), true);
        controller.emplace(endpoint.address);
    }
    void once() {
        controller->sendTorque();
        adapter.waitForRequest(-1);
        adapter.manualPreFrame(arm.simulation->getTimeStamp());
        if (adapter.isStepping()) {
            arm.step();
        }
        controller->receiveSensors();
    }
    const zmq::message_t& lastReply() const { return controller->reply; }

private:
    ServedArm arm;
    Endpoint endpoint;
    QuarnKyn::HeadlessTrelkAdapter adapter;
    std::optional<Controller> controller;
};

// One bare exchange per call of once(): the same control bytes in, the sensor bytes of a real
// lockstep exchange out, one blocking receive and one send on a bare REP socket.
class BareExchange {
public:
    BareExchange() : endpoint("bare"), rep(serverContext, zmq::socket_type::rep) {
        {
            LockstepExchange lockstep;
            lockstep.once();
            sensorBytes.assign(static_cast<const char*>(lockstep.lastReply().data()), lockstep.lastReply().size());
        }
        rep.bind(endpoint.address);
        controller.emplace(endpoint.address);
    }
    ~BareExchange() {
        controller.reset();
        rep.set(zmq::sockopt::linger, 0);
    }
    void once() {
        controller->sendTorque();
        (void)rep.recv(incoming);
        rep.send(zmq::buffer(sensorBytes), zmq::send_flags::none);
        controller->receiveSensors();
    }
    std::size_t replySize() const { return sensorBytes.size(); }

private:
    std::string sensorBytes;
    Endpoint endpoint;
    zmq::context_t serverContext;
    zmq::socket_t rep;
    zmq::message_t incoming;
    std::optional<Controller> controller;
};

}  // namespace ServedArmExchange
