// Reading control, sensor and handshake messages as a peer sends them: values by robot and name,
// the errors of kind mismatches, and the refusal of absent names, bad indexes and short values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrelkTestSupport.h"
#include "trelk/ControlMessage.h"
#include "trelk/ErrorMessage.h"

using namespace trelk;
using ::testing::StartsWith;

namespace {

// Returns the text of the expected exception so that a test can compare it. Exception is named by
// the caller and Call is deduced. An exception of another type passes through and fails the test;
// if none comes, the placeholder text makes the comparison fail with a readable message.
template <typename Exception, typename Call>
std::string thrownText(Call call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// Appends as many values as it is given, so that tests can also make vectors with fewer or more
// than three entries.
void setVec3(protobuf::SensorMessage_Vec3* vec3, std::initializer_list<double> values)
{
    for (const double value : values) {
        vec3->add_arr(value);
    }
}

// A sensor message as a peer might send it: robot "arm" with object sensors position p1, rpy r,
// position p2, and the sensors "mixed" (angle 1.5, rpy (0, 0, 1), velocity3d (4, 5, 6),
// activated true, force1d 2, nothing set, a position of two values, one of four values).
std::unique_ptr<SensorMessage> peerSensors()
{
    protobuf::SensorMessage proto;
    proto.set_messagetype(protobuf::SensorMessageType);
    auto& arm = (*proto.mutable_objects())["arm"];
    setVec3(arm.add_objectsensors()->mutable_position(), {1, 2, 3});
    setVec3(arm.add_objectsensors()->mutable_rpy(), {0.1, 0.2, 0.3});
    // A second position, different from the first, shows which of the two objectPosition picks.
    setVec3(arm.add_objectsensors()->mutable_position(), {7, 8, 9});
    arm.add_anglesensors(0.5);
    auto& mixed = *(*arm.mutable_sensors())["mixed"].mutable_sensor();
    // The tests address these entries by index, from 0 for the angle to 7 for the position of four
    // values. New entries belong at the end, or the indexes in the tests shift.
    mixed.Add()->set_angle(1.5);
    setVec3(mixed.Add()->mutable_rpy(), {0, 0, 1});
    setVec3(mixed.Add()->mutable_velocity3d(), {4, 5, 6});
    mixed.Add()->set_activated(true);
    mixed.Add()->set_force1d(2);
    // Index 5 is an entry that exists but has no value set.
    mixed.Add();
    setVec3(mixed.Add()->mutable_position(), {1, 2});
    setVec3(mixed.Add()->mutable_position(), {1, 2, 3, 4});
    (*proto.mutable_objects())["bare"];
    return test::received<SensorMessage>(proto);
}

// Covers the lookups that answer for absent names without throwing, and the values of a robot that
// is present.
TEST(TrelkReaders, ControlValuesByRobot)
{
    protobuf::ControlMessage proto;
    proto.set_messagetype(protobuf::ControlMessageType);
    auto& arm = (*proto.mutable_objects())["arm"];
    arm.add_angles(0.1);
    arm.add_angles(0.2);
    arm.add_angularvelocities(3);
    arm.add_values(4);
    (*arm.mutable_controlevents())["grip"] = false;
    (*arm.mutable_controlevents())["light"] = true;
    const auto message = test::received<ControlMessage>(proto);
    // Fatal, because everything below dereferences the message.
    ASSERT_TRUE(message);

    EXPECT_TRUE(message->has_object("arm"));
    EXPECT_FALSE(message->has_object("leg"));
    EXPECT_FALSE(message->has_object(""));
    EXPECT_EQ(message->angles("arm"), (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(message->angularVelocities("arm"), std::vector<double>{3});
    // A robot that is present but has no torques gives an empty list; only an absent robot is an
    // error.
    EXPECT_TRUE(message->torques("arm").empty());
    EXPECT_EQ(message->values("arm"), std::vector<double>{4});
    // Asking whether an event exists is allowed for an absent robot too and gives false, whereas
    // controlEvent throws in that case.
    EXPECT_FALSE(message->hasControlEvent("leg", "grip"));
    EXPECT_FALSE(message->hasControlEvent("arm", "horn"));
    // "grip" is sent as false: the event exists, and its value is false. The two questions must
    // not be mixed up.
    EXPECT_TRUE(message->hasControlEvent("arm", "grip"));
    EXPECT_FALSE(message->controlEvent("arm", "grip"));
    EXPECT_TRUE(message->controlEvent("arm", "light"));
}

// Each reader must tell an absent name from an empty one. Absent names give std::out_of_range,
// which is a logic_error, so it cannot be confused with the std::runtime_error that the readers
// use for values of the wrong kind.
TEST(TrelkReaders, AbsentNamesThrowOutOfRange)
{
    protobuf::ControlMessage control;
    control.set_messagetype(protobuf::ControlMessageType);
    (*control.mutable_objects())["arm"];
    const auto controlMessage = test::received<ControlMessage>(control);
    const auto sensors = peerSensors();
    protobuf::HandshakeMessage handshake;
    handshake.set_messagetype(protobuf::HandshakeMessageType);
    (*(*handshake.mutable_objects())["arm"].mutable_sensors())["tool"];
    const auto handshakeMessage = test::received<HandshakeMessage>(handshake);

    // The text names the first thing that is missing: the robot here, and the event in the next
    // check, where the robot exists.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { controlMessage->angles("leg"); }), "Object not found: leg");
    EXPECT_EQ(thrownText<std::out_of_range>([&] { controlMessage->controlEvent("arm", "grip"); }),
              "Control event not found: grip");
    EXPECT_THROW(controlMessage->values("leg"), std::out_of_range);
    EXPECT_THROW(controlMessage->controlEvent("leg", "grip"), std::out_of_range);
    EXPECT_THROW(sensors->angles("leg"), std::out_of_range);
    EXPECT_THROW(sensors->objectPosition("leg"), std::out_of_range);
    // "arm" is there but has only the sensor "mixed", so the text names the sensor.
    EXPECT_EQ(thrownText<std::out_of_range>([&] { sensors->sensor("arm", "tool"); }), "Sensor not found: tool");
    // The robot is absent, although the sensor name and the index would fit another robot.
    EXPECT_THROW(sensors->sensorBool("leg", "mixed", 0), std::out_of_range);
    EXPECT_THROW(handshakeMessage->controlsInOrder("leg"), std::out_of_range);
    EXPECT_THROW(handshakeMessage->controlEvent("arm", "grip"), std::out_of_range);
    EXPECT_THROW(handshakeMessage->sensors("arm", "other"), std::out_of_range);
    // The sensor was named without kinds. It is present, so the result is an empty list and no
    // exception.
    EXPECT_TRUE(handshakeMessage->sensors("arm", "tool").empty());
}

TEST(TrelkReaders, SensorReadingsByKind)
{
    const auto message = peerSensors();
    ASSERT_TRUE(message);
    // The message never had a time; it reads as 0 rather than throwing.
    EXPECT_EQ(message->simulatedTime(), 0.0);
    EXPECT_EQ(message->angles("arm"), std::vector<double>{0.5});
    EXPECT_TRUE(message->torques("arm").empty());
    // The first position counts; the later one, (7, 8, 9), is ignored.
    EXPECT_EQ(message->objectPosition("arm"), (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(message->objectRPY("arm"), (std::array<double, 3>{0.1, 0.2, 0.3}));

    EXPECT_EQ(message->sensorDouble("arm", "mixed", 0), 1.5);
    // sensorVec3 is not tied to one kind: it reads the RPY at index 1 and the velocity at index 2
    // alike.
    EXPECT_EQ(message->sensorVec3("arm", "mixed", 1), (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(message->sensorVec3("arm", "mixed", 2), (std::array<double, 3>{4, 5, 6}));
    EXPECT_TRUE(message->sensorBool("arm", "mixed", 3));
    // A value of four entries gives its first three.
    EXPECT_EQ(message->sensorVec3("arm", "mixed", 7), (std::array<double, 3>{1, 2, 3}));
}

// A reader asked for another kind than the entry holds throws a std::runtime_error that ends in a
// text dump of the value, so that the log shows what came instead.
TEST(TrelkReaders, KindMismatchesThrowWithTheValuesText)
{
    const auto message = peerSensors();
    struct Case {
        const char* what;
        std::function<void()> call;
        // Only the start of the text is compared, up to the part of the dump that identifies the
        // value.
        std::string prefix;
    };
    // The indexes refer to "mixed": 0 is the angle, 1 the RPY, 3 the flag, 4 the force1d and 5 the
    // entry without a value. The calls capture the message by reference, so it has to outlive this
    // table.
    const Case cases[] = {
        {"double of an rpy", [&] { message->sensorDouble("arm", "mixed", 1); }, "Not a double: rpy {"},
        {"double of a force1d", [&] { message->sensorDouble("arm", "mixed", 4); }, "Not a double: force1d: 2"},
        {"bool of an angle", [&] { message->sensorBool("arm", "mixed", 0); }, "Not a bool: angle: 1.5"},
        {"Vec3 of an activated", [&] { message->sensorVec3("arm", "mixed", 3); }, "Not a Vec3: activated: true"},
        {"Vec3 of nothing", [&] { message->sensorVec3("arm", "mixed", 5); }, "Not a Vec3: "},
        {"position of a robot without", [&] { message->objectPosition("bare"); }, "Position not found in "},
        {"rpy of a robot without", [&] { message->objectRPY("bare"); }, "RPY not found in "},
        {"all of a list with a force1d", [&] { message->sensor("arm", "mixed"); }, "Return not implemented for "},
    };
    for (const auto& c : cases) {
        // Only std::runtime_error is caught here, so a std::out_of_range from a wrong name or
        // index in a row would fail the test instead of passing as a mismatch.
        EXPECT_THAT(thrownText<std::runtime_error>(c.call), StartsWith(c.prefix)) << c.what;
    }
    // A value with no member set has an empty text dump.
    EXPECT_EQ(thrownText<std::runtime_error>([&] { message->sensorBool("arm", "mixed", 5); }), "Not a bool: ");
    // The dump after "... not found in " is the whole message's.
    EXPECT_EQ(thrownText<std::runtime_error>([&] { message->objectRPY("bare"); }),
              "RPY not found in " + message->debugString());
}

// Reading a whole sensor gives one reading for each entry, with its kind and value. If an entry
// cannot be expressed that way, the call throws and returns no partial list.
TEST(TrelkReaders, SensorListReadings)
{
    protobuf::SensorMessage proto;
    proto.set_messagetype(protobuf::SensorMessageType);
    auto& list = *(*(*proto.mutable_objects())["arm"].mutable_sensors())["tool"].mutable_sensor();
    list.Add()->set_angle(1.5);
    setVec3(list.Add()->mutable_rpy(), {0, 0, 1});
    (*(*proto.mutable_objects())["arm"].mutable_sensors())["nothing"].add_sensor();
    const auto message = test::received<SensorMessage>(proto);

    const auto readings = message->sensor("arm", "tool");
    // Fatal, since the checks below index both readings.
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].type, ValueType::Angle);
    EXPECT_EQ(std::get<double>(readings[0].value), 1.5);
    EXPECT_EQ(readings[1].type, ValueType::RPY);
    EXPECT_EQ((std::get<std::array<double, 3>>(readings[1].value)), (std::array<double, 3>{0, 0, 1}));
    // The only entry of "nothing" has no value set, so its dump is empty and the text stops after
    // "for ".
    EXPECT_EQ(thrownText<std::runtime_error>([&] { message->sensor("arm", "nothing"); }),
              "Return not implemented for ");
}

TEST(TrelkReaders, BadIndexesAndShortValuesAreRefused)
{
    const auto message = peerSensors();
    // "mixed" has eight entries, so 7 is the last valid index: 8 is just past the end, -1 lies
    // before the start and 1000 is far outside. The index is refused before the kind matters, as
    // all three readers throw the same type.
    for (const int index : {-1, 8, 1000}) {
        EXPECT_THROW(message->sensorBool("arm", "mixed", index), std::out_of_range) << index;
        EXPECT_THROW(message->sensorDouble("arm", "mixed", index), std::out_of_range) << index;
        EXPECT_THROW(message->sensorVec3("arm", "mixed", index), std::out_of_range) << index;
    }
    // Index 6 exists and is a position, but holds only two values. That is a fault of the content,
    // so it gives a std::runtime_error and not std::out_of_range.
    EXPECT_THAT(thrownText<std::runtime_error>([&] { message->sensorVec3("arm", "mixed", 6); }),
                StartsWith("Vec3 with fewer than three values: "));

    // The same rule for object sensors: a position of a single value is refused, not filled up
    // with zeros.
    protobuf::SensorMessage shortPosition;
    shortPosition.set_messagetype(protobuf::SensorMessageType);
    setVec3((*shortPosition.mutable_objects())["arm"].add_objectsensors()->mutable_position(), {1});
    EXPECT_THROW(test::received<SensorMessage>(shortPosition)->objectPosition("arm"), std::runtime_error);
}

// Gives each list of "arm" its own content, so that a reader that looks at the wrong field, such
// as joint sensor names for control names, returns a visibly different result.
TEST(TrelkReaders, HandshakeDescription)
{
    protobuf::HandshakeMessage proto;
    proto.set_messagetype(protobuf::HandshakeMessageType);
    proto.set_controltype(protobuf::Torque1D);
    proto.mutable_simsettings()->set_timestep(0.005);
    auto& arm = (*proto.mutable_objects())["arm"];
    arm.add_controlsinorder("a");
    arm.add_controltypesinorder(protobuf::Angle);
    arm.add_jointsensorsinorder("b");
    arm.add_jointsensors(protobuf::Force1D);
    arm.add_objectsensors(protobuf::Multiple);
    // Enumerations are open: a kind the schema does not name reads back as its number.
    arm.add_objectsensors(static_cast<protobuf::ValueType>(13));
    (*arm.mutable_controlevents())["z"] = protobuf::Activated;
    (*arm.mutable_controlevents())["a"] = protobuf::Angle;
    (*proto.mutable_objects())["leg"];
    const auto message = test::received<HandshakeMessage>(proto);

    EXPECT_EQ(message->controlType(), ValueType::Torque1D);
    EXPECT_EQ(message->simulationSettings().timeStep, 0.005);
    EXPECT_EQ(message->objects(), (std::vector<std::string>{"arm", "leg"}));
    EXPECT_EQ(message->controlsInOrder("arm"), std::vector<std::string>{"a"});
    EXPECT_EQ(message->controlTypesInOrder("arm"), std::vector<ValueType>{ValueType::Angle});
    EXPECT_EQ(message->jointSensorsInOrder("arm"), std::vector<std::string>{"b"});
    EXPECT_EQ(message->jointSensors("arm"), std::vector<ValueType>{ValueType::Force1D});
    EXPECT_EQ(message->objectSensors("arm"), (std::vector<ValueType>{ValueType::Multiple, static_cast<ValueType>(13)}));
    // The events were added as z and then a, but come back in alphabetical order; a protobuf map
    // itself promises no order.
    EXPECT_EQ(message->controlEvents("arm"), (std::vector<std::string>{"a", "z"}));
    EXPECT_EQ(message->controlEvent("arm", "z"), ValueType::Activated);
    // "leg" is present without any content, so its lists are empty and nothing throws.
    EXPECT_TRUE(message->controlEvents("leg").empty());

    // A handshake with only its type set is still readable: it has no objects, and the absent
    // settings give a time step of 0.
    protobuf::HandshakeMessage bare;
    bare.set_messagetype(protobuf::HandshakeMessageType);
    EXPECT_TRUE(test::received<HandshakeMessage>(bare)->objects().empty());
    EXPECT_EQ(test::received<HandshakeMessage>(bare)->simulationSettings().timeStep, 0.0);
}

TEST(TrelkReaders, ErrorText)
{
    protobuf::ErrorMessage proto;
    proto.set_messagetype(protobuf::ErrorMessageType);
    // An error without text is valid and reads as an empty string.
    EXPECT_EQ(test::received<ErrorMessage>(proto)->message(), "");
    proto.set_errormessage("stopped");
    EXPECT_EQ(test::received<ErrorMessage>(proto)->message(), "stopped");
}

}  // namespace
