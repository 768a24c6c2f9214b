// The Trelk output listener: the sensor message it answers an owed request with after a step, the
// pending reset that takes its place, and steps on which nothing is owed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrelkAdapterTestSupport.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/AngleValue.h"
#include "bundles/Physics/Signals/Force3DValue.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/Position3DValue.h"
#include "bundles/Physics/Signals/RPYvalue.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Physics/Signals/Value.h"
#include "bundles/Physics/Signals/Velocity3DValue.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "bundles/Robotics/Signals/SensorValues.h"
#include "quarnkyn/Signals.h"
#include "quarnkyn/trelk/TrelkOutputListener.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace trelk_output_listener_test {
namespace {

using namespace QuarnKyn::Testing;
using namespace QuarnKyn::TrelkTesting;
using namespace Quarn::Physics::Signals;
using Quarn::Math::Vec3;
using Quarn::Robotics::Signals::RobotOutputSignal;
using Quarn::Robotics::Signals::SensorValues;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests put signals into the output queue by hand and call last() directly, so no simulation
// runs. The queue is shared through static functions and is therefore cleared on both sides of a
// test.
class QuarnKynTrelkOutputListenerTest : public MapperTest {
protected:
    void SetUp() override { Signals::clearOutputSignals(); }
    void TearDown() override { Signals::clearOutputSignals(); }

    // A controller's request, taken by the server: a reply is owed.
    void owe() {
        // The request is taken straight from the server, with no input listener involved. It must
        // have arrived before receive_bytes is called, and taking it is what puts the server into
        // the state in which last() may send.
        controller.request(controlMessage());
        connection.arrived();
        std::string bytes;
        ASSERT_TRUE(connection.server->receive_bytes(bytes));
    }

    Connection connection;
    Controller controller{connection.endpoint};
    kyn::ref_ptr<TrelkOutputListener> listener = new TrelkOutputListener(connection.server);
};

// Mixes readings the protocol can carry with ones it cannot. An unsupported value is to be left
// out with a warning, without losing its neighbours or the rest of the message.
TEST_F(QuarnKynTrelkOutputListenerTest, AnOwedRequestIsAnsweredWithTheRobotReadingsOfTheQueueAndTheTime) {
    const auto scene = evaluate(kRobots);
    // The robot's own output serves as the source of the signal; it is what ties the readings to
    // the key "arm" in the reply. The cast gives null if the object is missing or of another type,
    // hence the assertion.
    const auto source = std::dynamic_pointer_cast<Output>(scene->getObject("arm.output"));
    ASSERT_TRUE(source);
    auto v = [](double x, double y, double z) { return Vec3::fromXYZ(x, y, z); };
    Signals::sendOutputSignal(ValueOutputSignal::fromAngle(9, source));  // no robot signal: not sent
    // The inner value signals have a null source, so the robot can only be found through the
    // source of the whole signal, given last.
    Signals::sendOutputSignal(RobotOutputSignal::create(
        {ValueOutputSignal::fromAngle(0.5, nullptr)}, {ValueOutputSignal::fromAngularVelocity(-2, nullptr)}, {},
        {Position3DValue::create(v(1, 2, 3)), Force3DValue::create(v(0, 0, 1)), RPYvalue::create(v(0.1, 0.2, 0.3))},
        {SensorValues::create("Scene.arm.camera", {AngleValue::create(0.25), Force3DValue::create(v(1, 1, 1)),
                                                   Velocity3DValue::create(v(4, 5, 6))}),
         SensorValues::create("lidar", {AngleValue::create(1)}),
         SensorValues::create("Scene.arm", {AngleValue::create(2)})},
        source));
    owe();
    LogCapture log;
    listener->last(2.5);
    EXPECT_FALSE(connection.server->must_send());
    const auto reply = parsed<trelk::protobuf::SensorMessage>(controller.reply());
    EXPECT_EQ(reply.messagetype(), trelk::protobuf::SensorMessageType);
    EXPECT_EQ(reply.simvars().simulatedtime(), 2.5);
    // The plain angle signal has the same source but adds neither an object nor a reading: the 9
    // is absent from the angles below.
    ASSERT_EQ(reply.objects().size(), 1);
    const auto& arm = reply.objects().at("arm");
    EXPECT_THAT(arm.anglesensors(), ElementsAre(0.5));
    EXPECT_THAT(arm.angularvelocitysensors(), ElementsAre(-2));
    EXPECT_THAT(arm.torquesensors(), IsEmpty());
    ASSERT_EQ(arm.objectsensors_size(), 2) << "the force left out";
    EXPECT_THAT(arm.objectsensors(0).position().arr(), ElementsAre(1, 2, 3));
    EXPECT_THAT(arm.objectsensors(1).rpy().arr(), ElementsAre(0.1, 0.2, 0.3));
    std::vector<std::string> sensors;
    // The iteration order of a protobuf map is not defined, so the names are collected and sorted
    // before they are compared.
    for (const auto& [name, values] : arm.sensors()) {
        sensors.push_back(name);
    }
    std::sort(sensors.begin(), sensors.end());
    // Scene.arm.camera loses the robot's prefix and lidar has none to lose. Scene.arm equals the
    // robot's name, with nothing left after it, and is kept as it is.
    EXPECT_THAT(sensors, ElementsAre("Scene.arm", "camera", "lidar")) << "the robot's own name stays whole";
    const auto& camera = arm.sensors().at("camera");
    // Three values went in and the force was second, so the velocity moves up to index 1.
    ASSERT_EQ(camera.sensor_size(), 2) << "the force left out, the rest kept";
    EXPECT_EQ(camera.sensor(0).angle(), 0.25);
    EXPECT_THAT(camera.sensor(1).velocity3d().arr(), ElementsAre(4, 5, 6));
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Ignoring object_value  with unsupported type",
                            "Unknown Sensor Value type for Scene.arm.camera - skipping"));
}

// The steps go from a full reading to an empty queue, then to two signals of one robot and last to
// a bare angle, so that anything kept from an earlier step would be visible in a later reply.
TEST_F(QuarnKynTrelkOutputListenerTest, EachReplyHoldsOnlyTheQueueOfItsStep) {
    // The listener keeps its message from step to step: nothing of an earlier step may remain.
    const auto scene = evaluate(kRobots);
    const auto source = std::dynamic_pointer_cast<Output>(scene->getObject("arm.output"));
    ASSERT_TRUE(source);
    auto v = [](double x, double y, double z) { return Vec3::fromXYZ(x, y, z); };
    auto reading = [&](double angle, std::vector<std::shared_ptr<Value>> objects,
                       std::vector<std::shared_ptr<SensorValues>> sensors) {
        return RobotOutputSignal::create({ValueOutputSignal::fromAngle(angle, nullptr)}, {}, {}, std::move(objects),
                                         std::move(sensors), source);
    };
    // One full round: a request is taken, the step answers it, and the controller reads the reply,
    // which also frees its socket for the next round.
    auto step = [&](double time) {
        owe();
        listener->last(time);
        return parsed<trelk::protobuf::SensorMessage>(controller.reply());
    };

    Signals::sendOutputSignal(reading(0.5, {Position3DValue::create(v(1, 2, 3))},
                                      {SensorValues::create("lidar", {AngleValue::create(1)})}));
    auto reply = step(0.1);
    ASSERT_EQ(reply.objects().size(), 1);
    EXPECT_EQ(reply.objects().at("arm").objectsensors_size(), 1);

    Signals::clearOutputSignals();
    reply = step(0.2);
    EXPECT_THAT(reply.objects(), IsEmpty()) << "a robot not in the queue is not reported";

    // Two signals of one robot in one step: the second replaces the lists and adds its readings.
    Signals::sendOutputSignal(reading(0.7, {RPYvalue::create(v(0, 0, 1))}, {}));
    Signals::sendOutputSignal(reading(0.8, {Position3DValue::create(v(4, 5, 6))},
                                      {SensorValues::create("lidar", {AngleValue::create(2)})}));
    reply = step(0.3);
    ASSERT_EQ(reply.objects().size(), 1);
    const auto& arm = reply.objects().at("arm");
    // The angle list is replaced, so 0.7 is gone, while the object sensors of both signals add up
    // below: the orientation of the first and then the position of the second.
    EXPECT_THAT(arm.anglesensors(), ElementsAre(0.8));
    ASSERT_EQ(arm.objectsensors_size(), 2);
    EXPECT_THAT(arm.objectsensors(0).rpy().arr(), ElementsAre(0, 0, 1));
    EXPECT_THAT(arm.objectsensors(1).position().arr(), ElementsAre(4, 5, 6));
    ASSERT_EQ(arm.sensors().size(), 1u);
    // A single reading of 2: the lidar's 1 from the first step must not have survived in the kept
    // message.
    ASSERT_EQ(arm.sensors().at("lidar").sensor_size(), 1);
    EXPECT_EQ(arm.sensors().at("lidar").sensor(0).angle(), 2);

    Signals::clearOutputSignals();
    Signals::sendOutputSignal(reading(0.9, {}, {}));
    reply = step(0.4);
    EXPECT_EQ(reply.simvars().simulatedtime(), 0.4);
    // Looked up anew, because the assignment to reply above replaced the contents that the earlier
    // reference pointed into.
    const auto& again = reply.objects().at("arm");
    EXPECT_THAT(again.anglesensors(), ElementsAre(0.9));
    EXPECT_EQ(again.objectsensors_size(), 0);
    EXPECT_TRUE(again.sensors().empty());
}

// A reset can be asked for at a time when the server may not send. It is then held until a request
// is owed, replaces one sensor message and is used up.
TEST_F(QuarnKynTrelkOutputListenerTest, APendingResetTakesTheNextOwedReplyAndStepsWithoutARequestSendNothing) {
    EXPECT_EQ(listener->getName().str(), "TrelkOutputListener");
    listener->sendResetMessage();
    {
        LogCapture log;
        // No request has been taken, so sending is not allowed at this point; the step logs a
        // warning and must keep the reset pending.
        listener->last(0.1);
        EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre("Must recv - skipping signal output"));
    }
    EXPECT_TRUE(listener->isResetPending()) << "it waits for an owed request";

    owe();
    listener->last(0.2);
    // The reply consists of these two bytes alone, with neither the time nor any readings.
    EXPECT_EQ(controller.reply(), std::string("\x08\x04", 2));
    EXPECT_FALSE(listener->isResetPending());

    owe();
    listener->last(0.3);
    const auto reply = parsed<trelk::protobuf::SensorMessage>(controller.reply());
    EXPECT_EQ(reply.messagetype(), trelk::protobuf::SensorMessageType);
    EXPECT_EQ(reply.simvars().simulatedtime(), 0.3);
    EXPECT_THAT(reply.objects(), IsEmpty()) << "an empty queue: only the time";
}

TEST_F(QuarnKynTrelkOutputListenerTest, AFailingSendIsLoggedAndNotThrown) {
    owe();
    // Terminated after the request was taken, so the listener still finds a reply owed and gets as
    // far as sending, which then fails.
    connection.server->terminate();
    LogCapture log;
    // An exception leaving last() would reach the code that runs the step, so a failed send has to
    // end in the log.
    EXPECT_NO_THROW(listener->last(0.1));
    ASSERT_EQ(log.texts(spdlog::level::err).size(), 1u);
    EXPECT_THAT(log.texts(spdlog::level::err)[0], ::testing::StartsWith("Could not send the Trelk reply: "));
    std::shared_ptr<trelk::Server> none;
    // The ref_ptr takes ownership in case the constructor does not throw, so that a failing test
    // would not leak the listener.
    EXPECT_THROW(kyn::ref_ptr<TrelkOutputListener>(new TrelkOutputListener(none)), std::invalid_argument);
}

}  // namespace
}  // namespace trelk_output_listener_test
}  // namespace QuarnKyn
