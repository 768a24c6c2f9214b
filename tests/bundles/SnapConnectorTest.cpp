// Redirected and adaptive connectors: when a redirected connector is re-expressed in its parent's
// coordinates, what a mate does while one of its connectors waits, and how an adaptive connector
// takes over its counterpart's place.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SnapTestSupport.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "support/LogCapture.h"

namespace Quarn::Physics3D::Snap {
namespace {

using Testing::LogCapture;
using Testing::SnapScenes::Collected;
using Testing::SnapScenes::xyz;
using ::testing::DoubleNear;
using ::testing::ElementsAre;

// A gripper placed at x = 1 with a palm at y = 2 in it, carrying redirected connectors onto the
// palm and onto a free body; a body turned a quarter about z and lifted by 5; mates over them.
const char* const kScene =
    "Scene:\n"
    "    top is Physics3D.System:\n"
    "        gripper is Physics3D.System:\n"
    "            local_transform.position.x: 1\n"
    "            palm is Physics3D.Bodies.RigidBody:\n"
    "                kinematics.local_transform.position.y: 2\n"
    "                self is Physics3D.Charges.RedirectedMateConnector:\n"
    "                    position: Math.Vec3.fromXYZ(1, 2, 3)\n"
    "                    main_axis: Math.Vec3.fromXYZ(0, 0, 2)\n"
    "                    normal: Math.Vec3.fromXYZ(3, 0, 0)\n"
    "            cup is Physics3D.Charges.RedirectedMateConnector:\n"
    "                redirected_parent: top.gripper.palm\n"
    "                position: Math.Vec3.fromXYZ(1, 2, 3)\n"
    "            waiting is Physics3D.Charges.RedirectedMateConnector:\n"
    "                redirected_parent: top.free\n"
    "            orphan is Physics3D.Charges.RedirectedMateConnector\n"
    "        free is Physics3D.Bodies.RigidBody:\n"
    "            c is Physics3D.Charges.MateConnector\n"
    "            a is Physics3D.Charges.AdaptiveMateConnector\n"
    "        held is Physics3D.Bodies.RigidBody:\n"
    "            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 5)\n"
    "            kinematics.local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0.7071067811865476, "
    "0.7071067811865476)\n"
    "            c is Physics3D.Charges.MateConnector:\n"
    "                position: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "                main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "                normal: Math.Vec3.fromXYZ(0, 1, 0)\n"
    "            a is Physics3D.Charges.AdaptiveMateConnector\n"
    "        plain is Physics3D.Interactions.Lock:\n"
    "            charges: [top.free.c, top.held.c]\n"
    "        partial is Physics3D.Interactions.Lock:\n"
    "            charges: [top.gripper.waiting, top.gripper.cup]\n"
    "        stuck is Physics3D.Interactions.Lock:\n"
    "            charges: [top.held.c, top.gripper.orphan]\n"
    "        adapt is Physics3D.Interactions.Lock:\n"
    "            charges: [top.held.c, top.free.a]\n"
    "        both is Physics3D.Interactions.Lock:\n"
    "            charges: [top.free.a, top.held.a]\n";

std::vector<double> rounded(const std::shared_ptr<Math::Vec3>& v) {
    auto values = xyz(v);
    for (double& value : values) {
        value = std::round(value * 1e9) / 1e9 + 0.0;  // + 0.0 turns -0 into 0
    }
    return values;
}

TEST(SnapConnectorTest, AMateOfOrdinaryConnectorsHasNothingToRewrite) {
    Collected run(kScene);
    auto mate = run.scene.get<Interactions::Mate>("top.plain");
    auto connector = run.scene.connector("top.held.c");
    const auto position = connector->position();
    EXPECT_FALSE(run.snap.hasAdaptiveConnector(mate.get()));
    EXPECT_FALSE(run.snap.hasUnhandledRedirectedConnector(mate.get()));
    EXPECT_TRUE(run.snap.handleRedirectedConnectors(mate.get()));
    EXPECT_FALSE(run.snap.handleAdaptiveConnector(mate.get()));
    EXPECT_EQ(connector->position(), position);
    EXPECT_TRUE(run.snap.m_handledRedirectedConnectors.empty());
}

TEST(SnapConnectorTest, ARedirectedConnectorMovesIntoItsParentOnceBothAreSettled) {
    Collected run(kScene);
    LogCapture log;
    // Redirected to the body holding it (which model text cannot say: the reference would depend
    // on its own holder): the place stays, the directions become unit vectors.
    auto self = run.scene.get<Charges::RedirectedMateConnector>("top.gripper.palm.self");
    self->setDynamic("redirected_parent", Core::Any::fromObject(run.scene.get("top.gripper.palm")));
    EXPECT_TRUE(run.snap.redirectLocalTransform(self));
    EXPECT_EQ(xyz(self->position()), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(xyz(self->main_axis()), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(xyz(self->normal()), (std::vector<double>{1, 0, 0}));
    // The palm holds the connector and now the connector the palm: an object of another class
    // empties the reference, so the scene can be freed.
    self->setDynamic("redirected_parent", Core::Any::fromObject(Math::Vec3::fromXYZ(0, 0, 0)));

    // Declared in the gripper, carried by the palm two further along y.
    auto cup = run.scene.get<Charges::RedirectedMateConnector>("top.gripper.cup");
    EXPECT_TRUE(run.snap.redirectLocalTransform(cup));
    EXPECT_EQ(rounded(cup->position()), (std::vector<double>{1, 0, 3}));
    EXPECT_EQ(run.snap.connectorFrame(cup, false), run.frame("top.gripper.palm"));

    // Onto a body the model left at its defaults: only once it is placed.
    auto waiting = run.scene.get<Charges::RedirectedMateConnector>("top.gripper.waiting");
    const auto position = waiting->position();
    EXPECT_FALSE(run.snap.redirectLocalTransform(waiting));
    EXPECT_EQ(waiting->position(), position);
    run.frame("top.free")->m_placed = true;
    EXPECT_TRUE(run.snap.redirectLocalTransform(waiting));

    // Without a redirected parent: never, and without a word.
    EXPECT_FALSE(run.snap.redirectLocalTransform(run.scene.get<Charges::RedirectedMateConnector>("top.gripper.orphan")));
    EXPECT_FALSE(run.snap.handleRedirectedConnectors(run.scene.get<Interactions::Mate>("top.stuck").get()));
    EXPECT_TRUE(log.lines().empty());
}

TEST(SnapConnectorTest, AMateWaitsForItsRedirectedConnectorsAndRewritesEachOnce) {
    Collected run(kScene);
    auto mate = run.scene.get<Interactions::Mate>("top.partial").get();
    auto waiting = run.scene.get<Charges::RedirectedMateConnector>("top.gripper.waiting");
    auto cup = run.scene.get<Charges::RedirectedMateConnector>("top.gripper.cup");
    EXPECT_TRUE(run.snap.hasUnhandledRedirectedConnector(mate));

    // The second connector can move now, the first cannot: the call reports the mate unhandled.
    EXPECT_FALSE(run.snap.handleRedirectedConnectors(mate));
    EXPECT_TRUE(run.snap.m_handledRedirectedConnectors.contains(cup));
    EXPECT_FALSE(run.snap.m_handledRedirectedConnectors.contains(waiting));
    const auto cupPosition = cup->position();
    EXPECT_FALSE(run.snap.handleRedirectedConnectors(mate));
    EXPECT_EQ(cup->position(), cupPosition);  // not rewritten again

    run.frame("top.free")->m_placed = true;
    EXPECT_TRUE(run.snap.handleRedirectedConnectors(mate));
    EXPECT_FALSE(run.snap.hasUnhandledRedirectedConnector(mate));
    const auto waitingPosition = waiting->position();
    EXPECT_TRUE(run.snap.handleRedirectedConnectors(mate));
    EXPECT_EQ(waiting->position(), waitingPosition);
    EXPECT_EQ(cup->position(), cupPosition);
}

TEST(SnapConnectorTest, AnAdaptiveConnectorTakesItsCounterpartsPlaceInItsOwnFrame) {
    Collected run(kScene);
    auto adapt = run.scene.get<Interactions::Mate>("top.adapt").get();
    auto adaptive = run.scene.connector("top.free.a");
    auto counterpart = run.scene.connector("top.held.c");
    const auto counterpartPosition = counterpart->position();
    EXPECT_TRUE(run.snap.hasAdaptiveConnector(adapt));
    EXPECT_TRUE(run.snap.handleAdaptiveConnector(adapt));
    // held.c at (1, 0, 0) along x, normal y, seen from the free body at the identity.
    EXPECT_EQ(rounded(adaptive->position()), (std::vector<double>{0, 1, 5}));
    EXPECT_EQ(rounded(adaptive->main_axis()), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(rounded(adaptive->normal()), (std::vector<double>{-1, 0, 0}));
    EXPECT_EQ(counterpart->position(), counterpartPosition);

    // Both adaptive: the first adapts to the second, which stays as it is.
    auto both = run.scene.get<Interactions::Mate>("top.both").get();
    auto second = run.scene.connector("top.held.a");
    const auto secondAxis = second->main_axis();
    EXPECT_TRUE(run.snap.handleAdaptiveConnector(both));
    EXPECT_EQ(rounded(adaptive->position()), (std::vector<double>{0, 0, 5}));
    EXPECT_EQ(rounded(adaptive->main_axis()), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(rounded(adaptive->normal()), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(second->main_axis(), secondAxis);
}

}  // namespace
}  // namespace Quarn::Physics3D::Snap
