// The viewer layer without a window: visuals of shapes, the frame loop of the application with
// its listeners and keys, terrain heights redrawn, and the watch on the model file.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/ComputeBoundsVisitor>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>

#include "kyn/kyn.h"
#include "kynOSG/ExampleApplication.h"
#include "kynOSG/Visual.h"
#include "quarnkyn/viewer/ViewerFunctions.h"
#include "support/LogCapture.h"

namespace kynOSG::Testing {
namespace {

using ::testing::ElementsAre;

// The visitor walks the subtree and applies each transform it meets on the way, so the box is in
// the coordinates around the given node and shows where a visual stands as well as how large it
// is.
osg::BoundingBox boundsOf(osg::Node& node) {
    osg::ComputeBoundsVisitor bounds;
    node.accept(bounds);
    return bounds.getBoundingBox();
}

// Each shape goes through the same steps: wrap it in a geometry placed off the origin, create its
// visual below a fresh root, then measure the drawn box. The extents check size and axis, the
// centre checks placement.
TEST(ViewerVisuals, EachShapeIsDrawnWithItsSizeAlongTheLayersAxes) {
    struct Case {
        const char* name;
        kyn::ref_ptr<kynCollide::Shape> shape;
        osg::Vec3 size;  // of the drawn bounding box
    };
    // A tetrahedron with one corner at the origin and edges of 1, 2 and 3 along x, y and z. The
    // mesh case lists its four faces as index triples; both the mesh and the hull must fill a 1 x
    // 2 x 3 box.
    const std::vector<kyn::Vec3> corners{{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    // The box is built from half extents, so (1, 2, 3) is drawn 2 x 4 x 6. The capsule's height
    // leaves out its caps: 1 plus twice the radius of 0.2 gives 1.4 along y.
    const Case cases[] = {
        {"box", new kynCollide::Box(kyn::Vec3(1, 2, 3)), {2, 4, 6}},
        {"sphere", new kynCollide::Sphere(0.5), {1, 1, 1}},
        // Round shapes lie along y in the layer, along z in OpenSceneGraph.
        {"cylinder", new kynCollide::Cylinder(0.2, 3), {0.4f, 3, 0.4f}},
        {"capsule", new kynCollide::Capsule(0.2, 1), {0.4f, 1.4f, 0.4f}},
        {"mesh", new kynCollide::Trimesh(corners, {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3}), {1, 2, 3}},
        {"convex", kynUtil::ConvexReaderWriter::createConvex(corners), {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An assertion that fails here ends the whole test, not just this case, so the later cases
        // do not run.
        ASSERT_TRUE(c.shape.valid());
        kyn::ref_ptr<kynCollide::Geometry> geometry = new kynCollide::Geometry(c.shape.get());
        geometry->setLocalPosition(kyn::Vec3(10, 20, 30));
        osg::ref_ptr<osg::Group> root = new osg::Group;
        // The new node is attached to the root, which keeps it alive; the returned pointer is a
        // plain one and needs the root to stay.
        osg::MatrixTransform* visual = createVisual(geometry.get(), root.get());
        ASSERT_NE(visual, nullptr);
        ASSERT_EQ(root->getNumChildren(), 1u);
        const osg::BoundingBox box = boundsOf(*root);
        const float slack = 0.02f;  // tessellated round shapes
        EXPECT_NEAR(box.xMax() - box.xMin(), c.size.x(), slack);
        EXPECT_NEAR(box.yMax() - box.yMin(), c.size.y(), slack);
        EXPECT_NEAR(box.zMax() - box.zMin(), c.size.z(), slack);
        // The corners of mesh and hull run from 0 to 1 in x, so their box is centred at 10.5 and
        // 0.5 is taken off. The other shapes are centred on their own origin. The names are
        // compared as std::string, by their text and not by their pointers.
        EXPECT_NEAR(box.center().x() - (c.name == std::string("mesh") || c.name == std::string("convex") ? 0.5f : 0.0f), 10, slack);
    }
}

// The child count of the one root is carried through the test: calls that return null must not
// leave a node behind, so the total shows which calls attached something.
TEST(ViewerVisuals, WhatGetsNoVisualOrAnEmptyOne) {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    kyn::ref_ptr<kynCollide::Geometry> empty = new kynCollide::Geometry;
    osg::MatrixTransform* visual = createVisual(empty.get(), root.get());
    ASSERT_NE(visual, nullptr);
    EXPECT_EQ(visual->getNumChildren(), 0u) << "a geometry without shapes shows nothing";
    // The cast selects the overload for geometries; a bare nullptr would fit the one for bodies
    // just as well and not compile.
    EXPECT_EQ(createVisual(static_cast<kynCollide::Geometry*>(nullptr), root.get()), nullptr);
    EXPECT_EQ(createVisual(empty.get(), nullptr), nullptr);
    kyn::ref_ptr<kynCollide::Geometry> off = new kynCollide::Geometry(new kynCollide::Sphere(1));
    off->setEnable(false);
    EXPECT_EQ(createVisual(off.get(), root.get()), nullptr);
    // The same disabled geometry does get its node once both trailing flags are passed as true.
    EXPECT_NE(createVisual(off.get(), root.get(), 1.0, true, true), nullptr);
    // One node from the geometry without shapes and one from the forced call; the three calls that
    // returned null added none.
    EXPECT_EQ(root->getNumChildren(), 2u);

    // A body's visual holds one per geometry.
    kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody(kyn::Name("body"));
    body->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(1, 1, 1))));
    body->add(new kynCollide::Geometry(new kynCollide::Sphere(1)));
    // The body's group is itself a child of the root, takes the body's name and holds the visuals
    // of the box and the sphere.
    osg::Group* group = createVisual(body.get(), root.get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getNumChildren(), 2u);
    EXPECT_EQ(group->getName(), "body");
}

// Records what it is told.
class Recorder : public ExampleApplicationListener {
public:
    // Holds a reference to the caller's vector, so that several recorders write one common
    // sequence. The vector must outlive them, which is why the test declares it before the
    // application.
    explicit Recorder(std::vector<std::string>& events, std::string name) : events_(events), name_(std::move(name)) {}
    // A step lasts 1/60 s here, so the time multiplied by 60 reads as the number of steps done;
    // std::to_string prints it with six decimals.
    void preFrame(ExampleApplication* app) override { events_.push_back(name_ + " pre " + std::to_string(app->getTimeStamp() * 60)); }
    void postFrame(ExampleApplication* app) override {
        events_.push_back(name_ + " post " + std::to_string(app->getTimeStamp() * 60));
    }

private:
    std::vector<std::string>& events_;
    std::string name_;
};

// Follows one application through stepping, removal of listeners, reloading and the stop request.
// The time carries over from one part to the next, until the reload replaces the simulation.
TEST(ViewerApplication, FramesTellTheListenersAroundEachStep) {
    std::vector<std::string> events;
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    // Kept in a reference of its own because it is added twice and removed by pointer later; the
    // second recorder is handed over and not needed again.
    kyn::ref_ptr<Recorder> a = new Recorder(events, "a");
    app->addListener(a.get());
    app->addListener(new Recorder(events, "b"));
    // Adding a listener that is already there has no effect: "a" appears once before and once
    // after the step below.
    app->addListener(a.get());
    EXPECT_TRUE(app->getAutoStepping());
    app->frame();
    // All listeners hear of the frame before the step, at time 0, and again after it, at time 1,
    // both times in the order they were added.
    EXPECT_THAT(events, ElementsAre("a pre 0.000000", "b pre 0.000000", "a post 1.000000", "b post 1.000000"));

    events.clear();
    // With automatic stepping off a frame draws without advancing. The first frame above made one
    // step, stepOnce accounts for one more, and the other frames for none, which gives 2.
    app->setAutoStepping(false);
    app->frame();
    app->stepOnce();
    app->frame();
    app->frame();
    EXPECT_NEAR(app->getTimeStamp() * 60, 2, 1e-9) << "one step asked for, none else";
    EXPECT_TRUE(app->removeListener(a.get()));
    // A second removal finds nothing and says so; the recorder "b" is the one left.
    EXPECT_FALSE(app->removeListener(a.get()));
    EXPECT_EQ(app->getListeners().size(), 1u);

    int reloads = 0;
    EXPECT_FALSE(app->reloadScene()) << "no host callback";
    // The callback gets the application and replaces the simulation through it; the counter is
    // captured by reference and so must live as long as the callback is used.
    app->setReloadSceneCallback([&](ExampleApplication& reloaded) {
        ++reloads;
        reloaded.setSimulation(new kynSDK::Simulation);
    });
    EXPECT_TRUE(app->reloadScene());
    EXPECT_EQ(reloads, 1);
    // Two steps had been made before, so a time of 0 shows that the application reads its clock
    // from the simulation just set.
    EXPECT_EQ(app->getTimeStamp(), 0) << "the new simulation";
    EXPECT_EQ(app->getController(), nullptr);
    app->setStopRequest(true, 0);
    EXPECT_TRUE(app->getStopRequested());
    EXPECT_EQ(app->getExitCode(), 0);
}

// A keyboard listener that records the keys it sees and consumes one of them.
class Keys : public kynSDK::GuiEventListener {
public:
    // The mask decides which events reach the listener at all; the key to consume matters only for
    // those that do.
    Keys(std::vector<std::string>& seen, std::string name, int consumed, int mask = KEYBOARD)
        : kynSDK::GuiEventListener(mask), seen_(seen), name_(std::move(name)), consumed_(consumed) {}
    // The key is recorded before the decision, so a listener that consumes it shows up too. Only
    // presses are consumed: a release returns false and goes on to the next listener. The cast
    // appends the key as a character.
    bool keyboard(int key, unsigned, float, float, bool keyDown) override {
        seen_.push_back(name_ + (keyDown ? " down " : " up ") + char(key));
        return keyDown && key == consumed_;
    }

private:
    std::vector<std::string>& seen_;
    std::string name_;
    int consumed_;
};

TEST(ViewerApplication, KeysGoToTheKeyboardListenersByPriorityUntilOneTakesThem) {
    std::vector<std::string> seen;
    kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
    kynSDK::Simulation& simulation = *app->getSimulation();
    kyn::ref_ptr<Keys> low = new Keys(seen, "low", 'b');
    EXPECT_EQ(low->getType(), kynSDK::EventListener::GUI);
    // Pins the numeric value of the default mask, KEYBOARD.
    EXPECT_EQ(low->getMask(), 8);
    // The second argument is the priority, and higher ones are asked first: "high" at 99 comes
    // before "low" at 1, although it is added later.
    simulation.add(low.get(), 1);
    simulation.add(new Keys(seen, "high", 'a'), 99);
    // This one has the highest priority and would consume 'a', but with a mask of 0 it is never
    // called and never appears in the record.
    simulation.add(new Keys(seen, "deaf", 'a', 0), 200);
    EXPECT_TRUE(app->handleKey('a'));
    EXPECT_TRUE(app->handleKey('b'));
    EXPECT_FALSE(app->handleKey('a', 0, 0, 0, false));
    // The press of 'a' stops at "high". The press of 'b' passes "high" and is taken by "low". The
    // release of 'a' is taken by neither, so handleKey returned false for it.
    EXPECT_THAT(seen, ElementsAre("high down a", "high down b", "low down b", "high up a", "low up a"));
    EXPECT_EQ(simulation.getTimeStamp(), 0) << "key events step nothing";

    // Keys no listener takes: the application's own.
    app->setAutoStepping(false);
    // The space bar toggles automatic stepping, so pressing it twice brings back the state set
    // above.
    EXPECT_TRUE(app->handleKey(' '));
    EXPECT_TRUE(app->getAutoStepping());
    EXPECT_TRUE(app->handleKey(' '));
    EXPECT_FALSE(app->getAutoStepping());
    // Automatic stepping is off at this point, so the single step seen after the frame comes from
    // the 's' key.
    EXPECT_TRUE(app->handleKey('s'));
    app->frame();
    EXPECT_NEAR(simulation.getTimeStamp(), 1.0 / 60, 1e-15);
    // Neither the listeners nor the application take this key, and the result says so.
    EXPECT_FALSE(app->handleKey('q'));
}

TEST(ViewerTerrain, TheRendererRedrawsTheHeightsAfterEachStep) {
    kyn::ref_ptr<kynTerrain::Terrain> terrain = new kynTerrain::Terrain(3, 2, 0.5, 1);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    kyn::ref_ptr<TerrainVoxelRenderer> renderer = new TerrainVoxelRenderer(terrain.get(), root.get());
    renderer->setRenderHeights(false, kyn::RangeReal(-1.25, 1.25));
    ASSERT_NE(renderer->getNode(), nullptr);
    EXPECT_EQ(root->getNumChildren(), 1u);
    // Returns a copy of the drawn vertices and looks them up anew on each call, so a result does
    // not change when the renderer redraws. The static_cast relies on the vertex array being a
    // Vec3Array.
    const auto surfacePoints = [&] {
        auto* geode = renderer->getNode()->getChild(0)->asGeode();
        auto* drawn = geode->getDrawable(0)->asGeometry();
        const auto* points = static_cast<const osg::Vec3Array*>(drawn->getVertexArray());
        return std::vector<osg::Vec3>(points->begin(), points->end());
    };
    ASSERT_EQ(surfacePoints().size(), 6u);
    EXPECT_EQ(surfacePoints()[0], osg::Vec3(-0.5f, -0.25f, 0));
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    simulation->add(terrain.get());
    // The renderer works as a listener of the simulation; without being added here it would not
    // hear of the step that makes it redraw.
    simulation->add(renderer.get(), 50);
    // Column 2 of row 1 is vertex 1 * 3 + 2 = 5, the last of the six.
    terrain->getHeightField()->setHeight(2, 1, -0.75);
    EXPECT_EQ(surfacePoints()[5].z(), 0) << "until the next step";
    simulation->stepForward();
    // The values are compared exactly, which works because 0.5, 0.25 and 0.75 have exact binary
    // representations.
    EXPECT_EQ(surfacePoints()[5], osg::Vec3(0.5f, 0.25f, -0.75f));

    // An empty terrain draws nothing.
    kyn::ref_ptr<kynTerrain::Terrain> empty = new kynTerrain::Terrain(0, 0, 1, 1);
    kyn::ref_ptr<TerrainVoxelRenderer> none = new TerrainVoxelRenderer(empty.get(), root.get());
    EXPECT_EQ(none->getNode(), nullptr);
    // Updating a renderer that has no node must do nothing; the one child counted below belongs to
    // the first renderer.
    none->update();
    EXPECT_EQ(root->getNumChildren(), 1u);
}

// The geometry is moved after the updater was created, so the drawn transform can only match if
// the step refreshes it.
TEST(ViewerDeformableMesh, TheUpdaterDrawsTheDeformersMeshWhereItsGeometryIs) {
    const std::vector<kyn::Vec3> corners{{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    kyn::ref_ptr<kynCollide::Trimesh> mesh = new kynCollide::Trimesh(corners, {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3});
    kyn::ref_ptr<kynCollide::Geometry> geometry = new kynCollide::Geometry(mesh.get());
    geometry->setLocalPosition(kyn::Vec3(1, 2, 3));
    kyn::ref_ptr<kynUtil::TrimeshDeformer> deformer = new kynUtil::TrimeshDeformer(mesh.get(), geometry.get());
    osg::ref_ptr<osg::Group> root = new osg::Group;
    // Without a deformer or without a root there is nothing to draw or nowhere to put it, and no
    // updater is made.
    EXPECT_EQ(createVisualUpdater(nullptr, root.get()), nullptr);
    EXPECT_EQ(createVisualUpdater(deformer.get(), nullptr), nullptr);
    kyn::ref_ptr<kynSDK::StepEventListener> updater = createVisualUpdater(deformer.get(), root.get());
    ASSERT_NE(updater, nullptr);
    // It listens to the end of a step and to nothing else, so it draws the position the step ended
    // with.
    EXPECT_EQ(updater->getMask(), kynSDK::StepEventListener::POST_STEP);
    ASSERT_EQ(root->getNumChildren(), 1u);
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    simulation->add(geometry.get());
    simulation->add(updater.get(), 50);
    geometry->setLocalPosition(kyn::Vec3(4, 5, 6));
    simulation->stepForward();
    auto* transform = dynamic_cast<osg::MatrixTransform*>(root->getChild(0));
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->getMatrix().getTrans(), osg::Vec3d(4, 5, 6));
    // Moving the geometry leaves the extents alone: the mesh still measures 1 along x and 3 along
    // z.
    const osg::BoundingBox box = boundsOf(*root);
    EXPECT_FLOAT_EQ(box.xMax() - box.xMin(), 1);
    EXPECT_FLOAT_EQ(box.zMax() - box.zMin(), 3);
}

// A file in a fresh directory, removed with it.
class WatchedFile : public ::testing::Test {
protected:
    // The directory has to exist first, since opening an output file does not create its parents.
    void SetUp() override {
        std::filesystem::create_directories(directory);
        std::ofstream(path) << "Top is Physics3D.System\n";
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    // Sets the file's time as an offset from a fixed start, so that a change is exact and needs no
    // waiting and no fine resolution of the file system's clock.
    void setWriteTime(std::chrono::seconds offset) {
        std::filesystem::last_write_time(path, start + offset);
    }
    // The callback only counts, leaving the scene alone. It captures the fixture, so the
    // application must not be used after the test.
    kyn::ref_ptr<ExampleApplication> countingApp() {
        kyn::ref_ptr<ExampleApplication> app = new ExampleApplication;
        app->setReloadSceneCallback([this](ExampleApplication&) { ++reloads; });
        return app;
    }

    // The test's name is part of the path, so tests of this fixture do not share a directory. The
    // fixture is constructed while its test is the current one, which makes the name available
    // here. Members are initialised in the order they are declared, so this one must stay before
    // the path built from it.
    std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("quarn-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path path = directory / "model.quarn";
    std::filesystem::file_time_type start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    int reloads = 0;
};

using QuarnKyn::FileChangedListener;
using Clock = FileChangedListener::Clock;
using std::chrono::milliseconds;

TEST_F(WatchedFile, PollsOnlyAfterMoreThan300WholeMilliseconds) {
    struct Case {
        Clock::duration after;
        bool polls;
    };
    // The elapsed time is cut to whole milliseconds before it is compared: 300.999999 ms counts as
    // 300 and does not poll, 301 ms does.
    const Case cases[] = {{milliseconds(0), false},
                          {milliseconds(300), false},
                          {std::chrono::nanoseconds(300'999'999), false},
                          {milliseconds(301), true},
                          {milliseconds(5000), true}};
    auto app = countingApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::nanoseconds>(c.after).count());
        // Each case takes a new listener, because a poll moves the time of the last one and would
        // shift the next case.
        kyn::ref_ptr<FileChangedListener> listener = new FileChangedListener(path.string());
        const Clock::time_point last = Clock::now();
        listener->setLastPoll(last);
        // The current time is passed in, so the test can jump ahead without sleeping.
        EXPECT_EQ(listener->pollAt(app.get(), last + c.after), c.polls);
    }
    // Frames every 300 ms poll on every second frame: the last poll moves only when one happens.
    kyn::ref_ptr<FileChangedListener> listener = new FileChangedListener(path.string());
    const Clock::time_point last = Clock::now();
    listener->setLastPoll(last);
    std::vector<bool> polled;
    for (int frame = 1; frame <= 4; ++frame) {
        // Traced: 300 is not enough, 600 polls and becomes the last poll, 900 is again just 300
        // later, 1200 is 600 later and polls.
        polled.push_back(listener->pollAt(app.get(), last + milliseconds(300 * frame)));
    }
    EXPECT_THAT(polled, ElementsAre(false, true, false, true));
    // The polls that took place found an unchanged file.
    EXPECT_EQ(reloads, 0);
}

TEST_F(WatchedFile, TheFirstPollIsABaselineAndEachChangeReloadsOnce) {
    auto app = countingApp();
    kyn::ref_ptr<FileChangedListener> listener = new FileChangedListener(path.string());
    Clock::time_point now = Clock::now();
    // Each call moves the assumed time on by 301 ms, just past the interval, so every call is due
    // for a poll.
    const auto poll = [&] {
        now += milliseconds(301);
        return listener->pollAt(app.get(), now);
    };
    setWriteTime(std::chrono::seconds(10));  // changed before the first poll
    EXPECT_TRUE(poll());
    EXPECT_EQ(reloads, 0) << "the first poll only takes the time";
    EXPECT_TRUE(poll());
    EXPECT_EQ(reloads, 0);
    setWriteTime(std::chrono::seconds(20));
    // A poll compares the latest write time with the one it saw before, so the step from 20 to 30
    // goes unseen and one reload covers both.
    setWriteTime(std::chrono::seconds(30));  // two changes within one window
    Quarn::Testing::LogCapture log;
    poll();
    EXPECT_EQ(reloads, 1);
    EXPECT_THAT(log.texts(spdlog::level::debug), ElementsAre("Reloading scene, " + path.string() + " was changed on disk"));
    // The time goes back from 30 to 5, and that reloads too: any difference counts, not just a
    // newer time.
    setWriteTime(std::chrono::seconds(5));  // set back
    poll();
    EXPECT_EQ(reloads, 2);
    poll();
    EXPECT_EQ(reloads, 2);

    // Gone for a moment (an editor replacing it): the poll is skipped, the watch goes on.
    std::filesystem::remove(path);
    EXPECT_NO_THROW(poll());
    std::ofstream(path) << "Top is Physics3D.System\n";
    // Differs from the 5 s seen last before the file vanished, so the next poll that finds the
    // file reloads once.
    setWriteTime(std::chrono::seconds(40));
    poll();
    EXPECT_EQ(reloads, 3);
}

TEST_F(WatchedFile, AMissingFileCannotBeWatched) {
    auto app = countingApp();
    const std::string missing = (directory / "missing.quarn").string();
    // Caught by hand and not with EXPECT_THROW, so that the message can be compared as well.
    try {
        QuarnKyn::add_file_changed_listener(app.get(), missing);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "File does not exist: " + missing);
    }
    // The check comes before the listener is added, so a failed call leaves the application as it
    // was.
    EXPECT_TRUE(app->getListeners().empty());
    QuarnKyn::add_file_changed_listener(app.get(), path.string());
    EXPECT_EQ(app->getListeners().size(), 1u);
}

}  // namespace
}  // namespace kynOSG::Testing
