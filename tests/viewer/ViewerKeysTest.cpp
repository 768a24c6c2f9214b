// The viewer's keys (reset, auto-stepping, stepping) with and without an outside controller, the
// application telling its listeners when it takes them on and lets them go, and a shown model
// giving each simulation it loads its keyboard listener.
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kyn/kyn.h"
#include "kynOSG/ExampleApplication.h"
#include "quarnkyn/QuarnKynApi.h"
#include "quarnkyn/QuarnKynTestSupport.h"
#include "quarnkyn/viewer/ModelScene.h"
#include "quarnkyn/viewer/TrelkKeyboardEventListener.h"
#include "support/LogCapture.h"

namespace viewer_keys_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using kynOSG::ExampleApplication;
using QuarnKyn::KeyboardControls;
using QuarnKyn::TrelkKeyboardEventListener;
using Quarn::Testing::LogCapture;

// A controller link that records what the keys asked of it.
class FakeControls : public KeyboardControls {
public:
    // Only counted; nothing is reloaded, which lets a test tell a request to the controller from a
    // reload by the application.
    void sendResetMessage() override { ++resets; }
    bool is_autostepping_enabled() const override { return autostepping; }
    void set_autostepping_enabled(bool enabled) override { autostepping = enabled; }
    bool is_trelk_signal_available() const override { return signal; }
    int resets = 0;
    // Starts on, so the first "e" is expected to turn it off.
    bool autostepping = true;
    bool signal = false;
};

// Calls the listener directly, past the application and its simulation, so the return value is the
// listener's own: true when it consumes the key. The last argument is true for a press and false
// for a release.
bool press(TrelkKeyboardEventListener& keys, int key) { return keys.keyboard(key, 0, 0, 0, true); }

TEST(ViewerKeys, TheListenerIsAKeyboardListenerNamedForTheSimulation) {
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    kyn::ref_ptr<TrelkKeyboardEventListener> keys = new TrelkKeyboardEventListener(app.get());
    EXPECT_EQ(keys->getType(), kynSDK::EventListener::GUI);
    EXPECT_EQ(keys->getMask(), kynSDK::GuiEventListener::KEYBOARD);
    EXPECT_EQ(keys->getName().str(), "SimulationListener");
    EXPECT_EQ(TrelkKeyboardEventListener::RECOMMENDED_PRIO, 99);
    EXPECT_NE(std::dynamic_pointer_cast<QuarnKyn::ApplicationKeyboardControls>(keys->getControls()), nullptr)
        << "without controls the application's own";
}

// The listener gets both a fake controller link and an application, so each key can be checked for
// which of the two it acts on. The reload callback is there to show that it stays unused.
TEST(ViewerKeys, WithAControllerResetKeysAskItForAResetAndEFlipsItsMode) {
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    int reloads = 0;
    app->setReloadSceneCallback([&](ExampleApplication&) { ++reloads; });
    auto controls = std::make_shared<FakeControls>();
    kyn::ref_ptr<TrelkKeyboardEventListener> keys = new TrelkKeyboardEventListener(controls, app.get());
    LogCapture log;

    // Both ends and the middle of the range 1 to 9, and the capital N. The keys tried further
    // down, among them "0" and the small "n", must not count as resets.
    for (const int key : {'1', '5', '9', 'N'}) {
        SCOPED_TRACE(char(key));
        EXPECT_FALSE(press(*keys, key)) << "left to the other listeners";
    }
    EXPECT_EQ(controls->resets, 4);
    EXPECT_EQ(reloads, 0) << "the controller resets the scene, not the key";
    EXPECT_THAT(log.texts(spdlog::level::debug), ElementsAre("Reloading scene", "Reloading scene", "Reloading scene",
                                                             "Reloading scene"));
    // The count is still 4 further down, so neither this release nor the keys after it asked for a
    // reset.
    EXPECT_FALSE(keys->keyboard('5', 0, 0, 0, false)) << "a release";
    for (const int key : {'0', 'E', 'n', 'x', 's', ' '}) {
        EXPECT_FALSE(press(*keys, key)) << char(key);
    }
    EXPECT_EQ(controls->resets, 4);

    // "e" twice: the controller's mode flips and comes back; the application follows it.
    log.clear();
    // The two modes start out different: the application off, the controller on. After the first
    // "e" both are off, which shows that the application is given the controller's new value; had
    // it flipped its own, it would now be on.
    app->setAutoStepping(false);
    EXPECT_TRUE(press(*keys, 'e'));
    EXPECT_FALSE(controls->autostepping);
    EXPECT_FALSE(app->getAutoStepping());
    EXPECT_TRUE(press(*keys, 'e'));
    EXPECT_TRUE(controls->autostepping);
    EXPECT_TRUE(app->getAutoStepping());
    EXPECT_THAT(log.texts(spdlog::level::debug),
                ElementsAre("Toggled autostepping to false", "Toggled autostepping to true"));
    EXPECT_THAT(log.texts(spdlog::level::info), ElementsAre("Auto-stepping off", "Auto-stepping on"));

    // "r" warns only when the last frame brought no control input, and is never consumed.
    log.clear();
    // The first press comes without a signal and the second with one. The single warning expected
    // below covers both: one for the first press, none for the second.
    EXPECT_FALSE(press(*keys, 'r'));
    controls->signal = true;
    EXPECT_FALSE(press(*keys, 'r'));
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Stepping even though there was no trelk input signal available"));

    // The application gone: "e" flips the controller's mode alone.
    app = nullptr;
    // The mode was on after the two presses above, so this third one leaves it off. The key is
    // still consumed with no application to follow.
    EXPECT_TRUE(press(*keys, 'e'));
    EXPECT_FALSE(controls->autostepping);
}

// Here the listener is added to the simulation and the keys go in through the application, so the
// whole path from key to effect is run. The reload callback only counts and leaves the simulation
// in place, which keeps the reference to it usable.
TEST(ViewerKeys, WithoutAControllerTheKeysActOnTheApplication) {
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    int reloads = 0;
    app->setReloadSceneCallback([&](ExampleApplication&) { ++reloads; });
    kynSDK::Simulation& simulation = *app->getSimulation();
    simulation.add(new TrelkKeyboardEventListener(app.get()), TrelkKeyboardEventListener::RECOMMENDED_PRIO);
    LogCapture log;

    EXPECT_FALSE(app->handleKey('3'));
    EXPECT_FALSE(app->handleKey('N'));
    EXPECT_FALSE(app->handleKey('3', 0, 0, 0, false));
    // Three calls but two reloads: the last "3" is a release.
    EXPECT_EQ(reloads, 2) << "each reset key reloads at once";

    EXPECT_TRUE(app->handleKey('e'));
    EXPECT_FALSE(app->getAutoStepping());
    app->frame();
    EXPECT_EQ(simulation.getTimeStamp(), 0) << "auto-stepping is off";

    // "r" is the application's step key; there is no control input to miss.
    EXPECT_TRUE(app->handleKey('r'));
    app->frame();
    app->frame();
    // Two frames follow the one press, yet the time has moved by a single step: the request is
    // used up by the first frame.
    EXPECT_NEAR(simulation.getTimeStamp(), simulation.getTimeStep(), 1e-15) << "one step";
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());

    EXPECT_TRUE(app->handleKey('e'));
    EXPECT_TRUE(app->getAutoStepping());
    EXPECT_THAT(log.texts(spdlog::level::debug), ElementsAre("Reloading scene", "Reloading scene",
                                                             "Toggled autostepping to false",
                                                             "Toggled autostepping to true"));

    // A listener that outlives its application does nothing for the reset key.
    kyn::ref_ptr<TrelkKeyboardEventListener> orphan = new TrelkKeyboardEventListener(app.get());
    // The simulation reference must not be used from here on, as the application that held it is
    // gone.
    app = nullptr;
    EXPECT_FALSE(press(*orphan, '1'));
    // Still consumed, because the mode belongs to the listener's controls, which it keeps itself.
    EXPECT_TRUE(press(*orphan, 'e'));
    EXPECT_EQ(reloads, 2);
}

// A frame listener that records when it is taken on and let go.
class Notified : public kynOSG::ExampleApplicationListener {
public:
    // Keeps a reference to the caller's vector, so the vector has to outlive the listener. The
    // tests declare it first for that reason.
    explicit Notified(std::vector<std::string>& events) : events_(events) {}
    // A null application would be recorded under another text and so fail the comparison.
    void addNotification(ExampleApplication* app) override { events_.push_back(app ? "added" : "added to null"); }
    void removeNotification(ExampleApplication* app) override { events_.push_back(app ? "removed" : "removed from null"); }

private:
    std::vector<std::string>& events_;
};

TEST(ViewerKeys, TheApplicationTellsItsListenersWhenItTakesThemOnAndLetsThemGo) {
    std::vector<std::string> events;
    kyn::ref_ptr<Notified> listener = new Notified(events);
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    app->addListener(listener.get());
    app->addListener(listener.get());
    EXPECT_THAT(events, ElementsAre("added")) << "held once";
    // The listener was added twice but is held once, so one removal is enough and a second finds
    // nothing.
    EXPECT_TRUE(app->removeListener(listener.get()));
    EXPECT_FALSE(app->removeListener(listener.get()));
    EXPECT_THAT(events, ElementsAre("added", "removed"));

    app->addListener(listener.get());
    // This listener has no other owner, so its "removed" must be recorded before the application
    // drops the last reference.
    app->addListener(new Notified(events));
    app = nullptr;
    EXPECT_THAT(events, ElementsAre("added", "removed", "added", "added", "removed", "removed"))
        << "both let go when the application goes";
    // Only the test's own reference is left; one more would mean that the application had leaked
    // its hold.
    EXPECT_EQ(listener->getReferenceCount(), 1);

    // A listener that throws when let go: an application going away cannot pass that on.
    struct Throwing : kynOSG::ExampleApplicationListener {
        void removeNotification(ExampleApplication*) override { throw std::runtime_error("still busy"); }
    };
    app = new ExampleApplication;
    app->addListener(new Throwing);
    LogCapture log;
    // An exception that escaped from a destructor would end the program, so the failure has to end
    // up in the log.
    app = nullptr;
    EXPECT_THAT(log.texts(spdlog::level::err),
                ElementsAre("A frame listener failed when its application went: still busy"));
}

TEST(ViewerKeys, AShownModelGivesEachSimulationItLoadsItsKeys) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("quarn-viewer-keys-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".quarn");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first load.
    std::ofstream(file) << "Top is Physics3D.System:\n"
                           "    ball is Physics3D.Bodies.RigidBody:\n"
                           "        shape is Physics3D.Charges.Sphere:\n"
                           "            radius: 0.5\n";
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    QuarnKyn::ModelScene scene(*app, file.string(),
                               QuarnKyn::resolve_bundle_paths(QuarnKyn::Testing::standardBundles()));
    std::vector<kynSDK::Simulation*> loaded;
    // Runs inside load(), while the application still shows the previous simulation. The listener
    // must therefore be added to the simulation passed in; going through app->getSimulation()
    // would give the keys to the one about to be replaced.
    scene.setLoadedCallback([&](const QuarnKyn::Result& result, kynSDK::Simulation& simulation) {
        EXPECT_NE(result.assembly(), nullptr);
        EXPECT_NE(&simulation, app->getSimulation()) << "called before the new scene is shown";
        // The pointers are compared and counted but never followed, since a later load may have
        // released the simulation behind an earlier one.
        loaded.push_back(&simulation);
        simulation.add(new TrelkKeyboardEventListener(app.get()), TrelkKeyboardEventListener::RECOMMENDED_PRIO);
    });
    // Closes the circle: a reset key reaches the listener, which has the application call this;
    // load() then runs the loaded callback, and that gives the next simulation its own listener.
    app->setReloadSceneCallback([&](ExampleApplication&) { EXPECT_THAT(scene.load(), IsEmpty()); });
    ASSERT_THAT(scene.load(), IsEmpty());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.back(), app->getSimulation());

    // The second simulation is already in place when the call returns, although the key was
    // handled by a listener of the first.
    EXPECT_FALSE(app->handleKey('1')) << "reloads the file";
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.back(), app->getSimulation());
    // Only the listener added during the second load can answer this key, so a third load proves
    // that the keys carry over from one reload to the next.
    EXPECT_FALSE(app->handleKey('2')) << "the new simulation has the keys too";
    EXPECT_EQ(loaded.size(), 3u);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace viewer_keys_test
