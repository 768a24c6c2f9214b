// The Trelk input listener: which requests a frame takes and how each is answered, the handshake
// it describes the scene's robots with, and the robot input signals a control message becomes in
// either layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrelkAdapterTestSupport.h"
#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/AngularVelocity1DValue.h"
#include "bundles/Physics/Signals/Force1DValue.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/Torque1DValue.h"
#include "bundles/Robotics/Signals/RobotInputSignal.h"
#include "bundles/Physics/Signals/Input.h"
#include "quarnkyn/trelk/RobotSignals.h"
#include "quarnkyn/Signals.h"
#include "quarnkyn/trelk/TrelkInputListener.h"
#include "support/LogCapture.h"
#include "trelk/ControlMessageEntries.pb.h"

namespace QuarnKyn {
namespace trelk_input_listener_test {
namespace {

using namespace QuarnKyn::Testing;
using namespace QuarnKyn::TrelkTesting;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Counts the hooks that preFrame calls.
class CountingListener : public TrelkInputListener {
public:
    using TrelkInputListener::TrelkInputListener;
    // The overrides count a call and do not pass it on to the base, so a test can send a reset or
    // an error message and check the count without the base's own reaction running.
    void autostepOffCallback() override { ++off; }
    void autostepOnCallback() override { ++on; }
    void stopApplicationCallback() override { ++stop; }
    void resetCallback() override { ++reset; }
    // The counts run from the construction of the listener, which the fixture makes anew for each
    // test. A test that compares per case either sets a count back to zero or expects a running
    // total.
    int off = 0, on = 0, stop = 0, reset = 0;
};

// Names the concrete class behind a value so that expected signals can be written as text. The
// casts are tried in order and the first match wins; a value of none of the four classes reads as
// "RealValue", which would show up as a mismatch in the expected lines.
std::string kindOf(const Quarn::Physics::Signals::RealValue& value) {
    using namespace Quarn::Physics::Signals;
    return dynamic_cast<const AngleValue*>(&value)               ? "AngleValue"
           : dynamic_cast<const AngularVelocity1DValue*>(&value) ? "AngularVelocity1DValue"
           : dynamic_cast<const Torque1DValue*>(&value)          ? "Torque1DValue"
           : dynamic_cast<const Force1DValue*>(&value)           ? "Force1DValue"
                                                                 : "RealValue";
}

class QuarnKynTrelkInputListenerTest : public MapperTest {
protected:
    // The input signal queue is reached through static functions and outlives a fixture, so
    // signals left by one test would be read by the next. Popping drops them before and after.
    void SetUp() override { Signals::popInputSignals(); }
    void TearDown() override { Signals::popInputSignals(); }

    // Sends the request and runs the frame that takes it.
    bool frameWith(const std::string& request) {
        // The controller is a request socket, which has to alternate between sending and
        // receiving. A test that calls this twice must therefore have the first request answered
        // and the reply read in between, or the second send fails.
        controller.request(request);
        // Without the wait, preFrame could run before the message has crossed the socket and would
        // see an idle server. The assertion inside returns from arrived() alone, so on a timeout
        // the frame still runs and the test fails there as well.
        connection.arrived();
        return listener.preFrame(1.5);
    }
    // Typed messages go through the string overload, which tests also use directly to send bytes
    // that a generated message would not produce.
    bool frameWith(const google::protobuf::MessageLite& request) { return frameWith(request.SerializeAsString()); }

    // The queued robot signals as "robot: kind value, ..., events" lines, in queue order.
    static std::vector<std::string> queued() { return described(Signals::popInputSignals()); }
    // Separate from queued(), which empties the queue, so that a test can pop signals, hold them
    // over another frame and describe them afterwards.
    static std::vector<std::string> described(
        const std::vector<std::shared_ptr<Quarn::Physics::Signals::InputSignal>>& signals) {
        std::vector<std::string> lines;
        for (const auto& signal : signals) {
            const auto* robot = dynamic_cast<const Quarn::Robotics::Signals::RobotInputSignal*>(signal.get());
            if (!robot) {
                lines.push_back("(not a robot signal)");
                continue;
            }
            // The target is the robot's input, for example Scene.arm.input; its owner is the robot
            // Scene.arm, and without the prefix the line starts with "arm:". A signal with no
            // target shows as "?" rather than dereferencing null.
            std::string line = strip_prefix_from_name(robot->target() ? robot->target()->getOwner()->getName() : "?") + ":";
            for (const auto& value : robot->values()) {
                line += " " + kindOf(*value) + " " + fmt::format("{}", value->value());
            }
            // Events are kept apart from values in the signal, so they come last in the line even
            // where the event's target lies between two angle targets: shoulder, grip, elbow reads
            // as two angles and then "on" or "off".
            for (const bool event : robot->control_events()) {
                line += event ? " on" : " off";
            }
            lines.push_back(line);
        }
        return lines;
    }

    // The declaration order matters: the controller needs the bound endpoint, and the listener
    // needs both the server and the scene, so these must be constructed before it.
    Connection connection;
    Controller controller{connection.endpoint};
    std::shared_ptr<Quarn::Core::Object> scene = evaluate(kRobots);
    // The 0.01 is the time step that the handshake test expects back in the simulation settings.
    CountingListener listener{connection.server, scene, 0.01, true};
};

// Walks one listener through idle, request taken, reply owed and idle again. The counts add up
// over the whole test, so each expectation depends on the frames before it.
TEST_F(QuarnKynTrelkInputListenerTest, AFrameTakesARequestOnlyWhenNoReplyIsOwedAndCallsAutostepOffWhenIdle) {
    // Idle: off is called whatever auto-stepping says, and the control flag is cleared.
    listener.set_autostepping_enabled(false);
    EXPECT_FALSE(listener.preFrame(0));
    EXPECT_EQ(listener.off, 1);

    // One angle is enough here, although arm has two angle controls: the test looks at the hooks
    // and the owed reply, and TearDown drops the signal that is queued.
    auto control = controlMessage();
    (*control.mutable_objects())["arm"].add_angles(0.1);
    listener.set_autostepping_enabled(true);
    EXPECT_TRUE(frameWith(control));
    EXPECT_EQ(listener.on, 1);
    EXPECT_TRUE(listener.is_trelk_signal_available());
    EXPECT_TRUE(connection.server->must_send()) << "a control message is answered after the step";

    // A reply is owed: the frame takes nothing and calls no hook.
    Controller other(connection.endpoint);
    // This request has to wait at the server, since the first controller has not been answered
    // yet.
    other.request(controlMessage().SerializeAsString());
    EXPECT_FALSE(listener.preFrame(0));
    // The sum is still one off from the idle frame plus one on from the control message, so the
    // blocked frame added nothing to any of the four counts.
    EXPECT_EQ(listener.off + listener.on + listener.stop + listener.reset, 2);
    EXPECT_TRUE(listener.is_trelk_signal_available());

    // Answering the first controller frees the server to take the next request. The content of the
    // reply does not matter to the test, hence an empty string.
    connection.server->send(std::string());
    controller.reply();
    connection.arrived();
    EXPECT_TRUE(listener.preFrame(0)) << "the other controller's request";
    connection.server->send(std::string());
    // The second request has been answered and no other is waiting, so this is an idle frame
    // again: the count of off goes from 1 to 2 and the flag set by the control message is cleared.
    EXPECT_FALSE(listener.preFrame(0));
    EXPECT_FALSE(listener.is_trelk_signal_available());
    EXPECT_EQ(listener.off, 2);
}

// These requests are answered inside preFrame, so the test does not send a reply of its own: the
// controller reads what the listener sent. One listener serves the whole table, which also shows
// that no case leaves a reply owed for the next.
TEST_F(QuarnKynTrelkInputListenerTest, RequestsServedWithinTheFrameAreAnsweredAtOnce) {
    struct Case {
        const char* what;
        std::string request;
        trelk::protobuf::MessageType reply;
        std::string errorText;  // of an error reply
        int resets;
    };
    trelk::protobuf::SensorMessage sensors;
    // Reading a missing key of a protobuf map inserts it, so this statement alone adds an object
    // whose name is 100000 characters long.
    sensors.set_messagetype(trelk::protobuf::SensorMessageType);
    (*sensors.mutable_objects())[std::string(100000, 'r')];  // a dump too long for one log line
    trelk::protobuf::HandshakeMessage handshake;
    handshake.set_messagetype(trelk::protobuf::HandshakeMessageType);
    const std::string notServed = TrelkInputListener::NOT_IMPLEMENTED_TEXT;
    const Case cases[] = {
        {"reset", std::string("\x08\x04", 2), trelk::protobuf::ResetMessageType, "", 1},
        {"a controller's sensor message", sensors.SerializeAsString(), trelk::protobuf::ErrorMessageType, notServed, 0},
        {"a controller's handshake", handshake.SerializeAsString(), trelk::protobuf::ErrorMessageType, notServed, 0},
        {"a type outside the protocol", std::string("\x08\x09", 2), trelk::protobuf::ErrorMessageType, notServed, 0},
        {"bytes that do not parse", std::string("\x0a\xff\xff", 3), trelk::protobuf::ErrorMessageType, notServed, 0},
        {"handshake request (empty)", "", trelk::protobuf::HandshakeMessageType, "", 0},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the warnings of earlier cases out of the count below.
        LogCapture log;
        // Set back so that the expected number of resets is that of this case and not a running
        // total.
        listener.reset = 0;
        EXPECT_TRUE(frameWith(c.request)) << c.what;
        // Checked before the reply is read: the frame itself must have sent it, or the controller
        // would wait until its timeout and read "(no reply)".
        EXPECT_FALSE(connection.server->must_send()) << c.what;
        const std::string reply = controller.reply();
        EXPECT_EQ(typeOf(reply), c.reply) << c.what;
        if (c.reply == trelk::protobuf::ErrorMessageType) {
            EXPECT_EQ(parsed<trelk::protobuf::ErrorMessage>(reply).errormessage(), c.errorText) << c.what;
            // An assertion rather than an expectation, because the next line reads element 0,
            // which does not exist if nothing was logged.
            ASSERT_EQ(log.texts(spdlog::level::warn).size(), 1u) << c.what;
            // The bound matters for the sensor message with the 100000-character name: its dump
            // has to be cut before it is logged. The other refused requests are short and stay
            // below the bound anyway.
            EXPECT_LT(log.texts(spdlog::level::warn)[0].size(), 2100u) << c.what;
        }
        if (c.reply == trelk::protobuf::ResetMessageType) {
            // The answer to a reset is the same two bytes as the request.
            EXPECT_EQ(reply, std::string("\x08\x04", 2));
            EXPECT_THAT(log.texts(spdlog::level::info), ElementsAre("Got reset message - reloading scene"));
        }
        EXPECT_EQ(listener.reset, c.resets) << c.what;
    }
    // Checked once after the loop, since nothing in between pops the queue: a signal queued by any
    // of the cases would still be there.
    EXPECT_THAT(queued(), IsEmpty());
}

// Unlike the requests answered within the frame, an error message and a sensor request leave the
// server owing a reply. The test sends it by hand after each frame, as the request socket could
// not send again otherwise.
TEST_F(QuarnKynTrelkInputListenerTest, AnErrorMessageStopsAndLeavesTheReplyOwedAndSensorRequestsRunTheCallback) {
    LogCapture log;
    EXPECT_TRUE(frameWith(std::string("\x08\x05", 2)));
    EXPECT_EQ(listener.stop, 1);
    EXPECT_TRUE(connection.server->must_send());
    EXPECT_THAT(log.texts(spdlog::level::err), ElementsAre("Got error message - terminating application"));
    EXPECT_THAT(log.texts(spdlog::level::info), IsEmpty());
    connection.server->send(std::string());
    controller.reply();

    // The default callback does nothing (the reply stays owed); an empty one too.
    EXPECT_TRUE(frameWith(std::string("\x08\x06", 2)));
    EXPECT_TRUE(connection.server->must_send());
    connection.server->send(std::string());
    controller.reply();
    // Calling an empty std::function throws std::bad_function_call, so the listener has to check
    // for one before the call. The frame must still return true and leave the reply owed.
    listener.setSensorRequestCallback(nullptr);
    EXPECT_TRUE(frameWith(std::string("\x08\x06", 2)));
    EXPECT_TRUE(connection.server->must_send());
    connection.server->send(std::string());
    controller.reply();

    std::vector<double> times;
    // The callback captures the local list by reference, so it must not be called after this test
    // body ends; the frame below is the last one that runs it.
    listener.setSensorRequestCallback([&](const kyn::TimeStamp& time) { times.push_back(time); });
    EXPECT_TRUE(frameWith(std::string("\x08\x06", 2)));
    EXPECT_THAT(times, ElementsAre(1.5)) << "the frame's time";
}

// The expected lists follow the order of the targets and sources in kRobots, because a controller
// pairs names with types by index. The gripper lies between the two angles in the targets but
// appears among the control events and not in the ordered controls.
TEST_F(QuarnKynTrelkInputListenerTest, TheHandshakeDescribesEveryRobotWithTheTimeStepAndTheCommonControlType) {
    EXPECT_TRUE(frameWith(""));
    const auto reply = parsed<trelk::protobuf::HandshakeMessage>(controller.reply());
    EXPECT_EQ(reply.messagetype(), trelk::protobuf::HandshakeMessageType);
    EXPECT_EQ(reply.version(), trelk::protobuf::CURRENT_VERSION);
    EXPECT_EQ(reply.simsettings().timestep(), 0.01);
    EXPECT_EQ(reply.controltype(), trelk::protobuf::Multiple) << "arm's angles, cart's torque";
    // Protobuf's at() ends the process on a missing key instead of throwing, so a wrong number of
    // robots stops the test here with a readable failure.
    ASSERT_EQ(reply.objects().size(), 2);
    const auto& arm = reply.objects().at("arm");
    // Names inside the robot as its messages key them: without the robot's own name.
    EXPECT_THAT(arm.controlsinorder(), ElementsAre("shoulder", "elbow"));
    EXPECT_THAT(arm.controltypesinorder(), ElementsAre(trelk::protobuf::Angle, trelk::protobuf::Angle));
    EXPECT_THAT(arm.jointsensorsinorder(), ElementsAre("shoulder_angle", "shoulder_speed"));
    // These types run parallel to the sensor names above: shoulder_angle is an Angle and
    // shoulder_speed an AngularVelocity1D.
    EXPECT_THAT(arm.jointsensors(), ElementsAre(trelk::protobuf::Angle, trelk::protobuf::AngularVelocity1D));
    EXPECT_THAT(arm.objectsensors(), ElementsAre(trelk::protobuf::Position));
    // The key is the sensor's reference_id, "cam", and not the name of the member, "camera". Its
    // types follow its outputs, tip and then shoulder_angle, which is also reported as a joint
    // sensor.
    ASSERT_EQ(arm.sensors().count("cam"), 1u);
    EXPECT_THAT(arm.sensors().at("cam").types(), ElementsAre(trelk::protobuf::Position, trelk::protobuf::Angle));
    ASSERT_EQ(arm.controlevents().size(), 1);
    EXPECT_EQ(arm.controlevents().at("grip"), trelk::protobuf::Activated);
    const auto& cart = reply.objects().at("cart");
    EXPECT_THAT(cart.controltypesinorder(), ElementsAre(trelk::protobuf::Torque1D, trelk::protobuf::Force1D));
    // Cart has no RobotOutput at all; it must still be described, with empty sensor lists, rather
    // than be left out of the handshake.
    EXPECT_THAT(cart.jointsensors(), IsEmpty());
    EXPECT_THAT(cart.sensors(), IsEmpty());
}

// With no controls at all the answer is Multiple. Arm alone gives Angle, so its gripper event does
// not count as a second kind, while cart mixes torque and force within one robot. In the last case
// two robots share a torque control, and the idle robot without controls does not change the
// result.
TEST_F(QuarnKynTrelkInputListenerTest, TheCommonControlTypeIsTheOneKindAllControlsShareElseMultiple) {
    struct Case {
        const char* text;
        trelk::protobuf::ValueType expected;
    };
    const Case cases[] = {
        {"Tested is Physics3D.System\n", trelk::protobuf::Multiple},
        {"Tested is Physics3D.System:\n    arm is Arm\n", trelk::protobuf::Angle},
        {"Tested is Physics3D.System:\n    cart is Cart\n", trelk::protobuf::Multiple},
        {"One is Robotics.Robots.Robot:\n    w is Physics3D.Signals.TorqueMotorTorqueInput\n"
         "    input is Robotics.Signals.RobotInput:\n        targets: [w]\n"
         "Tested is Physics3D.System:\n    a is One\n    b is One\n    idle is Robotics.Robots.Robot\n",
         trelk::protobuf::Torque1D},
    };
    for (const auto& c : cases) {
        // The robot classes of kRobots come first so that the cases can use Arm and Cart; the
        // second argument of evaluate picks Tested as the model instead of Scene.
        const std::string text = std::string(kRobots) + "\n" + c.text;
        // The same listener is given a new scene each time, so the handshake must be built from
        // the current scene and not from the one passed to the constructor.
        listener.updateScene(evaluate(text, "Tested"));
        EXPECT_TRUE(frameWith(""));
        const auto reply = parsed<trelk::protobuf::HandshakeMessage>(controller.reply());
        EXPECT_EQ(reply.controltype(), c.expected) << c.text;
    }
}

// A value list needs one number per target, events included, and is refused for the robot
// otherwise. Named lists are matched by kind instead, and a shortage there only warns. The
// expected warnings are compared in the order they are logged.
TEST_F(QuarnKynTrelkInputListenerTest, AControlMessageBecomesOneRobotSignalPerRobotItNames) {
    struct Case {
        const char* what;
        std::function<void(trelk::protobuf::ControlMessage&)> fill;
        std::vector<std::string> signals;
        std::vector<std::string> warnings;
    };
    using Objects = google::protobuf::Map<std::string, trelk::protobuf::ControlMessage_Object>;
    auto values = [](trelk::protobuf::ControlMessage_Object& object, std::initializer_list<double> numbers) {
        for (const double number : numbers) {
            object.add_values(number);
        }
    };
    const std::string cartMissing = "Robot name cart not found in control message, skipping this robot";
    const Case cases[] = {
        {"value list: values pair with targets by position, the event takes a slot",
         [&](auto& m) {
             // Arm's targets are shoulder, grip and elbow, so 0.1 goes to the shoulder, 9 falls on
             // the grip's slot and is dropped, and 0.2 goes to the elbow. The state of the grip
             // comes from the control events.
             Objects& objects = *m.mutable_objects();
             values(objects["arm"], {0.1, 9, 0.2});
             (*objects["arm"].mutable_controlevents())["grip"] = true;
             values(objects["cart"], {5, 7});
             // No robot of the scene has this name: the entry yields neither a signal nor a
             // warning, whereas a scene robot missing from the message does warn.
             values(objects["ghost"], {1});
         },
         {"arm: AngleValue 0.1 AngleValue 0.2 on", "cart: Torque1DValue 5 Force1DValue 7"},
         {}},
        {"value list: an event the message lacks is left out",
         [&](auto& m) { values((*m.mutable_objects())["arm"], {0.1, 9, 0.2}); },
         {"arm: AngleValue 0.1 AngleValue 0.2"},
         {cartMissing}},
        {"value list: two values for three targets refuse the robot",
         [&](auto& m) { values((*m.mutable_objects())["arm"], {0.1, 0.2}); },
         {},
         {"ControlMessage contained 2 values, but target Scene.arm.input requires 3 value targets - will not "
          "propagate signal!",
          cartMissing}},
        {"value list: four values for three targets refuse the robot",
         [&](auto& m) {
             values((*m.mutable_objects())["arm"], {0.1, 0.2, 0.3, 0.4});
             // The refusal concerns arm alone: cart's two values match its two targets and its
             // signal is still sent.
             values((*m.mutable_objects())["cart"], {1, 2});
         },
         {"cart: Torque1DValue 1 Force1DValue 2"},
         {"ControlMessage contained 4 values, but target Scene.arm.input requires 3 value targets - will not "
          "propagate signal!"}},
        {"named lists: one angle for two targets warns and still sends; extra entries are ignored",
         [&](auto& m) {
             // Arm has two angle targets and gets one angle, so the shoulder takes 0.3 and the
             // elbow causes the single warning; the torque has no target in arm. For cart, the
             // wheel takes 5, the 6 is left over, and push, given no force, is left out of the
             // signal.
             Objects& objects = *m.mutable_objects();
             objects["arm"].add_angles(0.3);
             objects["arm"].add_torques(4);
             (*objects["arm"].mutable_controlevents())["grip"] = false;
             objects["cart"].add_torques(5);
             objects["cart"].add_torques(6);
         },
         {"arm: AngleValue 0.3 off", "cart: Torque1DValue 5"},
         {"Not enough angles in control message for robot arm"}},
        {"named lists: a robot named without values still gets a signal",
         [&](auto& m) { (*m.mutable_objects())["arm"]; },
         {"arm:"},
         {"Not enough angles in control message for robot arm", "Not enough angles in control message for robot arm",
          cartMissing}},
    };
    for (const auto& c : cases) {
        auto message = controlMessage();
        c.fill(message);
        LogCapture log;
        EXPECT_TRUE(frameWith(message)) << c.what;
        // Reading the queue also empties it, so the next case starts without signals of this one.
        EXPECT_THAT(queued(), ::testing::ElementsAreArray(c.signals)) << c.what;
        EXPECT_THAT(log.texts(spdlog::level::warn), ::testing::ElementsAreArray(c.warnings)) << c.what;
        // A control message leaves the reply owed to whoever runs after the step. No output
        // listener exists in this test, so it answers by hand; otherwise the next frame would take
        // nothing.
        connection.server->send(std::string());
        controller.reply();
    }
}

// A control message's map as it travels: each robot an entry, and entries a ControlMessage's
// generated code would not write, which a peer may send all the same. Each frame reads what its
// own message says, nothing of the one before.
TEST_F(QuarnKynTrelkInputListenerTest, AControlMessageIsReadAsItsMapReadsItFrameAfterFrame) {
    using Entries = trelk::protobuf::ControlMessageEntries;
    // On the wire a protobuf map is a repeated field of key and value entries, so this type can
    // write duplicates and gaps that a map cannot hold. Each inner list becomes one occurrence of
    // the value; an empty outer list writes the key alone.
    auto entry = [](Entries& entries, const std::string& robot, std::initializer_list<std::vector<double>> parts) {
        auto* added = entries.add_objects();
        added->set_key(robot);
        for (const auto& part : parts) {
            auto* value = added->add_value();
            for (const double number : part) {
                value->add_values(number);
            }
        }
    };
    struct Case {
        const char* what;
        std::function<void(Entries&)> fill;
        std::vector<std::string> signals;
        std::vector<std::string> warnings;
    };
    const std::string cartMissing = "Robot name cart not found in control message, skipping this robot";
    const std::string armMissing = "Robot name arm not found in control message, skipping this robot";
    // For the robot named twice, the first entry's 1, 2, 3 are dropped and not joined to the
    // second's. For the value in two parts, 0.5 and then 9, 0.6 become three values, which match
    // arm's three targets; either part alone would be refused.
    const Case cases[] = {
        {"both robots", [&](Entries& m) { entry(m, "arm", {{0.1, 9, 0.2}}); entry(m, "cart", {{5, 7}}); },
         {"arm: AngleValue 0.1 AngleValue 0.2", "cart: Torque1DValue 5 Force1DValue 7"}, {}},
        {"the next frame names the cart alone", [&](Entries& m) { entry(m, "cart", {{6, 8}}); },
         {"cart: Torque1DValue 6 Force1DValue 8"}, {armMissing}},
        {"a robot named twice: its last entry counts",
         [&](Entries& m) { entry(m, "arm", {{1, 2, 3}}); entry(m, "arm", {{0.3, 9, 0.4}}); },
         {"arm: AngleValue 0.3 AngleValue 0.4"}, {cartMissing}},
        {"an entry whose value comes in two parts: the parts merge",
         [&](Entries& m) { entry(m, "arm", {{0.5}, {9, 0.6}}); },
         {"arm: AngleValue 0.5 AngleValue 0.6"}, {cartMissing}},
        {"an entry without its value: the robot's values are empty",
         [&](Entries& m) { entry(m, "arm", {}); },
         {"arm:"},
         {"Not enough angles in control message for robot arm", "Not enough angles in control message for robot arm",
          cartMissing}},
        {"both robots again", [&](Entries& m) { entry(m, "arm", {{0.7, 9, 0.8}}); entry(m, "cart", {{1, 2}}); },
         {"arm: AngleValue 0.7 AngleValue 0.8", "cart: Torque1DValue 1 Force1DValue 2"}, {}},
    };
    for (const auto& c : cases) {
        Entries message;
        message.set_messagetype(trelk::protobuf::ControlMessageType);
        c.fill(message);
        LogCapture log;
        EXPECT_TRUE(frameWith(message)) << c.what;
        EXPECT_THAT(queued(), ::testing::ElementsAreArray(c.signals)) << c.what;
        EXPECT_THAT(log.texts(spdlog::level::warn), ::testing::ElementsAreArray(c.warnings)) << c.what;
        // The pointer difference is the index of the case, so after the third case, index 2, the
        // hook must have run three times: once per control message. This needs the loop variable
        // to be a reference into the array.
        EXPECT_EQ(listener.on, &c - cases + 1) << c.what;
        connection.server->send(std::string());
        controller.reply();
    }
    // A signal still held elsewhere keeps its values; the next frame's signal is another.
    Entries first;
    first.set_messagetype(trelk::protobuf::ControlMessageType);
    entry(first, "cart", {{5, 7}});
    EXPECT_TRUE(frameWith(first));
    // The popped signals are kept alive over the next frame, to find out whether the listener
    // writes new values into objects it has already handed out.
    const auto held = Signals::popInputSignals();
    connection.server->send(std::string());
    controller.reply();
    Entries second = first;
    // A copy of the first message with 5 changed to 6 and 7 left alone. If the listener reused the
    // signal, the held one would now read 6 too.
    second.mutable_objects(0)->mutable_value(0)->set_values(0, 6);
    EXPECT_TRUE(frameWith(second));
    const auto next = Signals::popInputSignals();
    EXPECT_THAT(described(held), ElementsAre("cart: Torque1DValue 5 Force1DValue 7"));
    EXPECT_THAT(described(next), ElementsAre("cart: Torque1DValue 6 Force1DValue 7"));
    connection.server->send(std::string());
    controller.reply();

    // A later messageType field names a reset: the message is a reset request, answered at once.
    Entries reset;
    reset.set_messagetype(trelk::protobuf::ControlMessageType);
    entry(reset, "arm", {{0.1, 9, 0.2}});
    // Appended bytes parse as further fields of the same message, and for a singular field the
    // last occurrence counts. A reader that settled on the first type it met would queue arm's
    // values here.
    EXPECT_TRUE(frameWith(reset.SerializeAsString() + std::string("\x08\x04", 2)));
    EXPECT_EQ(listener.reset, 1);
    EXPECT_THAT(queued(), IsEmpty());
    EXPECT_FALSE(connection.server->must_send());
    controller.reply();
}

// The robots a control message reaches are those of the scene as it is when the message comes:
// a robot added to the scene after the load (by a script) gets its signal from the next message
// on, as a search per message finds it; the search's warnings are logged each time it runs.
TEST_F(QuarnKynTrelkInputListenerTest, ARobotAddedToTheSceneIsControlledFromTheNextMessage) {
    // A second scene supplies the objects to add: a whole robot, and a robot input that no robot
    // owns.
    const auto yard = evaluate("Crane is Robotics.Robots.Robot:\n"
                               "    lift is Physics3D.Signals.TorqueMotorTorqueInput\n"
                               "    input is Robotics.Signals.RobotInput:\n"
                               "        targets: [lift]\n"
                               "Yard is Physics3D.System:\n"
                               "    crane is Crane\n"
                               "    loose is Robotics.Signals.RobotInput\n",
                               "Yard");
    // The same message is sent in every step and names the crane from the start, so a change in
    // the signals can only come from the scene.
    auto control = controlMessage();
    for (const double value : {0.1, 9.0, 0.2}) {
        (*control.mutable_objects())["arm"].add_values(value);
    }
    (*control.mutable_objects())["cart"].add_values(5);
    (*control.mutable_objects())["cart"].add_values(7);
    (*control.mutable_objects())["crane"].add_values(3);
    // The expected name still begins with Yard, where the input was loaded, although by then it is
    // a member of the other scene.
    const std::string notInARobot = "Yard.loose is not in a Robot - it will be ignored";
    const std::vector<std::string> before = {"arm: AngleValue 0.1 AngleValue 0.2", "cart: Torque1DValue 5 Force1DValue 7"};
    std::vector<std::string> after = before;
    after.push_back("crane: Torque1DValue 3");
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> signals;
        std::vector<std::string> warnings;
    };
    // The steps build on each other, as each change stays in the scene. The warning about the
    // loose input is expected in the second step and not in the two after it, which shows that the
    // search is not repeated while no object has been added.
    const Step steps[] = {
        {"the scene as loaded: the message's crane is no robot of it", [] {}, before, {}},
        {"a crane and an input outside any robot added to the scene",
         [&] {
             scene->setDynamic("crane", Quarn::Core::Any::fromObject(yard->getDynamic("crane").asObject()));
             scene->setDynamic("loose", Quarn::Core::Any::fromObject(yard->getDynamic("loose").asObject()));
         },
         after, {notInARobot}},
        {"nothing changed since", [] {}, after, {}},
        {"a member set to a number is no new object", [&] { scene->setDynamic("count", Quarn::Core::Any(2.0)); },
         after, {}},
    };
    for (const auto& step : steps) {
        // The change is made before the log capture starts, so the warnings compared below are
        // those of the frame alone.
        step.change();
        LogCapture log;
        EXPECT_TRUE(frameWith(control)) << step.what;
        EXPECT_THAT(queued(), ::testing::ElementsAreArray(step.signals)) << step.what;
        EXPECT_THAT(log.texts(spdlog::level::warn), ::testing::ElementsAreArray(step.warnings)) << step.what;
        connection.server->send(std::string());
        controller.reply();
    }
}

TEST_F(QuarnKynTrelkInputListenerTest, NullServerOrSceneIsRefused) {
    std::shared_ptr<trelk::Server> none;
    EXPECT_THROW(TrelkInputListener(none, scene, 0.01, false), std::invalid_argument);
    EXPECT_THROW(TrelkInputListener(connection.server, nullptr, 0.01, false), std::invalid_argument);
    EXPECT_THROW(listener.updateScene(nullptr), std::invalid_argument);
    // The refused update must leave the listener with its former scene, so the null check has to
    // come before the assignment.
    EXPECT_EQ(listener.getScene(), scene);
}

}  // namespace
}  // namespace trelk_input_listener_test
}  // namespace QuarnKyn
