// Collection of the snap solver's records from evaluated scenes: which mates are kept, which
// ranges attach to them, which objects get frames, the kinematically controlled bodies, the order
// of it all, and that the records of a run are freed with it.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/Quat.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Core::Any;
using Testing::LogCapture;
using Testing::SnapScenes::Collected;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// An arm nested in the top-level system: two bodies with connectors and mates of every count of
// connectors; ranges on the arm's hinge connectors, in either order, in the arm and in the top.
const char* const kArm =
    "Arm is Physics3D.System:\n"
    "    base is Physics3D.Bodies.RigidBody:\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    link is Physics3D.Bodies.RigidBody:\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "        d is Physics3D.Charges.MateConnector\n"
    "    joint is Physics3D.Interactions.Hinge:\n"
    "        charges: [base.c, link.c]\n"
    "    twin is Physics3D.Interactions.Hinge:\n"
    "        charges: [base.c, link.c]\n"
    "    triple is Physics3D.Interactions.Lock:\n"
    "        charges: [base.c, link.c, link.d]\n"
    "    single is Physics3D.Interactions.Lock:\n"
    "        charges: [base.c]\n"
    "    off is Physics3D.Interactions.Hinge:\n"
    "        charges: [base.c, link.d]\n"
    "        enable_snap: false\n"
    "    swapped is Physics3D.Interactions.RotationalRange:\n"
    "        charges: [link.c, base.c]\n"
    "    kinematically_controlled: [base]\n"
    "Scene:\n"
    "    ghost is Physics3D.Bodies.RigidBody:\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    top is Physics3D.System:\n"
    "        arm is Arm\n"
    "        stop is Physics3D.Interactions.RotationalRange:\n"
    "            charges: [top.arm.base.c, top.arm.link.c]\n"
    "        slide is Physics3D.Interactions.LinearRange:\n"
    "            charges: [top.arm.base.c, top.arm.link.c]\n"
    "        extras is Physics3D.Bodies.RigidBody[]: [ghost]\n"
    "        lost is Physics3D.Interactions.Hinge:\n"
    "            charges: [top.arm.base.c, ghost.c]\n"
    "        kinematically_controlled: [top.arm.link, ghost]\n";

std::vector<std::string> mateNames(const Snap& snap) {
    std::vector<std::string> names;
    for (const auto& [mate, record] : snap.m_mates) {
        names.push_back(record->m_mate->getName());
    }
    return names;
}

std::vector<std::string> frameNames(const Snap& snap) {
    std::vector<std::string> names;
    for (const auto& [object, frame] : snap.m_frames) {
        names.push_back(object->getName());
    }
    return names;
}

template <typename Range>
std::vector<std::string> rangeNames(const InsertionOrderedSet<Range*>& ranges) {
    std::vector<std::string> names;
    for (const auto* range : ranges) {
        names.push_back(range->getName());
    }
    return names;
}

TEST(SnapCollectTest, MatesWithTwoOrMoreCompleteConnectorsAreKeptWithTheRangesOnTheirConnectors) {
    LogCapture log;
    Collected run(kArm);
    // The single-connector lock is left out; the one that does not snap is kept all the same.
    EXPECT_THAT(mateNames(run.snap),
                UnorderedElementsAre("Scene.top.arm.joint", "Scene.top.arm.twin", "Scene.top.arm.triple",
                                     "Scene.top.arm.off", "Scene.top.lost"));
    // A range in another system attaches; the swapped one does not; both hinges on the same
    // connectors get it; the three-connector lock matches no two-connector range.
    for (const auto* path : {"top.arm.joint", "top.arm.twin"}) {
        EXPECT_THAT(rangeNames(run.mate(path)->m_rotationalRanges), ElementsAre("Scene.top.stop")) << path;
        EXPECT_THAT(rangeNames(run.mate(path)->m_linearRanges), ElementsAre("Scene.top.slide")) << path;
    }
    EXPECT_THAT(rangeNames(run.mate("top.arm.triple")->m_rotationalRanges), IsEmpty());
    EXPECT_THAT(rangeNames(run.mate("top.arm.off")->m_rotationalRanges), IsEmpty());
    EXPECT_THAT(run.rotationalRanges.size(), 2u);  // stop and swapped, ranges of the top first
    EXPECT_EQ(run.rotationalRanges[0]->getName(), "Scene.top.stop");
    EXPECT_EQ(run.linearRanges.size(), 1u);

    // Every System and Body held as a single member has a frame; the body held in a list does not.
    EXPECT_THAT(frameNames(run.snap),
                UnorderedElementsAre("Scene.top", "Scene.top.arm", "Scene.top.arm.base", "Scene.top.arm.link"));
    // The nested system's kinematically controlled bodies come first, then the top's, ghost too.
    std::vector<std::string> controlled;
    for (const auto* object : run.kinematicallyControlled) {
        controlled.push_back(object->getName());
    }
    EXPECT_THAT(controlled, ElementsAre("Scene.top.arm.base", "Scene.top.arm.link", "Scene.ghost"));
    EXPECT_TRUE(log.texts(spdlog::level::warn).empty());
}

TEST(SnapCollectTest, AConnectorLackingAMemberDropsItsMateSilently) {
    for (const char* member : {"normal", "main_axis", "position"}) {
        SCOPED_TRACE(member);
        Collected before(kArm);
        auto connector = before.scene.connector("top.arm.link.c");
        // A member written with an object of the wrong class is stored as absent.
        connector->setDynamic(member, Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)));
        LogCapture log;
        Snap snap;
        std::vector<Core::Object*> controlled;
        snap.collectMatesAndFrames(before.system.get(), controlled, before.rotationalRanges, before.linearRanges);
        EXPECT_THAT(mateNames(snap), UnorderedElementsAre("Scene.top.arm.off", "Scene.top.lost"));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(SnapCollectTest, ASystemWithoutMembersGivesItsOwnFrameAndNoMates) {
    Collected run(
        "Scene:\n"
        "    top is Physics3D.System\n");
    EXPECT_THAT(frameNames(run.snap), ElementsAre("Scene.top"));
    EXPECT_TRUE(run.snap.m_mates.empty());
    EXPECT_EQ(run.snap.m_rootFrame, run.frame("top"));
    EXPECT_TRUE(run.snap.m_rootFrame->m_defaultTransform);
}

TEST(SnapCollectTest, AnObjectWithoutATransformGetsAFixedIdentityFrameAndOneTraceLine) {
    Collected run(
        "Scene:\n"
        "    top is Physics3D.System:\n"
        "        body is Physics3D.Bodies.RigidBody\n");
    auto body = run.scene.get<Bodies::RigidBody>("top.body");
    body->setDynamic("kinematics", Any::fromObject(Math::Quat::fromXYZW(0, 0, 0, 1)));  // stored as absent
    LogCapture log;
    Snap snap;
    std::vector<Core::Object*> controlled;
    snap.collectMatesAndFrames(run.system.get(), controlled, {}, {});
    auto frame = snap.m_frames.find(body.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_transform, nullptr);
    EXPECT_FALSE(frame->m_defaultTransform);
    EXPECT_THAT(log.texts(spdlog::level::trace),
                ElementsAre("Scene.top.body has no transform: its frame stays at the identity"));
}

TEST(SnapCollectTest, TwoRunsOnOneModelCollectInTheSameOrder) {
    Collected first(kArm);
    Collected second(kArm);
    EXPECT_EQ(mateNames(first.snap), mateNames(second.snap));
    EXPECT_EQ(frameNames(first.snap), frameNames(second.snap));
    // And a second collection by the same solver replaces records without moving them.
    const auto names = mateNames(first.snap);
    std::vector<Core::Object*> controlled;
    first.snap.collectMatesAndFrames(first.system.get(), controlled, first.rotationalRanges, first.linearRanges);
    EXPECT_EQ(mateNames(first.snap), names);
}

TEST(SnapCollectTest, TheRecordsOfARunAreFreedWithIt) {
    std::weak_ptr<SnapFrame> frame;
    std::weak_ptr<SnapMate> mate;
    std::weak_ptr<SnapDOF> dof;
    {
        Collected run(kArm);
        auto link = run.frame("top.arm.link");
        auto joint = run.mate("top.arm.joint");
        auto dofs = run.snap.updateDOFs(joint, run.scene.connector("top.arm.link.c"), link);
        ASSERT_EQ(dofs.size(), 1u);
        joint->m_candidateDof = dofs[0];
        joint->m_candidateFrame = link;
        frame = link;
        mate = joint;
        dof = dofs[0];
    }
    EXPECT_TRUE(frame.expired());
    EXPECT_TRUE(mate.expired());
    EXPECT_TRUE(dof.expired());
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
