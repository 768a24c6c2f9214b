#pragma once

// What the Trelk adapter tests share: a server on an ipc endpoint of this process with a controller
// (a request socket) connected to it, a scene of robots, and protocol bytes made and read with the
// generated classes.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "quarnkyn/QuarnKynTestSupport.h"
#include "trelk/Messaging.pb.h"
#include "trelk/Server.h"

namespace QuarnKyn::TrelkTesting {

// A directory of this process alone for its ipc endpoints, removed when the process ends.
struct EndpointDirectory {
    EndpointDirectory() : path(std::filesystem::temp_directory_path() / ("trelk-adapter-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~EndpointDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

inline std::string freshEndpoint() {
    static EndpointDirectory directory;
    static std::atomic<int> counter{0};
    return "ipc://" + (directory.path / std::to_string(counter++)).string();
}

// A controller: a request socket of its own context. A missing reply reads as "(no reply)".
struct Controller {
    explicit Controller(const std::string& endpoint, int timeout_ms = 5000)
        : socket(context, zmq::socket_type::req) {
        socket.set(zmq::sockopt::linger, 0);
        socket.set(zmq::sockopt::rcvtimeo, timeout_ms);
        socket.connect(endpoint);
    }
    void request(const std::string& payload) { socket.send(zmq::buffer(payload), zmq::send_flags::none); }
    void request(const google::protobuf::MessageLite& message) { request(message.SerializeAsString()); }
    std::string reply() {
        zmq::message_t message;
        return socket.recv(message) ? message.to_string() : std::string("(no reply)");
    }

    zmq::context_t context;
    zmq::socket_t socket;
};

// A bound server shared as the adapters share it, and a controller connected to it.
struct Connection {
    Connection() : endpoint(freshEndpoint()), server(std::make_shared<trelk::Server>()) { server->bind(endpoint); }
    // Waits until the controller's request has arrived, so that the next frame takes it.
    void arrived() { ASSERT_TRUE(server->wait_for_request(5000)) << "no request arrived"; }

    std::string endpoint;
    std::shared_ptr<trelk::Server> server;
};

template <class Proto>
Proto parsed(const std::string& bytes) {
    Proto message;
    EXPECT_TRUE(message.ParseFromString(bytes)) << "the reply is no " << Proto().GetTypeName();
    return message;
}

inline trelk::protobuf::MessageType typeOf(const std::string& bytes) {
    return parsed<trelk::protobuf::Message>(bytes).messagetype();
}

// A control message as a controller writes it.
inline trelk::protobuf::ControlMessage controlMessage() {
    trelk::protobuf::ControlMessage message;
    message.set_messagetype(trelk::protobuf::ControlMessageType);
    return message;
}

// `arm` has two angle controls (springs) and a vacuum-gripper event between them, joint sensors
// (an angle, an angular velocity), an object sensor and a named sensor; `cart` has a torque and a
// force control and reports nothing. Neither is mapped onto anything that moves.
inline constexpr const char* kRobots =
    "Arm is Robotics.Robots.Robot:\n"
    "    shoulder is Physics3D.Signals.TorsionSpringAngleInput\n"
    "    elbow is Physics3D.Signals.TorsionSpringAngleInput\n"
    "    grip is Robotics.Signals.VacuumGripperStateInput\n"
    "    input is Robotics.Signals.RobotInput:\n"
    "        targets: [shoulder, grip, elbow]\n"
    "    shoulder_angle is Physics3D.Signals.HingeAngleOutput\n"
    "    shoulder_speed is Physics3D.Signals.HingeAngularVelocityOutput\n"
    "    tip is Physics3D.Signals.RigidBodyPositionOutput\n"
    "    camera is Robotics.Signals.Sensor:\n"
    "        reference_id: \"cam\"\n"
    "        outputs: [tip, shoulder_angle]\n"
    "    output is Robotics.Signals.RobotOutput:\n"
    "        joint_sources: [shoulder_angle, shoulder_speed]\n"
    "        object_sources: [tip]\n"
    "        sensors: [camera]\n"
    "Cart is Robotics.Robots.Robot:\n"
    "    wheel is Physics3D.Signals.TorqueMotorTorqueInput\n"
    "    push is Physics3D.Signals.ForceMotorForceInput\n"
    "    input is Robotics.Signals.RobotInput:\n"
    "        targets: [wheel, push]\n"
    "Scene is Physics3D.System:\n"
    "    arm is Arm\n"
    "    cart is Cart\n";

}  // namespace QuarnKyn::TrelkTesting
