// Rigid bodies: mass properties and what the model leaves to the layer, pose and velocities,
// bodies that cannot be mapped, kinematic locks and motion control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <numbers>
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

// Maps a model whose root is one rigid body and hands that body back. The simulation, the default
// mapper and the evaluation of model text come from the base fixture.
class QuarnKynBodiesTest : public MapperTest {
protected:
    // The body that the model's root rigid body became, or null.
    kyn::RigidBody* mapRootBody(QuarnToKynMapper& into, const std::string& members) {
        // The returned pointer holds no reference of its own, so the assembly is kept in the
        // fixture. The next call replaces it: finish with one body before mapping another.
        assembly = into.mapObject(evaluate("Body is Physics3D.Bodies.RigidBody:\n" + members));
        return assembly->getRigidBodies().empty() ? nullptr : assembly->getRigidBodies()[0].get();
    }

    // Compares with an absolute tolerance, since a turn by a quaternion written as
    // 0.7071067811865476 leaves rounding errors around the expected zeros.
    static void expectNear(const kyn::Vec3& actual, const kyn::Vec3& expected) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(actual[i], expected[i], 1e-12) << "component " << i;
        }
    }

    kyn::ref_ptr<kynSDK::Assembly> assembly;
};

// The mask tells which properties the layer computes itself. The rows show its bits: 7 leaves
// everything to the layer, a given mass takes away 1 (6), a given centre of mass takes away 2 (5)
// and a given tensor takes away 4 (3). A rejected value is reported, yet the body is still made as
// long as it has geometry.
TEST_F(QuarnKynBodiesTest, MassPropertiesAndTheirErrors) {
    // Negative, so it cannot be mistaken for a mask, whose values run from 0 to 7.
    constexpr int kNoBody = -1;
    constexpr const char* kBox = "    shape is Physics3D.Charges.Box\n";
    struct Case {
        std::string name;
        std::string members;
        int mask;  // of the body's mass properties; kNoBody when no body is made
        std::vector<std::string> errors;
    };
    // A zero mass and a tensor with a zero diagonal count as not given, even with entries off the
    // diagonal. The centre of mass is judged by whether it was assigned: setting w to its default
    // of 1 is enough. 1e308 * 10 overflows to infinity and the root of -1 is a NaN, which gives
    // the two tensors that are not finite. Two rows are picked out by index further down, so new
    // rows belong at the end.
    const Case cases[] = {
        {"everything left to the layer",
         std::string("    inertia.mass: 0\n    inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n") + kBox,
         7,
         {}},
        {"everything given",
         "    inertia.mass: 2\n    inertia.tensor: Math.Matrix3x3.diag(1, 2, 3)\n"
         "    kinematics.local_cm_transform.position: Math.Vec3.fromXYZ(0, 0, 0.1)\n",
         0,
         {}},
        {"the model's defaults: everything from the geometries", kBox, 7, {}},
        {"a mass alone", std::string("    inertia.mass: 2\n") + kBox, 6, {}},
        {"zero mass with a tensor", "    inertia.mass: 0\n    inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n", 3, {}},
        {"a centre of mass whose w alone was assigned, to its default value",
         std::string("    kinematics.local_cm_transform.rotation.w: 1\n") + kBox,
         5,
         {}},
        {"a tensor with nothing on its diagonal",
         std::string("    inertia.tensor: Math.Matrix3x3.fromRowMajor(0, 1, 0, 1, 0, 0, 0, 0, 0)\n") + kBox,
         7,
         {}},
        {"a negative mass",
         std::string("    inertia.mass: -1\n") + kBox,
         7,
         {"mapped.quarn:1:1 A rigid body's mass cannot be negative"}},
        // The mask is not set: it stays the layer's own.
        {"a tensor that is not positive definite",
         std::string("    inertia.tensor: Math.Matrix3x3.diag(1, 1, -1)\n") + kBox,
         7,
         {"mapped.quarn:1:1 A rigid body's inertia tensor must be positive definite"}},
        // The mass given stays set (which takes it out of the layer's mask).
        {"a tensor holding an infinity",
         std::string("    inertia.tensor: Math.Matrix3x3.diag(1e308 * 10, 1, 1)\n") + kBox,
         7,
         {"mapped.quarn:1:1 A rigid body's inertia tensor must be positive definite"}},
        {"a tensor holding a NaN",
         std::string("    inertia.mass: 2\n    inertia.tensor: Math.Matrix3x3.diag(1, Math.Functions.sqrt(-1), 1)\n") +
             kBox,
         6,
         {"mapped.quarn:1:1 A rigid body's inertia tensor must be positive definite"}},
        {"no geometry and no tensor, with a mass",
         "    inertia.mass: 5\n    inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n",
         kNoBody,
         {"mapped.quarn:1:1 A rigid body without geometries must have explicit mass and inertia tensor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors and mapped bodies collect in the mapper, so each row needs a fresh one for its
        // exact comparisons.
        QuarnToKynMapper into(simulation, "mapped.quarn");
        const kyn::RigidBody* body = mapRootBody(into, c.members);
        EXPECT_EQ(lines(into.getErrorReporter()->getErrors()), c.errors);
        // A body that cannot be mapped is missing from the mapper's table too, not just from the
        // assembly.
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
    // Index 1 is the row that gives everything. The comparisons are exact because the values are
    // passed on without any arithmetic.
    const kyn::RigidBody* given = mapRootBody(into, cases[1].members);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->getMassProperties()->getMass(), 2);
    EXPECT_EQ(given->getMassProperties()->getInertiaTensor(), kyn::SPDMatrix3x3(kyn::Vec3(1, 2, 3)));
    EXPECT_EQ(given->getCmFrame()->getLocalTranslate(), kyn::Vec3(0, 0, 0.1));
    // A negative mass leaves the rest of the body as the model says.
    QuarnToKynMapper negative(simulation, "mapped.quarn");
    // Index 7 is the row with the negative mass. Its text ends with a line break, so the position
    // can be added as one more member at the same indentation.
    const kyn::RigidBody* kept = mapRootBody(negative, cases[7].members +
                                                           "    kinematics.local_transform.position: "
                                                           "Math.Vec3.fromXYZ(0, 0, 4)\n");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getPosition(), kyn::Vec3(0, 0, 4));
    EXPECT_EQ(kept->getGeometries().size(), 1u);
}

// Mass, centre of mass and tensor of bodies that leave them to the layer, against the closed forms
// of each shape kind (default density 1000 kg/m^3), with a mass set alone (the tensor scaled to
// it) and for two geometries (the parallel-axis terms).
TEST_F(QuarnKynBodiesTest, MassPropertiesFromTheGeometriesMatchTheClosedForms) {
    const double pi = std::numbers::pi;
    // 1000 * 0.2 * 0.4 * 0.6 is 48 kg. The tensor below is then (0.52, 0.40, 0.20) * 4 = (2.08,
    // 1.6, 0.8), each entry using the squares of the two sides across its axis.
    const double boxMass = 1000 * 0.2 * 0.4 * 0.6;
    const kyn::Vec3 boxTensor = kyn::Vec3(0.16 + 0.36, 0.04 + 0.36, 0.04 + 0.16) * (boxMass / 12);
    // The list is left open on purpose: the mesh closes it, the hull first adds a point. The
    // corners are ordered with z changing fastest, then y, then x, so a corner's index is 4 for
    // +x, plus 2 for +y, plus 1 for +z; (0.1, -0.2, 0.3) is number 5.
    const std::string boxCorners =
        "[Math.Vec3.fromXYZ(-0.1, -0.2, -0.3), Math.Vec3.fromXYZ(-0.1, -0.2, 0.3), Math.Vec3.fromXYZ(-0.1, 0.2, -0.3), "
        "Math.Vec3.fromXYZ(-0.1, 0.2, 0.3), Math.Vec3.fromXYZ(0.1, -0.2, -0.3), Math.Vec3.fromXYZ(0.1, -0.2, 0.3), "
        "Math.Vec3.fromXYZ(0.1, 0.2, -0.3), Math.Vec3.fromXYZ(0.1, 0.2, 0.3)";
    // Sphere of radius r, density 7850.
    const double r = 0.05;
    const double sphereMass = 7850 * 4.0 / 3 * pi * r * r * r;
    // Cylinder and capsule along y: radius 0.1, height (between the caps' centres) 0.4.
    const double a = 0.1, h = 0.4;
    const double cylinderMass = 1000 * pi * a * a * h;
    const double capsMass = 1000 * 4.0 / 3 * pi * a * a * a;  // the two hemispheres
    // Across the axis, a hemisphere's mass centre lies 3a/8 beyond the end of the cylinder. Moving
    // its tensor there and on to the capsule's centre leaves 0.4a² + h²/4 + 3ha/8 per unit of
    // mass, here 0.004 + 0.04 + 0.015 = 0.059.
    const double capsuleAcross = cylinderMass * (3 * a * a + h * h) / 12 + capsMass * (0.4 * a * a + h * h / 4 + 3 * h * a / 8);
    // Along the axis no shift is needed, since the hemispheres' centres lie on it: together they
    // count as one full sphere.
    const double capsuleAlong = cylinderMass * a * a / 2 + capsMass * 0.4 * a * a;
    // A 0.2 m cube (8 kg) and, 0.3 m along x, a sphere of radius 0.1.
    const double cubeMass = 8, ballMass = 1000 * 4.0 / 3 * pi * 0.001;
    // The common centre lies 4.189 * 0.3 / 12.189, about 0.103 m, from the cube towards the ball.
    const double cx = ballMass * 0.3 / (cubeMass + ballMass);
    // Both centres lie on the x axis, so their own tensors simply add up: 8 * 0.08 / 12 + 4.189 *
    // 0.004, about 0.070.
    const double pairAlong = cubeMass * 0.08 / 12 + ballMass * 0.4 * 0.01;
    // About y and z each part adds its mass times its squared distance to the common centre, 0.103
    // m for the cube and 0.197 m for the ball, which raises 0.070 to about 0.318.
    const double pairAcross = pairAlong + cubeMass * cx * cx + ballMass * (0.3 - cx) * (0.3 - cx);
    const std::string pair =
        "    cube is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(0.2, 0.2, 0.2)\n"
        "    ball is Physics3D.Charges.Sphere:\n"
        "        radius: 0.1\n"
        "        local_transform.position: Math.Vec3.fromXYZ(0.3, 0, 0)\n";
    struct Case {
        std::string name;
        std::string members;
        double mass;
        kyn::Vec3 centre;
        kyn::Vec3 diagonal;  // the tensor about the centre of mass; it has nothing off its diagonal
    };
    // The hull's extra point lies inside the box and must change nothing. The mesh has twelve
    // triangles, two to a face, each wound so that its normal points outwards; moving it by 1
    // along z shifts the centre of mass but not the tensor, which is taken about that centre.
    // Where a mass is given, the tensor from the geometries is scaled by given mass over computed
    // mass: 3 / 12.189 for the pair, while the centre stays put.
    const Case cases[] = {
        {"box", "    shape is Physics3D.Charges.Box:\n        size: Math.Vec3.fromXYZ(0.2, 0.4, 0.6)\n", boxMass,
         kyn::Vec3(), boxTensor},
        {"sphere of a dense material",
         "    shape is Physics3D.Charges.Sphere:\n        radius: 0.05\n        material.density: 7850\n", sphereMass,
         kyn::Vec3(), kyn::Vec3(1, 1, 1) * (0.4 * sphereMass * r * r)},
        {"cylinder", "    shape is Physics3D.Charges.Cylinder:\n        radius: 0.1\n        height: 0.4\n", cylinderMass,
         kyn::Vec3(),
         kyn::Vec3(cylinderMass * (3 * a * a + h * h) / 12, cylinderMass * a * a / 2, cylinderMass * (3 * a * a + h * h) / 12)},
        {"capsule", "    shape is Physics3D.Charges.Capsule:\n        radius: 0.1\n        height: 0.4\n",
         cylinderMass + capsMass, kyn::Vec3(), kyn::Vec3(capsuleAcross, capsuleAlong, capsuleAcross)},
        {"convex hull of a box's corners and its centre",
         "    shape is Physics3D.Charges.ConvexMesh:\n        vertices: " + boxCorners +
             ", Math.Vec3.fromXYZ(0, 0, 0)]\n",
         boxMass, kyn::Vec3(), boxTensor},
        {"closed triangle mesh of a box, moved",
         "    shape is Physics3D.Charges.TriMesh:\n        local_transform.position: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "        vertices: " + boxCorners + "]\n"
         "        indices: [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, "
         "1, 5, 7, 1, 7, 3]\n",
         boxMass, kyn::Vec3(0, 0, 1), boxTensor},
        {"a sphere given only its mass", "    inertia.mass: 2\n    shape is Physics3D.Charges.Sphere:\n        radius: 0.05\n",
         2, kyn::Vec3(), kyn::Vec3(1, 1, 1) * (0.4 * 2 * r * r)},
        {"two geometries", pair, cubeMass + ballMass, kyn::Vec3(cx, 0, 0), kyn::Vec3(pairAlong, pairAcross, pairAcross)},
        {"two geometries given only their mass", "    inertia.mass: 3\n" + pair, 3, kyn::Vec3(cx, 0, 0),
         kyn::Vec3(pairAlong, pairAcross, pairAcross) * (3 / (cubeMass + ballMass))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuarnToKynMapper into(simulation, "mapped.quarn");
        const kyn::RigidBody* body = mapRootBody(into, c.members);
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(into.getErrorReporter()->getErrors().empty());
        // The tensor's tolerance is relative to the whole diagonal. Entries off the diagonal are
        // expected to be 0, so a tolerance relative to each entry would allow them no rounding at
        // all.
        const double scale = c.diagonal.length();
        EXPECT_NEAR(body->getMassProperties()->getMass(), c.mass, 1e-12 * c.mass);
        for (int i = 0; i < 3; ++i) {
            // Absolute, as the expected centre has zero components.
            EXPECT_NEAR(body->getCmPosition()[i], c.centre[i], 1e-12) << i;
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(body->getMassProperties()->getInertiaTensor()(i, j), i == j ? c.diagonal[i] : 0, 1e-12 * scale)
                    << i << "," << j;
            }
        }
    }
}

// A physical pendulum: a 5 cm sphere that gives only its mass, hung 1 m below a held pivot, swings
// with the period 2 pi sqrt((L^2 + 2 r^2 / 5) / (g L)) (2.0071 s; the unit tensor of old gave
// 2.84 s), at the default step and at 1 ms.
TEST_F(QuarnKynBodiesTest, APendulumWhoseBobGivesOnlyItsMassKeepsThePhysicalPeriod) {
    const double length = 1, radius = 0.05, angle = 0.05, g = 9.80665;
    // The bob starts at (sine, 0, -cosine), 1 m from the origin where the pivot stands. Its
    // connector sits at the opposite offset (-sine, 0, cosine) in the bob's own frame, so the two
    // hinge axes meet at the origin from the start.
    const double sine = std::sin(angle) * length, cosine = std::cos(angle) * length;
    // Seventeen significant digits bring back exactly the same doubles when the text is read, so
    // the connectors are not pulled apart by rounding.
    const std::string text = fmt::format(
        "Pendulum is Physics3D.System:\n"
        "    pivot is Physics3D.Bodies.RigidBody:\n"
        "        block is Physics3D.Charges.Box:\n"
        "            size: Math.Vec3.fromXYZ(0.05, 0.05, 0.05)\n"
        "        axis is Physics3D.Charges.MateConnector:\n"
        "            main_axis: Math.Vec3.Y_AXIS()\n"
        "    bob is Physics3D.Bodies.RigidBody:\n"
        "        inertia.mass: 2\n"
        "        kinematics.local_transform.position: Math.Vec3.fromXYZ({0:.17g}, 0, {1:.17g})\n"
        "        ball is Physics3D.Charges.Sphere:\n"
        "            radius: {2}\n"
        "        axis is Physics3D.Charges.MateConnector:\n"
        "            position: Math.Vec3.fromXYZ({3:.17g}, 0, {4:.17g})\n"
        "            main_axis: Math.Vec3.Y_AXIS()\n"
        "    hinge is Physics3D.Interactions.Hinge:\n"
        "        charges: [pivot.axis, bob.axis]\n"
        "    kinematically_controlled: [pivot]\n",
        sine, -cosine, radius, -sine, cosine);
    // With L = 1 and r = 0.05 the bracket is 1 + 0.4 * 0.0025 = 1.001. The formula is for small
    // swings; at 0.05 rad the true period is longer by about 0.016 percent, far inside the
    // tolerance of 0.5 percent.
    const double expected =
        2 * std::numbers::pi * std::sqrt((length * length + 0.4 * radius * radius) / (g * length));
    for (const double step : {1.0 / 60, 1e-3}) {
        SCOPED_TRACE(step);
        // Each step size gets its own simulation, so neither the step nor the bodies of one run
        // carry over to the other.
        kyn::ref_ptr<kynSDK::Simulation> own = new kynSDK::Simulation;
        own->setTimeStep(step);
        const Result result = loadQuietly(own, ModelText{text});
        ASSERT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
        own->add(result.assembly());
        const kyn::RigidBody* bob = result.assembly()->getRigidBody(kyn::Name("Pendulum.bob"), true);
        ASSERT_NE(bob, nullptr);
        // The times at which the bob passes the bottom going from +x to -x: one period apart.
        std::vector<double> crossings;
        double before = bob->getPosition().x();
        // Starting at its turning point on +x, the bob passes downwards through zero after 1/4 and
        // 5/4 of a period. The limit of 1.4 periods leaves room for the second pass and also ends
        // the loop for a bob that does not swing as expected.
        for (int i = 1; i * step < 1.4 * expected && crossings.size() < 2; ++i) {
            own->stepForward();
            const double now = bob->getPosition().x();
            // The pass back from -x to +x is ignored; counting it would halve the measured time.
            if (before > 0 && now <= 0) {
                // Finds the zero between two steps on a straight line. With before = 0.002, now =
                // -0.001 and i = 30, the zero lies a third of a step back, at 29.67 steps. Without
                // this the time would be off by up to a whole step, 17 ms at 1/60 s, more than the
                // 10 ms allowed.
                crossings.push_back((i - now / (now - before)) * step);
            }
            before = now;
        }
        // Stops here if a pass is missing, because the next line indexes both.
        ASSERT_EQ(crossings.size(), 2u);
        EXPECT_NEAR(crossings[1] - crossings[0], expected, 0.005 * expected);
    }
}

// The pose is taken over as written, whereas the velocities are given along the body's axes and
// must be turned by its rotation. The centre of mass stays an offset in the body's frame.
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
    // Looking up no object yields no body instead of failing.
    EXPECT_EQ(mapper.lookupKynRigidBody(nullptr), nullptr);
}

// The velocities are in the body's own frame, wherever the systems around it turn it: a quarter
// turn about z in the body, one about x in its system, one about y in the root system.
TEST_F(QuarnKynBodiesTest, VelocitiesAreTurnedByTheSystemsAroundTheBodyToo) {
    // The root is an Outer, as the path inner.ball used below shows. The three rotations are about
    // different axes, so leaving one out or applying them in another order gives a different
    // velocity.
    const auto root = evaluate(
        "Inner is Physics3D.System:\n"
        "    local_transform.rotation: Math.Quat.fromXYZW(0.7071067811865476, 0, 0, 0.7071067811865476)\n"
        "    ball is Physics3D.Bodies.RigidBody:\n"
        "        kinematics.local_transform.rotation: Math.Quat.fromXYZW(0, 0, 0.7071067811865476, "
        "0.7071067811865476)\n"
        "        kinematics.linear_velocity: Math.Vec3.fromXYZ(1, 0, 0)\n"
        "        kinematics.angular_velocity: Math.Vec3.fromXYZ(0, 0, 2)\n"
        "        shape is Physics3D.Charges.Sphere\n"
        "Outer is Physics3D.System:\n"
        "    local_transform.rotation: Math.Quat.fromXYZW(0, 0.7071067811865476, 0, 0.7071067811865476)\n"
        "    inner is Inner\n");
    mapper.mapObject(root);
    // The table is keyed by the model's object and returns a pointer to its entry, null when the
    // object has none; hence the double dereference below.
    const auto* ball = mapper.getRigidBodies().find(root->getObject("inner.ball"));
    ASSERT_NE(ball, nullptr);
    // x turns to y (about z), y to z (about x), z to x (about y); z stays (about z), turns to -y
    // (about x) and stays (about y).
    expectNear((*ball)->getVelocity(), kyn::Vec3(1, 0, 0));
    expectNear((*ball)->getAngularVelocity(), kyn::Vec3(0, -2, 0));
}

// A lock joins its first body to each of the others, so three bodies give the two edges a-b and
// a-c and none between b and c. One body makes a valid lock without edges. A lock that lists a
// body without a counterpart, first or later, or that lists none, gives null.
TEST_F(QuarnKynBodiesTest, KinematicLocksWeldMappedBodiesToTheirFirst) {
    const auto root = evaluate(
        "Ball is Physics3D.Bodies.RigidBody:\n"
        "    shape is Physics3D.Charges.Sphere\n"
        "Top is Physics3D.System:\n"
        "    a is Ball\n"
        "    b is Ball\n"
        "    c is Ball\n"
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
    // The bodies have to be in the mapper's table before a lock is mapped, as the edges must point
    // at those same bodies. The one error comes from the body that has neither geometry nor a
    // usable tensor.
    mapper.mapObject(root);
    ASSERT_EQ(lines(mapper.getErrorReporter()->getErrors()).size(), 1u) << "error 11 for the body without mass";
    const auto bodyOf = [&](const std::string& name) { return mapper.getRigidBodies().find(root->getObject(name)); };
    const auto lock = [&](const std::string& name) {
        return mapper.mapKinematicLock(*std::dynamic_pointer_cast<Quarn::Physics::KinematicLock>(root->getObject(name)));
    };

    const auto star = lock("star");
    ASSERT_TRUE(star.valid());
    // Checked with an assertion that ends the test, since the edges are indexed next.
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

// Values that cannot be switched are passed over and do not stop the calls that follow: a is still
// made kinematic after a plain number and an object without a body.
TEST_F(QuarnKynBodiesTest, MotionControlMakesMappedBodiesKinematicAndSkipsTheRest) {
    const auto root = evaluate(
        "Top is Physics3D.System:\n"
        "    a is Physics3D.Bodies.RigidBody:\n"
        "        shape is Physics3D.Charges.Box\n"
        "    unmapped is Physics3D.Bodies.RigidBody:\n"
        "        inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n");
    mapper.mapObject(root);
    const auto* a = mapper.getRigidBodies().find(root->getObject("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((*a)->getMotionControl(), kyn::RigidBody::DYNAMICS);

    // Started after the mapping, so that messages from the mapping itself do not count among the
    // warnings.
    LogCapture log;
    mapper.setMotionControl(Quarn::Core::Any(1.0));
    mapper.setMotionControl(Quarn::Core::Any(root->getObject("unmapped")));
    mapper.setMotionControl(Quarn::Core::Any(root->getObject("a")));
    EXPECT_EQ((*a)->getMotionControl(), kyn::RigidBody::KINEMATICS);
    // The match is for exactly one warning. It names the unmapped body, so the number 1.0 is
    // skipped without a warning.
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("Kinematically controlled Top.unmapped has no rigid body in the simulation: skipped"));
}

}  // namespace
}  // namespace bodies_test
}  // namespace QuarnKyn
