// The Trelk adapter: the server bound once, the input listener kept across loads, an output
// listener per load, sensor requests answered at once, the pending reset; and the robot example's
// arm served in lockstep to a controller, also with hostile peers on the socket; the handshake
// names each sensor as the sensor messages key it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "TrelkAdapterTestSupport.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/Signals.h"
#include "quarnkyn/trelk/TrelkAdapter.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace trelk_adapter_test {
namespace {

using namespace QuarnKyn::Testing;
using namespace QuarnKyn::TrelkTesting;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;

// Signals keeps its state in static storage that outlives a test, so the fixture empties it around
// each one; otherwise signals left by one test would reach the next.
class QuarnKynTrelkAdapterTest : public MapperTest {
protected:
    void SetUp() override { Signals::clearOutputSignals(); }
    void TearDown() override {
        Signals::clearOutputSignals();
        Signals::popInputSignals();
    }

    std::string endpoint = freshEndpoint();
    // Evaluated while the fixture is constructed, and so before SetUp clears the output signals.
    std::shared_ptr<Quarn::Core::Object> scene = evaluate(kRobots);
};

TEST_F(QuarnKynTrelkAdapterTest, TheServerIsBoundOnceAndTheInputListenerKeptWhileEachLoadAddsAnOutputListener) {
    HeadlessTrelkAdapter adapter;
    // Before the first load there is no server, and both calls must cope with that: they return
    // false instead of failing.
    EXPECT_FALSE(adapter.manualPreFrame(0));
    EXPECT_FALSE(adapter.waitForRequest(0));
    EXPECT_FALSE(adapter.getServer());
    {
        LogCapture log;
        adapter.add_listeners(simulation.get(), endpoint, scene, nullptr, 0.01, true);
        EXPECT_THAT(log.texts(spdlog::level::info), ElementsAre("Trelk is listening on " + endpoint));
    }
    const auto server = adapter.getServer();
    const auto input = adapter.getInputListener();
    // The reference keeps the first listener alive past the second load. It can then still be
    // queried, and its address cannot be reused, which would make the comparison of the two
    // listeners meaningless.
    kyn::ref_ptr<TrelkOutputListener> first = adapter.getOutputListener();
    ASSERT_TRUE(server && input && first);
    EXPECT_EQ(first->getSimulation(), simulation.get());

    const auto other = evaluate(kRobots);
    kyn::ref_ptr<kynSDK::Simulation> reloaded = new kynSDK::Simulation;
    {
        LogCapture log;
        // Every argument that could replace an earlier setting differs from the first load:
        // endpoint, scene, time step and autostepping. The checks below show which of them take
        // effect.
        adapter.add_listeners(reloaded.get(), freshEndpoint(), other, nullptr, 0.5, false);
        // No second "listening" message, because nothing is bound again.
        EXPECT_THAT(log.texts(spdlog::level::info), ::testing::IsEmpty());
    }
    EXPECT_EQ(adapter.getServer(), server);
    EXPECT_EQ(server->lastEndpoint(), endpoint) << "the first endpoint stays";
    EXPECT_EQ(adapter.getInputListener(), input);
    // Of the second load's values the kept input listener takes the scene; the time step stays
    // 0.01, not 0.5, and autostepping stays on.
    EXPECT_EQ(input->getScene(), other);
    EXPECT_EQ(input->getTimeStep(), 0.01);
    EXPECT_TRUE(input->is_autostepping_enabled());
    EXPECT_NE(adapter.getOutputListener(), first.get());
    EXPECT_EQ(adapter.getOutputListener()->getSimulation(), reloaded.get());
    EXPECT_EQ(first->getSimulation(), simulation.get()) << "the earlier one is left where it is";
}

TEST_F(QuarnKynTrelkAdapterTest, APendingResetGoesToTheNextLoadsOutputListener) {
    TrelkAdapter adapter;
    // There is no output listener yet, so the adapter itself has to remember the reset until a
    // load creates one.
    adapter.sendResetMessage();
    EXPECT_TRUE(adapter.willSendResetMessage());
    adapter.add_listeners(simulation.get(), endpoint, scene, nullptr, 0.01, true);
    // The load moves the reset from the adapter to the new listener, so that it cannot be handed
    // out twice.
    EXPECT_FALSE(adapter.willSendResetMessage());
    EXPECT_TRUE(adapter.getOutputListener()->isResetPending());
    // A listener exists this time, but the request still waits in the adapter for the next load's
    // listener.
    adapter.sendResetMessage();
    adapter.add_listeners(simulation.get(), endpoint, scene, nullptr, 0.01, true);
    EXPECT_TRUE(adapter.getOutputListener()->isResetPending());
    adapter.add_listeners(simulation.get(), endpoint, scene, nullptr, 0.01, true);
    EXPECT_FALSE(adapter.getOutputListener()->isResetPending()) << "each reset goes to one load";
}

TEST_F(QuarnKynTrelkAdapterTest, BadArgumentsAreRefusedAndAFailedBindIsTriedAgainByTheNextLoad) {
    TrelkAdapter adapter;
    EXPECT_THROW(adapter.add_listeners(nullptr, endpoint, scene, nullptr, 0.01, true), std::invalid_argument);
    EXPECT_THROW(adapter.add_listeners(simulation.get(), endpoint, nullptr, nullptr, 0.01, true),
                 std::invalid_argument);
    // The arguments are valid here, so the failure comes from binding the endpoint.
    EXPECT_THROW(adapter.add_listeners(simulation.get(), "nowhere://at all", scene, nullptr, 0.01, true),
                 trelk::ZmqInternalException);
    // A failed load leaves neither a server nor an input listener behind. A server kept without
    // its endpoint would stop the next load from binding, since an existing server is not bound
    // again.
    EXPECT_FALSE(adapter.getServer());
    EXPECT_FALSE(adapter.getInputListener());
    adapter.add_listeners(simulation.get(), endpoint, scene, nullptr, 0.01, true);
    EXPECT_EQ(adapter.getServer()->lastEndpoint(), endpoint);
}

TEST_F(QuarnKynTrelkAdapterTest, ASensorRequestIsAnsweredAtOnceEvenAfterTheSimulationDroppedTheListeners) {
    const auto loaded = loadQuietly(simulation.get(), ModelText{kRobots});
    ASSERT_TRUE(loaded.errors().empty());
    kyn::ref_ptr<OutputSignalListener> outputs = new OutputSignalListener(loaded.assembly(), loaded.quarn_object());
    // One round with output signals and one with null, which the adapter accepts as well. The list
    // holds plain pointers copied before the loop, so resetting `outputs` in the first round does
    // not change them.
    for (OutputSignalListener* signals : {outputs.get(), static_cast<OutputSignalListener*>(nullptr)}) {
        Signals::clearOutputSignals();
        TrelkAdapter adapter;
        // Each round has its own adapter and server, and so needs an endpoint of its own.
        const std::string at = freshEndpoint();
        adapter.add_listeners(simulation.get(), at, loaded.quarn_object(), signals, 0.01, true);
        // With the listener gone from the simulation, no step could send the reply; it has to come
        // from the frame itself.
        simulation->remove(adapter.getOutputListener());
        outputs = nullptr;  // the adapter's callback holds what it needs
        Controller controller(at);
        controller.request(std::string("\x08\x06", 2));
        ASSERT_TRUE(adapter.waitForRequest(5000));
        // The time given to the frame is the one the reply reports as simulated time.
        EXPECT_TRUE(adapter.manualPreFrame(0.75));
        // The reply has already left, although no step was run.
        EXPECT_FALSE(adapter.getServer()->must_send());
        const auto reply = parsed<trelk::protobuf::SensorMessage>(controller.reply());
        EXPECT_EQ(reply.messagetype(), trelk::protobuf::SensorMessageType);
        EXPECT_EQ(reply.simvars().simulatedtime(), 0.75);
        // The robot arm's output is in the scene but reads no layer object: it reports no joints.
        EXPECT_EQ(reply.objects().count("arm"), signals ? 1u : 0u);
    }
}

// A model loaded with its signal listeners and served by a headless adapter; serve() runs what
// examples/serve.py runs for one request.
struct Served {
    // `load` loads the model into the simulation it is given.
    explicit Served(const std::function<Result(kynSDK::Simulation*)>& load) {
        // The members declared below are already initialized when this body runs, so the
        // simulation exists before the model is loaded into it.
        printedBy([&] { result.emplace(load(simulation.get())); });
        EXPECT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
        simulation->add(result->assembly());
        simulation->add(new InputSignalListener(result->assembly()), InputSignalListener::RECOMMENDED_PRIO);
        outputs = new OutputSignalListener(result->assembly(), result->quarn_object());
        simulation->add(outputs.get(), OutputSignalListener::RECOMMENDED_PRIO);
        // Comes last, since it needs the loaded scene and the output signals, and takes its time
        // step from the simulation.
        adapter.add_listeners(simulation.get(), endpoint, result->quarn_object(), outputs.get(),
                              simulation->getTimeStep(), true);
    }

    // Takes the next request (waiting for it), and steps when the frame asked for it.
    void serve() {
        // A failed assertion leaves serve() only; a caller such as exchange() carries on to read
        // the reply.
        ASSERT_TRUE(adapter.waitForRequest(5000));
        adapter.manualPreFrame(simulation->getTimeStamp());
        // A handshake is answered within the frame, while the reply to a control message goes out
        // after a step. Leaving out the step would keep the controller waiting.
        if (adapter.isStepping()) {
            simulation->stepForward();
        }
    }
    std::string exchange(Controller& controller, const std::string& request) {
        // Everything runs in one thread, so the order matters: the request must be sent before
        // serve() waits for it, and the reply read only after serve() has produced it.
        controller.request(request);
        serve();
        return controller.reply();
    }

    std::string endpoint = freshEndpoint();
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // Empty until the constructor has loaded the model.
    std::optional<Result> result;
    kyn::ref_ptr<OutputSignalListener> outputs;
    // Declared last and so destroyed first, while the simulation, the result and the output
    // signals it was given still exist.
    HeadlessTrelkAdapter adapter;
};

class QuarnKynServedTest : public ::testing::Test {
protected:
    void SetUp() override {
        Signals::clearOutputSignals();
        Signals::popInputSignals();
    }
    void TearDown() override {
        Signals::clearOutputSignals();
        Signals::popInputSignals();
    }
};

// A robot whose link two sensors read: `camera` named by its own name, `gyro` by its reference id.
// Served alone and as a member of a system, so that its full name is once its short name and once
// a path.
constexpr const char* kSensedArm =
    "SensedArm is Robotics.Robots.Robot:\n"
    "    link is Robotics.Links.RigidLink:\n"
    "        inertia.mass: 1\n"
    "        contact_geometry becomes Physics3D.Charges.Box\n"
    "    where is Physics3D.Signals.RigidBodyPositionOutput:\n"
    "        rigid_body: link\n"
    "    speed is Physics3D.Signals.RigidBodyVelocityOutput:\n"
    "        rigid_body: link\n"
    "    camera is Robotics.Signals.Sensor:\n"
    "        outputs: [where]\n"
    "    gyro is Robotics.Signals.Sensor:\n"
    "        reference_id: \"imu\"\n"
    "        outputs: [speed, where]\n"
    "    output is Robotics.Signals.RobotOutput:\n"
    "        sensors: [camera, gyro]\n"
    "Scene is Physics3D.System:\n"
    "    arm is SensedArm\n";

TEST_F(QuarnKynServedTest, TheHandshakeNamesEachSensorByTheKeyOfTheSensorMessages) {
    const struct {
        const char* model;
        const char* robot;
    } cases[] = {{"SensedArm", "SensedArm"}, {"Scene", "arm"}};
    // A model evaluated alone is named "SensedArm", which has no prefix to strip; in the system
    // the robot is "Scene.arm" and must appear as "arm". Both messages have to use the same key in
    // either case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Served served([&](kynSDK::Simulation* simulation) {
            return load_quarn_string(simulation, kSensedArm, standardBundles(), c.model);
        });
        Controller controller(served.endpoint);
        // An empty request is answered with the handshake.
        const auto handshake = parsed<trelk::protobuf::HandshakeMessage>(served.exchange(controller, ""));
        ASSERT_EQ(handshake.objects().count(c.robot), 1u);
        const auto sensors =
            parsed<trelk::protobuf::SensorMessage>(served.exchange(controller, controlMessage().SerializeAsString()));
        ASSERT_EQ(sensors.objects().count(c.robot), 1u);
        // These refer into the two parsed messages, which must therefore stay named variables for
        // as long as the maps are used.
        const auto& offered = handshake.objects().at(c.robot).sensors();
        const auto& sent = sensors.objects().at(c.robot).sensors();
        std::vector<std::string> offeredNames;
        for (const auto& [name, kinds] : offered) {
            offeredNames.push_back(name);
            // Each offered sensor comes under its name, with one reading per announced kind.
            ASSERT_EQ(sent.count(name), 1u) << name;
            // The gyro, for instance, lists two outputs, so it announces two kinds and must send
            // two readings; the camera has one of each.
            EXPECT_EQ(sent.at(name).sensor_size(), kinds.types_size()) << name;
        }
        // The reference id "imu" takes the place of the name gyro, while camera has no id and
        // keeps its own name.
        EXPECT_THAT(offeredNames, ::testing::UnorderedElementsAre("camera", "imu"));
        // Every offered name was found among the sent ones, so equal sizes mean that no sensor is
        // sent without having been offered.
        EXPECT_EQ(sent.size(), offered.size());
    }
}

// The robot example's arm with a torque on its shoulder.
class QuarnKynServedArmTest : public QuarnKynServedTest {
protected:
    void SetUp() override {
        // The signals must be cleared before the model is loaded, because Served sets up its
        // signal listeners as it is constructed.
        QuarnKynServedTest::SetUp();
        served.emplace([](kynSDK::Simulation* simulation) {
            return load_quarn_file(simulation, QUARN_TEST_DATA_DIR "/../../examples/robot.quarn", standardBundles(),
                                   "ServedArm");
        });
        // A fatal failure here skips the test body, which relies on the loaded arm.
        ASSERT_TRUE(served->result->errors().empty());
    }

    void serve() { served->serve(); }
    std::string exchange(Controller& controller, const std::string& request) {
        return served->exchange(controller, request);
    }
    static std::string torque(double value) {
        auto message = controlMessage();
        (*message.mutable_objects())["ServedArm"].add_values(value);
        // One value is enough, since the arm has a single control, its shoulder torque.
        return message.SerializeAsString();
    }

    // Built in SetUp instead of with the fixture, so that loading follows the clearing of the
    // signals. It is destroyed after TearDown.
    std::optional<Served> served;
};

TEST_F(QuarnKynServedArmTest, APdLawOnTheSensorRepliesHoldsTheShoulderAtItsTarget) {
    Controller controller(served->endpoint);
    const auto handshake = parsed<trelk::protobuf::HandshakeMessage>(exchange(controller, ""));
    ASSERT_EQ(handshake.objects().count("ServedArm"), 1u);
    const auto& arm = handshake.objects().at("ServedArm");
    EXPECT_THAT(arm.controltypesinorder(), ElementsAre(trelk::protobuf::Torque1D));
    EXPECT_THAT(arm.jointsensors(), ElementsAre(trelk::protobuf::Angle, trelk::protobuf::AngularVelocity1D));
    EXPECT_EQ(handshake.controltype(), trelk::protobuf::Torque1D);
    EXPECT_EQ(handshake.simsettings().timestep(), served->simulation->getTimeStep());

    // The first step without torque: the arm starts to fall from 0.6 rad.
    auto sensors = parsed<trelk::protobuf::SensorMessage>(exchange(controller, torque(0)));
    // The reply carries the time after the step, which shows that it was sent once the step had
    // finished.
    EXPECT_EQ(sensors.simvars().simulatedtime(), served->simulation->getTimeStamp());
    ASSERT_EQ(sensors.objects().at("ServedArm").anglesensors_size(), 1);
    EXPECT_NEAR(sensors.objects().at("ServedArm").anglesensors(0), 0.6, 0.01);
    // Each exchange runs one step, and that is what moves the simulated time towards the end of
    // the loop.
    while (sensors.simvars().simulatedtime() < 2.0) {
        const auto& readings = sensors.objects().at("ServedArm");
        // A spring and damper towards 0.5 rad: at 0.6 rad and at rest the command is 150 * (0.5 -
        // 0.6) = -15. `readings` refers into `sensors`, so the command must be computed before the
        // next reply overwrites it.
        const double command = 150 * (0.5 - readings.anglesensors(0)) - 6 * readings.angularvelocitysensors(0);
        sensors = parsed<trelk::protobuf::SensorMessage>(exchange(controller, torque(command)));
    }
    // The law has no integral term, so a steady load leaves an error of load / 150; the tolerance
    // of 0.02 rad leaves room for a holding torque of 3.
    EXPECT_NEAR(sensors.objects().at("ServedArm").anglesensors(0), 0.5, 0.02);
}

TEST_F(QuarnKynServedArmTest, HostilePeersNeverStopTheServiceOfTheNextController) {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (auto& byte : noise) {
        byte = static_cast<char>(random() & 0xff);
    }
    const std::string zeros(std::size_t{10} << 20, '\0');
    struct Peer {
        const char* what;
        std::function<void(Controller&)> act;
    };
    // All peers meet the same adapter and simulation one after another, so each also starts from
    // whatever the one before left behind.
    const Peer peers[] = {
        {"random bytes", [&](Controller& peer) {
             EXPECT_EQ(typeOf(exchange(peer, noise)), trelk::protobuf::ErrorMessageType);
         }},
        {"a 10 MiB message", [&](Controller& peer) {
             EXPECT_EQ(typeOf(exchange(peer, zeros)), trelk::protobuf::ErrorMessageType);
         }},
        {"a multipart message", [&](Controller& peer) {
             // The empty first part alone would be a handshake request. The noise behind it must
             // neither change the answer nor be taken for a request of its own.
             peer.socket.send(zmq::buffer(std::string()), zmq::send_flags::sndmore);
             peer.socket.send(zmq::buffer(noise), zmq::send_flags::none);
             serve();
             EXPECT_EQ(typeOf(peer.reply()), trelk::protobuf::HandshakeMessageType) << "its first part counts";
         }},
        {"a peer that leaves with its control message unanswered", [&](Controller& peer) {
             peer.request(torque(1));
             // Waiting first makes sure the request has arrived before the socket closes. The
             // steps of serve() are written out here because the close has to fall between the
             // wait and the frame.
             ASSERT_TRUE(served->adapter.waitForRequest(5000));
             peer.socket.close();
             served->adapter.manualPreFrame(served->simulation->getTimeStamp());
             // The step lets the adapter get rid of the reply it owes although nobody is there to
             // read it; until then the server could not receive again.
             served->simulation->stepForward();
         }},
        {"a peer that stops the application", [&](Controller& peer) {
             peer.request(std::string("\x08\x05", 2));
             serve();
             // The stop is only recorded: the next controller below is still served by the same
             // adapter.
             EXPECT_TRUE(served->adapter.isStopRequested());
             served->simulation->stepForward();  // the owed reply goes out after a step
             EXPECT_EQ(typeOf(peer.reply()), trelk::protobuf::SensorMessageType);
         }},
    };
    for (const auto& peer : peers) {
        {
            // The inner scope destroys the hostile controller before the next one connects.
            Controller hostile(served->endpoint);
            peer.act(hostile);
        }
        // The server alternates between receiving and sending. If it still owed a reply, it could
        // not take the next controller's request.
        EXPECT_TRUE(served->adapter.getServer()->must_recv()) << peer.what;
        Controller next(served->endpoint);
        EXPECT_EQ(typeOf(exchange(next, "")), trelk::protobuf::HandshakeMessageType) << peer.what;
        const double before = served->simulation->getTimeStamp();
        EXPECT_EQ(typeOf(exchange(next, torque(0))), trelk::protobuf::SensorMessageType) << peer.what;
        // A sensor message alone does not prove that the simulation moved; the later time shows
        // that the control message caused a step.
        EXPECT_GT(served->simulation->getTimeStamp(), before) << peer.what;
    }
}

}  // namespace
}  // namespace trelk_adapter_test
}  // namespace QuarnKyn
