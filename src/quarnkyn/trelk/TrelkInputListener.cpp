// The Trelk input listener: one controller request per frame.
#include "quarnkyn/trelk/TrelkInputListener.h"

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/InputOutputType.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Robotics/Signals/RobotInput.h"
#include "bundles/Robotics/Signals/RobotInputSignal.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "bundles/Robotics/Signals/Sensor.h"
#include "quarn/core/Object.h"
#include "quarnkyn/trelk/RobotSignals.h"
#include "quarnkyn/Signals.h"
#include "trelk/ControlMessage.h"
#include "trelk/ErrorMessageBuilder.h"
#include "trelk/HandshakeMessageBuilder.h"
#include "trelk/MessageSerializer.h"
#include "trelk/ResetMessageBuilder.h"
#include "trelk/Server.h"

namespace QuarnKyn {

namespace {

using Quarn::Physics::Signals::Input;
using Quarn::Physics::Signals::InputOutputType;
using Quarn::Physics::Signals::RealValue;
using Quarn::Robotics::Signals::RobotInput;
using Quarn::Robotics::Signals::RobotInputSignal;
using RealValues = std::vector<std::shared_ptr<RealValue>>;
// The robot's control values in target order, each with the kind of value object it becomes.
using Controls = std::vector<std::pair<const SignalKind*, double>>;

// A peer's text for a log line: at most 2000 characters, so that a large message does not flood
// the log.
std::string abbreviated(std::string text) {
    constexpr std::size_t limit = 2000;
    if (text.size() > limit) {
        const std::size_t all = text.size();
        text.resize(limit);
        text += "... (" + std::to_string(all) + " characters in all)";
    }
    return text;
}

// The model's type code of a control-event target.
std::int64_t controlEventType() {
    static const std::int64_t code = InputOutputType().ControlEvent();
    return code;
}

// The kind of control all robots share: the first kind met, or Multiple as soon as two differ or
// when no robot has controls.
trelk::ValueType commonControlType(const std::vector<RobotAndInputOutput>& robots) {
    bool seen = false;
    trelk::ValueType common = trelk::ValueType::Multiple;
    for (const auto& robot : robots) {
        for (const trelk::ValueType type : get_inputs(robot.input).second) {
            if (!seen) {
                seen = true;
                common = type;
            } else if (type != common) {
                return trelk::ValueType::Multiple;
            }
        }
    }
    return common;
}

// The kind of control of a target of the given model type, or null for a type that is no control.
const SignalKind* controlKindOf(std::int64_t type) {
    const SignalKind* kind = signalKindOf(type);
    return kind != nullptr && kind->control != nullptr ? kind : nullptr;
}

using ControlObject = trelk::protobuf::ControlMessage_Object;

// The robot's control events hold the event: its value then goes to events.
void takeControlEvent(const ControlObject& object, const std::string& event, std::vector<bool>& events) {
    const auto found = object.controlevents().find(event);
    if (found != object.controlevents().end()) {
        events.push_back(found->second);
    }
}

// Values and targets pair by position; a control-event target takes a slot without its value.
// False (with a warning) when the counts differ: the robot gets no signal.
bool fromValueList(const ControlObject& object, const RobotInput& input, Controls& values,
                   std::vector<bool>& events) {
    const auto& numbers = object.values();
    const auto targets = input.targets();
    if (targets.size() != static_cast<std::size_t>(numbers.size())) {
        SPDLOG_WARN("ControlMessage contained {} values, but target {} requires {} value targets - will not "
                    "propagate signal!",
                    numbers.size(), input.getName(), targets.size());
        return false;
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const auto& target = targets[k];
        if (!target) {
            continue;
        }
        const std::int64_t type = target->type();
        if (type == controlEventType()) {
            takeControlEvent(object, strip_prefix_from_name(target->getName()), events);
        } else if (const SignalKind* kind = controlKindOf(type)) {
            values.emplace_back(kind, numbers.Get(static_cast<int>(k)));
        } else {
            SPDLOG_WARN("Ignoring Trelk control {} - control type {} not supported", target->getName(), type);
        }
    }
    return true;
}

// Events first, then values paired by kind and order from the message's angle, angular velocity
// and torque lists.
void fromNamedLists(const ControlObject& object, const std::string& robot, const RobotInput& input,
                    Controls& values, std::vector<bool>& events) {
    const auto targets = input.targets();
    for (const auto& target : targets) {
        if (target && target->type() == controlEventType()) {
            takeControlEvent(object, strip_prefix_from_name(target->getName()), events);
        }
    }
    // The message's named lists by the kind of value each carries, each read in order.
    struct NamedList {
        trelk::ValueType value;
        const google::protobuf::RepeatedField<double>& numbers;
        const char* what;
        int next = 0;
    };
    NamedList lists[] = {{trelk::ValueType::Angle, object.angles(), "angles"},
                         {trelk::ValueType::AngularVelocity1D, object.angularvelocities(), "angular velocities"},
                         {trelk::ValueType::Torque1D, object.torques(), "torques"}};
    for (const auto& target : targets) {
        const SignalKind* kind = target ? signalKindOf(target->type()) : nullptr;
        if (kind == nullptr || kind->control == nullptr) {
            continue;
        }
        for (NamedList& list : lists) {
            if (list.value != kind->value) {
                continue;
            }
            if (list.next < list.numbers.size()) {
                values.emplace_back(kind, list.numbers.Get(list.next++));
            } else {
                SPDLOG_WARN("Not enough {} in control message for robot {}", list.what, robot);
            }
        }
    }
}

}  // namespace

// The signal last sent for a robot, with its value objects and their kinds: while nothing but this
// listener holds them (the input signal listener let go of them in its step), the next control
// message of the robot fills them with its values instead of making new ones.
struct TrelkInputListener::SentSignal {
    std::shared_ptr<RobotInputSignal> signal;
    RealValues values;
    std::vector<const SignalKind*> kinds;

    bool reusable(const Controls& controls) const {
        if (!signal || signal.use_count() != 1 || kinds.size() != controls.size()) {
            return false;
        }
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // Held by the signal and here, by nobody else.
            if (kinds[k] != controls[k].first || values[k].use_count() != 2) {
                return false;
            }
        }
        return true;
    }

    std::shared_ptr<RobotInputSignal> make(const Controls& controls, const std::vector<bool>& events,
                                           const std::shared_ptr<RobotInput>& input) {
        if (reusable(controls)) {
            for (std::size_t k = 0; k < controls.size(); ++k) {
                values[k]->set_value(controls[k].second);
            }
            signal->set_control_events(events);
            return signal;
        }
        values.clear();
        kinds.clear();
        for (const auto& [kind, number] : controls) {
            values.push_back(kind->control(number));
            kinds.push_back(kind);
        }
        signal = RobotInputSignal::fromValues(values, events, input);
        return signal;
    }
};

TrelkInputListener::TrelkInputListener(std::shared_ptr<trelk::Server>& server_,
                                       const std::shared_ptr<Quarn::Core::Object>& quarn_scene, double time_step_,
                                       bool autostepping_enabled_)
    : server(server_), scene(quarn_scene), autostepping_enabled(autostepping_enabled_), time_step(time_step_) {
    if (!server) {
        throw std::invalid_argument("TrelkInputListener needs a server, got none");
    }
    if (!scene) {
        throw std::invalid_argument("TrelkInputListener needs a scene, got none");
    }
}

TrelkInputListener::~TrelkInputListener() = default;

void TrelkInputListener::setSensorRequestCallback(std::function<void(const kyn::TimeStamp&)> callback) {
    sensor_request_callback = std::move(callback);
}

void TrelkInputListener::updateScene(const std::shared_ptr<Quarn::Core::Object>& quarn_scene) {
    if (!quarn_scene) {
        throw std::invalid_argument("TrelkInputListener needs a scene, got none");
    }
    scene = quarn_scene;
    robot_inputs.reset();
    sent_signals.clear();
}

bool TrelkInputListener::preFrame(const kyn::TimeStamp& time) {
    if (server->must_send()) {
        return false;
    }
    std::unique_ptr<trelk::Message> message;
    bool control = false;
    try {
        if (!server->receive_bytes(request)) {
            trelk_signal_available = false;
            autostepOffCallback();
            return false;
        }
        // A control message, the request of every step, goes into the entries kept from the last
        // one; anything else is decoded as its type.
        if (!control_entries) {
            control_entries = std::make_unique<trelk::protobuf::ControlMessageEntries>();
        }
        control = trelk::MessageSerializer().controlEntriesFromBytes(request, *control_entries);
        if (!control) {
            message = trelk::MessageSerializer().fromBytes(request);
        }
    } catch (const std::exception& error) {
        if (!server->must_send()) {
            SPDLOG_ERROR("Could not receive a Trelk request: {}", error.what());
            return false;
        }
        // Taken but not decoded: an unknown type or bytes that do not parse.
        SPDLOG_WARN("Got a message that does not decode, replying with error message: {}",
                    abbreviated(error.what()));
        replyNotImplemented(*server);
        return true;
    }
    const auto type = control ? trelk::protobuf::ControlMessageType : message->messageType();
    try {
        if (control) {
            takeControl([this](const std::string& robot) { return trelk::findControlObject(*control_entries, robot); });
        } else {
            handle(*message, time);
        }
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Handling a Trelk request failed: {}", error.what());
        // Requests answered within the frame still get an answer; the others are answered after
        // the next step.
        const bool answeredLater = type == trelk::protobuf::ControlMessageType ||
                                   type == trelk::protobuf::ErrorMessageType ||
                                   type == trelk::protobuf::SensorRequestMessageType;
        if (!answeredLater && server->must_send()) {
            replyNotImplemented(*server);
        }
    }
    return true;
}

void TrelkInputListener::handle(const trelk::Message& message, const kyn::TimeStamp& time) {
    switch (message.messageType()) {
    case trelk::protobuf::HandshakeInitMessageType:
        answerHandshake();
        return;
    case trelk::protobuf::ControlMessageType:
        if (const auto* control = dynamic_cast<const trelk::ControlMessage*>(&message)) {
            takeControl([control](const std::string& robot) { return control->find(robot); });
            return;
        }
        break;
    case trelk::protobuf::ResetMessageType:
        SPDLOG_INFO("Got reset message - reloading scene");
        resetCallback();
        reply(*server, *trelk::ResetMessageBuilder::builder()->build());
        return;
    case trelk::protobuf::ErrorMessageType:
        SPDLOG_ERROR("Got error message - terminating application");
        stopApplicationCallback();
        return;
    case trelk::protobuf::SensorRequestMessageType:
        if (sensor_request_callback) {
            sensor_request_callback(time);
        }
        return;
    default:
        break;
    }
    SPDLOG_WARN("Got not implemented message {}, replying with error message",
                abbreviated(message.debugString()));
    replyNotImplemented(*server);
}

void TrelkInputListener::answerHandshake() {
    const auto robots = createRobotInputOutputList(scene);
    auto builder = trelk::HandshakeMessageBuilderImpl::builder();
    builder->withControlType(commonControlType(robots));
    trelk::HandshakeMessage::SimulationSettings settings;
    settings.timeStep = time_step;
    builder->withSimulationSettings(settings);
    for (const auto& robot : robots) {
        // Every name under the key its robot's messages use: the robot's full name taken off.
        const std::string fullName = robot.input ? full_robot_name_of(*robot.input)
                                                 : (robot.output ? full_robot_name_of(*robot.output) : std::string());
        auto [controlNames, controlTypes] = get_inputs(robot.input);
        for (std::string& name : controlNames) {
            name = robot_relative_name(name, fullName);
        }
        std::vector<trelk::ValueType> jointTypes;
        std::vector<std::string> jointNames;
        std::vector<trelk::ValueType> objectTypes;
        if (robot.output) {
            for (const auto& source : robot.output->joint_sources()) {
                if (!source) {
                    continue;
                }
                const SignalKind* kind = signalKindOf(source->type());
                if (kind == nullptr || !kind->jointSensor) {
                    continue;
                }
                jointTypes.push_back(kind->value);
                jointNames.push_back(robot_relative_name(source->getName(), fullName));
            }
            for (const auto& source : robot.output->object_sources()) {
                if (source) {
                    objectTypes.push_back(get_sensor_type_from(*source));
                }
            }
        }
        auto& entry = builder->withRobot(robot.robot_name)
                          .withControlsInOrder(controlNames)
                          .withControlTypesInOrder(controlTypes)
                          .withJointSensors(jointTypes)
                          .withJointSensorsInOrder(jointNames)
                          .withObjectSensors(objectTypes);
        if (robot.output) {
            for (const auto& sensor : robot.output->sensors()) {
                if (!sensor) {
                    continue;
                }
                std::vector<trelk::ValueType> sensorTypes;
                for (const auto& output : sensor->outputs()) {
                    if (output) {
                        sensorTypes.push_back(get_sensor_type_from(*output));
                    }
                }
                // Named as RobotOutput::process names its values, then as the sensor message keys them.
                const std::string reference = sensor->reference_id();
                entry.withSensor(robot_relative_name(reference.empty() ? sensor->getName() : reference, fullName))
                    .withTypesInOrder(sensorTypes);
            }
        }
        if (robot.input) {
            for (const auto& target : robot.input->targets()) {
                if (target && target->type() == controlEventType()) {
                    entry.withControlEvent(strip_prefix_from_name(target->getName()), trelk::ValueType::Activated);
                }
            }
        }
    }
    reply(*server, *builder->build());
}

void TrelkInputListener::takeControl(const ControlObjectFinder& find) {
    if (spdlog::should_log(spdlog::level::debug)) {
        // Decoded whole again for the log: the fast way keeps only the entries.
        SPDLOG_DEBUG("Got control message {}", trelk::MessageSerializer().fromBytes(request)->debugString());
    }
    trelk_signal_available = true;
    if (autostepping_enabled) {
        autostepOnCallback();
    }
    queueControls(find);
}

void TrelkInputListener::queueControls(const ControlObjectFinder& find) {
    const std::uint64_t stores = Quarn::Core::Object::objectMemberStores();
    if (!robot_inputs || stores != robot_inputs_found_at) {
        robot_inputs = createRobotInputList(scene);
        robot_inputs_found_at = stores;
        sent_signals.clear();
    }
    sent_signals.resize(robot_inputs->size());
    Controls values;
    std::vector<bool> events;
    for (std::size_t k = 0; k < robot_inputs->size(); ++k) {
        const auto& [robot, input] = (*robot_inputs)[k];
        const ControlObject* object = find(robot);
        if (object == nullptr) {
            SPDLOG_WARN("Robot name {} not found in control message, skipping this robot", robot);
            continue;
        }
        values.clear();
        events.clear();
        if (!object->values().empty()) {
            if (!fromValueList(*object, *input, values, events)) {
                continue;
            }
        } else {
            fromNamedLists(*object, robot, *input, values, events);
        }
        Signals::sendInputSignal(sent_signals[k].make(values, events, input));
    }
}

bool TrelkInputListener::reply(trelk::Server& server, const trelk::Message& message) {
    try {
        if (server.send(message)) {
            return true;
        }
        SPDLOG_ERROR("Could not send the Trelk reply: the send was interrupted");
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Could not send the Trelk reply: {}", error.what());
    }
    return false;
}

bool TrelkInputListener::replyNotImplemented(trelk::Server& server) {
    return reply(server, *trelk::ErrorMessageBuilder::builder()->withMessage(NOT_IMPLEMENTED_TEXT).build());
}

}  // namespace QuarnKyn
