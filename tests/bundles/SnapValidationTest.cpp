// Range checks of the snap solver: wrapping angles, the widened linear and rotational ranges, and
// the validations that decide whether a solving step may turn or shift a mate.
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Core::Any;
using Testing::SnapScenes::Collected;

using std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename Range>
std::shared_ptr<Range> range(double start, double end) {
    auto made = std::make_shared<Range>();
    made->setDynamic("start", Any(start));
    made->setDynamic("end", Any(end));
    return made;
}

Math::Plain::Vec3 v(double x, double y, double z) {
    return {x, y, z};
}

// A base and an arm at the identity and a body half a unit up z, with default connectors (along
// z, normal x) on each; a hinge with range [0, 0.5], a hinge with two ranges, and a prismatic
// joint with range [0, 0.9].
const char* const kValidationScene =
    "Scene:\n"
    "    top is Physics3D.System:\n"
    "        base is Physics3D.Bodies.RigidBody:\n"
    "            c is Physics3D.Charges.MateConnector\n"
    "            d is Physics3D.Charges.MateConnector\n"
    "        arm is Physics3D.Bodies.RigidBody:\n"
    "            c is Physics3D.Charges.MateConnector\n"
    "            d is Physics3D.Charges.MateConnector\n"
    "        far is Physics3D.Bodies.RigidBody:\n"
    "            kinematics.local_transform.position.z: 0.5\n"
    "            c is Physics3D.Charges.MateConnector\n"
    "        hinge is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.c, top.arm.c]\n"
    "        stop is Physics3D.Interactions.RotationalRange:\n"
    "            charges: [top.base.c, top.arm.c]\n"
    "            start: 0\n"
    "            end: 0.5\n"
    "        twice is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.d, top.arm.d]\n"
    "        low is Physics3D.Interactions.RotationalRange:\n"
    "            charges: [top.base.d, top.arm.d]\n"
    "            start: 0\n"
    "            end: 0.5\n"
    "        high is Physics3D.Interactions.RotationalRange:\n"
    "            charges: [top.base.d, top.arm.d]\n"
    "            start: 0.2\n"
    "            end: 1\n"
    "        slide is Physics3D.Interactions.Prismatic:\n"
    "            charges: [top.base.c, top.far.c]\n"
    "        track is Physics3D.Interactions.LinearRange:\n"
    "            charges: [top.base.c, top.far.c]\n"
    "            start: 0\n"
    "            end: 0.9\n";

TEST(SnapValidationTest, AnglesWrapIntoTheClosedCircleAndAlwaysReturn) {
    const std::pair<double, double> cases[] = {
        {pi, pi}, {-pi, -pi}, {3 * pi, pi}, {-3 * pi, -pi}, {4, 4 - 2 * pi}, {0.5, 0.5},
    };
    for (const auto& [angle, wrapped] : cases) {
        EXPECT_EQ(transform_to_unit_circle(angle), wrapped) << angle;
    }
    // Huge angles are reduced first instead of being looped over a turn at a time.
    for (double huge : {1e17, -1e17, 1e300}) {
        const double wrapped = transform_to_unit_circle(huge);
        EXPECT_LE(std::fabs(wrapped), pi) << huge;
        EXPECT_EQ(wrapped, transform_to_unit_circle(std::fmod(huge, 2 * pi))) << huge;
    }
    EXPECT_EQ(transform_to_unit_circle(kInf), kInf);
    EXPECT_EQ(transform_to_unit_circle(-kInf), -kInf);
    EXPECT_TRUE(std::isnan(transform_to_unit_circle(kNaN)));
}

TEST(SnapValidationTest, RangesAreWidenedByATenthOfAMillionth) {
    const Snap snap;
    auto unit = range<Interactions::LinearRange>(0, 1);
    const std::pair<double, bool> linear[] = {
        {-5e-8, true}, {1 + 5e-8, true}, {-2e-7, false}, {1 + 2e-7, false}, {0.5, true},
        {kNaN, false}, {kInf, false},
    };
    for (const auto& [value, inside] : linear) {
        EXPECT_EQ(snap.insideLinearRange(unit.get(), value), inside) << value;
    }
    EXPECT_TRUE(snap.insideLinearRange(range<Interactions::LinearRange>(-kInf, 0).get(), 1e300));

    struct Case {
        double start, end, angle;
        bool inside;
    };
    const Case rotational[] = {
        {-pi / 2, pi / 2, pi / 2, true},
        {-pi / 2, pi / 2, pi / 2 + 2e-7, false},
        {-pi / 2, pi / 2, 5 * pi / 2, true},  // a full turn on, not wrapped by the caller
        {3, 3.5, -3.0, true},                    // a range across pi
        {3, 3.5, 2.9, false},
        {-pi, pi, 3.1, true},
        {1, 0, 0.5, false},  // end below start: nothing
        {1, 0, 1, false},
        {-1.7976931348623157e308, 1.7976931348623157e308, 1e17, true},  // the default range
        {1e308, 1.7e308, 0.25, true},                                    // wider than a turn
        {-kInf, 0, 1e300, true},                                         // an open limit
        {-pi / 2, pi / 2, kNaN, false},
        {-pi, pi, kInf, false},
    };
    for (const auto& c : rotational) {
        auto r = range<Interactions::RotationalRange>(c.start, c.end);
        EXPECT_EQ(snap.insideRotationalRange(r.get(), c.angle), c.inside) << c.start << " " << c.end << " " << c.angle;
    }
    // A huge angle is judged by where it ends up on the circle.
    auto quarter = range<Interactions::RotationalRange>(-pi / 2, pi / 2);
    for (double huge : {1e17, -3e200}) {
        EXPECT_EQ(snap.insideRotationalRange(quarter.get(), huge),
                  snap.insideRotationalRange(quarter.get(), transform_to_unit_circle(huge)))
            << huge;
    }
}

TEST(SnapValidationTest, TheSignOfADegreeOfFreedomsTurnDependsOnItsSide) {
    Collected run(kValidationScene);
    auto hinge = run.mate("top.hinge");
    ASSERT_EQ(hinge->m_rotationalRanges.size(), 1u);
    auto dofs = run.snap.updateDOFs(hinge, run.scene.connector("top.arm.c"), run.frame("top.arm"));
    ASSERT_EQ(dofs.size(), 1u);
    auto dof = dofs[0];
    EXPECT_TRUE(run.snap.validateRotationalRangesForDof(dof, 0.3));  // on the second connector: +0.3
    EXPECT_FALSE(run.snap.validateRotationalRangesForDof(dof, 0.6));
    dof->m_connector = run.scene.connector("top.base.c");  // on the first: -0.3
    EXPECT_FALSE(run.snap.validateRotationalRangesForDof(dof, 0.3));
    EXPECT_TRUE(run.snap.validateRotationalRangesForDof(dof, -0.3));
    EXPECT_FALSE(run.snap.validateRotationalRangesForDof(dof, kNaN));

    // Two ranges: only an angle both accept.
    auto twice = run.snap.updateDOFs(run.mate("top.twice"), run.scene.connector("top.arm.d"), run.frame("top.base"));
    ASSERT_EQ(twice.size(), 1u);
    const std::pair<double, bool> cases[] = {{0.3, true}, {0.1, false}, {0.7, false}};
    for (const auto& [angle, accepted] : cases) {
        EXPECT_EQ(run.snap.validateRotationalRangesForDof(twice[0], angle), accepted) << angle;
    }
}

TEST(SnapValidationTest, ALinearRangeIsCheckedAtThePresentTranslationPlusTheMove) {
    Collected run(kValidationScene);
    auto slide = run.mate("top.slide");
    ASSERT_EQ(slide->m_linearRanges.size(), 1u);
    const auto* track = *slide->m_linearRanges.begin();
    // The connectors are 0.5 apart along the main axis.
    const std::pair<double, bool> cases[] = {{0.4, true}, {0.41, false}, {-0.5, true}, {-0.51, false}, {kNaN, false}};
    for (const auto& [move, inside] : cases) {
        EXPECT_EQ(run.snap.validateLinearRange(track, slide, move), inside) << move;
    }

    // Shifting the prismatic joint's degree of freedom: the move counts with the sign of its side.
    auto translational =
        run.snap.updateDOFs(slide, run.scene.connector("top.far.c"), run.frame("top.far")).front();
    auto rotational = std::make_shared<SnapDOF>();
    auto plain = std::make_shared<SnapMate>(slide->m_mate);
    const Math::Plain::Affine identity;
    auto c = run.scene.connector("top.base.c");
    auto check = [&] {
        return run.snap.validateAngleAndDistance(0, 0.45, identity, identity, plain, rotational, translational, c, c);
    };
    EXPECT_FALSE(check());  // second connector: 0.5 + 0.45 is beyond 0.9
    translational->m_connector = c;
    EXPECT_TRUE(check());  // first connector: 0.5 - 0.45
}

TEST(SnapValidationTest, TurningTwoDegreesOfFreedomKeepsTheMateInItsRanges) {
    Collected run(kValidationScene);
    auto hinge = run.mate("top.hinge");
    auto free = std::make_shared<SnapDOF>();
    free->m_connector = run.scene.connector("top.base.c");
    const Math::Plain::Affine identity;
    auto c1 = run.scene.connector("top.base.c");
    auto c2 = run.scene.connector("top.arm.c");
    auto check = [&](const std::shared_ptr<SnapMate>& mate, double angle1, double angle2) {
        return run.snap.validateAngles(angle1, angle2, identity, identity, mate, free, free, c1, c2);
    };
    auto unranged = std::make_shared<SnapMate>(hinge->m_mate);
    EXPECT_TRUE(check(unranged, 2, -2));
    EXPECT_TRUE(check(hinge, 0, 0.3));  // the joint angle moves by angle2 - angle1
    EXPECT_TRUE(check(hinge, 0.1, 0.4));
    EXPECT_FALSE(check(hinge, 0, 0.6));
    EXPECT_FALSE(check(hinge, 0.3, 0));
    EXPECT_FALSE(check(unranged, kNaN, 0));
}

TEST(SnapValidationTest, TurnedConnectorsMustLieOnALineAlongTheCentres) {
    Collected run(kValidationScene);
    auto unranged = std::make_shared<SnapMate>(run.mate("top.slide")->m_mate);
    auto ranged = run.mate("top.slide");  // [0, 0.9]
    auto z = v(0, 0, 1);
    auto check = [&](double angle1, double angle2, const Math::Plain::Vec3& w1, const Math::Plain::Vec3& w2,
                     const std::shared_ptr<SnapMate>& mate) {
        return run.snap.validateRotateToTranslational(angle1, angle2, w1, w2, v(0, 0, 0), v(1, 0, 0), z, z, mate);
    };
    EXPECT_FALSE(check(0, 0, v(0.5, 0, 0), v(-0.5, 0, 0), unranged));  // they meet: no direction
    EXPECT_TRUE(check(0, 0, v(0, 0, 0), v(0, 0, 0), unranged));        // one apart along the centres
    EXPECT_FALSE(check(0, 0, v(0, 0, 0), v(0, 0, 0), ranged));          // beyond 0.9
    EXPECT_TRUE(check(pi / 2, pi / 2, v(0, 1, 0), v(0, 1, 0), unranged));
    EXPECT_FALSE(check(pi / 2, 0, v(0, 1, 0), v(0, 1, 0), unranged));  // off the line
    EXPECT_FALSE(check(kNaN, 0, v(0, 0, 0), v(0, 0, 0), unranged));
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
