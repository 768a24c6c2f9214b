// The solving steps: the circle intersection, turning one frame, turning two, turning and
// sliding, with their exact failure reports and the promise that a failed step writes nothing.
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Testing::LogCapture;
using Testing::SnapScenes::Collected;
using Testing::SnapScenes::expectSameTransform;
using Testing::SnapScenes::gap;
using Testing::SnapScenes::transformOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using std::numbers::pi;

// Two bodies beside a fixed base, every connector along +z unless said otherwise:
// - arm: pivot at its origin, slide (main axis x) and slideY (main axis y) at its origin, tip at
//   (1, 0, 0), high at (1, 0, 0.5), back at (1, 0, 0) with its main axis along -z, flat (main
//   axis zero) at (1, 0, 0);
// - right, placed at (1.5, 0, 0): pivot at its origin, tip at (1, 0, 0), back there along -z,
//   side with its main axis along x, atLeft at (-1.5, 0, 0) (the arm's pivot);
// - base: target at (0, 2, 0), fixed at (0, 1, 0.5), onAxis at (0, 0, 3), near at (0.5, 0, 0).
const char* const kSolveScene =
    "Scene:\n"
    "    top is Physics3D.System:\n"
    "        base is Physics3D.Bodies.RigidBody:\n"
    "            target is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(0, 2, 0)\n"
    "            fixed is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(0, 1, 0.5)\n"
    "            onAxis is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(0, 0, 3)\n"
    "            near is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(0.5, 0, 0)\n"
    "        arm is Physics3D.Bodies.RigidBody:\n"
    "            pivot is Physics3D.Charges.MateConnector\n"
    "            slide is Physics3D.Charges.MateConnector:\n"
    "                main_axis: Math.Vec3.X_AXIS()\n"
    "                normal: Math.Vec3.Z_AXIS()\n"
    "            slideY is Physics3D.Charges.MateConnector:\n"
    "                main_axis: Math.Vec3.Y_AXIS()\n"
    "            tip is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "            high is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0.5)\n"
    "            back is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "                main_axis: Math.Vec3.fromXYZ(0, 0, -1)\n"
    "            flat is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "                main_axis: Math.Vec3.fromXYZ(0, 0, 0)\n"
    "        right is Physics3D.Bodies.RigidBody:\n"
    "            kinematics.local_transform.position: Math.Vec3.fromXYZ(1.5, 0, 0)\n"
    "            pivot is Physics3D.Charges.MateConnector\n"
    "            tip is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "            back is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "                main_axis: Math.Vec3.fromXYZ(0, 0, -1)\n"
    "            side is Physics3D.Charges.MateConnector:\n"
    "                main_axis: Math.Vec3.X_AXIS()\n"
    "                normal: Math.Vec3.Z_AXIS()\n"
    "            atLeft is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(-1.5, 0, 0)\n"
    "        toFixed is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.fixed, top.arm.high]\n"
    "        onItself is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.fixed, top.arm.pivot]\n"
    "        onAxis is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.onAxis, top.arm.pivot]\n"
    "        opposite is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.fixed, top.arm.back]\n"
    "        flatAxis is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.fixed, top.arm.flat]\n"
    "        tips is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.tip, top.right.tip]\n"
    "        backs is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.tip, top.right.back]\n"
    "        backsCylinder is Physics3D.Interactions.Cylindrical:\n"
    "            charges: [top.arm.tip, top.right.back]\n"
    "        fromPivot is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.pivot, top.right.tip]\n"
    "        reach is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.tip, top.base.target]\n"
    "        reachAxis is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.tip, top.base.onAxis]\n"
    "        reachNear is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.tip, top.base.near]\n";

// A fresh, unlocked degree of freedom of `frame` about (or along) the connector's main axis.
std::shared_ptr<SnapDOF> dof(const Collected& run, SnapDOFType type, const std::string& connector,
                             const std::string& frame, const std::shared_ptr<SnapMate>& mate) {
    // The connector gives the axis of the freedom and the frame is what a step moves. The fields
    // not set here keep their defaults.
    auto record = std::make_shared<SnapDOF>();
    record->m_type = type;
    record->m_connector = run.scene.connector(connector);
    record->m_frame = run.frame(frame);
    record->m_mate = mate;
    return record;
}

// The position and rotation objects of the model transforms of the scene's three bodies.
std::vector<std::shared_ptr<Core::Object>> transformObjects(const Collected& run) {
    // Used to show that a failed step replaced nothing. Comparing two such lists compares
    // addresses, so a fresh object with equal numbers counts as a change. The list also keeps the
    // old objects alive, so a new object can't turn up at an old address.
    std::vector<std::shared_ptr<Core::Object>> objects;
    for (const char* body : {"top.base", "top.arm", "top.right"}) {
        auto transform = transformOf(*run.scene.get(body));
        objects.push_back(transform->position());
        objects.push_back(transform->rotation());
    }
    return objects;
}

std::vector<std::vector<double>> transformValues(const Collected& run) {
    // The counterpart to transformObjects: it reads the numbers, so it also catches an object that
    // stayed in place but was changed inside. Each body gives three position and four rotation
    // components, compared exactly.
    std::vector<std::vector<double>> values;
    for (const char* body : {"top.base", "top.arm", "top.right"}) {
        auto transform = transformOf(*run.scene.get(body));
        const auto& p = transform->position();
        const auto& q = transform->rotation();
        values.push_back({p->x(), p->y(), p->z(), q->x(), q->y(), q->z(), q->w()});
    }
    return values;
}

TEST(SnapSolveTest, CirclesIntersectOrReportWhyNot) {
    Collected run(kSolveScene);
    auto mate = run.mate("top.tips")->m_mate;
    const std::string prefix = "SNAP failed to rotated frames for mate: " + mate->getName();
    struct Case {
        double r1, r2, distance;
        std::vector<std::string> lines;  // empty: solved
    };
    // Two circles cross when the distance lies between |r1 - r2| and r1 + r2. For 1, 1, 2.5 the
    // sum is 2, so they lie too far apart; for 3, 1, 1 the difference is 2, so one encloses the
    // other. The report for too far apart has no line naming the mate, unlike the other failures.
    // A radius of 1e-9 already counts as zero.
    const Case cases[] = {
        {1, 1, 1, {}},
        {1, 1, 2, {prefix, "Unsolvable second degree equation"}},  // touching from outside
        {1, 1, 2.5, {"Rotate frames did not reach, too far apart"}},
        {3, 1, 1, {prefix, "Rotate frames did not reach, too close to each other"}},
        {0, 1, 1, {prefix, "Zero radius rotation is not possible"}},
        {1, 1e-9, 1, {prefix, "Zero radius rotation is not possible"}},
        {1, 1, 0, {prefix, "Rotate frames failed since both rotation centers are the same"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.r1) + " " + std::to_string(c.r2) + " " + std::to_string(c.distance));
        LogCapture log;
        // Marks that show whether a failure wrote anything.
        std::pair<Math::Plain::Vec3, Math::Plain::Vec3> solutions{{7, 7, 7}, {7, 7, 7}};
        // The vector from the first centre to the second runs along x and both circles turn about
        // z, so the expected directions can be read off in the xy plane.
        const bool solved =
            try_solve_for_circle_intersection(c.r1, c.r2, {c.distance, 0, 0}, {0, 0, 1}, solutions, mate);
        EXPECT_EQ(solved, c.lines.empty());
        EXPECT_THAT(log.texts(spdlog::level::trace), ElementsAreArray(c.lines));
        if (!solved) {
            // The expected results are unit directions, so no component of an answer could be 7.
            EXPECT_EQ(solutions.first.x, 7.0);
            EXPECT_EQ(solutions.second.x, 7.0);
            continue;
        }
        // Unit directions from the first centre to the crossings, the one below the centre line
        // first.
        EXPECT_NEAR(solutions.first.x, 0.5, 1e-15);
        EXPECT_NEAR(solutions.first.y, -std::sqrt(0.75), 1e-15);
        EXPECT_NEAR(solutions.second.x, 0.5, 1e-15);
        EXPECT_NEAR(solutions.second.y, std::sqrt(0.75), 1e-15);
        EXPECT_EQ(solutions.first.z, 0.0);
    }
}

// top.toFixed joins base.fixed at (0, 1, 0.5) to arm.high at (1, 0, 0.5). Both have the same
// height and the same distance from the pivot's axis, which is what a single rotation needs to
// bring one onto the other.
TEST(SnapSolveTest, OneFrameTurnsAboutItsDegreeOfFreedomToMeetTheFixedConnector) {
    Collected run(kSolveScene);
    auto mate = run.mate("top.toFixed");
    auto turn = dof(run, SnapDOFType::Rotational, "top.arm.pivot", "top.arm", mate);
    LogCapture log;
    ASSERT_TRUE(run.snap.rotateOneFrame(turn, mate));
    // Both connectors lie 1 from the axis: a quarter turn about z brings (1, 0) onto (0, 1).
    expectSameTransform(run.frame("top.arm")->localTransform(),
                        Math::AffineTransform::from(Math::Vec3::fromXYZ(0, 0, 0),
                                                    Math::Quat::angleAxis(pi / 2, Math::Vec3::Z_AXIS())));
    // The frame's transform was checked above; gap goes through the transforms of the model
    // objects. Both have to be right, so this shows that the step wrote its result to the model
    // and not just to the solver's frame.
    EXPECT_LT(gap(*run.scene.connector("top.base.fixed"), *run.scene.connector("top.arm.high")), 1e-12);
    const auto lines = log.texts(spdlog::level::trace);
    ASSERT_FALSE(lines.empty());
    // The number is compared as text. fmt writes as many digits as it takes to tell a double from
    // its neighbours, so the computed angle has to be the same double as pi / 2, with no
    // tolerance.
    EXPECT_EQ(lines[0], "Rotating " + transformOf(*run.scene.get("top.arm"))->getName() + " degrees " +
                            fmt::format("{}", pi / 2));  // radians, as computed

    // Already in place: the angle is 0 and the transform is written back as it is.
    log.clear();
    auto before = run.frame("top.arm")->localTransform();
    // A rotation by 0 isn't skipped: the step still succeeds and logs as for a real move.
    ASSERT_TRUE(run.snap.rotateOneFrame(turn, mate));
    expectSameTransform(run.frame("top.arm")->localTransform(), before);
    EXPECT_THAT(log.texts(spdlog::level::trace), ::testing::SizeIs(2));  // rotating, updating
}

// Each case runs one step that has to fail and compares its whole trace output, and the transforms
// before and after. The names in the expected lines come from `run`, while the step works on a
// scene loaded anew, so this relies on the same path having the same name in both.
TEST(SnapSolveTest, FailedStepsReportExactlyTheirLinesAndWriteNothing) {
    Collected run(kSolveScene);
    auto name = [&](const std::string& path) { return run.scene.get(path)->getName(); };
    auto prefix = [&](const std::string& mate) { return "SNAP failed to rotated frames for mate: " + name(mate); };
    auto rtPrefix = [&](const std::string& mate) {
        return "SNAP failed to rotate and translate frames for mate: " + name(mate);
    };
    using Step = std::function<bool(Collected&)>;
    // The returned step looks up its mate and builds its freedom when it is called, from the scene
    // it is given; records made here from `run` would belong to the wrong tree. The captured
    // pointers stay valid since the paths are string literals.
    auto one = [](const char* mate, const char* connector) -> Step {
        return [=](Collected& r) {
            return r.snap.rotateOneFrame(dof(r, SnapDOFType::Rotational, connector, "top.arm", r.mate(mate)), r.mate(mate));
        };
    };
    // The first freedom is the arm's turn about the origin; the case chooses the second axis on
    // `right`. side gives an axis along x, across the arm's z; atLeft lies at 1.5 - 1.5 = 0 and so
    // on the arm's own centre. In top.fromPivot the mated connector is the arm's pivot itself, at
    // radius 0.
    auto two = [](const char* mate, const char* second) -> Step {
        return [=](Collected& r) {
            return r.snap.rotateFrames(dof(r, SnapDOFType::Rotational, "top.arm.pivot", "top.arm", r.mate(mate)),
                                       dof(r, SnapDOFType::Rotational, second, "top.right", r.mate(mate)),
                                       r.mate(mate));
        };
    };
    // Here both freedoms belong to the arm. A slide along the pivot's z has no part in the
    // circle's plane. For top.reachAxis the target (0, 0, 3) lies on the axis, at radius 0. For
    // top.reachNear it lies 0.5 from the axis, while the tip slides along the line x = 1, which
    // stays at least 1 away from it, so no slide brings the tip to the target's radius.
    auto slide = [](const char* mate, const char* along) -> Step {
        return [=](Collected& r) {
            return r.snap.rotateTranslateFrames(
                dof(r, SnapDOFType::Rotational, "top.arm.pivot", "top.arm", r.mate(mate)),
                dof(r, SnapDOFType::Translational, along, "top.arm", r.mate(mate)), r.mate(mate), true);
        };
    };
    struct Case {
        const char* what;
        Step step;
        std::vector<std::string> lines;
    };
    // For the single turns, top.onItself asks the pivot, at radius 0, to reach a point at radius
    // 1, and top.onAxis has both connectors on the axis, where no angle is defined. In
    // top.opposite and top.flatAxis the axes don't match: -z and a zero vector against +z.
    const Case cases[] = {
        {"radii differ", one("top.onItself", "top.arm.pivot"),
         {"Rotational dof can't satisfy mate: " + name("top.onItself") +
          " since the rotated position would not align."}},
        {"both on the axis", one("top.onAxis", "top.arm.pivot"),
         {"Rotational dof can't satisfy mate: " + name("top.onAxis") + ". Can't rotate a zero length vector."}},
        {"opposite mate axes", one("top.opposite", "top.arm.pivot"),
         {prefix("top.opposite"), "Rotation axes of the mate connectors does not point in the same direction"}},
        {"zero main axis", one("top.flatAxis", "top.arm.pivot"),
         {prefix("top.flatAxis"), "Rotation axes of the mate connectors does not point in the same direction"}},
        {"axes across", two("top.tips", "top.right.side"),
         {prefix("top.tips"), "Rotation axes of the rotational degrees of freedom are not parallel."}},
        {"hinge with opposite axes", two("top.backs", "top.right.pivot"),
         {prefix("top.backs"), "The mate type can't be solved for this current situation"}},
        {"same centres", two("top.tips", "top.right.atLeft"),
         {prefix("top.tips"), "Rotate frames failed since both rotation centers are the same"}},
        {"zero radius", two("top.fromPivot", "top.right.pivot"),
         {prefix("top.fromPivot"), "Zero radius rotation is not possible"}},
        {"slide along the rotation", slide("top.reach", "top.arm.pivot"),
         {rtPrefix("top.reach"), "There is no vector to move along in the circle plane."}},
        {"target on the axis", slide("top.reachAxis", "top.arm.slide"),
         {rtPrefix("top.reachAxis"), "Vector to rotate has zero radius."}},
        {"slide misses the circle", slide("top.reachNear", "top.arm.slideY"),
         {rtPrefix("top.reachNear"), " Translational dof does not cut circle of rotational dof."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A scene for each case, so that a step that did write something would not disturb the
        // cases after it.
        Collected fresh(kSolveScene);
        const auto objects = transformObjects(fresh);
        const auto values = transformValues(fresh);
        LogCapture log;
        EXPECT_FALSE(c.step(fresh));
        EXPECT_THAT(log.texts(spdlog::level::trace), ElementsAreArray(c.lines));
        EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
        EXPECT_EQ(transformObjects(fresh), objects);  // the very objects
        EXPECT_EQ(transformValues(fresh), values);
    }
}

TEST(SnapSolveTest, TwoFramesTurnUntilTheirConnectorsMeet) {
    {
        Collected run(kSolveScene);
        auto mate = run.mate("top.tips");
        auto first = dof(run, SnapDOFType::Rotational, "top.arm.pivot", "top.arm", mate);
        auto second = dof(run, SnapDOFType::Rotational, "top.right.pivot", "top.right", mate);
        // The centres lie at 0 and 1.5 on x and both radii are 1, so the tips can meet at x = 0.75
        // and y = +/-sqrt(1 - 0.5625), about 0.66.
        ASSERT_TRUE(run.snap.rotateFrames(first, second, mate));
        EXPECT_LT(gap(*run.scene.connector("top.arm.tip"), *run.scene.connector("top.right.tip")), 1e-12);
        // The first crossing lies below the line between the centres.
        EXPECT_LT(Testing::SnapScenes::worldPoint(*run.scene.connector("top.arm.tip"))->y(), 0);
    }
    {
        // A cylindrical mate whose axes point apart is solved through its own translation.
        Collected run(kSolveScene);
        // These are the same two connectors as in top.backs, which fails as a hinge. Just the mate
        // type differs, and it decides whether opposite axes can be solved.
        auto mate = run.mate("top.backsCylinder");
        auto first = dof(run, SnapDOFType::Rotational, "top.arm.pivot", "top.arm", mate);
        auto second = dof(run, SnapDOFType::Rotational, "top.right.pivot", "top.right", mate);
        EXPECT_TRUE(run.snap.rotateFrames(first, second, mate));
    }
}

TEST(SnapSolveTest, OneFrameTurnsAndAnotherSlides) {
    Collected run(kSolveScene);
    auto mate = run.mate("top.reach");
    // The tip starts at (1, 0, 0) and can slide along x, so before turning it reaches (1 + t, 0,
    // 0). The target lies 2 from the axis, which gives 1 + t = 2 or 1 + t = -2, and so t = 1 or t
    // = -3. The turn then brings that point onto the target at (0, 2, 0).
    auto turn = dof(run, SnapDOFType::Rotational, "top.arm.pivot", "top.arm", mate);
    auto slide = dof(run, SnapDOFType::Translational, "top.arm.slide", "top.arm", mate);
    LogCapture log;
    ASSERT_TRUE(run.snap.rotateTranslateFrames(turn, slide, mate, true));
    // A quarter turn takes the tip to (0, 1, 0), a slide of 1 along the turned x axis to (0, 2, 0);
    // the other root (-3, a quarter turn back) points away from the target.
    expectSameTransform(run.frame("top.arm")->localTransform(),
                        Math::AffineTransform::from(Math::Vec3::fromXYZ(0, 1, 0),
                                                    Math::Quat::angleAxis(pi / 2, Math::Vec3::Z_AXIS())));
    EXPECT_LT(gap(*run.scene.connector("top.arm.tip"), *run.scene.connector("top.base.target")), 1e-12);
    const auto lines = log.texts(spdlog::level::trace);
    // Both freedoms act on one frame, and yet two updates are logged. The assertion also stops the
    // test before lines[0] could be read from an empty list.
    ASSERT_EQ(lines.size(), 3u);  // rotating, updating, updating
    EXPECT_THAT(lines[0], ::testing::StartsWith("Rotating "));
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
