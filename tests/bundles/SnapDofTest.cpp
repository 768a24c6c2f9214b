// The degree-of-freedom search: the frames that may still move a connector, the free degrees of
// freedom above it, how a mate's degrees of freedom merge with a frame's earlier ones, and the
// line tests behind the merge.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Testing::LogCapture;
using Testing::SnapScenes::Collected;
using Testing::SnapScenes::xyz;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A base, a chain top > outer (turned a quarter about z, lifted by 2) > inner > body, and a body
// `moving` with connectors along +z at three heights, beside the axis, against it and across it.
const char* const kDofScene =
    "Scene:\n"
    "    top is Physics3D.System:\n"
    "        base is Physics3D.Bodies.RigidBody:\n"
    "            z is Physics3D.Charges.MateConnector\n"
    "        outer is Physics3D.System:\n"
    "            local_transform.position: Math.Vec3.fromXYZ(0, 0, 2)\n"
    "            local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0.7071067811865476, 0.7071067811865476)\n"
    "            inner is Physics3D.System:\n"
    "                body is Physics3D.Bodies.RigidBody:\n"
    "                    c is Physics3D.Charges.MateConnector\n"
    "        moving is Physics3D.Bodies.RigidBody:\n"
    "            z is Physics3D.Charges.MateConnector\n"
    "            above is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "            below is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(0, 0, -1)\n"
    "            beside is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "            against is Physics3D.Charges.MateConnector:\n"
    "                main_axis: Math.Vec3.fromXYZ(0, 0, -1)\n"
    "            across is Physics3D.Charges.MateConnector:\n"
    "                main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
    "        deep is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.z, top.outer.inner.body.c]\n"
    "        hinge is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.z, top.moving.z]\n"
    "        parallel is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.z, top.moving.beside]\n"
    "        opposite is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.z, top.moving.against]\n"
    "        crossing is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.base.z, top.moving.across]\n"
    "        slideBelow is Physics3D.Interactions.Prismatic:\n"
    "            charges: [top.base.z, top.moving.below]\n"
    "        slideAbove is Physics3D.Interactions.Prismatic:\n"
    "            charges: [top.base.z, top.moving.above]\n"
    "        slideHere is Physics3D.Interactions.Prismatic:\n"
    "            charges: [top.base.z, top.moving.z]\n"
    "        slideBeside is Physics3D.Interactions.Prismatic:\n"
    "            charges: [top.base.z, top.moving.beside]\n"
    "        cylinder is Physics3D.Interactions.Cylindrical:\n"
    "            charges: [top.base.z, top.moving.z]\n"
    "        lock is Physics3D.Interactions.Lock:\n"
    "            charges: [top.base.z, top.moving.z]\n";

// Hangs a hand-made degree of freedom on a frame without going through updateDOFs, so no merge
// rule touches the lock flag given here. Its mate and connector are not set. The returned pointer
// is the one stored, which lets a test compare by identity.
std::shared_ptr<SnapDOF> dofOn(const std::shared_ptr<SnapFrame>& frame, SnapDOFType type, bool locked) {
    auto dof = std::make_shared<SnapDOF>();
    dof->m_type = type;
    dof->m_frame = frame;
    dof->m_locked = locked;
    frame->m_dofs.push_back(dof);
    return dof;
}

TEST(SnapDofTest, CandidatesAreTheUnconstrainedFramesBelowTheCommonAncestor) {
    Collected run(kDofScene);
    auto c = run.scene.connector("top.outer.inner.body.c");
    auto deep = run.mate("top.deep");
    // The walk upwards from either connector ends below this frame, so the expectations that
    // follow hold only if base and body really meet in `top`.
    ASSERT_EQ(deep->m_commonAncestor, run.frame("top"));
    auto body = run.frame("top.outer.inner.body");
    auto inner = run.frame("top.outer.inner");
    auto outer = run.frame("top.outer");
    auto search = [&](const std::shared_ptr<Charges::MateConnector>& connector, const std::shared_ptr<SnapMate>& mate) {
        std::vector<std::shared_ptr<SnapFrame>> frames;
        run.snap.search(connector, mate, frames);
        return frames;
    };
    auto searchDOFs = [&] {
        std::vector<std::shared_ptr<SnapDOF>> dofs;
        run.snap.searchDOFs(c, deep, dofs);
        return dofs;
    };
    EXPECT_THAT(search(c, deep), ElementsAre(body, inner, outer));  // never the ancestor, the root
    // No frame has a constraint yet, so the run of constrained frames that searchDOFs climbs is
    // empty from the start.
    EXPECT_THAT(searchDOFs(), IsEmpty());
    EXPECT_THAT(search(run.scene.connector("top.base.z"), deep), ElementsAre(run.frame("top.base")));

    // A constrained frame in between is passed over; with the connector's own frame free there
    // are no degrees of freedom to offer, whatever lies above.
    run.snap.m_constraints.add(inner.get(), std::make_shared<SnapConstraint>(SnapConstraintKind::Fixed));
    // Free, but out of reach for now: the climb starts at `body`, which has no constraint. Once
    // `body` gets one, this is the second entry in the last searchDOFs result.
    dofOn(inner, SnapDOFType::Rotational, false);
    EXPECT_THAT(search(c, deep), ElementsAre(body, outer));
    EXPECT_THAT(searchDOFs(), IsEmpty());

    // The unbroken run of constrained frames above the connector offers its free ones, nearest
    // first, up to the first frame without a constraint.
    run.snap.m_constraints.add(body.get(), std::make_shared<SnapConstraint>(SnapConstraintKind::Initial));
    auto turn = dofOn(body, SnapDOFType::Rotational, false);
    // This one and the next must stay out of the result: this one because it is locked, the next
    // because `outer` has no constraint and ends the run.
    dofOn(body, SnapDOFType::Translational, true);
    dofOn(outer, SnapDOFType::Rotational, false);
    EXPECT_THAT(search(c, deep), ElementsAre(outer));
    EXPECT_THAT(searchDOFs(), ElementsAre(turn, inner->m_dofs[0]));

    // A connector whose own frame is the common ancestor has neither.
    auto onBase = std::make_shared<SnapMate>(deep->m_mate);
    // A second record for the same mate, with the ancestor set by hand to the connector's own
    // frame: the walk is at its end before it has taken a frame.
    onBase->m_commonAncestor = run.frame("top.base");
    EXPECT_THAT(search(run.scene.connector("top.base.z"), onBase), IsEmpty());
}

TEST(SnapDofTest, ALaterMatesDegreesOfFreedomArriveLockedAndLockThoseTheyDisagreeWith) {
    Collected run(kDofScene);
    auto moving = run.frame("top.moving");
    struct Case {
        std::vector<std::string> mates;
        std::vector<bool> locked;  // of the frame's degrees of freedom, in order
    };
    // The first mate on an empty frame leaves its degrees of freedom free. For a later hinge just
    // the directions of the axes count; for a later slide the hinge's origin must also lie at or
    // ahead of the slide's origin along the axis. slideBelow starts at z = -1 with the hinge one
    // ahead, so the hinge stays free; slideAbove starts at z = 1 with it one behind, so it locks;
    // slideBeside misses the line by 1 in x. A lock brings no degrees of freedom, and the hinge's
    // flag stays as it was.
    const Case cases[] = {
        {{"hinge"}, {false}},
        {{"hinge", "parallel"}, {false, true}},  // same direction through another point agrees
        {{"hinge", "opposite"}, {true, true}},
        {{"hinge", "crossing"}, {true, true}},
        {{"hinge", "slideBelow"}, {false, true}},  // the hinge lies ahead along the slide
        {{"hinge", "slideHere"}, {false, true}},
        {{"hinge", "slideAbove"}, {true, true}},
        {{"hinge", "slideBeside"}, {true, true}},
        {{"cylinder"}, {false, false}},
        {{"lock"}, {}},
        {{"hinge", "lock"}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.mates));
        // The cases share one scene, so without this the first mate of a case would meet the
        // degrees of freedom of the previous one and arrive locked.
        moving->m_dofs.clear();
        for (const auto& name : c.mates) {
            auto mate = run.mate("top." + name);
            // The mates here list top.base.z first, so the second connector is the one on
            // `moving`, the frame that receives the degrees of freedom. constrain is not called:
            // the frame stays where the model puts it, and the connector heights given there hold
            // for the table.
            auto [first, second] = Snap::connectorsOf(*mate->m_mate);
            run.snap.updateDOFs(mate, second, moving);
        }
        std::vector<bool> locked;
        for (const auto& dof : moving->m_dofs) {
            locked.push_back(dof->m_locked);
        }
        EXPECT_EQ(locked, c.locked);
    }
}

TEST(SnapDofTest, NewDegreesOfFreedomCarryTheirMateConnectorAndRangesAndAreLogged) {
    Collected run(kDofScene);
    auto moving = run.frame("top.moving");
    auto cylinder = run.mate("top.cylinder");
    auto connector = run.scene.connector("top.moving.z");
    LogCapture log;
    auto added = run.snap.updateDOFs(cylinder, connector, moving);
    ASSERT_EQ(added.size(), 2u);
    // The slide comes before the turn, so lists of lock flags for a cylindrical mate read in that
    // order.
    EXPECT_EQ(added[0]->m_type, SnapDOFType::Translational);
    EXPECT_EQ(added[1]->m_type, SnapDOFType::Rotational);
    for (const auto& dof : added) {
        EXPECT_EQ(dof->m_axis, SnapDOFAxis::MainAxis);
        EXPECT_EQ(dof->m_connector, connector);
        EXPECT_EQ(dof->m_frame, moving);
        EXPECT_EQ(dof->m_mate, cylinder);
    }
    EXPECT_EQ(moving->m_dofs, added);
    EXPECT_THAT(log.texts(spdlog::level::trace),
                ElementsAre("Mate Scene.top.cylinder add dof", "Mate Scene.top.cylinder add dof"));

    // Cleared so that the check below sees the lock alone, which adds nothing and logs nothing
    // although the frame already has two entries.
    log.clear();
    EXPECT_TRUE(run.snap.updateDOFs(run.mate("top.lock"), connector, moving).empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST(SnapDofTest, AxesAndOriginsAreExpressedInTheAncestor) {
    Collected run(kDofScene);
    // Just the connector and, later, the axis are set: the two functions under test find the frame
    // from the connector, not from m_frame.
    auto dof = std::make_shared<SnapDOF>();
    dof->m_connector = run.scene.connector("top.outer.inner.body.c");  // along z, normal x
    auto top = run.frame("top");
    // The quarter turn is given in rounded decimals and may leave tiny residues, which would fail
    // an exact comparison of vectors.
    auto rounded = [](const Math::Plain::Vec3& v) {
        std::vector<double> values{v.x, v.y, v.z};
        for (double& value : values) {
            value = std::round(value * 1e12) / 1e12 + 0.0;
        }
        return values;
    };
    // inner and body are left at their defaults, so `outer` alone acts: its quarter turn takes x
    // to y and y to -x. The main axis z is the axis of that turn and keeps its direction.
    const std::pair<SnapDOFAxis, std::vector<double>> cases[] = {
        {SnapDOFAxis::MainAxis, {0, 0, 1}},
        {SnapDOFAxis::NormalAxis, {0, 1, 0}},               // x turned a quarter about z
        {static_cast<SnapDOFAxis>(2), {-1, 0, 0}},          // z × x = y, turned
    };
    for (const auto& [axis, expected] : cases) {
        dof->m_axis = axis;
        Math::Plain::Vec3 out;
        ASSERT_TRUE(run.snap.getAncestorFrameAxis(top, dof, out));
        EXPECT_EQ(rounded(out), expected) << static_cast<int>(axis);
    }
    // The connector sits at the origin of its body, so the lift of `outer` by 2 is what remains.
    Math::Plain::Vec3 origin;
    ASSERT_TRUE(run.snap.getAncestorFrameOrigin(top, dof, origin));
    EXPECT_EQ(rounded(origin), (std::vector<double>{0, 0, 2}));

    // A connector without a frame: false, the output left alone.
    dof->m_connector = std::make_shared<Charges::MateConnector>();
    // The members are filled in so that the failure comes from the missing frame and not from a
    // missing axis or position.
    dof->m_connector->setDynamic("main_axis", Core::Any::fromObject(Math::Vec3::fromXYZ(0, 0, 1)));
    dof->m_connector->setDynamic("position", Core::Any::fromObject(Math::Vec3::fromXYZ(0, 0, 0)));
    dof->m_axis = SnapDOFAxis::MainAxis;
    LogCapture log;
    // `origin` serves as output for both calls, so its old value (0, 0, 2) shows that neither
    // wrote to it.
    EXPECT_FALSE(run.snap.getAncestorFrameAxis(top, dof, origin));
    EXPECT_FALSE(run.snap.getAncestorFrameOrigin(top, dof, origin));
    EXPECT_EQ(rounded(origin), (std::vector<double>{0, 0, 2}));
}

TEST(SnapDofTest, LinesAgreeOnlyInTheSameDirection) {
    auto v = [](double x, double y, double z) { return Math::Plain::Vec3{x, y, z}; };
    struct Case {
        Math::Plain::Vec3 a, b;
        bool same;
    };
    // Length does not matter, and a zero vector has no direction, so it agrees with nothing, not
    // even another zero vector. The limit is a cosine: (0, 0.01, 1) gives 1 / sqrt(1.0001), about
    // 0.99995, and passes 0.9999; (0, 0.1, 1) gives about 0.995 and fails.
    const Case lines[] = {
        {v(0, 0, 1), v(0, 0, 5), true},
        {v(0, 0, 1), v(0, 0, -1), false},
        {v(0, 0, 1), v(0, 0, 0), false},
        {v(0, 0, 0), v(0, 0, 0), false},
        {v(0, 0, 1), v(0, 0.01, 1), true},  // within 0.9999
        {v(0, 0, 1), v(0, 0.1, 1), false},
    };
    for (const auto& c : lines) {
        EXPECT_EQ(Snap::sameLine(c.a, c.b), c.same) << &c - lines;
    }
    const auto z = v(0, 0, 1);
    // The second origin is judged as seen from the first: a point 3 ahead on the axis passes and
    // one 1 behind fails, so the order of the arguments matters. An offset of 0.00005 counts as
    // the same point even sideways, one of 1 does not. The slideBelow and slideAbove cases of the
    // merge show the same rule at work.
    EXPECT_TRUE(Snap::sameLineAndOrigin(z, v(0, 0, 0), z, v(0.00005, 0, 0)));
    EXPECT_TRUE(Snap::sameLineAndOrigin(z, v(0, 0, 0), z, v(0, 0, 3)));
    EXPECT_FALSE(Snap::sameLineAndOrigin(z, v(0, 0, 0), z, v(0, 0, -1)));  // behind along the axis
    EXPECT_FALSE(Snap::sameLineAndOrigin(z, v(0, 0, 0), z, v(1, 0, 0)));
    EXPECT_FALSE(Snap::sameLineAndOrigin(z, v(0, 0, 0), v(0, 0, -1), v(0, 0, 0)));
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
