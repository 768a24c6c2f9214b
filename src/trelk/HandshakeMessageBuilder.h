#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trelk/HandshakeMessage.h"
#include "trelk/ValueType.h"

namespace trelk {

// The stages of building a handshake message. HandshakeMessageBuilderImpl::builder() starts at the
// message stage; withRobot leads to the robot stage, withSensor to the sensor stage, whose
// withTypesInOrder leads back to the robot stage. build() ends every stage.

class AddRobotBuilder;
class AddHandshakeSensorBuilder;

// Message stage: the settings of the whole message.
class HandshakeMessageBuilder {
public:
    virtual std::unique_ptr<HandshakeMessage> build() = 0;
    virtual HandshakeMessageBuilder& withSimulationSettings(const HandshakeMessage::SimulationSettings& settings) = 0;
    virtual HandshakeMessageBuilder& withControlType(const ValueType& type) = 0;
    // Selects the robot's entry, made empty when there is none; an entry keeps its content.
    virtual AddRobotBuilder& withRobot(const std::string& name) = 0;
    virtual ~HandshakeMessageBuilder() = default;
};

// Robot stage: the current robot's lists (the name lists replace, the kind lists append).
class AddRobotBuilder {
public:
    virtual std::unique_ptr<HandshakeMessage> build() = 0;
    virtual AddRobotBuilder& withControlsInOrder(const std::vector<std::string>& names) = 0;
    virtual AddRobotBuilder& withControlTypesInOrder(const std::vector<ValueType>& types) = 0;
    virtual AddRobotBuilder& withJointSensorsInOrder(const std::vector<std::string>& names) = 0;
    virtual AddRobotBuilder& withJointSensors(const std::vector<ValueType>& types) = 0;
    // Selects the robot's sensor entry, made empty when there is none.
    virtual AddHandshakeSensorBuilder& withSensor(const std::string& name) = 0;
    // Sets (or overwrites) the kind of a control event.
    virtual AddRobotBuilder& withControlEvent(const std::string& name, const ValueType& type) = 0;
    virtual AddRobotBuilder& withObjectSensors(std::vector<ValueType>& types) = 0;
    virtual AddRobotBuilder& withRobot(const std::string& name) = 0;
    virtual ~AddRobotBuilder() = default;
};

// Sensor stage: the current sensor's kinds.
class AddHandshakeSensorBuilder {
public:
    virtual std::unique_ptr<HandshakeMessage> build() = 0;
    // Appends kinds to the current sensor and returns to the robot stage.
    virtual AddRobotBuilder& withTypesInOrder(const std::vector<ValueType>& types) = 0;
    virtual ~AddHandshakeSensorBuilder() = default;
};

// The single-use builder of a handshake message, carrying the protocol's current version. Nothing
// is validated; names given twice select the same entry. An operation out of its stage (a robot
// operation before any robot, a sensor's kinds before any sensor) or after build() throws
// std::logic_error and changes nothing.
class HandshakeMessageBuilderImpl : public HandshakeMessageBuilder,
                                    private AddRobotBuilder,
                                    private AddHandshakeSensorBuilder {
public:
    static std::unique_ptr<HandshakeMessageBuilderImpl> builder();
    explicit HandshakeMessageBuilderImpl(std::unique_ptr<protobuf::HandshakeMessage> message);

    std::unique_ptr<HandshakeMessage> build() override;
    HandshakeMessageBuilder& withSimulationSettings(const HandshakeMessage::SimulationSettings& settings) override;
    HandshakeMessageBuilder& withControlType(const ValueType& type) override;
    AddRobotBuilder& withRobot(const std::string& name) override;
    AddRobotBuilder& withControlsInOrder(const std::vector<std::string>& names) override;
    AddRobotBuilder& withControlTypesInOrder(const std::vector<ValueType>& types) override;
    AddRobotBuilder& withJointSensorsInOrder(const std::vector<std::string>& names) override;
    AddRobotBuilder& withJointSensors(const std::vector<ValueType>& types) override;
    AddHandshakeSensorBuilder& withSensor(const std::string& name) override;
    AddRobotBuilder& withControlEvent(const std::string& name, const ValueType& type) override;
    AddRobotBuilder& withObjectSensors(std::vector<ValueType>& types) override;
    AddRobotBuilder& withTypesInOrder(const std::vector<ValueType>& types) override;

private:
    protobuf::HandshakeMessage& message(const char* operation);
    protobuf::HandshakeMessage_Object& robot(const char* operation);

    std::unique_ptr<protobuf::HandshakeMessage> message_;
    // The current robot and sensor are kept as map keys and looked up on each call.
    std::optional<std::string> robot_;
    std::optional<std::pair<std::string, std::string>> sensor_;
};

}  // namespace trelk
