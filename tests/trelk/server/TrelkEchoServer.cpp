// A Trelk server for the Python client tests: trelk_echo_server ENDPOINT binds a trelk::Server
// there, prints "ready" and answers every request until SIGTERM or SIGINT (it polls, so that a
// signal that comes between two waits is not missed):
//
// - a handshake request with a handshake for one robot "arm" (two hinge controls, a gripper
//   event, a "tool" sensor, a position and an RPY object sensor) and a time step of 0.01;
// - a control message with a sensor message that carries, per robot, the control's angles as
//   angles, its angular velocities and torques likewise, and under the sensor "events" one
//   Activated value per control event (in name order); the simulated time is the number of
//   control messages answered so far times 0.01;
// - a sensor request with a sensor message for "arm" with a position (1, 2, 3), an RPY (0, 0, 1)
//   and a "tool" sensor holding an angle 1.5 and a velocity (4, 5, 6);
// - a reset with a reset, an error message with an error message carrying the same text;
// - anything else (an unknown type, bytes that do not parse) with an error message carrying the
//   decoder's text.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "trelk/ControlMessage.h"
#include "trelk/ErrorMessage.h"
#include "trelk/ErrorMessageBuilder.h"
#include "trelk/HandshakeMessageBuilder.h"
#include "trelk/ResetMessageBuilder.h"
#include "trelk/SensorMessageBuilder.h"
#include "trelk/Server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int)
{
    stopRequested = 1;
}

std::unique_ptr<trelk::Message> handshake()
{
    using trelk::ValueType;
    auto builder = trelk::HandshakeMessageBuilderImpl::builder();
    std::vector<ValueType> objectSensors{ValueType::Position, ValueType::RPY};
    builder->withSimulationSettings({0.01})
        .withControlType(ValueType::Angle)
        .withRobot("arm")
        .withControlsInOrder({"shoulder", "elbow"})
        .withControlTypesInOrder({ValueType::Angle, ValueType::Angle})
        .withJointSensorsInOrder({"shoulder", "elbow"})
        .withJointSensors({ValueType::Angle, ValueType::AngularVelocity1D})
        .withControlEvent("gripper", ValueType::Activated)
        .withObjectSensors(objectSensors)
        .withSensor("tool")
        .withTypesInOrder({ValueType::Angle, ValueType::Velocity3D});
    return builder->build();
}

// The names of a control message's robots are not readable through its interface; the echo
// takes the robots it knows.
std::unique_ptr<trelk::Message> echo(const trelk::ControlMessage& control, int answered)
{
    auto builder = trelk::SensorMessageBuilderImpl::builder();
    auto& values = builder->withSimulatedTime(answered * 0.01);
    for (const std::string robot : {"arm", "leg"}) {
        if (!control.has_object(robot)) {
            continue;
        }
        auto& object = values.object(robot)
                           .withAngles(control.angles(robot))
                           .withAngularVelocities(control.angularVelocities(robot))
                           .withTorques(control.torques(robot));
        auto& events = object.withSensor("events");
        for (const std::string event : {"gripper", "light"}) {
            if (control.hasControlEvent(robot, event)) {
                events.withActivated(control.controlEvent(robot, event));
            }
        }
    }
    return values.build();
}

std::unique_ptr<trelk::Message> sensors()
{
    auto builder = trelk::SensorMessageBuilderImpl::builder();
    return builder->withSimulatedTime(0.5)
        .object("arm")
        .withPosition({1, 2, 3})
        .withRPY({0, 0, 1})
        .withSensor("tool")
        .withAngle(1.5)
        .withVelocity3d({4, 5, 6})
        .build();
}

std::unique_ptr<trelk::Message> error(const std::string& text)
{
    return trelk::ErrorMessageBuilder::builder()->withMessage(text).build();
}

std::unique_ptr<trelk::Message> answer(const trelk::Message& request, int& answered)
{
    switch (request.messageType()) {
    case trelk::protobuf::HandshakeInitMessageType: return handshake();
    case trelk::protobuf::ControlMessageType:
        return echo(static_cast<const trelk::ControlMessage&>(request), ++answered);
    case trelk::protobuf::SensorRequestMessageType: return sensors();
    case trelk::protobuf::ResetMessageType: return trelk::ResetMessageBuilder::builder()->build();
    case trelk::protobuf::ErrorMessageType:
        return error(static_cast<const trelk::ErrorMessage&>(request).message());
    default: return error("Unexpected request: " + request.debugString());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trelk_echo_server ENDPOINT\n");
        return 2;
    }
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    try {
        trelk::Server server;
        server.bind(argv[1]);
        std::printf("ready\n");
        std::fflush(stdout);
        int answered = 0;
        while (!stopRequested) {
            std::unique_ptr<trelk::Message> reply;
            try {
                const auto request = server.receive(false);
                if (!request) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                reply = answer(*request, answered);
            } catch (const trelk::ZmqInternalException&) {
                throw;
            } catch (const std::exception& failure) {
                if (!server.must_send()) {
                    throw;
                }
                reply = error(failure.what());
            }
            server.send(*reply);
        }
        server.terminate();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "trelk_echo_server: %s\n", failure.what());
        return 1;
    }
    return 0;
}
