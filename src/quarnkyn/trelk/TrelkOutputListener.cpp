// The Trelk output listener: the reply to a control message after each step.
#include "quarnkyn/trelk/TrelkOutputListener.h"

#include <array>
#include <stdexcept>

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
#include "bundles/Physics/Signals/Velocity3DValue.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "bundles/Robotics/Signals/SensorValues.h"
#include "quarnkyn/trelk/RobotSignals.h"
#include "quarnkyn/Signals.h"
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

void addSensorValue(trelk::AddSensorBuilder& sensor, const Value& value, const std::string& entryName) {
    if (dynamic_cast<const AngularVelocity1DValue*>(&value)) {
        sensor.withAngularVelocity1d(static_cast<const RealValue&>(value).value());
    } else if (dynamic_cast<const AngleValue*>(&value)) {
        sensor.withAngle(static_cast<const RealValue&>(value).value());
    } else if (dynamic_cast<const Torque1DValue*>(&value)) {
        sensor.withTorque1d(static_cast<const RealValue&>(value).value());
    } else if (const auto* v = dynamic_cast<const Position3DValue*>(&value)) {
        sensor.withPosition_(componentsOf(*v));
    } else if (const auto* v = dynamic_cast<const RPYvalue*>(&value)) {
        sensor.withRPY_(componentsOf(*v));
    } else if (const auto* v = dynamic_cast<const AngularAcceleration3DValue*>(&value)) {
        sensor.withAngularAcceleration3d(componentsOf(*v));
    } else if (const auto* v = dynamic_cast<const Acceleration3DValue*>(&value)) {
        sensor.withAcceleration3d(componentsOf(*v));
    } else if (const auto* v = dynamic_cast<const AngularVelocity3DValue*>(&value)) {
        sensor.withAngularVelocity3d(componentsOf(*v));
    } else if (const auto* v = dynamic_cast<const Velocity3DValue*>(&value)) {
        sensor.withVelocity3d(componentsOf(*v));
    } else {
        SPDLOG_WARN("Unknown Sensor Value type for {} - skipping", entryName);
    }
}

}  // namespace

TrelkOutputListener::TrelkOutputListener(std::shared_ptr<trelk::Server>& server_)
    : kynSDK::StepEventListener(LAST_STEP), server(server_) {
    if (!server) {
        throw std::invalid_argument("TrelkOutputListener needs a server, got none");
    }
    setName(kyn::Name("TrelkOutputListener"));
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

void TrelkOutputListener::sendSensorMessage(const kyn::TimeStamp& simulated_time) {
    const OutputSignalVector signals = Signals::getOutputSignals();
    auto builder = trelk::SensorMessageBuilderImpl::builder();
    for (const auto& queued : signals) {
        const auto* signal = dynamic_cast<const Quarn::Robotics::Signals::RobotOutputSignal*>(queued.get());
        if (!signal) {
            continue;
        }
        const std::string name = robot_name_from(*signal);
        if (name.empty()) {
            continue;
        }
        auto& robot = builder->object(name)
                          .withAngles(signal->angles())
                          .withAngularVelocities(signal->angular_velocities())
                          .withTorques(signal->torques());
        for (const auto& value : signal->object_values()) {
            if (const auto* rpy = dynamic_cast<const RPYvalue*>(value.get())) {
                robot.withRPY(componentsOf(*rpy));
            } else if (const auto* position = dynamic_cast<const Position3DValue*>(value.get())) {
                robot.withPosition(componentsOf(*position));
            } else {
                SPDLOG_WARN("Ignoring object_value {} with unsupported type", value ? value->getName() : "(none)");
            }
        }
        const auto entries = signal->sensor_values();
        if (entries.empty()) {
            continue;
        }
        const std::string fullRobotName = full_robot_name_from(*signal);
        for (const auto& entry : entries) {
            if (!entry) {
                continue;
            }
            const std::string entryName = entry->name();
            auto& sensor = robot.withSensor(robot_relative_name(entryName, fullRobotName));
            for (const auto& value : entry->values()) {
                if (value) {
                    addSensorValue(sensor, *value, entryName);
                } else {
                    SPDLOG_WARN("Unknown Sensor Value type for {} - skipping", entryName);
                }
            }
        }
    }
    const auto message = builder->withSimulatedTime(simulated_time).build();
    if (!server->send(*message)) {
        SPDLOG_ERROR("Could not send the Trelk sensor message: the send was interrupted");
    }
}

}  // namespace QuarnKyn
