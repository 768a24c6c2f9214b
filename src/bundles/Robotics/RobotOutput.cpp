// The natives of the robot output signals: gathering the readings of a robot's outputs from one
// step's output signals, and making robot output signals and sensor values.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "bundles/Physics/Signals/InputOutputType.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/OutputSignal.h"
#include "bundles/Physics/Signals/Value.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "bundles/Robotics/Signals/Sensor.h"
#include "bundles/Robotics/Signals/SensorValues.h"

namespace Quarn::Robotics::Signals {

using Physics::Signals::Output;
using Physics::Signals::OutputSignal;
using Physics::Signals::Value;
using Physics::Signals::ValueOutputSignal;

namespace {

// A signal with the instance name of its source, read once per call of process.
struct NamedSignal {
    std::string source;
    std::shared_ptr<OutputSignal> signal;
};

void logEmptyEntry(const char* list, const std::string& port) {
    SPDLOG_ERROR("Skipping an empty entry of {} in RobotOutput {}", list, port);
}

// Every signal whose source is named `name` (exact comparison), in list order, as a value
// signal; a matching signal of another kind is logged and skipped.
template <typename Take>
void forEachReading(const std::vector<NamedSignal>& signals, const std::string& name, Take&& take) {
    for (const auto& named : signals) {
        if (named.source != name) {
            continue;
        }
        auto reading = std::dynamic_pointer_cast<ValueOutputSignal>(named.signal);
        if (!reading) {
            SPDLOG_ERROR("Signal from {} is not a ValueOutputSignal", named.source);
            continue;
        }
        take(std::move(reading));
    }
}

// The real of every reading as the kind `read` asks for; a missing reading fails as one of
// another kind does.
template <typename Read>
std::vector<double> realsOf(const std::vector<std::shared_ptr<ValueOutputSignal>>& readings, Read read,
                            const char* kind) {
    std::vector<double> reals;
    reals.reserve(readings.size());
    for (const auto& reading : readings) {
        if (!reading) {
            throw std::runtime_error(std::string("Value is not a Physics::Signals::") + kind + "!");
        }
        reals.push_back(((*reading).*read)());
    }
    return reals;
}

}  // namespace

// Joint sources are sorted by their signal kind into angles, angular velocities and torques (a
// source of another kind is logged and skipped); object sources give their value objects; every
// sensor gives one set of values, also an empty one. Outputs are matched to signals by instance
// name. Empty entries of the lists, and signals without a source, are logged and skipped.
std::shared_ptr<RobotOutputSignal> RobotOutput::process(std::shared_ptr<Output> output,
                                                        std::vector<std::shared_ptr<OutputSignal>> signals) const {
    const std::string port = getName();
    std::vector<NamedSignal> named;
    named.reserve(signals.size());
    for (auto& signal : signals) {
        const auto source = signal ? signal->source() : nullptr;
        if (!source) {
            logEmptyEntry("signals", port);
            continue;
        }
        named.push_back({source->getName(), std::move(signal)});
    }

    // Made once: the type codes come from a model object, which is not cheap to make.
    static const Physics::Signals::InputOutputType types;
    std::vector<std::shared_ptr<ValueOutputSignal>> angles;
    std::vector<std::shared_ptr<ValueOutputSignal>> angularVelocities;
    std::vector<std::shared_ptr<ValueOutputSignal>> torques;
    for (const auto& joint : joint_sources_) {
        if (!joint) {
            logEmptyEntry("joint_sources", port);
            continue;
        }
        const std::int64_t type = joint->type();
        auto* into = type == types.Angle()               ? &angles
                     : type == types.AngularVelocity1D() ? &angularVelocities
                     : type == types.Torque1D()          ? &torques
                                                         : nullptr;
        if (into == nullptr) {
            SPDLOG_ERROR("Unsupported named source {} in RobotOutput {}", joint->getName(), port);
            continue;
        }
        forEachReading(named, joint->getName(), [&](auto reading) { into->push_back(std::move(reading)); });
    }

    std::vector<std::shared_ptr<Value>> objectValues;
    for (const auto& object : object_sources_) {
        if (!object) {
            logEmptyEntry("object_sources", port);
            continue;
        }
        forEachReading(named, object->getName(), [&](auto reading) { objectValues.push_back(reading->value()); });
    }

    std::vector<std::shared_ptr<SensorValues>> sensorValues;
    for (const auto& sensor : sensors_) {
        if (!sensor) {
            logEmptyEntry("sensors", port);
            continue;
        }
        std::vector<std::shared_ptr<Value>> values;
        for (const auto& sensorOutput : sensor->outputs()) {
            if (!sensorOutput) {
                logEmptyEntry("outputs", port);
                continue;
            }
            forEachReading(named, sensorOutput->getName(), [&](auto reading) { values.push_back(reading->value()); });
        }
        std::string name = sensor->reference_id();
        if (name.empty()) {
            name = sensor->getName();
        }
        sensorValues.push_back(SensorValues::create(std::move(name), std::move(values)));
    }

    return RobotOutputSignal::create(std::move(angles), std::move(angularVelocities), std::move(torques),
                                     std::move(objectValues), std::move(sensorValues), std::move(output));
}

// A new signal (as the factory makes it, not initialised) with the readings converted to reals;
// a reading of another kind, or a missing one, fails before anything is returned.
std::shared_ptr<RobotOutputSignal> RobotOutputSignal::create(
    std::vector<std::shared_ptr<ValueOutputSignal>> angles,
    std::vector<std::shared_ptr<ValueOutputSignal>> angular_velocities,
    std::vector<std::shared_ptr<ValueOutputSignal>> torques, std::vector<std::shared_ptr<Value>> object_values,
    std::vector<std::shared_ptr<SensorValues>> sensor_values, std::shared_ptr<Output> source) {
    auto signal = std::make_shared<RobotOutputSignal>();
    signal->angles_ = realsOf(angles, &ValueOutputSignal::asAngle, "AngleValue");
    signal->angular_velocities_ =
        realsOf(angular_velocities, &ValueOutputSignal::asAngularVelocity1D, "AngularVelocity1DValue");
    signal->torques_ = realsOf(torques, &ValueOutputSignal::asTorque1D, "Torque1DValue");
    signal->object_values_ = std::move(object_values);
    signal->sensor_values_ = std::move(sensor_values);
    signal->source_ = std::move(source);
    return signal;
}

// A new set of sensor values (as the factory makes it) holding the given name and values.
std::shared_ptr<SensorValues> SensorValues::create(std::string name, std::vector<std::shared_ptr<Value>> values) {
    auto made = std::make_shared<SensorValues>();
    made->name_ = std::move(name);
    made->values_ = std::move(values);
    return made;
}

}  // namespace Quarn::Robotics::Signals
