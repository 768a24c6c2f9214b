// Whole runs: small models loaded with the standard bundles whose root system snaps on load,
// checked by where the connectors end up and by what the run logs.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/System.h"
#include "quarn/core/Any.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Testing::LogCapture;
using Testing::SnapScenes::gap;
using Testing::SnapScenes::Scene;
using Testing::SnapScenes::transformOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A link 1 long along x: `start` at its origin, `end` at its far end, both turning about z.
const char* const kLink =
    "Link is Physics3D.Bodies.RigidBody:\n"
    "    start is Physics3D.Charges.MateConnector\n"
    "    end is Physics3D.Charges.MateConnector:\n"
    "        position: Math.Vec3.fromXYZ(1, 0, 0)\n";

// Keeps the lines that begin with `prefix`, in their logged order, so a caller can check both the
// count and the order of one kind of message. With the start position 0, rfind can match at the
// front of a line and nowhere else.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return found;
}

// The solver's forcing messages carry the name of a body's kinematics object and not that of the
// body, so expected lines are built through this.
std::string kinematicsOf(const Scene& scene, const std::string& body) {
    return scene.get(body + ".kinematics")->getName();
}

// The log capture has to exist before the scene, because loading a root that is a system already
// runs the solver; a capture made later would miss the lines. Just b0 has a position, so the other
// three links have to be placed through the hinges.
TEST(SnapRunTest, AChainOnHingesIsLaidOutLinkByLinkWithOneForcingPerWaitingLink) {
    LogCapture log;
    Scene scene(std::string(kLink) +
                "Chain is Physics3D.System:\n"
                "    b0 is Link:\n"
                "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                "    b1 is Link\n"
                "    b2 is Link\n"
                "    b3 is Link\n"
                "    h1 is Physics3D.Interactions.Hinge:\n"
                "        charges: [b0.end, b1.start]\n"
                "    h2 is Physics3D.Interactions.Hinge:\n"
                "        charges: [b1.end, b2.start]\n"
                "    h3 is Physics3D.Interactions.Hinge:\n"
                "        charges: [b2.end, b3.start]\n");
    const auto lines = log.texts(spdlog::level::trace);
    // Three hinges give two forcings: b1 and b2 each have a further link behind them, while b3 at
    // the end of the chain gets no line. ElementsAre also fails when the two come in the other
    // order.
    EXPECT_THAT(withPrefix(lines, "Forcing"),
                ElementsAre("Forcing DOF of " + kinematicsOf(scene, "b1"), "Forcing DOF of " + kinematicsOf(scene, "b2")));
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(gap(*scene.connector("b" + std::to_string(i - 1) + ".end"),
                      *scene.connector("b" + std::to_string(i) + ".start")),
                  1e-9);
    }
    // Closed hinges alone would also pass for a folded chain. With b0 at the origin and b0, b1 and
    // b2 laid out straight, each 1 long, b3 has to start at x = 1 + 1 + 1 = 3.
    EXPECT_NEAR(Testing::SnapScenes::worldPoint(*scene.connector("b3.start"))->x(), 3, 1e-9);
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
    EXPECT_THAT(log.texts(spdlog::level::err), IsEmpty());
}

// The ground connectors lie 5 apart and three links of length 1 span at most 3, so no pose closes
// all four hinges. The test fixes which hinge is given up and that the others still hold.
TEST(SnapRunTest, AFourBarThatCannotCloseLeavesOneHingeOpenAndSaysWhy) {
    LogCapture log;
    Scene scene(std::string(kLink) +
                "Bars is Physics3D.System:\n"
                "    ground is Physics3D.Bodies.RigidBody:\n"
                "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                "        left is Physics3D.Charges.MateConnector\n"
                "        right is Physics3D.Charges.MateConnector:\n"
                "            position: Math.Vec3.fromXYZ(5, 0, 0)\n"
                "    l1 is Link\n"
                "    l2 is Link\n"
                "    l3 is Link\n"
                "    h1 is Physics3D.Interactions.Hinge:\n"
                "        charges: [ground.left, l1.start]\n"
                "    h2 is Physics3D.Interactions.Hinge:\n"
                "        charges: [l1.end, l2.start]\n"
                "    h3 is Physics3D.Interactions.Hinge:\n"
                "        charges: [l2.end, l3.start]\n"
                "    h4 is Physics3D.Interactions.Hinge:\n"
                "        charges: [ground.right, l3.end]\n");
    EXPECT_FALSE(scene.hasErrors());
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"ground.left", "l1.start"}, {"l1.end", "l2.start"}, {"ground.right", "l3.end"}}) {
        EXPECT_LT(gap(*scene.connector(a), *scene.connector(b)), 1e-9) << a;
    }
    // The open hinge keeps a gap of 5 - 3 = 2. That is the smallest gap these lengths allow, so
    // the value also shows that the three links lie stretched out along the line between the
    // ground connectors.
    EXPECT_NEAR(gap(*scene.connector("l2.end"), *scene.connector("l3.start")), 2, 1e-9);
    const auto lines = log.texts(spdlog::level::trace);
    // Both waiting hinges had a candidate; only the first in model order was forced.
    EXPECT_THAT(withPrefix(lines, "Forcing"), ElementsAre("Forcing DOF of " + kinematicsOf(scene, "l1")));
    // With l1 along x, the turning centres are l1.end at (1, 0, 0) and ground.right at (5, 0, 0).
    // They lie 4 apart and the two radii of 1 add up to 2, so the circles can't meet.
    EXPECT_THAT(lines, Contains("Rotate frames did not reach, too far apart"));
    EXPECT_THAT(withPrefix(lines, "Satisfying " + scene.get("h3")->getName()), IsEmpty());
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
}

// A link held to a fixed base by a first joint at its start and a hinge at its end that the first
// joint's freedom has to close.
TEST(SnapRunTest, ALoneFreeRotationClosesAMateAndALoneSlideDoesNot) {
    struct Case {
        const char* firstJoint;
        bool closed;
    };
    // Both cases share the model text apart from the joint type, so a different outcome comes from
    // the freedom that the first joint leaves.
    for (const Case& c : {Case{"Hinge", true}, Case{"Prismatic", false}}) {
        SCOPED_TRACE(c.firstJoint);
        LogCapture log;
        Scene scene(std::string(kLink) +
                    "Loop is Physics3D.System:\n"
                    "    base is Physics3D.Bodies.RigidBody:\n"
                    "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                    "        o is Physics3D.Charges.MateConnector\n"
                    "        p is Physics3D.Charges.MateConnector:\n"
                    "            position: Math.Vec3.fromXYZ(0, 1, 0)\n"
                    "    link is Link\n"
                    "    first is Physics3D.Interactions." +
                    c.firstJoint +
                    ":\n"
                    "        charges: [base.o, link.start]\n"
                    "    closing is Physics3D.Interactions.Hinge:\n"
                    "        charges: [base.p, link.end]\n");
        const auto satisfied = withPrefix(log.texts(spdlog::level::trace), "Satisfying ");
        if (c.closed) {
            // The message ends in a space, which the exact match needs. base.p and link.end both
            // lie 1 from the joint at the origin, so a quarter turn takes (1, 0, 0) onto (0, 1,
            // 0).
            EXPECT_THAT(satisfied, ElementsAre("Satisfying " + scene.get("closing")->getName() + " by rotating " +
                                               scene.get("link.start")->getName() + " "));
            EXPECT_LT(gap(*scene.connector("base.p"), *scene.connector("link.end")), 1e-9);
        } else {
            EXPECT_THAT(satisfied, IsEmpty());
            // Nothing is moved to close the hinge: link.end stays at (1, 0, 0) and base.p at (0,
            // 1, 0), which are sqrt(1 + 1) apart.
            EXPECT_NEAR(gap(*scene.connector("base.p"), *scene.connector("link.end")), std::sqrt(2.0), 1e-9);
        }
        EXPECT_THAT(withPrefix(log.texts(spdlog::level::trace), "Forcing"), IsEmpty());
    }
}

TEST(SnapRunTest, WhatTheModelPlacesOrControlsNeverMoves) {
    LogCapture log;
    Scene scene(std::string(kLink) +
                "Cell is Physics3D.System:\n"
                "    placed is Link:\n"
                "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 3, 0)\n"
                "    controlled is Link\n"
                "    free is Link\n"
                "    h1 is Physics3D.Interactions.Hinge:\n"
                "        charges: [free.end, placed.start]\n"
                "    h2 is Physics3D.Interactions.Hinge:\n"
                "        charges: [placed.end, controlled.start]\n"
                "    kinematically_controlled: [controlled]\n");
    // Compared without a tolerance: a transform that isn't written keeps the exact numbers of the
    // model, and even a rounding error would show a move.
    EXPECT_EQ(Testing::SnapScenes::xyz(transformOf(*scene.get("placed"))->position()), (std::vector<double>{0, 3, 0}));
    EXPECT_EQ(Testing::SnapScenes::xyz(transformOf(*scene.get("controlled"))->position()),
              (std::vector<double>{0, 0, 0}));
    // The free link comes to the placed one; the controlled one is left apart.
    EXPECT_LT(gap(*scene.connector("free.end"), *scene.connector("placed.start")), 1e-9);
    // placed.end lies at (1, 3, 0) and controlled.start at the origin, so the gap left open is
    // sqrt(1 + 9).
    EXPECT_NEAR(gap(*scene.connector("placed.end"), *scene.connector("controlled.start")), std::sqrt(10.0), 1e-9);
}

// The hinge joins a link to a connector the solver finds no frame for. The mate is then left out
// of the run, which is neither a load error nor an abort.
TEST(SnapRunTest, AMateToTheWorldIsExcludedWithTheOnlyWarning) {
    LogCapture log;
    Scene scene(std::string(kLink) +
                "Anchored is Physics3D.System:\n"
                "    world is Physics3D.Charges.World\n"
                "    link is Link\n"
                "    pin is Physics3D.Interactions.Hinge:\n"
                "        charges: [world, link.start]\n");
    EXPECT_FALSE(scene.hasErrors());
    const auto world = scene.connector("world");
    // ElementsAre with a single entry also rules out a second warning. The text names the
    // connector without a frame, which is the world and not link.start.
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Excluding mate " + scene.get("pin")->getName() +
                            " from SNAP, missing corresponding frame for " + world->getName()));
    EXPECT_EQ(Testing::SnapScenes::xyz(transformOf(*scene.get("link"))->position()), (std::vector<double>{0, 0, 0}));
}

TEST(SnapRunTest, InitialAnglesAndRangesShapeTheLayout) {
    LogCapture log;
    Scene scene(std::string(kLink) +
                "Arm is Physics3D.System:\n"
                "    base is Link:\n"
                "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                "    upper is Link\n"
                "    lower is Link\n"
                "    shoulder is Physics3D.Interactions.Hinge:\n"
                "        charges: [base.end, upper.start]\n"
                "        initial_angle: 1.5707963267948966\n"
                "    elbow is Physics3D.Interactions.Hinge:\n"
                "        charges: [upper.end, lower.start]\n"
                "    stop is Physics3D.Interactions.RotationalRange:\n"
                "        charges: elbow.charges\n"
                "        start: 1e300\n"
                "        end: 1.7976931348623157e308\n");
    EXPECT_FALSE(scene.hasErrors());
    EXPECT_LT(gap(*scene.connector("base.end"), *scene.connector("upper.start")), 1e-9);
    // Adding the two bounds of the range already overflows to infinity. If that reached a
    // transform as infinity or NaN, the gap would not compare below 1e-9 and this check would
    // fail.
    EXPECT_LT(gap(*scene.connector("upper.end"), *scene.connector("lower.start")), 1e-9);
    // The shoulder stands the upper link up along y.
    auto tip = Testing::SnapScenes::worldPoint(*scene.connector("upper.end"));
    // The shoulder lies at base.end, (1, 0, 0). A turn of pi / 2 points the link of length 1 along
    // +y, so its end comes to (1, 1, 0).
    EXPECT_NEAR(tip->x(), 1, 1e-9);
    EXPECT_NEAR(tip->y(), 1, 1e-9);
}

// A system whose members cannot be listed.
class BrokenSystem : public System {
public:
    void extractObjectFieldsTo(std::vector<std::shared_ptr<Core::Object>>&) const override {
        throw std::runtime_error("members unreadable");
    }
};

// Built directly and without an owner, the system starts a run in onInit. The exception must not
// reach the caller, and its text has to follow the system's name in the one error line.
TEST(SnapRunTest, ARunThatThrowsIsAbortedWithOneErrorLine) {
    auto broken = std::make_shared<BrokenSystem>();
    LogCapture log;
    EXPECT_NO_THROW(broken->onInit());
    EXPECT_THAT(log.texts(spdlog::level::err),
                ElementsAre("SNAP aborted for " + broken->getName() + ": members unreadable"));
}

TEST(SnapRunTest, OnlyAnOwnerlessSystemRuns) {
    // A fresh system without a transform: its frame is a fixed identity and the run ends at once.
    auto lone = std::make_shared<System>();
    LogCapture log;
    lone->onInit();
    EXPECT_THAT(withPrefix(log.texts(spdlog::level::trace), "Collection counts: "), ElementsAre("Collection counts: 0, 1, 0"));

    // A system held by a model runs nothing: the links stay where the model left them.
    log.clear();
    Scene scene(std::string(kLink) +
                "Scene:\n"
                "    top is Physics3D.System:\n"
                "        a is Link:\n"
                "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                "        b is Link\n"
                "        h is Physics3D.Interactions.Hinge:\n"
                "            charges: [top.a.end, top.b.start]\n");
    // The log was cleared before loading, so lines of the ownerless run above can't be mistaken
    // for lines of this one.
    EXPECT_THAT(withPrefix(log.texts(spdlog::level::trace), "Snapping "), IsEmpty());
    // Without a run, a.end stays at (1, 0, 0) and b.start at the origin. No solving is involved,
    // so the tolerance can be tighter than in the tests above.
    EXPECT_NEAR(gap(*scene.connector("top.a.end"), *scene.connector("top.b.start")), 1, 1e-12);
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
