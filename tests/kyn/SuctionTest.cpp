/*
 * Tests suction gripping and the mesh deformer that blends between two frames. Cup builds a scene
 * with a fixed holder, a gripper with one cup and a plate below it; a test then sets the plate's
 * motion control or the pump, steps the scene, and reads leakage, force and plate height. The
 * deformer tests move frames after activating the deformer and compare the resulting vertices with
 * values worked out by hand.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "kyn/kyn.h"

using namespace kyn;
using kynModel::SuctionCup;
using kynModel::SuctionGripper;
using kynModel::VacuumSystem;
using kynSDK::Assembly;
using kynSDK::Simulation;

namespace suction_test {
namespace {

const double pi = std::numbers::pi;
const double r = 0.02, seal = 0.01;

// A holder box fixed in the air with a cup facing down whose lip lies on the holder's bottom face
// at z = 0, and a plate whose top face is at z = plateTop.
struct Cup {
    // A negative plateTop opens a gap under the lip: -0.001 leaves 1 mm. The pump starts switched
    // off, so a dynamic plate drops unless the test enables it.
    explicit Cup(double plateMass, double plateTop = 0, double level = 1)
    {
        sim = new Simulation;
        sim->setTimeStep(1.0 / 100);
        holder = new RigidBody("holder");
        holder->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.05, 0.05, 0.02))));
        // The box is 0.02 in half height, so this centre puts its bottom face at z = 0; the
        // plate's centre is likewise 0.005 below its top.
        holder->setPosition(Vec3(0, 0, 0.02));
        holder->setMotionControl(RigidBody::STATIC);
        plate = new RigidBody("plate");
        plate->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.1, 0.1, 0.005))));
        plate->getMassProperties()->setMass(plateMass);
        plate->setPosition(Vec3(0, 0, plateTop - 0.005));
        root = new Assembly;
        root->add(holder.get());
        root->add(plate.get());
        gripper = new SuctionGripper(holder.get());
        gripper->setVacuumSystem(new VacuumSystem(level));
        cup = new SuctionCup(holder.get(), r, 0.02, 8, Vec3(0, 0, -1), seal);
        gripper->addSuctionCup(cup.get());
        root->add(gripper.get());
        sim->add(root.get());
    }
    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            sim->stepForward();
    }
    ref_ptr<Simulation> sim;
    ref_ptr<Assembly> root;
    ref_ptr<RigidBody> holder, plate;
    ref_ptr<SuctionGripper> gripper;
    ref_ptr<SuctionCup> cup;
};

TEST(KynSuction, TheLipMeasuresItsLeakageAgainstTheSurface)
{
    Cup flat(1);
    // The pump is off, so a dynamic plate would fall away; made static, it keeps the gap under
    // test.
    flat.plate->setMotionControl(RigidBody::STATIC);
    flat.step(1);
    EXPECT_LT(flat.cup->getCurrentLeakageArea(), 1e-5);
    EXPECT_EQ(flat.cup->getGrippedBody(), flat.plate.get());
    EXPECT_EQ(flat.gripper->getHolder(), flat.holder.get());
    EXPECT_EQ(flat.holder->getAssembly(), flat.root.get()) << "the gripper does not take its holder";

    Cup lifted(1, -0.001);
    lifted.plate->setMotionControl(RigidBody::STATIC);
    lifted.step(1);
    // The leakage area is the lip's circumference times the gap: 2 * pi * 0.02 * 0.001, about
    // 1.26e-4 m². For the plate 0.5 m away below, the gap counts as 0.01, giving about 1.26e-3.
    EXPECT_NEAR(lifted.cup->getCurrentLeakageArea(), 2 * pi * r * 1e-3, 0.05 * 2 * pi * r * 1e-3);

    Cup far(1, -0.5);
    far.plate->setMotionControl(RigidBody::STATIC);
    far.step(1);
    EXPECT_NEAR(far.cup->getCurrentLeakageArea(), 2 * pi * r * seal, 1e-12) << "gaps capped at the seal gap";
    EXPECT_EQ(far.cup->getGrippedBody(), nullptr);
}

TEST(KynSuction, WithThePumpOnTheCupHoldsWhatItsPullCarriesAndLetsGoWhenThePumpStops)
{
    // The factor 0.5 is the vacuum level passed to both scenes below and must change with it.
    const double pull = 0.5 * 101325 * pi * r * r;  // about 64 N
    // The plates weigh a third of the pull (about 2.2 kg) and three times the pull (about 19.5
    // kg), far enough from the limit that small solver errors cannot decide the outcome.
    Cup light(pull / 9.80665 / 3, 0, 0.5), heavy(pull / 9.80665 * 3, 0, 0.5);
    for (Cup* c : {&light, &heavy})
        c->gripper->getVacuumSystem()->setEnablePump(true);
    light.step(100);
    heavy.step(100);
    EXPECT_NEAR(light.plate->getPosition().z(), -0.005, 1e-3) << "held";
    EXPECT_NEAR(light.cup->getCurrentForce(), pull, 0.05 * pull);
    EXPECT_LT(heavy.plate->getPosition().z(), -0.05) << "dropped";

    light.gripper->getVacuumSystem()->setEnablePump(false);
    // Half a second of free fall is about 1.2 m, well past the 0.05 threshold.
    light.step(50);
    EXPECT_LT(light.plate->getPosition().z(), -0.05) << "let go";
    EXPECT_EQ(light.cup->getCurrentForce(), 0);

    VacuumSystem clamped(3);
    // The level is stored as given; only the effective level is capped at 1.
    EXPECT_EQ(clamped.getVacuumLevel(), 3);
    EXPECT_EQ(clamped.getEffectiveVacuumLevel(), 1);
    EXPECT_FALSE(clamped.getEnablePump());
}

TEST(KynSuction, DeformedVerticesFollowTheTwoFrames)
{
    // The heights 0, 0.5 and 1 along the z axis set each vertex's share of the holder frame, the
    // rest going to the cup frame.
    ref_ptr<kynCollide::Trimesh> mesh =
        new kynCollide::Trimesh({Vec3(0, 0, 0), Vec3(1, 0, 0.5), Vec3(0, 1, 1), Vec3(1, 1, 1)}, {0, 1, 2, 1, 3, 2});
    ref_ptr<kynCollide::Geometry> geometry = new kynCollide::Geometry(mesh.get());
    ref_ptr<Frame> cup = new Frame, holder = new Frame;
    ref_ptr<kynUtil::TrimeshDeformer> deformer = new kynUtil::TrimeshDeformer(mesh.get(), geometry.get());
    deformer->activateDualFrameInterapolation(cup.get(), holder.get(), Vec3(0, 0, 1));
    deformer->setEnableUpdateCollisionGeometry(false);
    // The frames move only after activation. For v[1] the blend is (1, 0, 0.5) + 0.5 * (2, 0, 0) +
    // 0.5 * (0, 0, -1) = (2, 0, 0).
    holder->setLocalTranslate(Vec3(2, 0, 0));
    cup->setLocalTranslate(Vec3(0, 0, -1));

    ref_ptr<Simulation> sim = new Simulation;
    sim->add(deformer.get());
    sim->stepForward();
    const auto& v = deformer->getDeformedVertices();
    ASSERT_EQ(v.size(), 4u);
    auto near = [](const Vec3& a, const Vec3& b) { return (a - b).length() < 1e-12; };
    EXPECT_TRUE(near(v[0], Vec3(0, 0, -1))) << "the cup end goes with the cup frame";
    EXPECT_TRUE(near(v[1], Vec3(2, 0, 0))) << "half way: half of each";
    EXPECT_TRUE(near(v[3], Vec3(3, 1, 1))) << "the holder end goes with the holder frame";
    EXPECT_TRUE(near(mesh->getVertices()[3], Vec3(1, 1, 1))) << "the collision mesh stays";

    // The second update starts from the undeformed vertices; adding to the first result would give
    // (5, 1, 1).
    deformer->setEnableUpdateCollisionGeometry(true);
    sim->stepForward();
    EXPECT_TRUE(near(mesh->getVertices()[3], Vec3(3, 1, 1)));
}

TEST(KynSuction, TheDeformerKeepsFramesMadeOnlyForIt)
{
    ref_ptr<kynCollide::Trimesh> mesh = new kynCollide::Trimesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 1)}, {0, 1, 2});
    ref_ptr<kynCollide::Geometry> geometry = new kynCollide::Geometry(mesh.get());
    ref_ptr<RigidBody> holderBody = new RigidBody;
    ref_ptr<kynUtil::TrimeshDeformer> deformer = new kynUtil::TrimeshDeformer(mesh.get(), geometry.get());
    {
        // Frames on bodies, held by nothing but the deformer once this scope ends.
        ref_ptr<Frame> cup = new Frame, holder = new Frame;
        holder->setParent(holderBody->getFrame());
        // The deformer must take its own references here, since the local ones end with the scope.
        deformer->activateDualFrameInterapolation(cup.get(), holder.get(), Vec3(0, 0, 1));
    }
    holderBody->setPosition(Vec3(0, 0, 2));
    // Called directly, without a simulation. Vertex 2 lies at the holder end, so it takes the
    // body's whole shift: (0, 1, 1) + (0, 0, 2).
    deformer->update();
    EXPECT_EQ(deformer->getDeformedVertices()[2], Vec3(0, 1, 3)) << "the holder end follows the holder's body";
}

}  // namespace
}  // namespace suction_test
