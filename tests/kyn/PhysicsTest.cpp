/*
 * Checks the rigid-body solver against results that can be worked out by hand: free fall, stopping
 * distances, rebound heights, contact sink, adhesion and collision filters. The tests that need a
 * floor each build a fresh World, put bodies on its static ground, adjust the contact material
 * between box and ground where they need to, then step and compare with a formula. Several step a
 * little before they push or pull, so that the contact is already carrying the body. Forces and
 * torques are added again before each step, inside the loops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace physics_test {
namespace {

// The gravity a new Simulation is expected to start with. No test sets it; the expected distances,
// speeds and weights are computed from it, so another default would fail many tests at once.
const double g = 9.80665;

// A simulation with a static ground whose top face is the plane z = 0.
struct World {
    explicit World(double h = 1.0 / 100)
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        groundMaterial = new Material("ground");
        ground = new RigidBody("ground");
        ground->setMotionControl(RigidBody::STATIC);
        // Box takes half extents, so this slab is 40 m square and 1 m thick. Centred at z = -0.5,
        // its top comes to -0.5 + 0.5 = 0.
        groundGeometry = new Geometry(new kynCollide::Box(Vec3(20, 20, 0.5)));
        groundGeometry->setMaterial(groundMaterial);
        ground->add(groundGeometry);
        ground->setPosition(Vec3(0, 0, -0.5));
        sim->add(ground);
    }

    // A dynamic box of the given half extents resting with its bottom face on the plane z = 0.
    ref_ptr<RigidBody> box(const Vec3& half = Vec3(0.5, 0.5, 0.5), Material* material = nullptr, double height = 0)
    {
        ref_ptr<RigidBody> body = new RigidBody("box");
        ref_ptr<Geometry> geometry = new Geometry(new kynCollide::Box(half));
        // Without a material of its own the body gets boxMaterial, the one contact() pairs with
        // the ground. Settings made through contact() do not reach a body given another material.
        geometry->setMaterial(material ? material : boxMaterial.get());
        body->add(geometry);
        // height is the gap under the bottom face, not the height of the centre: a half extent of
        // 0.5 and a height of 0.5 put the centre at 1.0.
        body->setPosition(Vec3(0, 0, half.z() + height));
        sim->add(body);
        return body;
    }

    // Tests set one property per call, so repeated calls have to hand out the same object for the
    // pair.
    ContactMaterial* contact() { return sim->getMaterialManager()->getOrCreateContactMaterial(boxMaterial, groundMaterial); }

    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            sim->stepForward();
    }

    ref_ptr<Simulation> sim;
    // boxMaterial is made here and not in the constructor, so it exists before the constructor's
    // body runs and before any call of box() or contact().
    ref_ptr<Material> groundMaterial, boxMaterial = new Material("box");
    ref_ptr<RigidBody> ground;
    ref_ptr<Geometry> groundGeometry;
};

// The velocity is updated first and the position moves with the new velocity, so after n steps the
// fall is g·h²·(1 + 2 + … + n). At h = 1/60 and n = 120 that is 9.80665 / 3600 · 7260 = 19.78 m,
// against 19.61 m for the continuous fall; the tolerance of 1e-9 tells the two apart.
TEST(KynDynamics, FreeFallFollowsSemiImplicitEuler)
{
    for (double h : {1.0 / 60, 1.0 / 100, 0.001}) {
        ref_ptr<Simulation> sim = new Simulation;
        sim->setTimeStep(h);
        ref_ptr<RigidBody> body = new RigidBody;
        body->add(new Geometry(new kynCollide::Sphere(0.1)));
        body->setPosition(Vec3(1, 2, 100));
        sim->add(body);
        for (int n = 1; n <= 120; ++n) {
            sim->stepForward();
            ASSERT_NEAR(body->getPosition().z(), 100 - g * h * h * n * (n + 1) / 2, 1e-9) << "h " << h << " step " << n;
            ASSERT_NEAR(body->getVelocity().z(), -g * n * h, 1e-9);
        }
        // Compared without tolerance: nothing acts sideways, so x must not change even in its last
        // bit.
        EXPECT_EQ(body->getPosition().x(), 1);
    }
}

// A torque along a principal axis must give a spin along that same axis. A solver that dropped the
// off-diagonal 1 of the tensor would divide x by 3 and y by 2 and tilt the spin off the axis.
TEST(KynDynamics, BodyWithAFullTensorSpunAboutAPrincipalAxisStaysOnIt)
{
    ref_ptr<Simulation> sim = new Simulation;
    sim->setUniformGravity(Vec3());
    ref_ptr<RigidBody> body = new RigidBody;
    body->getMassProperties()->setMass(2);
    // Principal axes (1, 0.618.., 0) with 3.618.., (−0.618.., 1, 0) with 1.382.., z with 1.
    body->getMassProperties()->setInertiaTensor(SPDMatrix3x3(Matrix3x3(3, 1, 0, 1, 2, 0, 0, 0, 1)));
    // The body has no geometry to take a mass from, so its mass and tensor have to stay the ones
    // set by hand above.
    body->getMassProperties()->setAutoGenerateMask(0);
    body->setRotation(Quat(0.4, Vec3::Z_AXIS()));
    sim->add(body);
    // The larger root of λ² - 5λ + 5 = 0, from the block (3, 1; 1, 2): 3.618. Its eigenvector is
    // (1, λ - 3) = (1, 0.618), used on the next line.
    double lambda = (5 + std::sqrt(5.0)) / 2;
    Vec3 axis = (Vec3(1, lambda - 3, 0).normal()) * body->getRotation();  // in world
    double h = sim->getTimeStep();
    for (int n = 1; n <= 120; ++n) {
        body->addTorque(axis * 3.0);
        sim->stepForward();
        Vec3 w = body->getAngularVelocity();
        // The cross product's length is the part of the spin off the axis; the dot product below
        // is the part along it, which grows by 3 / 3.618 · h = 0.829·h a step.
        ASSERT_LT(w.cross(axis).length(), 1e-9) << "step " << n;
        ASSERT_NEAR(w.dot(axis), 3.0 / lambda * h * n, 1e-9);
    }
}

TEST(KynDynamics, KinematicBodiesMoveExactlyByTheirVelocityAndPushStaticOnesNever)
{
    World w;
    ref_ptr<RigidBody> pusher = new RigidBody("pusher");
    pusher->add(new Geometry(new kynCollide::Box(Vec3(0.5, 0.5, 0.5))));
    pusher->setMotionControl(RigidBody::KINEMATICS);
    // The pusher's front face starts at x = -1.5 and the box's near face lies at -0.5, so at 0.01
    // m a step they meet after about 100 steps. The other 150 steps push the box.
    pusher->setPosition(Vec3(-2, 0, 0.5));
    pusher->setVelocity(Vec3(1, 0, 0));
    w.sim->add(pusher);
    ref_ptr<RigidBody> box = w.box();
    ref_ptr<RigidBody> wall = new RigidBody("wall");
    wall->add(new Geometry(new kynCollide::Box(Vec3(0.5, 0.5, 0.5))));
    wall->setMotionControl(RigidBody::STATIC);
    wall->setPosition(Vec3(0, 5, 0.5));
    // A velocity on a static body must have no effect. If it were integrated, the wall would
    // travel 3 · 2.5 = 7.5 m during the run.
    wall->setVelocity(Vec3(3, 0, 0));
    w.sim->add(wall);
    ref_ptr<RigidBody> dropped = w.box();
    // box() puts this body where the first box already stands, so it must be moved before the
    // first step. Its bottom then starts at 1.5, half a metre above the wall's top.
    dropped->setPosition(Vec3(0, 5, 2));

    for (int n = 1; n <= 250; ++n) {
        w.sim->stepForward();
        ASSERT_NEAR(pusher->getPosition().x(), -2 + n * 0.01, 1e-12);
        ASSERT_EQ(pusher->getPosition().z(), 0.5);
    }
    EXPECT_GT(box->getPosition().x(), 0.4) << "the kinematic body pushed the box";
    // Touching centres lie two half extents apart, 0.5 + 0.5 = 1.0; a larger distance would mean
    // that the box was knocked ahead.
    EXPECT_NEAR(box->getPosition().x() - pusher->getPosition().x(), 1.0, 0.05);
    EXPECT_EQ(pusher->getVelocity(), Vec3(1, 0, 0));
    EXPECT_EQ(wall->getPosition(), Vec3(0, 5, 0.5));
    EXPECT_NEAR(dropped->getPosition().z(), 1.5, 0.01) << "the box rests on the static body";
}

// A kinematic body without velocity (a robot's held base) stays where it was put, to the bit,
// however its centre of mass lies: placed again through it each step, it crept in the last bits.
TEST(KynDynamics, AKinematicBodyAtRestKeepsItsPlacementExactly)
{
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        World w(h);
        ref_ptr<RigidBody> base = new RigidBody("base");
        ref_ptr<Geometry> geometry = new Geometry(new kynCollide::Box(Vec3(0.15, 0.2, 0.05)));
        // Shifts the geometry so that the centre of mass lies away from the body's origin; with
        // the two together the test could not notice a placement recomputed through the centre.
        geometry->getFrame()->setLocalTranslate(Vec3(0.13, -0.07, 0.31));
        base->add(geometry);
        base->setMotionControl(RigidBody::KINEMATICS);
        base->setPosition(Vec3(0.3, -1.7, 2.9));
        base->setRotation(Quat(0.7, Vec3(1, 2, 3)));
        w.sim->add(base);
        const AffineMatrix4x4 placed = base->getFrame()->getMatrix();
        for (int n = 0; n < 300; ++n)
            w.sim->stepForward();
        const AffineMatrix4x4 after = base->getFrame()->getMatrix();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(after(i, j), placed(i, j)) << "h " << h << " entry " << i << ", " << j;
    }
}

TEST(KynDynamics, SlidingBlockStopsAfterCoulombDistance)
{
    struct Case {
        const char* name;
        // A factory and not a model, so that each case makes a new model for its own World.
        std::function<FrictionModel*()> model;
    };
    // The last case passes a null model and must still stop in the same distance as the others.
    const Case cases[] = {
        {"cone", [] { return new IterativeProjectedConeFriction(1); }},
        {"box", [] { return new BoxFrictionModel(1); }},
        {"scale box", [] { return new ScaleBoxFrictionModel(1); }},
        {"none (cone)", [] { return nullptr; }},
    };
    const double mu = 0.4, v0 = 2;
    // Semi-implicit Euler stops v0·h/2 short of the continuous distance: small steps.
    for (const Case& c : cases) {
        // The stopping distance is 4 / (2 · 0.4 · 9.80665) = 0.510 m with a tolerance of 2 %,
        // about 10 mm. This step falls short by 2 · 0.002 / 2 = 2 mm; a step of 0.01 would fall
        // short by 10 mm and use up the whole tolerance.
        World w(0.002);
        ref_ptr<RigidBody> box = w.box();
        w.contact()->setFrictionCoefficient(mu);
        w.contact()->setFrictionModel(c.model());
        w.step(20);
        double x0 = box->getPosition().x();
        box->setVelocity(Vec3(v0, 0, 0));
        int steps = 0;
        // The cap of 3000 steps, 6 s, ends the loop if friction does not act; the distance check
        // then fails instead of the test hanging.
        while (box->getVelocity().x() > 1e-6 && steps < 3000) {
            w.sim->stepForward();
            ++steps;
        }
        double expected = v0 * v0 / (2 * mu * g);
        EXPECT_NEAR(box->getPosition().x() - x0, expected, 0.02 * expected) << c.name;
        EXPECT_NEAR(box->getPosition().y(), 0, 1e-3) << c.name;
    }
}

// Runs both oriented models along and across the primary direction. From 2 m/s the box should go 4
// / (2 · 0.2 · g) = 1.02 m along it and 0.34 m across. If the direction were read in world axes
// instead of the ground's, the two distances would swap.
TEST(KynDynamics, OrientedFrictionActsWithThePrimaryCoefficientAlongItsDirection)
{
    const double mu1 = 0.2, mu2 = 0.6;
    for (int model = 0; model < 2; ++model) {
        for (int across = 0; across < 2; ++across) {
            World w(0.002);
            ref_ptr<RigidBody> box = w.box();
            // The primary direction is fixed in the ground, which is turned 90° about z: world y.
            w.ground->setRotation(Quat(M_PI / 2, Vec3::Z_AXIS()));
            Frame* reference = w.ground->getFrame();
            ContactMaterial* cm = w.contact();
            cm->setFrictionCoefficient(mu1, ContactMaterial::PRIMARY_DIRECTION);
            cm->setFrictionCoefficient(mu2, ContactMaterial::SECONDARY_DIRECTION);
            if (model == 0)
                cm->setFrictionModel(new OrientedScaleBoxFrictionModel(reference, Vec3(1, 0, 0), 1));
            else
                cm->setFrictionModel(new OrientedIterativeProjectedConeFrictionModel(reference, Vec3(1, 0, 0), 1));
            w.step(20);
            Vec3 direction = across ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
            Vec3 start = box->getPosition();
            box->setVelocity(direction * 2.0);
            for (int n = 0; n < 3000 && box->getVelocity().dot(direction) > 1e-6; ++n)
                w.sim->stepForward();
            // Stopping distance v0²/(2μg): the deceleration is μg.
            double expected = 4 / (2 * (across ? mu2 : mu1) * g);
            EXPECT_NEAR((box->getPosition() - start).dot(direction), expected, 0.02 * expected)
                << "model " << model << " across " << across;
        }
    }
}

TEST(KynDynamics, RestitutionReboundsToItsSquareOfTheHeight)
{
    for (double e : {0.5, 0.8}) {
        World w(0.001);
        ref_ptr<RigidBody> ball = new RigidBody("ball");
        ref_ptr<Geometry> geometry = new Geometry(new kynCollide::Sphere(0.1));
        // The ball needs boxMaterial, or the restitution set through contact() would not apply to
        // it.
        geometry->setMaterial(w.boxMaterial);
        ball->add(geometry);
        // With a radius of 0.1 the ball's lowest point falls exactly 1 m, so the rebound height is
        // e² itself: 0.25 m for 0.5 and 0.64 m for 0.8.
        ball->setPosition(Vec3(0, 0, 1.1));
        w.sim->add(ball);
        w.contact()->setRestitution(e);
        bool bounced = false;
        double top = 0;
        for (int n = 0; n < 3000; ++n) {
            w.sim->stepForward();
            double vz = ball->getVelocity().z();
            if (vz > 0)
                bounced = true;
            // Heights count only after the first upward velocity; otherwise the start of the fall
            // would be taken as the top. The first downward velocity after that ends the run at
            // the peak.
            if (bounced) {
                top = std::max(top, ball->getPosition().z() - 0.1);
                if (vz < 0)
                    break;
            }
        }
        EXPECT_NEAR(top, e * e, 0.05 * e * e) << "e " << e;
    }
}

// A crate dropped flat lands flat and where it fell: its four corners reach the floor together,
// whatever rounding puts them a hair above or below it (before, the corners below sank into
// the soft contact and those above stopped dead: tilts of 0.2 degrees and 1 mm of drift).
TEST(KynDynamics, ABoxDroppedFlatLandsFlatWhereItFell)
{
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        for (const double drop : {0.3, 0.6, 1.0}) {
            World w(h);
            ref_ptr<RigidBody> box = w.box(Vec3(0.2, 0.2, 0.2), nullptr, drop);
            box->setPosition(Vec3(0.3, -0.2, 0.2 + drop));
            w.contact()->setYoungsModulus(1e8);
            w.contact()->setFrictionCoefficient(0.6);
            double tilt = 0;
            for (double t = 0; t < 1; t += h) {
                w.step(1);
                const Quat q = box->getRotation();
                // The whole turn angle of the quaternion, so yaw counts as well as tilt. The min
                // keeps a length that rounding puts just over 1 from making asin return NaN.
                tilt = std::max(tilt, 2 * std::asin(std::min(1.0, std::sqrt(q.x() * q.x() + q.y() * q.y() + q.z() * q.z()))));
            }
            EXPECT_LT(tilt, 1e-6) << "h " << h << ", drop " << drop;
            EXPECT_NEAR(box->getPosition().x(), 0.3, 1e-7) << "h " << h << ", drop " << drop;
            EXPECT_NEAR(box->getPosition().y(), -0.2, 1e-7) << "h " << h << ", drop " << drop;
            EXPECT_NEAR(box->getPosition().z(), 0.2, 1e-3) << "h " << h << ", drop " << drop;
        }
    }
}

TEST(KynDynamics, ContactAreaSwitchSinksARestingBoxByWeightOverYoungsModulus)
{
    for (bool area : {true, false}) {
        World w;
        ref_ptr<RigidBody> box = w.box();
        ContactMaterial* cm = w.contact();
        cm->setYoungsModulus(1e6);
        cm->setUseContactAreaApproach(area);
        w.step(300);
        // A box of 1 m³ at 1000 kg/m³ weighs 9807 N. With the area approach its 1 m² face sinks
        // 9807 / 1e6 = 9.8 mm; without it each of the four points is a spring of 1e6 N/m, and the
        // sink is 2.45 mm.
        double weight = 1000 * g;
        double expected = area ? weight / 1e6 : weight / 4e6;  // a face contact has four points
        double sink = -(box->getPosition().z() - 0.5);
        EXPECT_NEAR(sink, expected, 0.05 * expected) << "area " << area;
    }
}

TEST(KynDynamics, AdhesionHoldsBelowWeightPlusAdhesionForce)
{
    for (double share : {0.8, 1.2}) {
        World w;
        ref_ptr<RigidBody> box = w.box();
        w.contact()->setAdhesion(5000, 0.01);
        w.step(20);
        double z0 = box->getPosition().z();
        for (int n = 0; n < 100; ++n) {
            // Cancels the weight and then pulls up with a share of the 5000 N adhesion. At 0.8 the
            // contact has 1000 N to spare; at 1.2 at least 1000 N is left over, 1 m/s² on 1000 kg,
            // which lifts the box about 0.5 m in the 100 steps.
            box->addForce(Vec3(0, 0, 1000 * g + share * 5000));
            w.sim->stepForward();
        }
        if (share < 1)
            EXPECT_NEAR(box->getPosition().z(), z0, 1e-3);
        else
            EXPECT_GT(box->getPosition().z(), z0 + 0.05);
    }
}

// Runs each setup twice: before the first step, with the box 0.5 m up, and after the box has come
// to rest, when a contact already exists and must be dropped.
TEST(KynFilters, DisabledPairsSwitchedOffGeometriesAndSensorsGiveNoForce)
{
    struct Case {
        const char* name;
        std::function<void(World&, Geometry&)> setup;
        bool fallsThrough;
    };
    const Case cases[] = {
        {"nothing disabled", [](World&, Geometry&) {}, false},
        {"pair by names",
         [](World& w, Geometry& g) {
             // In these setups g is the box's geometry and hides the gravity constant.
             g.addGroup(Name("box"));
             w.groundGeometry->addGroup(Name("floor"));
             w.sim->getSpace()->setEnablePair(Name("floor"), Name("box"), false);
         },
         true},
        {"pair by ids",
         [](World& w, Geometry& g) {
             g.addGroup(7u);
             w.groundGeometry->addGroup(9u);
             w.sim->getSpace()->setEnablePair(7u, 9u, false);
         },
         true},
        {"a group with itself",
         [](World& w, Geometry& g) {
             g.addGroup(Name("same"));
             w.groundGeometry->addGroup(Name("same"));
             w.sim->getSpace()->setEnablePair(Name("same"), Name("same"), false);
         },
         true},
        {"pair enabled again",
         [](World& w, Geometry& g) {
             g.addGroup(Name("box"));
             w.groundGeometry->addGroup(Name("floor"));
             w.sim->getSpace()->setEnablePair(Name("floor"), Name("box"), false);
             // Names the pair in the opposite order to the call that disabled it: a pair has no
             // order, and the box must be held again.
             w.sim->getSpace()->setEnablePair(Name("box"), Name("floor"), true);
         },
         false},
        {"collisions switched off", [](World&, Geometry& g) { g.setEnableCollisions(false); }, true},
        {"geometry disabled", [](World&, Geometry& g) { g.setEnable(false); }, true},
        {"sensor", [](World&, Geometry& g) { g.setSensor(true, true); }, true},
    };
    for (bool whileResting : {false, true}) {
        for (const Case& c : cases) {
            World w;
            ref_ptr<RigidBody> box = w.box(Vec3(0.5, 0.5, 0.5), nullptr, whileResting ? 0 : 0.5);
            if (whileResting)
                w.step(30);
            c.setup(w, *box->getGeometries().front());
            // In 60 steps of 0.01 s a free body falls about 1.79 m: from 0.5 to -1.29 or from 1.0
            // to -0.79, both below the limit of -0.5. A box that is held lands after 0.32 s and
            // has time to settle.
            w.step(60);
            if (c.fallsThrough)
                EXPECT_LT(box->getPosition().z(), -0.5) << c.name << (whileResting ? " while resting" : "");
            else
                EXPECT_NEAR(box->getPosition().z(), 0.5, 0.01) << c.name << (whileResting ? " while resting" : "");
        }
    }
}

}  // namespace
}  // namespace physics_test
