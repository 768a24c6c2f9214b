// Rigid bodies: mass properties and what the model leaves to the layer, pose and velocities,
// bodies that cannot be mapped, kinematic locks and motion control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics/KinematicLock.h"
#include "quarn/core/Any.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace bodies_test {
namespace {

using namespace QuarnKyn::Testing;
using ::testing::ElementsAre;
using Quarn::Testing::LogCapture;

class QuarnKynBodiesTest : public MapperTest {
protected:
    // The body that the model's root rigid body became, or null.
    kyn::RigidBody* mapRootBody(QuarnToKynMapper& into, const std::string& members) {
        assembly = into.mapObject(evaluate("Body is Physics3D.Bodies.RigidBody:\n" + members));
        return assembly->getRigidBodies().empty() ? nullptr : assembly->getRigidBodies()[0].get();
    }

    static void expectNear(const kyn::Vec3& actual, const kyn::Vec3& expected) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(actual[i], expected[i], 1e-12) << "component " << i;
        }
    }

    kyn::ref_ptr<kynSDK::Assembly> assembly;
};

TEST_F(QuarnKynBodiesTest, MassPropertiesAndTheirErrors) {
    constexpr int kNoBody = -1;
    constexpr const char* kBox = "    shape is Physics3D.Charges.Box\n";
    struct Case {
        std::string name;
        std::string members;
        int mask;  // of the body's mass properties; kNoBody when no body is made
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"everything left to the layer",
         std::string("    inertia.mass: 0\n    inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n") + kBox, 7, {}},
        {"everything given",
         "    inertia.mass: 2\n    inertia.tensor: Math.Matrix3x3.diag(1, 2, 3)\n"
         "    kinematics.local_cm_transform.position: Math.Vec3.fromXYZ(0, 0, 0.1)\n",
         0, {}},
        {"the model's defaults: unit mass, identity tensor", kBox, 2, {}},
        {"zero mass with a tensor", "    inertia.mass: 0\n    inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n", 3, {}},
        {"a centre of mass whose w alone was assigned, to its default value",
         std::string("    kinematics.local_cm_transform.rotation.w: 1\n") + kBox, 0, {}},
        {"a tensor with nothing on its diagonal",
         std::string("    inertia.tensor: Math.Matrix3x3.fromRowMajor(0, 1, 0, 1, 0, 0, 0, 0, 0)\n") + kBox, 6, {}},
        {"a negative mass", std::string("    inertia.mass: -1\n") + kBox, 7,
         {"mapped.quarn:2:13 A rigid body's mass cannot be negative (in Body.inertia)"}},
        // The mass stays set (which takes it out of the layer's mask); the mask is not set.
        {"a tensor that is not positive definite",
         std::string("    inertia.tensor: Math.Matrix3x3.diag(1, 1, -1)\n") + kBox, 6,
         {"mapped.quarn:2:13 A rigid body's inertia tensor must be positive definite (in Body.inertia)"}},
        {"a tensor holding a NaN",
         std::string("    inertia.tensor: Math.Matrix3x3.diag(1, Math.Functions.sqrt(-1), 1)\n") + kBox, 6,
         {"mapped.quarn:2:13 A rigid body's inertia tensor must be positive definite (in Body.inertia)"}},
        {"no geometry and no tensor, with a mass",
         "    inertia.mass: 5\n    inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n", kNoBody,
         {"mapped.quarn:1:1 A rigid body without geometries must have explicit mass and inertia tensor (in Body)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuarnToKynMapper into(simulation, "mapped.quarn");
        const kyn::RigidBody* body = mapRootBody(into, c.members);
        EXPECT_EQ(lines(into.getErrorReporter()->getErrors()), c.errors);
        if (c.mask == kNoBody) {
            EXPECT_EQ(body, nullptr);
            EXPECT_TRUE(into.getRigidBodies().empty());
            continue;
        }
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(into.getRigidBodies().size(), 1u);
        EXPECT_EQ(body->getMassProperties()->getAutoGenerateMask(), static_cast<unsigned>(c.mask));
    }

    // The values given are the values set.
    QuarnToKynMapper into(simulation, "mapped.quarn");
    const kyn::RigidBody* given = mapRootBody(into, cases[1].members);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->getMassProperties()->getMass(), 2);
    EXPECT_EQ(given->getMassProperties()->getInertiaTensor(), kyn::SPDMatrix3x3(kyn::Vec3(1, 2, 3)));
    EXPECT_EQ(given->getCmFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 0.1));
    // A negative mass leaves the rest of the body as the model says.
    QuarnToKynMapper negative(simulation, "mapped.quarn");
    const kyn::RigidBody* kept = mapRootBody(negative, cases[6].members +
                                                           "    kinematics.local_transform.position: "
                                                           "Math.Vec3.fromXYZ(0, 0, 4)\n");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getPosition(), kyn::Vec3(0, 0, 4));
    EXPECT_EQ(kept->getGeometries().size(), 1u);
}

TEST_F(QuarnKynBodiesTest, PoseCentreOfMassAndVelocitiesTurnedIntoTheWorld) {
    const kyn::RigidBody* body = mapRootBody(mapper,
                                             "    kinematics:\n"
                                             "        local_transform.position: Math.Vec3.fromXYZ(1, 2, 3)\n"
                                             "        local_transform.rotation: Math.Quat.fromXYZW(0, 0, "
                                             "0.7071067811865476, 0.7071067811865476)\n"
                                             "        local_cm_transform.position: Math.Vec3.fromXYZ(0, 0, 0.5)\n"
                                             "        linear_velocity: Math.Vec3.fromXYZ(1, 0, 0)\n"
                                             "        angular_velocity: Math.Vec3.fromXYZ(0, 2, 0)\n"
                                             "    ball is Physics3D.Charges.Sphere\n");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty());
    EXPECT_EQ(body->getName().str(), "Body");
    EXPECT_EQ(body->getPosition(), kyn::Vec3(1, 2, 3));
    EXPECT_EQ(body->getCmFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 0.5));
    // A quarter turn about z: the body's x is the world's y, its y the world's -x.
    expectNear(body->getVelocity(), kyn::Vec3(0, 1, 0));
    expectNear(body->getAngularVelocity(), kyn::Vec3(-2, 0, 0));
    EXPECT_EQ(mapper.lookupKynRigidBody(nullptr), nullptr);
}

TEST_F(QuarnKynBodiesTest, KinematicLocksWeldMappedBodiesToTheirFirst) {
    const auto root = evaluate(
        "Top is Physics3D.System:\n"
        "    a is Physics3D.Bodies.RigidBody\n"
        "    b is Physics3D.Bodies.RigidBody\n"
        "    c is Physics3D.Bodies.RigidBody\n"
        "    unmapped is Physics3D.Bodies.RigidBody:\n"
        "        inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n"
        "    star is Physics.KinematicLock:\n"
        "        bodies: [a, b, c]\n"
        "    single is Physics.KinematicLock:\n"
        "        bodies: [a]\n"
        "    partly is Physics.KinematicLock:\n"
        "        bodies: [a, unmapped]\n"
        "    headless is Physics.KinematicLock:\n"
        "        bodies: [unmapped, a]\n"
        "    empty is Physics.KinematicLock\n");
    mapper.mapObject(root);
    ASSERT_EQ(lines(mapper.getErrorReporter()->getErrors()).size(), 1u) << "error 11 for the body without mass";
    const auto bodyOf = [&](const std::string& name) { return mapper.getRigidBodies().find(root->getObject(name)); };
    const auto lock = [&](const std::string& name) {
        return mapper.mapKinematicLock(*std::dynamic_pointer_cast<Quarn::Physics::KinematicLock>(root->getObject(name)));
    };

    const auto star = lock("star");
    ASSERT_TRUE(star.valid());
    ASSERT_EQ(star->getEdgeInteractions().size(), 2u);
    EXPECT_EQ(star->getEdgeInteractions()[0]->getRigidBody(0), bodyOf("a")->get());
    EXPECT_EQ(star->getEdgeInteractions()[0]->getRigidBody(1), bodyOf("b")->get());
    EXPECT_EQ(star->getEdgeInteractions()[1]->getRigidBody(0), bodyOf("a")->get());
    EXPECT_EQ(star->getEdgeInteractions()[1]->getRigidBody(1), bodyOf("c")->get());
    const auto single = lock("single");
    ASSERT_TRUE(single.valid());
    EXPECT_TRUE(single->getEdgeInteractions().empty());
    for (const std::string name : {"partly", "headless", "empty"}) {
        EXPECT_FALSE(lock(name).valid()) << name;
    }
}

TEST_F(QuarnKynBodiesTest, MotionControlMakesMappedBodiesKinematicAndSkipsTheRest) {
    const auto root = evaluate(
        "Top is Physics3D.System:\n"
        "    a is Physics3D.Bodies.RigidBody\n"
        "    unmapped is Physics3D.Bodies.RigidBody:\n"
        "        inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n");
    mapper.mapObject(root);
    const auto* a = mapper.getRigidBodies().find(root->getObject("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((*a)->getMotionControl(), kyn::RigidBody::DYNAMICS);

    LogCapture log;
    mapper.setMotionControl(Quarn::Core::Any(1.0));
    mapper.setMotionControl(Quarn::Core::Any(root->getObject("unmapped")));
    mapper.setMotionControl(Quarn::Core::Any(root->getObject("a")));
    EXPECT_EQ((*a)->getMotionControl(), kyn::RigidBody::KINEMATICS);
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Kinematically controlled Top.unmapped has no rigid body in the simulation: skipped"));
}

}  // namespace
}  // namespace bodies_test
}  // namespace QuarnKyn
