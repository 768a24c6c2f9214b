// The Trelk output listener: the reply to a control message after each step.
#include "quarnkyn/trelk/TrelkOutputListener.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <typeinfo>

#include <spdlog/spdlog.h>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/Acceleration3DValue.h"
#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/AngularAcceleration3DValue.h"
#include "bundles/Physics/Signals/AngularVelocity1DValue.h"
#include "bundles/Physics/Signals/AngularVelocity3DValue.h"
#include "bundles/Physics/Signals/OutputSignal.h"
#include "bundles/Physics/Signals/Position3DValue.h"
#include "bundles/Physics/Signals/RPYvalue.h"
#include "bundles/Physics/Signals/Torque1DValue.h"
#include "bundles/Physics/Signals/Value.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Physics/Signals/Velocity3DValue.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "bundles/Robotics/Signals/SensorValues.h"
#include "quarnkyn/trelk/RobotSignals.h"
#include "quarnkyn/Signals.h"
#include "trelk/Message.h"
#include "trelk/ResetMessageBuilder.h"
#include "trelk/SensorMessageBuilder.h"
#include "trelk/Server.h"

namespace QuarnKyn {

namespace {

using namespace Quarn::Physics::Signals;

// The three components of a vector value; zeros when it holds no vector.
std::array<double, 3> componentsOf(const Vec3Value& value) {
    const auto v = value.value();
    return v ? std::array<double, 3>{v->x(), v->y(), v->z()} : std::array<double, 3>{0, 0, 0};
}

// The protocol's type of a model value: the classes it carries, each with the type it is sent as
// and whether it holds three components (a Vec3Value) or one (a RealValue).
struct SentValue {
    bool (*is)(const Value& value);
    trelk::ValueType type;
    bool vector;
};

template <class Model>
bool is(const Value& value) {
    return dynamic_cast<const Model*>(&value) != nullptr;
}

// In the order they are tried.
constexpr SentValue kSentValues[] = {
    {&is<AngularVelocity1DValue>, trelk::ValueType::AngularVelocity1D, false},
    {&is<AngleValue>, trelk::ValueType::Angle, false},
    {&is<Torque1DValue>, trelk::ValueType::Torque1D, false},
    {&is<Position3DValue>, trelk::ValueType::Position, true},
    {&is<RPYvalue>, trelk::ValueType::RPY, true},
    {&is<AngularAcceleration3DValue>, trelk::ValueType::AngularAcceleration3D, true},
    {&is<Acceleration3DValue>, trelk::ValueType::Acceleration3D, true},
    {&is<AngularVelocity3DValue>, trelk::ValueType::AngularVelocity3D, true},
    {&is<Velocity3DValue>, trelk::ValueType::Velocity3D, true},
};

// Sets the protocol's value from the model's, as the type it is sent as.
void setValue(trelk::protobuf::SensorMessage_Sensor& sensor, const SentValue& sent, const Value& value) {
    if (sent.vector) {
        trelk::setSensorValue(sensor, sent.type, componentsOf(static_cast<const Vec3Value&>(value)));
    } else {
        trelk::setSensorValue(sensor, sent.type, static_cast<const RealValue&>(value).value());
    }
}

// Appends the value to the sensor's list; a kind the protocol does not carry is skipped with a
// warning.
void addSensorValue(trelk::protobuf::SensorMessage_Sensors& sensor, const Value& value, const std::string& entryName) {
    for (const SentValue& sent : kSentValues) {
        if (sent.is(value)) {
            setValue(*sensor.add_sensor(), sent, value);
            return;
        }
    }
    SPDLOG_WARN("Unknown Sensor Value type for {} - skipping", entryName);
}

// The signal as a robot output signal, or null. Most of the queue holds value signals, which a
// failing cast would walk the class tree for: those of exactly that class, and robot output
// signals of exactly theirs, are told by their type alone.
const Quarn::Robotics::Signals::RobotOutputSignal* robotSignalOf(const OutputSignal* signal) {
    using Quarn::Robotics::Signals::RobotOutputSignal;
    if (!signal) {
        return nullptr;
    }
    const std::type_info& type = typeid(*signal);
    if (type == typeid(ValueOutputSignal)) {
        return nullptr;
    }
    if (type == typeid(RobotOutputSignal)) {
        return static_cast<const RobotOutputSignal*>(signal);
    }
    return dynamic_cast<const RobotOutputSignal*>(signal);
}

}  // namespace

TrelkOutputListener::TrelkOutputListener(std::shared_ptr<trelk::Server>& server_)
    : kynSDK::StepEventListener(LAST_STEP), server(server_) {
    if (!server) {
        throw std::invalid_argument("TrelkOutputListener needs a server, got none");
    }
    setName(kyn::Name("TrelkOutputListener"));
    message.set_messagetype(trelk::protobuf::SensorMessageType);
}

TrelkOutputListener::~TrelkOutputListener() = default;

void TrelkOutputListener::post(const kyn::TimeStamp& prev_step) {
    SPDLOG_WARN("::post({})", prev_step);
}

std::string TrelkOutputListener::robot_name_from(const Quarn::Robotics::Signals::RobotOutputSignal& signal) {
    return robot_short_name_from(signal);
}

void TrelkOutputListener::last(const kyn::TimeStamp& simulated_time) {
    if (server->must_recv()) {
        SPDLOG_WARN("Must recv - skipping signal output");
        return;
    }
    try {
        if (reset_pending) {
            auto reset = trelk::ResetMessageBuilder::builder()->build();
            SPDLOG_TRACE("Sending ResetMessage - skipping signal output");
            if (server->send(*reset)) {
                reset_pending = false;
            } else {
                SPDLOG_ERROR("Could not send the Trelk reset message: the send was interrupted");
            }
            return;
        }
        sendSensorMessage(simulated_time);
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Could not send the Trelk reply: {}", error.what());
    }
}

const TrelkOutputListener::SourceNames* TrelkOutputListener::namesOf(
    const Quarn::Robotics::Signals::RobotOutputSignal& signal) {
    auto source = signal.source();
    for (const SourceNames& known : names) {
        if (known.source == source) {
            return &known;
        }
    }
    std::string shortName = robot_name_from(signal);
    if (shortName.empty()) {
        return nullptr;
    }
    std::string fullName = full_robot_name_from(signal);
    // Sources sent from outside the model may come new each step: what is kept stays small.
    constexpr std::size_t kept = 64;
    if (names.size() == kept) {
        names.clear();
    }
    names.push_back({std::move(source), std::move(shortName), std::move(fullName)});
    return &names.back();
}

trelk::protobuf::SensorMessage_Object& TrelkOutputListener::entryOf(const std::string& robot) {
    auto& entry = (*message.mutable_objects())[robot];
    if (std::find(reported.begin(), reported.end(), robot) == reported.end()) {
        entry.Clear();
        reported.push_back(robot);
    }
    return entry;
}

void TrelkOutputListener::sendSensorMessage(const kyn::TimeStamp& simulated_time) {
    reported.clear();
    for (const auto& queued : Signals::getOutputSignals()) {
        const auto* signal = robotSignalOf(queued.get());
        if (!signal) {
            continue;
        }
        const SourceNames* robotNames = namesOf(*signal);
        if (!robotNames) {
            continue;
        }
        auto& robot = entryOf(robotNames->short_name);
        trelk::setJointValues(robot, trelk::ValueType::Angle, signal->angles());
        trelk::setJointValues(robot, trelk::ValueType::AngularVelocity1D, signal->angular_velocities());
        trelk::setJointValues(robot, trelk::ValueType::Torque1D, signal->torques());
        for (const auto& value : signal->object_values()) {
            if (const auto* rpy = dynamic_cast<const RPYvalue*>(value.get())) {
                trelk::setSensorValue(*robot.add_objectsensors(), trelk::ValueType::RPY, componentsOf(*rpy));
            } else if (const auto* position = dynamic_cast<const Position3DValue*>(value.get())) {
                trelk::setSensorValue(*robot.add_objectsensors(), trelk::ValueType::Position, componentsOf(*position));
            } else {
                SPDLOG_WARN("Ignoring object_value {} with unsupported type", value ? value->getName() : "(none)");
            }
        }
        for (const auto& entry : signal->sensor_values()) {
            if (!entry) {
                continue;
            }
            const std::string entryName = entry->name();
            // A sensor named again starts its list afresh.
            auto& sensor = (*robot.mutable_sensors())[robot_relative_name(entryName, robotNames->full_name)];
            sensor.Clear();
            for (const auto& value : entry->values()) {
                if (value) {
                    addSensorValue(sensor, *value, entryName);
                } else {
                    SPDLOG_WARN("Unknown Sensor Value type for {} - skipping", entryName);
                }
            }
        }
    }
    auto& objects = *message.mutable_objects();
    for (auto entry = objects.begin(); entry != objects.end();) {
        if (std::find(reported.begin(), reported.end(), entry->first) == reported.end()) {
            entry = objects.erase(entry);
        } else {
            ++entry;
        }
    }
    message.mutable_simvars()->set_simulatedtime(simulated_time);
    trelk::detail::serializeDeterministically(message, bytes);
    if (!server->send(bytes)) {
        SPDLOG_ERROR("Could not send the Trelk sensor message: the send was interrupted");
    }
}

}  // namespace QuarnKyn
