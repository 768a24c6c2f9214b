// Constraining a frame to a mate: the placement that makes the connectors coincide, the degrees
// of freedom the mate leaves, and the initial angle and position (given, or taken from ranges).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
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
using Testing::SnapScenes::transformOf;

constexpr double kPi = 3.141592653589793;

// A base held where the model puts it, with a connector `c` one up, and a body `m` whose
// connector `c` sits at its origin; the first two arguments add members to these connectors, the
// third the mate `j` and anything on it.
std::string scene(const std::string& baseConnector, const std::string& movedConnector, const std::string& extra) {
    // The fragments are pasted in as raw text, so they bring their own indentation and final
    // newline: sixteen spaces for members of a connector, eight for `extra`, which becomes part of
    // `top`. An empty string leaves a connector with just its position.
    return "Scene:\n"
           "    top is Physics3D.System:\n"
           "        base is Physics3D.Bodies.RigidBody:\n"
           "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
           "            c is Physics3D.Charges.MateConnector:\n"
           "                position: Math.Vec3.fromXYZ(0, 0, 1)\n" +
           baseConnector +
           "        m is Physics3D.Bodies.RigidBody:\n"
           "            c is Physics3D.Charges.MateConnector:\n"
           "                position: Math.Vec3.fromXYZ(0, 0, 0)\n" +
           movedConnector + extra;
}

// `members` lands below the charges and needs twelve spaces of indentation. `movedFirst` swaps the
// two connectors, which decides the sign of a range: 0.5 to 1 turns the body by 0.5 with the
// base's connector first and by -0.5 with the moved one first.
std::string mate(const std::string& kind, const std::string& members, bool movedFirst = false) {
    return "        j is Physics3D.Interactions." + kind + ":\n" + "            charges: " +
           (movedFirst ? "[top.m.c, top.base.c]" : "[top.base.c, top.m.c]") + "\n" + members;
}

// The charges must come in the same order as those of the mate, since a range with swapped
// connectors does not attach to it. Up to C++23 std::to_string writes fixed notation with six
// decimals, so 0.5 reads 0.500000 and 1e300 becomes a plain number of 301 digits.
std::string range(const std::string& kind, double start, double end, bool movedFirst = false) {
    return "        r is Physics3D.Interactions." + kind + ":\n" + "            charges: " +
           (movedFirst ? "[top.m.c, top.base.c]" : "[top.base.c, top.m.c]") + "\n" +
           "            start: " + std::to_string(start) + "\n" + "            end: " + std::to_string(end) + "\n";
}

TEST(SnapConstrainTest, TheFrameIsPlacedOnTheMateThenTurnedAndSlidToItsInitialValues) {
    struct Case {
        const char* what;
        std::string text;
        double angle;                // expected turn about z through the base's connector
        double shift;                // expected slide along z
        // An explicit initial value locks its degree of freedom, a defaulted one leaves it free.
        // Ranges differ by kind in the cases below: a rotational range leaves the turn free, a
        // linear one locks the slide.
        std::vector<bool> dofLocks;  // the frame's degrees of freedom, in order
    };
    // The doubled axes show that a slide is a distance and not a multiple of the axis: 0.1 stays
    // 0.1 and does not become 0.2.
    const std::string axis2 = "                main_axis: Math.Vec3.fromXYZ(0, 0, 2)\n";
    // Without an explicit angle the range decides: 0 when its ends lie on both sides of zero,
    // otherwise the end nearer to zero, so 0.5 for 0.5 to 1 and -0.2 for -1 to -0.2. An end beyond
    // pi counts by its reduced angle: 3.5 - 2 pi is about -2.78, so 3 to 3.5 expects 0. The sign
    // of 1e300 once reduced cannot be seen by eye, hence that case computes its expectation.
    const Case cases[] = {
        {"hinge, defaulted, no range", scene("", "", mate("Hinge", "")), 0, 0, {false}},
        {"hinge, explicit 0", scene("", "", mate("Hinge", "            initial_angle: 0\n")), 0, 0, {true}},
        {"hinge, explicit 0.3", scene("", "", mate("Hinge", "            initial_angle: 0.3\n")), 0.3, 0, {true}},
        {"range around zero", scene("", "", mate("Hinge", "") + range("RotationalRange", -1, 1)), 0, 0, {false}},
        {"range 0.5 to 1", scene("", "", mate("Hinge", "") + range("RotationalRange", 0.5, 1)), 0.5, 0, {false}},
        {"range 0.5 to 1, moved side first",
         scene("", "", mate("Hinge", "", true) + range("RotationalRange", 0.5, 1, true)), -0.5, 0, {false}},
        {"range across pi", scene("", "", mate("Hinge", "") + range("RotationalRange", 3, 3.5)), 0, 0, {false}},
        {"range -1 to -0.2", scene("", "", mate("Hinge", "") + range("RotationalRange", -1, -0.2)), -0.2, 0, {false}},
        {"range to 1e300", scene("", "", mate("Hinge", "") + range("RotationalRange", 0.5, 1e300)),
         transform_to_unit_circle(1e300) > 0 ? std::min(0.5, transform_to_unit_circle(1e300)) : 0, 0, {false}},
        {"prismatic, explicit 0.1, main axes of length 2",
         scene(axis2, axis2, mate("Prismatic", "            initial_position: 0.1\n")), 0, 0.1, {true}},
        {"prismatic, range 0.2 to 0.4", scene("", "", mate("Prismatic", "") + range("LinearRange", 0.2, 0.4)), 0,
         0.2, {true}},
        {"cylindrical, both explicit",
         scene("", "", mate("Cylindrical", "            initial_angle: 0.3\n            initial_position: 0.1\n")), 0.3,
         0.1, {true, true}},
        {"cylindrical, defaulted", scene("", "", mate("Cylindrical", "")), 0, 0, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Collected run(c.text);
        auto record = run.mate("top.j");
        ASSERT_NE(record, nullptr);
        auto frame = run.frame("top.m");
        // The moved connector goes before the fixed one, whichever comes first in the charges. The
        // checks below read what this call wrote, so a failure ends the test here.
        ASSERT_TRUE(run.snap.constrain(frame, record, run.scene.connector("top.m.c"), run.scene.connector("top.base.c")));
        // base.c is at (0, 0, 1) and m.c at the origin of m, so that origin lands on (0, 0, 1)
        // plus the slide: (0, 0, 1.1) for 0.1. The turn does not shift it, because m.c lies on the
        // axis.
        expectSameTransform(frame->localTransform(),
                            Math::AffineTransform::from(Math::Vec3::fromXYZ(0, 0, 1 + c.shift),
                                                        Math::Quat::angleAxis(c.angle, Math::Vec3::Z_AXIS())),
                            1e-9);
        std::vector<bool> locks;
        for (const auto& dof : frame->m_dofs) {
            locks.push_back(dof->m_locked);
        }
        EXPECT_EQ(locks, c.dofLocks);
        // The count is one even where the mate leaves two degrees of freedom, as the cylindrical
        // ones do.
        EXPECT_EQ(run.snap.m_constraints.count(frame.get()), 1u);
        EXPECT_TRUE(run.frame("top.base")->m_dofs.empty());
    }
}

TEST(SnapConstrainTest, ALockTurnsTheFrameUntilTheNormalsAgreeAndNothingElse) {
    Collected run(scene("                normal: Math.Vec3.fromXYZ(1, 0, 0)\n",
                        "                normal: Math.Vec3.fromXYZ(0, 1, 0)\n", mate("Lock", "")));
    auto frame = run.frame("top.m");
    // Opened after the scene is built, so that the two lines counted below come from this call
    // alone.
    LogCapture log;
    ASSERT_TRUE(run.snap.constrain(frame, run.mate("top.j"), run.scene.connector("top.m.c"),
                                   run.scene.connector("top.base.c")));
    // The moved normal (0, 1, 0) comes onto (1, 0, 0): a quarter turn about -z.
    expectSameTransform(frame->localTransform(),
                        Math::AffineTransform::from(Math::Vec3::fromXYZ(0, 0, 1),
                                                    Math::Quat::angleAxis(kPi / 2, Math::Vec3::fromXYZ(0, 0, -1))),
                        1e-12);
    EXPECT_TRUE(frame->m_dofs.empty());
    const auto lines = log.texts(spdlog::level::trace);
    ASSERT_EQ(lines.size(), 2u);
    // The line ends with the name of the body's transform, not of the body.
    EXPECT_EQ(lines[0], "Constraining from " + run.scene.get("top.m.c")->getName() + " to " +
                            run.scene.get("top.base.c")->getName() + " by " +
                            transformOf(*run.scene.get("top.m"))->getName());
}

TEST(SnapConstrainTest, APlacementThatIsNotFiniteIsRefusedAndWritesNothing) {
    Collected run(scene("", "", mate("Hinge", "")));
    auto frame = run.frame("top.m");
    auto transform = transformOf(*run.scene.get("top.m"));
    const auto position = transform->position();
    const auto rotation = transform->rotation();
    // Bringing a connector at -1.5e308 onto one at 1.5e308 would move the frame past the largest
    // double.
    const auto& moved = run.scene.connector("top.m.c");
    const auto& fixed = run.scene.connector("top.base.c");
    moved->setDynamic("position", Core::Any::fromObject(Math::Vec3::fromXYZ(-1.5e308, 0, 0)));
    // Both coordinates are finite, but their difference is 3e308, above the largest double of
    // about 1.8e308, so the computed position overflows to infinity.
    fixed->setDynamic("position", Core::Any::fromObject(Math::Vec3::fromXYZ(1.5e308, 0, 0)));
    LogCapture log;
    EXPECT_FALSE(run.snap.constrain(frame, run.mate("top.j"), moved, fixed));
    EXPECT_EQ(transform->position(), position);
    EXPECT_EQ(transform->rotation(), rotation);
    EXPECT_EQ(run.snap.m_constraints.count(frame.get()), 0u);
    EXPECT_TRUE(frame->m_dofs.empty());
    // The opening line is written before the result is refused, so a refusal leaves two trace
    // lines, the second naming the mate.
    EXPECT_THAT(log.texts(spdlog::level::trace),
                ::testing::ElementsAre(::testing::StartsWith("Constraining from "),
                                       "SNAP failed: non-finite result for mate: " + run.scene.get("top.j")->getName()));
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
