// A controller drives a scene shown in the viewer: the input listener is a frame listener of the
// application whose hooks switch its auto-stepping, reload its scene and stop it; the keys act on
// the controller's link; the listener outlives whichever of its holders goes first.
#include <memory>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kyn/kyn.h"
#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/Signals.h"
#include "quarnkyn/viewer/ModelScene.h"
#include "quarnkyn/viewer/OsgTrelkAdapter.h"
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"
#include "support/LogCapture.h"
#include "trelkadapter/TrelkAdapterTestSupport.h"

namespace osg_trelk_adapter_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using kynOSG::ExampleApplication;
using Quarn::Testing::LogCapture;
using QuarnKyn::OsgTrelkAdapter;
using QuarnKyn::OsgTrelkInputListener;
using namespace QuarnKyn::TrelkTesting;
namespace proto = trelk::protobuf;

class OsgTrelkAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuarnKyn::Signals::clearOutputSignals();
        QuarnKyn::Signals::popInputSignals();
    }
    void TearDown() override {
        QuarnKyn::Signals::clearOutputSignals();
        QuarnKyn::Signals::popInputSignals();
    }

    // The robot example's served arm shown by the application, served to a controller on each load
    // and reloaded by the application's reload.
    void show() {
        scene.setLoadedCallback([&](const QuarnKyn::Result& result, kynSDK::Simulation& simulation) {
            ++loads;
            QuarnKyn::addControllerListeners(adapter, app.get(), simulation, result, endpoint);
        });
        app->setReloadSceneCallback([&](ExampleApplication&) { EXPECT_THAT(scene.load(), IsEmpty()); });
        ASSERT_THAT(scene.load(), IsEmpty());
    }
    // The adapter's input listener as the application holds it.
    kyn::ref_ptr<kynOSG::ExampleApplicationListener> frameListener() const {
        return dynamic_cast<OsgTrelkInputListener*>(adapter.getInputListener().get());
    }
    // One frame of the application once the controller's request has arrived.
    void frameWithRequest(Controller& controller, const std::string& request) {
        controller.request(request);
        ASSERT_TRUE(adapter.waitForRequest(5000)) << "no request arrived";
        app->frame();
    }
    // A system without bodies loaded into `simulation`.
    static QuarnKyn::Result emptySystem(kynSDK::Simulation& simulation) {
        auto result = QuarnKyn::load_without_printing(
            &simulation, QuarnKyn::ModelInput::Text, "M is Physics3D.System\n",
            QuarnKyn::resolve_bundle_paths(QuarnKyn::Testing::standardBundles()));
        EXPECT_THAT(result.errors(), IsEmpty());
        return result;
    }
    static std::string message(proto::MessageType type) {
        proto::Message message;
        message.set_messagetype(type);
        return message.SerializeAsString();
    }
    static std::string torque(double value) {
        auto message = controlMessage();
        (*message.mutable_objects())["ServedArm"].add_values(value);
        return message.SerializeAsString();
    }

    std::string endpoint = freshEndpoint();
    OsgTrelkAdapter adapter;
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    QuarnKyn::ModelScene scene{*app, QUARN_TEST_DATA_DIR "/../../examples/robot.quarn",
                               QuarnKyn::resolve_bundle_paths(QuarnKyn::Testing::standardBundles()), "ServedArm"};
    int loads = 0;
};

TEST_F(OsgTrelkAdapterTest, TheControllerStepsTheShownSceneResetsAndStopsIt) {
    show();
    ASSERT_EQ(loads, 1);
    ASSERT_THAT(app->getListeners(), ElementsAre(frameListener()));
    kynSDK::Simulation* shown = app->getSimulation();
    const double step = shown->getTimeStep();

    // The application starts auto-stepping; the handshake's frame takes no step all the same.
    ASSERT_TRUE(app->getAutoStepping());
    Controller controller(endpoint);
    frameWithRequest(controller, "");
    const auto handshake = parsed<proto::HandshakeMessage>(controller.reply());
    EXPECT_EQ(handshake.objects().count("ServedArm"), 1u);
    EXPECT_EQ(handshake.simsettings().timestep(), step) << "the shown simulation's";
    EXPECT_EQ(shown->getTimeStamp(), 0);
    EXPECT_FALSE(app->getAutoStepping());

    // A control message switches auto-stepping on for its frame, whose step the reply reports; a
    // frame without a request switches it off.
    frameWithRequest(controller, torque(0));
    EXPECT_TRUE(app->getAutoStepping());
    auto sensors = parsed<proto::SensorMessage>(controller.reply());
    EXPECT_EQ(sensors.simvars().simulatedtime(), step);
    EXPECT_NEAR(sensors.objects().at("ServedArm").anglesensors(0), 0.6, 0.01);
    app->frame();
    EXPECT_FALSE(app->getAutoStepping());
    EXPECT_EQ(shown->getTimeStamp(), step) << "one step per control message";

    // "e" switches the controller's stepping off: a control message waits for the step key.
    EXPECT_TRUE(app->handleKey('e'));
    EXPECT_FALSE(adapter.getInputListener()->is_autostepping_enabled());
    frameWithRequest(controller, torque(0));
    EXPECT_FALSE(app->getAutoStepping());
    EXPECT_EQ(shown->getTimeStamp(), step);
    {
        LogCapture log;
        EXPECT_TRUE(app->handleKey('r')) << "the application's step key";
        EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty()) << "the frame brought control input";
    }
    app->frame();
    sensors = parsed<proto::SensorMessage>(controller.reply());
    EXPECT_EQ(sensors.simvars().simulatedtime(), 2 * step);
    EXPECT_TRUE(app->handleKey('e'));
    EXPECT_TRUE(adapter.getInputListener()->is_autostepping_enabled());
    frameWithRequest(controller, torque(0));
    EXPECT_EQ(parsed<proto::SensorMessage>(controller.reply()).simvars().simulatedtime(), 3 * step);
    EXPECT_TRUE(app->getAutoStepping());

    // A reset message right after: the scene reloads at once, is answered in the same frame and
    // does not step.
    frameWithRequest(controller, message(proto::ResetMessageType));
    EXPECT_EQ(typeOf(controller.reply()), proto::ResetMessageType);
    EXPECT_EQ(loads, 2);
    EXPECT_NE(app->getSimulation(), shown);
    EXPECT_EQ(app->getSimulation()->getTimeStamp(), 0);
    EXPECT_FALSE(app->getAutoStepping());
    EXPECT_THAT(app->getListeners(), ElementsAre(frameListener())) << "added once";
    frameWithRequest(controller, torque(0));
    EXPECT_EQ(parsed<proto::SensorMessage>(controller.reply()).simvars().simulatedtime(), step)
        << "the reloaded simulation serves the controller";

    // A reset key reloads too, and the controller learns of it with its next reply.
    EXPECT_FALSE(app->handleKey('5'));
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(adapter.getOutputListener()->isResetPending()) << "handed to the new load";
    EXPECT_FALSE(adapter.willSendResetMessage());
    frameWithRequest(controller, torque(0));
    EXPECT_EQ(typeOf(controller.reply()), proto::ResetMessageType);

    // An error message asks the application to stop.
    EXPECT_FALSE(app->getStopRequested());
    frameWithRequest(controller, message(proto::ErrorMessageType));
    EXPECT_TRUE(app->getStopRequested());
    EXPECT_EQ(app->getExitCode(), 0);
}

TEST_F(OsgTrelkAdapterTest, TheInputListenerLivesWhileTheApplicationOrAnyOfItsSharedPointersHoldsIt) {
    show();
    auto* listener = dynamic_cast<OsgTrelkInputListener*>(adapter.getInputListener().get());
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->getReferenceCount(), 2) << "the application's and the adapter's";

    // A second load on the same adapter keeps the frame listener and adds a keyboard listener: each
    // listener of the simulation warns once about a step key without control input.
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const auto result = QuarnKyn::load_without_printing(
        simulation.get(), QuarnKyn::ModelInput::File, QUARN_TEST_DATA_DIR "/../../examples/robot.quarn",
        QuarnKyn::resolve_bundle_paths(QuarnKyn::Testing::standardBundles()), "ServedArm");
    ASSERT_THAT(result.errors(), IsEmpty());
    for (int load = 0; load < 2; ++load) {
        QuarnKyn::addControllerListeners(adapter, app.get(), *simulation, result, endpoint);
    }
    EXPECT_EQ(app->getListeners().size(), 1u);
    {
        LogCapture log;
        EXPECT_FALSE(simulation->dispatchKeyboard('r', 0, 0, 0, true));
        EXPECT_THAT(log.texts(spdlog::level::warn),
                    ElementsAre("Stepping even though there was no trelk input signal available",
                                "Stepping even though there was no trelk input signal available"));
    }

    // A shared pointer made for another application: releasing it leaves the listener to that one.
    kyn::ref_ptr<ExampleApplication> other = new ExampleApplication;
    auto made = adapter.createTrelkInputListener(result.quarn_object(), 0.01, true);
    auto* made_listener = dynamic_cast<OsgTrelkInputListener*>(made.get());
    ASSERT_NE(made_listener, nullptr);
    other->addListener(made_listener);
    made.reset();
    ASSERT_EQ(other->getListeners().size(), 1u);
    EXPECT_EQ(made_listener->getReferenceCount(), 1);
    other->frame();
    EXPECT_EQ(made_listener->getApplication(), other.get());
    EXPECT_FALSE(other->getAutoStepping()) << "its hooks act on the application of its frame";

    // The application gone first: the adapter's pointer keeps the listener, whose hooks do nothing.
    app->frame();
    EXPECT_EQ(listener->getApplication(), app.get());
    app = nullptr;
    simulation = nullptr;
    EXPECT_EQ(listener->getReferenceCount(), 1);
    EXPECT_EQ(listener->getApplication(), nullptr);
    listener->autostepOnCallback();
    listener->stopApplicationCallback();
    listener->resetCallback();
    EXPECT_EQ(loads, 1);
}

TEST_F(OsgTrelkAdapterTest, MissingPartsAreRefusedWithAClearError) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const QuarnKyn::Result result = emptySystem(*simulation);
    try {
        adapter.add_listeners(nullptr, simulation.get(), endpoint, result.quarn_object(), nullptr);
        ADD_FAILURE() << "a null application was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "The Trelk adapter of a viewer needs an application, got none");
    }
    EXPECT_THROW(adapter.add_listeners(app.get(), nullptr, endpoint, result.quarn_object(), nullptr),
                 std::invalid_argument);
    EXPECT_FALSE(adapter.getServer()) << "nothing bound";
    EXPECT_THAT(app->getListeners(), IsEmpty());

    EXPECT_THROW(QuarnKyn::TrelkKeyboardEventListener(nullptr, app.get(), &adapter), std::invalid_argument);
    adapter.add_listeners(app.get(), simulation.get(), endpoint, result.quarn_object(), nullptr);
    EXPECT_THROW(QuarnKyn::TrelkKeyboardEventListener(adapter.getInputListener(), app.get(), nullptr),
                 std::invalid_argument);
}

TEST_F(OsgTrelkAdapterTest, AResetKeyPressedAfterTheAdapterIsGoneOnlyReloadsTheScene) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const QuarnKyn::Result result = emptySystem(*simulation);
    int reloads = 0;
    app->setReloadSceneCallback([&](ExampleApplication&) { ++reloads; });
    {
        OsgTrelkAdapter gone;
        gone.add_listeners(app.get(), simulation.get(), endpoint, result.quarn_object(), nullptr);
        EXPECT_FALSE(simulation->dispatchKeyboard('5', 0, 0, 0, true));
        EXPECT_EQ(reloads, 1);
    }
    // The simulation still holds the keyboard listener that named the adapter.
    EXPECT_FALSE(simulation->dispatchKeyboard('5', 0, 0, 0, true));
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(simulation->dispatchKeyboard('e', 0, 0, 0, true)) << "the input listener lives on";
}

}  // namespace
}  // namespace osg_trelk_adapter_test
