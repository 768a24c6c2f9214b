#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trelk/SensorMessage.h"
#include "trelk/ValueType.h"

namespace trelk {

// Filling a sensor message by value type: the one way values enter a sensor message, used by the
// builder below and by a sender that keeps its message from reply to reply so that its memory
// serves again (the lockstep adapter). A type of another shape than the value (a three-component
// type given one double, Force1D or Multiple, which a sensor message does not carry) throws
// std::invalid_argument and changes nothing.
//
// Sets a one-double value: Angle, AngularVelocity1D or Torque1D.
void setSensorValue(protobuf::SensorMessage_Sensor& sensor, ValueType type, double value);
// Sets a three-component value: Position, RPY, Acceleration3D, Force3D, Torque3D,
// AngularAcceleration3D, Velocity3D or AngularVelocity3D.
void setSensorValue(protobuf::SensorMessage_Sensor& sensor, ValueType type, const std::array<double, 3>& value);
// Sets an Activated value.
void setSensorValue(protobuf::SensorMessage_Sensor& sensor, bool activated);
// Replaces the object's list of joint values of the type: Angle (the angle sensors),
// AngularVelocity1D (the angular velocity sensors) or Torque1D (the torque sensors).
void setJointValues(protobuf::SensorMessage_Object& object, ValueType type, const std::vector<double>& values);

// The stages of building a sensor message. SensorMessageBuilderImpl::builder() starts at the
// message stage; object leads to the object stage (from every stage), withSensor to the sensor
// stage. build() ends the object and sensor stages.

class AddSensorValuesBuilder;
class AddSensorBuilder;

// Message stage.
class SensorMessageBuilder {
public:
    // Selects the object's entry, made empty when there is none; an entry keeps its content.
    virtual AddSensorValuesBuilder& object(const std::string& name) = 0;
    virtual AddSensorValuesBuilder& withSimulatedTime(double time) = 0;
    virtual ~SensorMessageBuilder() = default;
};

// Object stage: the current object's lists (replaced) and object sensors (appended).
class AddSensorValuesBuilder {
public:
    virtual AddSensorValuesBuilder& object(const std::string& name) = 0;
    virtual AddSensorValuesBuilder& withAngles(const std::vector<double>& values) = 0;
    virtual AddSensorValuesBuilder& withAngularVelocities(const std::vector<double>& values) = 0;
    virtual AddSensorValuesBuilder& withTorques(const std::vector<double>& values) = 0;
    virtual AddSensorValuesBuilder& withPosition(const std::array<double, 3>& position) = 0;
    virtual AddSensorValuesBuilder& withRPY(const std::array<double, 3>& rpy) = 0;
    // Starts the named sensor's list afresh (an earlier list of that name is emptied).
    virtual AddSensorBuilder& withSensor(const std::string& name) = 0;
    virtual std::unique_ptr<SensorMessage> build() = 0;
    virtual ~AddSensorValuesBuilder() = default;
};

// Sensor stage: each operation appends one value to the current sensor's list.
class AddSensorBuilder {
public:
    virtual AddSensorBuilder& withAngle(double value) = 0;
    virtual AddSensorBuilder& withAngularVelocity1d(double value) = 0;
    virtual AddSensorBuilder& withTorque1d(double value) = 0;
    virtual AddSensorBuilder& withPosition_(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withRPY_(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withActivated(bool value) = 0;
    virtual AddSensorBuilder& withAcceleration3d(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withForce3d(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withTorque3d(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withAngularAcceleration3d(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withVelocity3d(const std::array<double, 3>& value) = 0;
    virtual AddSensorBuilder& withAngularVelocity3d(const std::array<double, 3>& value) = 0;
    virtual std::unique_ptr<SensorMessage> build() = 0;
    virtual AddSensorValuesBuilder& object(const std::string& name) = 0;

protected:
    // A builder is never destroyed through this stage.
    ~AddSensorBuilder() = default;
};

// The single-use builder of a sensor message. Nothing is validated. An operation out of its stage
// (an object operation before any object, a sensor value before any sensor) or after build()
// throws std::logic_error and changes nothing.
class SensorMessageBuilderImpl : public SensorMessageBuilder,
                                 private AddSensorValuesBuilder,
                                 private AddSensorBuilder {
public:
    static std::unique_ptr<SensorMessageBuilderImpl> builder();
    explicit SensorMessageBuilderImpl(std::unique_ptr<protobuf::SensorMessage> message);

    AddSensorValuesBuilder& object(const std::string& name) override;
    AddSensorValuesBuilder& withSimulatedTime(double time) override;
    AddSensorValuesBuilder& withAngles(const std::vector<double>& values) override;
    AddSensorValuesBuilder& withAngularVelocities(const std::vector<double>& values) override;
    AddSensorValuesBuilder& withTorques(const std::vector<double>& values) override;
    AddSensorValuesBuilder& withPosition(const std::array<double, 3>& position) override;
    AddSensorValuesBuilder& withRPY(const std::array<double, 3>& rpy) override;
    AddSensorBuilder& withSensor(const std::string& name) override;
    std::unique_ptr<SensorMessage> build() override;
    AddSensorBuilder& withAngle(double value) override;
    AddSensorBuilder& withAngularVelocity1d(double value) override;
    AddSensorBuilder& withTorque1d(double value) override;
    AddSensorBuilder& withPosition_(const std::array<double, 3>& value) override;
    AddSensorBuilder& withRPY_(const std::array<double, 3>& value) override;
    AddSensorBuilder& withActivated(bool value) override;
    AddSensorBuilder& withAcceleration3d(const std::array<double, 3>& value) override;
    AddSensorBuilder& withForce3d(const std::array<double, 3>& value) override;
    AddSensorBuilder& withTorque3d(const std::array<double, 3>& value) override;
    AddSensorBuilder& withAngularAcceleration3d(const std::array<double, 3>& value) override;
    AddSensorBuilder& withVelocity3d(const std::array<double, 3>& value) override;
    AddSensorBuilder& withAngularVelocity3d(const std::array<double, 3>& value) override;

private:
    protobuf::SensorMessage& message(const char* operation);
    protobuf::SensorMessage_Object& current(const char* operation);
    // A new value at the end of the current sensor's list.
    protobuf::SensorMessage_Sensor& addValue(const char* operation);

    std::unique_ptr<protobuf::SensorMessage> message_;
    // The current object and sensor are kept as map keys and looked up on each call.
    std::optional<std::string> object_;
    std::optional<std::pair<std::string, std::string>> sensor_;
};

}  // namespace trelk
