#include "trelk/SensorMessageBuilder.h"

#include <stdexcept>

namespace trelk {

namespace {

void assign(google::protobuf::RepeatedField<double>& list, const std::vector<double>& values)
{
    list.Assign(values.begin(), values.end());
}

void assign(protobuf::SensorMessage_Vec3& vec3, const std::array<double, 3>& value)
{
    vec3.mutable_arr()->Assign(value.begin(), value.end());
}

}  // namespace

std::unique_ptr<SensorMessageBuilderImpl> SensorMessageBuilderImpl::builder()
{
    auto message = std::make_unique<protobuf::SensorMessage>();
    message->set_messagetype(protobuf::SensorMessageType);
    return std::make_unique<SensorMessageBuilderImpl>(std::move(message));
}

SensorMessageBuilderImpl::SensorMessageBuilderImpl(std::unique_ptr<protobuf::SensorMessage> message)
    : message_(std::move(message))
{
    if (!message_) {
        throw std::invalid_argument("A sensor message builder needs a message, not an empty pointer");
    }
}

protobuf::SensorMessage& SensorMessageBuilderImpl::message(const char* operation)
{
    if (!message_) {
        throw std::logic_error(std::string("SensorMessageBuilder::") + operation + " after build()");
    }
    return *message_;
}

protobuf::SensorMessage_Object& SensorMessageBuilderImpl::current(const char* operation)
{
    auto& objects = *message(operation).mutable_objects();
    if (!object_) {
        throw std::logic_error(std::string("SensorMessageBuilder::") + operation + " before object");
    }
    return objects[*object_];
}

protobuf::SensorMessage_Sensor& SensorMessageBuilderImpl::addValue(const char* operation)
{
    auto& objects = *message(operation).mutable_objects();
    if (!sensor_) {
        throw std::logic_error(std::string("SensorMessageBuilder::") + operation + " before withSensor");
    }
    return *(*objects[sensor_->first].mutable_sensors())[sensor_->second].add_sensor();
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::object(const std::string& name)
{
    (*message("object").mutable_objects())[name];
    object_ = name;
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withSimulatedTime(double time)
{
    message("withSimulatedTime").mutable_simvars()->set_simulatedtime(time);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withAngles(const std::vector<double>& values)
{
    assign(*current("withAngles").mutable_anglesensors(), values);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withAngularVelocities(const std::vector<double>& values)
{
    assign(*current("withAngularVelocities").mutable_angularvelocitysensors(), values);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withTorques(const std::vector<double>& values)
{
    assign(*current("withTorques").mutable_torquesensors(), values);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withPosition(const std::array<double, 3>& position)
{
    assign(*current("withPosition").add_objectsensors()->mutable_position(), position);
    return *this;
}

AddSensorValuesBuilder& SensorMessageBuilderImpl::withRPY(const std::array<double, 3>& rpy)
{
    assign(*current("withRPY").add_objectsensors()->mutable_rpy(), rpy);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withSensor(const std::string& name)
{
    (*current("withSensor").mutable_sensors())[name].Clear();
    sensor_.emplace(*object_, name);
    return *this;
}

std::unique_ptr<SensorMessage> SensorMessageBuilderImpl::build()
{
    message("build");
    return std::make_unique<SensorMessage>(std::move(message_));
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngle(double value)
{
    addValue("withAngle").set_angle(value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularVelocity1d(double value)
{
    addValue("withAngularVelocity1d").set_angularvelocity1d(value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withTorque1d(double value)
{
    addValue("withTorque1d").set_torque1d(value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withPosition_(const std::array<double, 3>& value)
{
    assign(*addValue("withPosition_").mutable_position(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withRPY_(const std::array<double, 3>& value)
{
    assign(*addValue("withRPY_").mutable_rpy(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withActivated(bool value)
{
    addValue("withActivated").set_activated(value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAcceleration3d(const std::array<double, 3>& value)
{
    assign(*addValue("withAcceleration3d").mutable_acceleration3d(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withForce3d(const std::array<double, 3>& value)
{
    assign(*addValue("withForce3d").mutable_force3d(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withTorque3d(const std::array<double, 3>& value)
{
    assign(*addValue("withTorque3d").mutable_torque3d(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularAcceleration3d(const std::array<double, 3>& value)
{
    assign(*addValue("withAngularAcceleration3d").mutable_angularacceleration3d(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withVelocity3d(const std::array<double, 3>& value)
{
    assign(*addValue("withVelocity3d").mutable_velocity3d(), value);
    return *this;
}

AddSensorBuilder& SensorMessageBuilderImpl::withAngularVelocity3d(const std::array<double, 3>& value)
{
    assign(*addValue("withAngularVelocity3d").mutable_angularvelocity3d(), value);
    return *this;
}

}  // namespace trelk
