// The staged builders: the bytes they produce, how repeated names merge, and the refusal of
// operations out of their stage or after build().
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrelkTestSupport.h"
#include "trelk/ErrorMessageBuilder.h"
#include "trelk/HandshakeMessageBuilder.h"
#include "trelk/ResetMessageBuilder.h"
#include "trelk/SensorMessageBuilder.h"

using namespace trelk;
using test::bytes;

namespace {

// Goes through the serialized bytes, so a test sees what a peer would parse rather than the
// builder's own state. A failed parse is recorded but not fatal, and the caller still gets a
// message to look at.
protobuf::HandshakeMessage parsedHandshake(const Message& message)
{
    protobuf::HandshakeMessage proto;
    EXPECT_TRUE(proto.ParseFromString(message.serializeToBytes()));
    return proto;
}

protobuf::SensorMessage parsedSensors(const Message& message)
{
    protobuf::SensorMessage proto;
    EXPECT_TRUE(proto.ParseFromString(message.serializeToBytes()));
    return proto;
}

// Copies the repeated field into a vector, which can be compared with a plain list and is printed
// in full on a mismatch.
std::vector<double> arr(const protobuf::SensorMessage_Vec3& vec3)
{
    return {vec3.arr().begin(), vec3.arr().end()};
}

// Compares whole messages byte for byte. A simulated time or time step of 0 still leaves its mark:
// the handshake with step 0 has two bytes more than the bare one, so a setting that was given
// stays distinct from one that was not.
TEST(TrelkBuilders, SimpleMessagesHaveTheProtocolsBytes)
{
    // The row owns its message through a unique_ptr and so cannot be copied. That is why the cases
    // sit in a plain array, built in place; a std::vector filled from the same braces would need
    // copies.
    struct Case {
        const char* name;
        std::unique_ptr<Message> message;
        std::string expected;
    };
    Case cases[] = {
        {"bare handshake", HandshakeMessageBuilderImpl::builder()->build(), bytes({0x08, 0x01, 0x10, 0x01})},
        {"error without text", ErrorMessageBuilder::builder()->build(), bytes({0x08, 0x05})},
        {"error abc", ErrorMessageBuilder::builder()->withMessage("abc").build(),
         bytes({0x08, 0x05, 0x1a, 0x03, 0x61, 0x62, 0x63})},
        {"reset", ResetMessageBuilder::builder()->build(), bytes({0x08, 0x04})},
        {"sensor time 0.5", SensorMessageBuilderImpl::builder()->withSimulatedTime(0.5).build(),
         bytes({0x08, 0x03, 0x22, 0x09, 0x09, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f})},
        {"sensor time 0", SensorMessageBuilderImpl::builder()->withSimulatedTime(0).build(),
         bytes({0x08, 0x03, 0x22, 0x00})},
        {"handshake time step 0", HandshakeMessageBuilderImpl::builder()->withSimulationSettings({0}).build(),
         bytes({0x08, 0x01, 0x10, 0x01, 0x2a, 0x00})},
    };
    for (const auto& c : cases) {
        // Both ways to serialize, the message's own method and MessageSerializer, must give the
        // same bytes.
        EXPECT_EQ(c.message->serializeToBytes(), c.expected) << c.name;
        EXPECT_EQ(MessageSerializer().serializeToString(*c.message), c.expected) << c.name;
    }
}

// A second withMessage replaces the first text. A handshake built with nothing set reads back as
// the Angle control type, no objects and a time step of 0.
TEST(TrelkBuilders, ErrorTextAndMessageTypes)
{
    auto error = ErrorMessageBuilder::builder()->withMessage("first").withMessage("second").build();
    EXPECT_EQ(error->message(), "second");
    EXPECT_EQ(error->messageType(), protobuf::ErrorMessageType);
    EXPECT_EQ(ResetMessageBuilder::builder()->build()->messageType(), protobuf::ResetMessageType);
    auto handshake = HandshakeMessageBuilderImpl::builder()->build();
    EXPECT_EQ(handshake->messageType(), protobuf::HandshakeMessageType);
    EXPECT_EQ(handshake->controlType(), ValueType::Angle);
    EXPECT_TRUE(handshake->objects().empty());
    EXPECT_EQ(handshake->simulationSettings().timeStep, 0.0);
}

// Selects "arm", then "leg", then "arm" again, to show that the second selection continues the
// first one's entry instead of starting a new one. The values are chosen so that replacing,
// appending and keeping each give a different result.
TEST(TrelkBuilders, HandshakeRobotsMergeByName)
{
    auto builder = HandshakeMessageBuilderImpl::builder();
    // Working through the stage interface limits each call to the operations of the stage that the
    // previous call returned, as a normal user of the builder would see them.
    HandshakeMessageBuilder& stage = *builder;
    stage.withControlType(ValueType::Torque1D).withSimulationSettings({0.01});
    stage.withRobot("arm")
        .withControlsInOrder({"a", "b"})
        .withControlTypesInOrder({ValueType::Angle})
        .withControlEvent("grip", ValueType::Activated)
        .withJointSensors({ValueType::Angle});
    stage.withRobot("leg").withControlsInOrder({"knee"});
    // "arm" already holds controls a and b, one control type, the event "grip" and one joint
    // sensor kind. What follows changes each of them in its own way.
    AddRobotBuilder& arm = stage.withRobot("arm");
    arm.withControlsInOrder({"c"})
        .withControlTypesInOrder({ValueType::Torque1D})
        .withControlEvent("grip", ValueType::Angle)
        .withJointSensors({})
        .withJointSensorsInOrder({"j"});
    std::vector<ValueType> objectSensors{ValueType::Position, ValueType::RPY};
    arm.withObjectSensors(objectSensors);
    // build() on the robot stage finishes the whole handshake, so "leg" and the general settings
    // are in the message too.
    auto message = arm.build();

    EXPECT_EQ(message->controlType(), ValueType::Torque1D);
    EXPECT_EQ(message->simulationSettings().timeStep, 0.01);
    EXPECT_EQ(message->objects(), (std::vector<std::string>{"arm", "leg"}));
    // Name lists are replaced, kind lists appended; an event given twice keeps the last kind.
    EXPECT_EQ(message->controlsInOrder("arm"), std::vector<std::string>{"c"});
    // Angle comes from the first selection of "arm" and Torque1D from the second, in call order.
    EXPECT_EQ(message->controlTypesInOrder("arm"), (std::vector<ValueType>{ValueType::Angle, ValueType::Torque1D}));
    // The second call passed an empty kind list. As kinds are appended, it adds nothing and the
    // earlier Angle stays.
    EXPECT_EQ(message->jointSensors("arm"), std::vector<ValueType>{ValueType::Angle});
    EXPECT_EQ(message->jointSensorsInOrder("arm"), std::vector<std::string>{"j"});
    EXPECT_EQ(message->controlEvents("arm"), std::vector<std::string>{"grip"});
    EXPECT_EQ(message->controlEvent("arm", "grip"), ValueType::Angle);
    EXPECT_EQ(message->objectSensors("arm"), objectSensors);
    EXPECT_EQ(message->controlsInOrder("leg"), std::vector<std::string>{"knee"});
    EXPECT_TRUE(message->controlTypesInOrder("leg").empty());

    // A kind the schema does not name goes through unchanged.
    auto unnamed = HandshakeMessageBuilderImpl::builder();
    // The numbers 13 and 99 have no enumerator; the casts carry them through the builder, and they
    // must come back as the same numbers, not be dropped or mapped to a default.
    unnamed->withControlType(static_cast<ValueType>(13)).withRobot("r").withJointSensors({static_cast<ValueType>(99)});
    auto unnamedMessage = unnamed->build();
    EXPECT_EQ(unnamedMessage->controlType(), static_cast<ValueType>(13));
    EXPECT_EQ(unnamedMessage->jointSensors("r"), std::vector<ValueType>{static_cast<ValueType>(99)});

    auto emptied = HandshakeMessageBuilderImpl::builder();
    // An empty name list does have an effect, unlike an empty kind list: it replaces {"x"}, so the
    // robot ends with no controls.
    auto emptiedMessage = emptied->withRobot("r").withControlsInOrder({"x"}).withControlsInOrder({}).build();
    EXPECT_TRUE(emptiedMessage->controlsInOrder("r").empty());
}

// Sensor kinds accumulate under the pair of robot and sensor name. "tool" of "arm" gets one kind
// and later two more, so it ends with three, while the "tool" of "leg" holds only its own Force3D.
TEST(TrelkBuilders, HandshakeSensorsMergeWithinARobotOnly)
{
    auto builder = HandshakeMessageBuilderImpl::builder();
    AddRobotBuilder& arm = builder->withRobot("arm");
    // The second withSensor can follow in the same chain because withTypesInOrder returns to the
    // robot stage with "arm" still selected.
    arm.withSensor("tool").withTypesInOrder({ValueType::Angle}).withSensor("grip").withTypesInOrder({ValueType::Activated});
    arm.withSensor("tool").withTypesInOrder({ValueType::Velocity3D, ValueType::RPY});
    // withTypesInOrder leads back to the robot stage, whose withRobot moves on.
    builder->withRobot("leg").withSensor("tool").withTypesInOrder({ValueType::Force3D});
    auto message = builder->build();
    EXPECT_EQ(message->sensors("arm", "tool"),
              (std::vector<ValueType>{ValueType::Angle, ValueType::Velocity3D, ValueType::RPY}));
    EXPECT_EQ(message->sensors("arm", "grip"), std::vector<ValueType>{ValueType::Activated});
    EXPECT_EQ(message->sensors("leg", "tool"), std::vector<ValueType>{ValueType::Force3D});
}

// Guards against looking up the sensor through the current robot at the time the kinds arrive:
// then the Angle below would land under "leg" or be lost.
TEST(TrelkBuilders, HandshakeSensorKindsGoToTheSensorLastSelected)
{
    // The sensor stage acts on the sensor chosen last, even after another robot was selected.
    auto builder = HandshakeMessageBuilderImpl::builder();
    // This reference is kept while the builder moves on to another robot, and is used only
    // afterwards.
    AddHandshakeSensorBuilder& tool = builder->withRobot("arm").withSensor("tool");
    builder->withRobot("leg");
    tool.withTypesInOrder({ValueType::Angle});
    // The helper returns its own parsed copy, so the message from build() may be destroyed at the
    // end of this line.
    const auto proto = parsedHandshake(*builder->build());
    EXPECT_EQ(proto.objects().at("arm").sensors().at("tool").types_size(), 1);
    EXPECT_TRUE(proto.objects().at("leg").sensors().empty());
}

// Follows one sensor message through both robots and reads it back from its bytes. Joint values
// are replaced as a list, while object sensors and named sensor values are appended one by one, so
// their position in the list is the order of the calls.
TEST(TrelkBuilders, SensorObjectsAndListsInCallOrder)
{
    auto builder = SensorMessageBuilderImpl::builder();
    SensorMessageBuilder& stage = *builder;
    AddSensorValuesBuilder& arm = stage.withSimulatedTime(2.5).object("arm");
    arm.withAngles({0.1, 0.2}).withAngularVelocities({1}).withTorques({3, 4, 5});
    // On the object stage, position and RPY go to one shared list of object sensors: position at
    // index 0, RPY at index 1.
    arm.withPosition({1, 2, 3}).withRPY({4, 5, 6});
    // On the sensor stage, withPosition_ adds to the list of "tool" instead and leaves the robot's
    // object sensors alone; the check for exactly two of them below depends on this.
    arm.withSensor("tool").withAngle(1.0).withActivated(true).withPosition_({7, 8, 9});
    // Back to the same object: its content survives, a second withAngles replaces the list.
    arm.object("arm").withAngles({0.3});
    // Selecting "leg" is enough to put it in the message. Its empty angle list adds no values, yet
    // the message counts two objects.
    arm.object("leg").withAngles({});
    const auto proto = parsedSensors(*arm.build());

    EXPECT_EQ(proto.messagetype(), protobuf::SensorMessageType);
    EXPECT_EQ(proto.simvars().simulatedtime(), 2.5);
    // This check and the other size checks here are fatal because the lines after them look up
    // entries that must exist.
    ASSERT_EQ(proto.objects_size(), 2);
    const auto& armProto = proto.objects().at("arm");
    // The list is {0.3}, not {0.1, 0.2, 0.3}, while the velocities and torques given before the
    // object was selected again are still there.
    EXPECT_EQ(std::vector<double>(armProto.anglesensors().begin(), armProto.anglesensors().end()),
              std::vector<double>{0.3});
    EXPECT_EQ(armProto.angularvelocitysensors_size(), 1);
    EXPECT_EQ(armProto.torquesensors_size(), 3);
    ASSERT_EQ(armProto.objectsensors_size(), 2);
    EXPECT_EQ(arr(armProto.objectsensors(0).position()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(arr(armProto.objectsensors(1).rpy()), (std::vector<double>{4, 5, 6}));
    const auto& tool = armProto.sensors().at("tool").sensor();
    ASSERT_EQ(tool.size(), 3);
    EXPECT_EQ(tool[0].angle(), 1.0);
    // The case is checked as well as the value, since it tells which member of the oneof is set.
    EXPECT_EQ(tool[1].value_case(), protobuf::SensorMessage_Sensor::kActivated);
    EXPECT_TRUE(tool[1].activated());
    EXPECT_EQ(arr(tool[2].position()), (std::vector<double>{7, 8, 9}));
    EXPECT_TRUE(armProto.forcesensors().empty());
    EXPECT_EQ(proto.objects().at("leg").anglesensors_size(), 0);
}

// Chains each value setter of the sensor stage once and expects every reading to report the kind
// that belongs to its setter. This catches a setter that writes to a neighbouring field of the
// same shape, such as RPY into position, which the values alone would not show.
TEST(TrelkBuilders, SensorValueKindsReadBack)
{
    const std::array<double, 3> v{1, 2, 3};
    auto builder = SensorMessageBuilderImpl::builder();
    auto message = builder->object("r")
                       .withSensor("all")
                       .withAngle(1)
                       .withAngularVelocity1d(2)
                       .withTorque1d(3)
                       .withPosition_(v)
                       .withRPY_(v)
                       .withActivated(false)
                       .withAcceleration3d(v)
                       .withForce3d(v)
                       .withTorque3d(v)
                       .withAngularAcceleration3d(v)
                       .withVelocity3d(v)
                       .withAngularVelocity3d(v)
                       .build();
    // The order must match the chain of calls above, because the loop below compares by index. A
    // setter added to the chain needs its kind at the same place here.
    const std::vector<ValueType> kinds{ValueType::Angle,          ValueType::AngularVelocity1D,
                                       ValueType::Torque1D,       ValueType::Position,
                                       ValueType::RPY,            ValueType::Activated,
                                       ValueType::Acceleration3D, ValueType::Force3D,
                                       ValueType::Torque3D,       ValueType::AngularAcceleration3D,
                                       ValueType::Velocity3D,     ValueType::AngularVelocity3D};
    const auto readings = message->sensor("r", "all");
    // Equal sizes are required first, as the loop indexes both lists up to the length of this one.
    ASSERT_EQ(readings.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(readings[i].type, kinds[i]) << i;
    }
    // The spot checks go by call order: index 2 is withTorque1d(3), index 5 is
    // withActivated(false) and index 11 is withAngularVelocity3d(v). The false flag shows that a
    // value equal to the default still counts as set.
    EXPECT_EQ(std::get<double>(readings[2].value), 3.0);
    EXPECT_EQ(std::get<bool>(readings[5].value), false);
    EXPECT_EQ((std::get<std::array<double, 3>>(readings[11].value)), v);
}

// Filling a kept message by value type: each type lands in its own field (read back as that
// type), and a type of another shape is refused without touching the value.
TEST(TrelkBuilders, FillingByValueTypeSetsEachTypesFieldAndRefusesOtherShapes)
{
    // Says which overload of setSensorValue accepts the type: the one for a double, the one for
    // three doubles, or neither of them. Activated is in the last group because its value is a
    // bool, which has an overload of its own.
    enum class Shape { Scalar, Vector, Neither };
    const struct {
        ValueType type;
        Shape shape;
    } cases[] = {
        {ValueType::Angle, Shape::Scalar},
        {ValueType::AngularVelocity1D, Shape::Scalar},
        {ValueType::Torque1D, Shape::Scalar},
        {ValueType::Position, Shape::Vector},
        {ValueType::RPY, Shape::Vector},
        {ValueType::Activated, Shape::Neither},
        {ValueType::Acceleration3D, Shape::Vector},
        {ValueType::Force1D, Shape::Neither},
        {ValueType::Force3D, Shape::Vector},
        {ValueType::Torque3D, Shape::Vector},
        {ValueType::AngularAcceleration3D, Shape::Vector},
        {ValueType::Velocity3D, Shape::Vector},
        {ValueType::AngularVelocity3D, Shape::Vector},
        {ValueType::Multiple, Shape::Neither},
    };
    const std::array<double, 3> v{1, 2, 3};
    // The message is filled while this pointer owns it and handed to the SensorMessage afterwards.
    // The reference to its sensor list is not used past that point.
    auto proto = std::make_unique<protobuf::SensorMessage>();
    // Indexing a protobuf map creates the entry if it is absent, so this one line makes both the
    // robot "r" and its sensor "all".
    auto& sensors = (*(*proto->mutable_objects())["r"].mutable_sensors())["all"];
    // Records the accepted types in the order they were added, as the expectation for the
    // readings; refused types leave no entry.
    std::vector<ValueType> sent;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // A fresh value for each case, so that the check for VALUE_NOT_SET below speaks for this
        // type alone.
        protobuf::SensorMessage_Sensor refused;
        // The two conditions are separate, not an either-or: a type of shape Neither goes through
        // both and must be refused by both overloads.
        if (c.shape != Shape::Scalar) {
            EXPECT_THROW(setSensorValue(refused, c.type, 4.0), std::invalid_argument);
        }
        if (c.shape != Shape::Vector) {
            EXPECT_THROW(setSensorValue(refused, c.type, v), std::invalid_argument);
        }
        EXPECT_EQ(refused.value_case(), protobuf::SensorMessage_Sensor::VALUE_NOT_SET);
        if (c.shape == Shape::Scalar) {
            setSensorValue(*sensors.add_sensor(), c.type, 4.0);
            sent.push_back(c.type);
        } else if (c.shape == Shape::Vector) {
            setSensorValue(*sensors.add_sensor(), c.type, v);
            sent.push_back(c.type);
        }
    }
    // The bool overload takes no type, and its value reads back as Activated.
    setSensorValue(*sensors.add_sensor(), true);
    sent.push_back(ValueType::Activated);
    const SensorMessage message(std::move(proto));
    const auto readings = message.sensor("r", "all");
    // Three scalar types, eight vector types and the bool make twelve readings.
    ASSERT_EQ(readings.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(readings[i].type, sent[i]) << i;
    }
    // Index 1 is AngularVelocity1D, the second accepted scalar. Index 3 is Position, the first
    // vector after the three scalars.
    EXPECT_EQ(std::get<double>(readings[1].value), 4.0);
    EXPECT_EQ((std::get<std::array<double, 3>>(readings[3].value)), v);
    EXPECT_EQ(std::get<bool>(readings.back().value), true);
}

// The joint lists by type replace what the kept object held; other types are refused.
TEST(TrelkBuilders, JointValuesByTypeReplaceTheirList)
{
    protobuf::SensorMessage_Object object;
    // A leftover from an earlier use of the object. Were the new values appended, the angles would
    // read {9, 1, 2} instead of {1, 2}.
    object.add_anglesensors(9);
    setJointValues(object, ValueType::Angle, {1, 2});
    setJointValues(object, ValueType::AngularVelocity1D, {3});
    setJointValues(object, ValueType::Torque1D, {4, 5, 6});
    EXPECT_EQ(std::vector<double>(object.anglesensors().begin(), object.anglesensors().end()),
              (std::vector<double>{1, 2}));
    EXPECT_EQ(std::vector<double>(object.angularvelocitysensors().begin(), object.angularvelocitysensors().end()),
              (std::vector<double>{3}));
    EXPECT_EQ(object.torquesensors_size(), 3);
    for (ValueType other : {ValueType::Position, ValueType::Activated, ValueType::Force1D, ValueType::Multiple}) {
        EXPECT_THROW(setJointValues(object, other, {7}), std::invalid_argument);
    }
    // The refused calls carried a list of one value; the angles still number two, so none of those
    // calls touched them.
    EXPECT_EQ(object.anglesensors_size(), 2);
}

// Naming a sensor again works differently here than in a handshake: there new kinds join the old
// ones, here the list starts over, so a sensor holds only the values given since it was last
// named.
TEST(TrelkBuilders, SensorListsStartAfreshPerObjectAndName)
{
    auto builder = SensorMessageBuilderImpl::builder();
    AddSensorValuesBuilder& arm = builder->object("arm");
    // Within one selection values do accumulate, so "tool" holds 1 and 2 at this point, until it
    // is named again below.
    arm.withSensor("tool").withAngle(1).withAngle(2);
    builder->object("leg").withSensor("tool").withAngle(5);
    // Selecting the object again keeps its sensors; naming a sensor again empties its list.
    builder->object("arm").withSensor("tool").withAngle(3);
    auto message = arm.build();
    // Only the 3 is left. The size check is fatal so that index 0 is read from a list known to
    // have one entry.
    ASSERT_EQ(message->sensor("arm", "tool").size(), 1u);
    EXPECT_EQ(message->sensorDouble("arm", "tool", 0), 3.0);
    EXPECT_EQ(message->sensorDouble("leg", "tool", 0), 5.0);
}

// The builders are used here through their implementation type, which offers the operations of all
// stages at once. The compiler therefore accepts a call out of order, and the builder has to
// refuse it at run time.
TEST(TrelkBuilders, OperationsOutOfStageOrAfterBuildThrowLogicError)
{
    {
        auto builder = HandshakeMessageBuilderImpl::builder();
        // Nothing is selected yet: controls need a robot, kinds need a sensor, and a sensor needs
        // a robot to belong to.
        EXPECT_THROW(builder->withControlsInOrder({"a"}), std::logic_error);
        EXPECT_THROW(builder->withTypesInOrder({ValueType::Angle}), std::logic_error);
        EXPECT_THROW(builder->withSensor("s"), std::logic_error);
        AddRobotBuilder& robot = builder->withRobot("r");
        // A robot alone is not enough for kinds; a sensor must be selected as well.
        EXPECT_THROW(builder->withTypesInOrder({ValueType::Angle}), std::logic_error);
        auto message = robot.build();
        // The refused calls before build() left no trace: the message holds "r" and nothing else.
        EXPECT_EQ(message->objects(), std::vector<std::string>{"r"});
        // After build() each stage is closed, whether it is reached through the robot reference or
        // through the builder itself.
        EXPECT_THROW(robot.build(), std::logic_error);
        EXPECT_THROW(robot.withRobot("x"), std::logic_error);
        EXPECT_THROW(builder->withControlType(ValueType::RPY), std::logic_error);
        // The message already handed over is unchanged.
        EXPECT_EQ(message->controlType(), ValueType::Angle);
    }
    {
        auto builder = SensorMessageBuilderImpl::builder();
        // Only the second call of the chain throws. The simulated time set by the first one stays,
        // which the check of simulatedTime() at the end of this block relies on.
        EXPECT_THROW(builder->withSimulatedTime(1).withAngles({1}), std::logic_error);
        EXPECT_THROW(builder->withSensor("s"), std::logic_error);
        EXPECT_THROW(builder->withAngle(1), std::logic_error);
        builder->object("o");
        // An object is selected but no sensor, so a sensor value has nowhere to go.
        EXPECT_THROW(builder->withActivated(true), std::logic_error);
        auto message = builder->build();
        EXPECT_THROW(builder->object("p"), std::logic_error);
        EXPECT_THROW(builder->build(), std::logic_error);
        EXPECT_EQ(message->simulatedTime(), 1.0);
    }
    {
        auto error = ErrorMessageBuilder::builder();
        error->withMessage("kept");
        auto message = error->build();
        // The refused text must not reach the message built before, which still reads "kept"
        // below.
        EXPECT_THROW(error->withMessage("x"), std::logic_error);
        EXPECT_THROW(error->build(), std::logic_error);
        EXPECT_EQ(message->message(), "kept");
        auto reset = ResetMessageBuilder::builder();
        // A reset message has no content to set, so a second build() is the one misuse left to
        // check.
        reset->build();
        EXPECT_THROW(reset->build(), std::logic_error);
    }
}

// Null is refused on construction, by the builders and by SensorMessage alike, so the mistake
// shows where it is made and not at a later call.
TEST(TrelkBuilders, EmptyMessagesAreRefused)
{
    EXPECT_THROW(HandshakeMessageBuilderImpl(nullptr), std::invalid_argument);
    EXPECT_THROW(SensorMessageBuilderImpl(nullptr), std::invalid_argument);
    EXPECT_THROW(ErrorMessageBuilder(nullptr), std::invalid_argument);
    EXPECT_THROW(ResetMessageBuilder(nullptr), std::invalid_argument);
    EXPECT_THROW(SensorMessage(nullptr), std::invalid_argument);
}

}  // namespace
