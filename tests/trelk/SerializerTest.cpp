// Decoding received bytes into the message of the type they announce, and the round trip of
// every kind of message the builders make.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "TrelkTestSupport.h"
#include "trelk/ControlMessage.h"
#include "trelk/ErrorMessage.h"
#include "trelk/ErrorMessageBuilder.h"
#include "trelk/HandshakeInitMessage.h"
#include "trelk/HandshakeMessageBuilder.h"
#include "trelk/ResetMessage.h"
#include "trelk/ResetMessageBuilder.h"
#include "trelk/SensorMessageBuilder.h"
#include "trelk/SensorRequestMessage.h"

using namespace trelk;
using test::bytes;
using ::testing::StartsWith;

namespace {

// Runs MessageSerializer in both directions: bytes to the message class their type number selects,
// and built messages to bytes and back. Hand-written inputs cover the accepted, unknown and
// malformed cases, with thrownText turning a refusal into text so that tests can match how it
// begins. Builder-made messages then go through the round trip, the key order of maps, the
// narrowing helpers that take over ownership, and the stream readers, where the caller and not the
// bytes names the type.
std::string thrownText(const std::string& input)
{
    try {
        MessageSerializer().fromBytes(input);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // Matches neither of the expected prefixes, so an input that decodes by mistake fails the test
    // that expected a refusal.
    return "(nothing thrown)";
}

TEST(TrelkSerializer, BytesDecodeToTheAnnouncedClass)
{
    struct Case {
        std::string input;
        // A reference, because std::type_info cannot be copied.
        const std::type_info& type;
        protobuf::MessageType messageType;
    };
    // In these bytes 0x08 is the tag of field 1 as a varint, the message type. In the error case
    // 0x05 is that type, 0x1a opens field 3 with a length, 0x02 is the length, and 0x68 0x69 spell
    // "hi". Empty input leaves the type at its zero default, which is the handshake request.
    const Case cases[] = {
        {"", typeid(HandshakeInitMessage), protobuf::HandshakeInitMessageType},
        {bytes({0x10, 0x01}), typeid(HandshakeInitMessage), protobuf::HandshakeInitMessageType},
        {bytes({0x08, 0x01}), typeid(HandshakeMessage), protobuf::HandshakeMessageType},
        {bytes({0x08, 0x02}), typeid(ControlMessage), protobuf::ControlMessageType},
        {bytes({0x08, 0x03}), typeid(SensorMessage), protobuf::SensorMessageType},
        {bytes({0x08, 0x04}), typeid(ResetMessage), protobuf::ResetMessageType},
        {bytes({0x08, 0x05, 0x1a, 0x02, 0x68, 0x69}), typeid(ErrorMessage), protobuf::ErrorMessageType},
        {bytes({0x08, 0x06}), typeid(SensorRequestMessage), protobuf::SensorRequestMessageType},
        // Fields the envelope does not know, or knows with another wire type, are skipped.
        {bytes({0x08, 0x02, 0x12, 0x05, 0x0a, 0x03, 0x61, 0x72, 0x6d}), typeid(ControlMessage),
         protobuf::ControlMessageType},
        {bytes({0x08, 0x04, 0x78, 0x01}), typeid(ResetMessage), protobuf::ResetMessageType},
        // The last messageType counts, whatever the first announced.
        {bytes({0x08, 0x02, 0x08, 0x04}), typeid(ResetMessage), protobuf::ResetMessageType},
        {bytes({0x08, 0x02, 0x12, 0x05, 0x0a, 0x03, 0x61, 0x72, 0x6d, 0x08, 0x06}), typeid(SensorRequestMessage),
         protobuf::SensorRequestMessageType},
        {bytes({0x08, 0x04, 0x08, 0x02}), typeid(ControlMessage), protobuf::ControlMessageType},
        // A control message whose first field is not its type.
        {bytes({0x12, 0x05, 0x0a, 0x03, 0x61, 0x72, 0x6d, 0x08, 0x02}), typeid(ControlMessage),
         protobuf::ControlMessageType},
    };
    for (const auto& c : cases) {
        const auto message = MessageSerializer().fromBytes(c.input);
        ASSERT_TRUE(message);
        const Message& decoded = *message;
        // Through a reference to a polymorphic base, typeid gives the class of the object itself,
        // so this checks what was really created and not only the type number it reports.
        EXPECT_EQ(typeid(decoded), c.type) << testing::PrintToString(c.input);
        EXPECT_EQ(message->messageType(), c.messageType);
    }
    // Fields at their defaults are not printed, so a message from no bytes has no text.
    EXPECT_EQ(MessageSerializer().fromBytes("")->debugString(), "");
    auto error = MessageSerializer().fromBytes(bytes({0x08, 0x05, 0x1a, 0x02, 0x68, 0x69}));
    // The cast itself checks nothing; the table above holds the same bytes and expects this class.
    EXPECT_EQ(static_cast<const ErrorMessage&>(*error).message(), "hi");
    auto control = MessageSerializer().fromBytes(bytes({0x08, 0x02, 0x12, 0x05, 0x0a, 0x03, 0x61, 0x72, 0x6d}));
    // 0x12 0x05 opens a five-byte map entry in field 2, and 0x0a 0x03 its three-byte key "arm".
    // The entry carries no value, yet the robot must still exist.
    EXPECT_TRUE(static_cast<ControlMessage&>(*control).has_object("arm"));
}

TEST(TrelkSerializer, UnknownTypesAreRefused)
{
    // The accepted types run from 0 to 6, so 7 is the first number past them and 0x7f (127) lies
    // well beyond.
    const std::string inputs[] = {
        bytes({0x08, 0x07}),
        bytes({0x08, 0x7f}),
        // -1 as a ten-byte varint.
        bytes({0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
    };
    for (const auto& input : inputs) {
        EXPECT_THAT(thrownText(input), StartsWith("Serializing not implemented for: "))
            << testing::PrintToString(input);
    }
}

TEST(TrelkSerializer, BytesThatDoNotParseAreRefused)
{
    const std::string inputs[] = {
        bytes({0x08}),                            // a tag without its value
        bytes({0x08, 0x80}),                      // a varint cut short
        bytes({0x0a, 0x05, 0x61}),                // a length beyond the end
        bytes({0x07}),                            // wire type 7 does not exist
        bytes({0x00}),                            // field number 0
        bytes({0x08, 0x05, 0x1a, 0x02, 0xff, 0xfe}),  // an error text that is not UTF-8
        bytes({0x08, 0x03, 0x1a, 0x03, 0x0a, 0x01, 0xc3}),  // a map key that is not UTF-8
        bytes({0x08, 0x03, 0x22, 0x01, 0x09}),    // a nested message cut short
        bytes({0x08, 0x02, 0x12, 0x03, 0x0a, 0x01, 0xc3}),  // a control message's robot that is not UTF-8
        bytes({0x08, 0x02, 0x12, 0x05, 0x0a, 0x03, 0x61}),  // a control message cut short
    };
    for (const auto& input : inputs) {
        // The prefix stops at the package name, so the check does not depend on which message type
        // the parser was trying.
        EXPECT_THAT(thrownText(input), StartsWith("Message does not parse as trelk.protobuf."))
            << testing::PrintToString(input);
    }
}

TEST(TrelkSerializer, BuiltMessagesSurviveTheRoundTrip)
{
    // The order of the pushes matters: the checks after the loop take the handshake at index 2 and
    // the sensor message at index 3.
    std::vector<std::unique_ptr<Message>> messages;
    messages.push_back(ErrorMessageBuilder::builder()->withMessage("stop").build());
    messages.push_back(ResetMessageBuilder::builder()->build());
    {
        auto builder = HandshakeMessageBuilderImpl::builder();
        // Robot b is added before a on purpose, so that the sorted names expected below differ
        // from the order of insertion.
        builder->withSimulationSettings({0.02})
            .withControlType(ValueType::Torque1D)
            .withRobot("b")
            .withControlsInOrder({"j1"})
            .withSensor("s")
            .withTypesInOrder({ValueType::Angle})
            .withRobot("a")
            .withControlEvent("e", ValueType::Activated);
        messages.push_back(builder->build());
    }
    {
        auto builder = SensorMessageBuilderImpl::builder();
        // Values go to the robot and sensor named last: the velocity lands on sensor s of robot z,
        // where it is looked up after decoding.
        builder->withSimulatedTime(1.25)
            .object("z")
            .withAngles({1, 2})
            .withSensor("s")
            .withVelocity3d({1, 2, 3})
            .object("a")
            .withRPY({0, 0, 1});
        messages.push_back(builder->object("a").build());
    }
    for (const auto& message : messages) {
        const std::string encoded = MessageSerializer().serializeToString(*message);
        const auto decoded = MessageSerializer().fromBytes(encoded);
        const Message& original = *message;
        const Message& copy = *decoded;
        EXPECT_EQ(typeid(copy), typeid(original));
        EXPECT_EQ(decoded->messageType(), message->messageType());
        // Equal text shows that the contents survived; the next check, that the copy encodes to
        // the very same bytes, also needs map entries to be written in a fixed order.
        EXPECT_EQ(decoded->debugString(), message->debugString());
        EXPECT_EQ(decoded->serializeToBytes(), encoded);
    }
    // The narrowing call throws for any other class, so a wrong index fails here instead of being
    // misread.
    auto sensors = toSensorMessage(MessageSerializer().fromBytes(messages[3]->serializeToBytes()));
    ASSERT_TRUE(sensors);
    EXPECT_EQ(sensors->simulatedTime(), 1.25);
    EXPECT_EQ(sensors->sensorVec3("z", "s", 0), (std::array<double, 3>{1, 2, 3}));
    auto handshake = toHandshakeMessage(MessageSerializer().fromBytes(messages[2]->serializeToBytes()));
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->objects(), (std::vector<std::string>{"a", "b"}));
    // Exact comparison is right here: the step must come back as the same double, not merely one
    // close to it.
    EXPECT_EQ(handshake->simulationSettings().timeStep, 0.02);
}

TEST(TrelkSerializer, MapEntriesAreWrittenInKeyOrder)
{
    // Two messages with the same robots added in opposite orders give the same bytes.
    auto first = SensorMessageBuilderImpl::builder();
    // Robot c gets no values in either message, so an empty entry is covered too.
    first->object("a").withAngles({1}).object("b").withAngles({2}).object("c");
    auto second = SensorMessageBuilderImpl::builder();
    second->object("c").object("b").withAngles({2}).object("a").withAngles({1});
    // Both end on the same object("a") call before building, which leaves the order of adding
    // robots as the difference under test.
    EXPECT_EQ(first->object("a").build()->serializeToBytes(), second->object("a").build()->serializeToBytes());

    // Many robots added in reverse: the keys stand in the bytes in their order, not the map's.
    auto many = SensorMessageBuilderImpl::builder();
    for (int i = 19; i >= 0; --i) {
        // Adding 100 keeps the numbers at three digits, so text order equals number order. With
        // plain numbers "robot10" would sort before "robot2", and a search for "robot1" could also
        // hit "robot10".
        many->object("robot" + std::to_string(100 + i)).withAngles({double(i)});
    }
    const std::string encoded = many->withSimulatedTime(0).build()->serializeToBytes();
    std::size_t last = 0;
    for (int i = 0; i < 20; ++i) {
        const std::size_t at = encoded.find("robot" + std::to_string(100 + i));
        // Must stop the test: npos is the largest size_t and would pass the greater-than check
        // below.
        ASSERT_NE(at, std::string::npos) << i;
        // Holds for the first key as well, since tag and length bytes stand before it and its
        // position is above 0.
        EXPECT_GT(at, last) << i;
        last = at;
    }
}

TEST(TrelkSerializer, NarrowingTakesOverTheSameObject)
{
    // Null passes through as null; the exception is kept for a message of the wrong class.
    EXPECT_EQ(toSensorMessage(nullptr), nullptr);
    EXPECT_EQ(toHandshakeMessage(nullptr), nullptr);
    auto message = MessageSerializer().fromBytes(bytes({0x08, 0x03}));
    // Noted before the move, after which message no longer holds the pointer.
    const Message* address = message.get();
    auto sensors = toSensorMessage(std::move(message));
    // Compared as base pointers; an equal address shows that the message was handed over and not
    // copied.
    EXPECT_EQ(static_cast<const Message*>(sensors.get()), address);
    EXPECT_FALSE(message);
    // A message of another class is refused rather than reinterpreted.
    EXPECT_THROW(toSensorMessage(MessageSerializer().fromBytes(bytes({0x08, 0x04}))), std::invalid_argument);
    EXPECT_THROW(toHandshakeMessage(MessageSerializer().fromBytes(bytes({0x08, 0x03}))), std::invalid_argument);
}

TEST(TrelkSerializer, StreamsParseToTheNamedType)
{
    auto built = SensorMessageBuilderImpl::builder();
    built->withSimulatedTime(3).object("arm").withAngles({0.5});
    std::istringstream sensorStream(built->object("arm").build()->serializeToBytes());
    const auto sensors = MessageSerializer().sensorMessageFromIStream(&sensorStream);
    EXPECT_EQ(sensors->simulatedTime(), 3.0);
    EXPECT_EQ(sensors->angles("arm"), std::vector<double>{0.5});

    // The stream operations do not look at messageType: an empty stream is an empty message.
    std::istringstream empty("");
    const auto handshake = MessageSerializer().handshakeMessageFromIStream(&empty);
    // The method called decides the class, so this is a handshake message although its type field,
    // at the zero default, reads as a handshake request.
    EXPECT_EQ(handshake->messageType(), protobuf::HandshakeInitMessageType);
    EXPECT_TRUE(handshake->objects().empty());

    std::istringstream broken(bytes({0x08, 0x80}));
    // A varint cut short is a runtime_error, as with fromBytes. A null stream is the caller's
    // mistake and gives invalid_argument, which does not derive from runtime_error.
    EXPECT_THROW(MessageSerializer().handshakeMessageFromIStream(&broken), std::runtime_error);
    EXPECT_THROW(MessageSerializer().sensorMessageFromIStream(nullptr), std::invalid_argument);
}

}  // namespace
