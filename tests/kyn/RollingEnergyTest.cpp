// Round bodies rolling, down a slope or along the floor, with the layer's default contacts and a
// written contact model, at h = 1/60 and 1/1000: the energy of their flight (kinetic plus
// potential, see flightEnergy) never rises above its start by more than a millionth of
// m·g·(1 m), nor in any one step by more than a billionth, and they roll on. Rolling, a round
// side sinks into its floor a little each step and the overlap's move lifts it back, work
// against gravity that no force did; a fat capsule or a disc lying on its side touches at two
// points close together against its radius, whose friction the sweeps leave slipping under a
// friction that pushes it along, unless the face's friction is solved together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "kyn/GroundScene.h"
#include "kyn/SweepShapes.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace rolling_energy_test {
namespace {

using kyn_test::Shape;

struct RollCase {
    std::string name;
    Shape shape;
    Vec3 size;  // as makeShape reads it: x the radius, y a cylinder's or capsule's height
    double density;
    double slope;  // degrees, the floor turned about Y: downhill along its X
    double speed;  // rolling downhill (or along X on the flat) from the start (m/s)
    double seconds;
    double mu = -1;  // a written contact model of this friction and restitution e, else the defaults
    double e = 0;
};

void PrintTo(const RollCase& c, std::ostream* os) { *os << c.name; }

// A body of one shape and density, not yet placed nor added; with mu >= 0 its contacts take a
// written model of friction mu and restitution e, else the defaults.
ref_ptr<RigidBody> makeRoller(Simulation& sim, Shape shape, const Vec3& size, double density, double mu, double e)
{
    kynSDK::MaterialManager& manager = *sim.getMaterialManager();
    ref_ptr<Material> material = new Material(Name("roller"));
    material->getBulkMaterial()->setDensity(density);
    manager.add(material.get());
    if (mu >= 0)
        for (Material* other : {manager.getDefaultMaterial(), material.get()})
            kyn_test::setElasticModel(*manager.getOrCreateContactMaterial(material.get(), other), mu, e);
    auto* geometry = new Geometry(kyn_test::makeShape(shape, size));
    geometry->setMaterial(material);
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(geometry);
    return body;
}

class KynRollingEnergy : public ::testing::TestWithParam<RollCase> {};

TEST_P(KynRollingEnergy, NeverGainsEnergy)
{
    const RollCase& c = GetParam();
    const double pi = 3.14159265358979323846;
    const Quat floor(c.slope * pi / 180, Vec3::Y_AXIS());
    const double r = c.size.x();
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        SCOPED_TRACE(h > 0.01 ? "h = 1/60" : "h = 1/1000");
        ref_ptr<Simulation> sim = new Simulation;
        sim->setTimeStep(h);
        // A slab whose top face passes through the origin, 10 m long downhill.
        kyn_test::addStaticPart(*sim, new kynCollide::Box(Vec3(8, 2, 0.5)), floor.rotate(Vec3(0, 0, -0.5)), floor);
        ref_ptr<RigidBody> body = makeRoller(*sim, c.shape, c.size, c.density, c.mu, c.e);
        // Lying across the slope (its axis along Y), its side on the floor, 6 m up it.
        body->setRotation(floor);
        body->setPosition(floor.rotate(Vec3(-6, 0, r)));
        body->setVelocity(floor.rotate(Vec3(c.speed, 0, 0)));
        body->setAngularVelocity(floor.rotate(Vec3(0, c.speed / r, 0)));
        sim->add(body);
        const double weight = body->getEffectiveMassProperties().mass * kyn_test::standardGravity;
        const double start = kyn_test::flightEnergy(*body, h);
        double gained = 0, rose = 0, last = start;
        for (int s = 0; s < kyn_test::steps(c.seconds, h); ++s) {
            sim->stepForward();
            const double now = kyn_test::flightEnergy(*body, h);
            gained = std::max(gained, now - start);
            rose = std::max(rose, now - last);
            last = now;
        }
        const double travelled = (floor.inverse().rotate(body->getPosition()) - Vec3(-6, 0, r)).x();
        const std::string step = h > 0.01 ? "_h60" : "_h1000";
        kyn_test::record("energy_gain_J" + step, gained);
        kyn_test::record("largest_rise_in_a_step_J" + step, rose);
        kyn_test::record("travelled_m" + step, travelled);
        EXPECT_LE(gained, 1e-6 * weight);
        EXPECT_LE(rose, 1e-9 * weight);
        // It rolls on: the payment takes the lift, not the roll (a body rolling down a slope
        // without slipping travels at least a third of the way a frictionless slide would).
        const double slide = c.speed * c.seconds + 0.5 * kyn_test::standardGravity *
                                                           std::sin(c.slope * pi / 180) * c.seconds * c.seconds;
        EXPECT_GT(travelled, slide / 3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rollers, KynRollingEnergy,
    ::testing::Values(RollCase{"CapsuleDownSlope", Shape::Capsule, Vec3(0.077, 0.2, 0), 2000, 13, 0, 1.5},
                      RollCase{"ThinCylinderDownSlopeOnModel", Shape::Cylinder, Vec3(0.0218, 0.131, 0), 601, 19.4, 0, 3, 0.545, 0.23},
                      RollCase{"DiscDownSlopeOnModel", Shape::Cylinder, Vec3(0.196, 0.119, 0), 951, 11.2, 0, 3, 0.621, 0.0933},
                      RollCase{"CapsuleDownSlopeOnModel", Shape::Capsule, Vec3(0.077, 0.2, 0), 2000, 13, 0, 3, 0.8, 0},
                      RollCase{"SteelCylinderDownSlope", Shape::Cylinder, Vec3(0.1, 0.3, 0), 7800, 20, 0, 1.5},
                      RollCase{"SphereDownSlope", Shape::Sphere, Vec3(0.1, 0, 0), 1000, 10, 0, 1.5},
                      RollCase{"LightCapsuleRollingDownSlope", Shape::Capsule, Vec3(0.03, 0.1, 0), 200, 8, 1, 1.5},
                      RollCase{"CylinderRollingOnFlat", Shape::Cylinder, Vec3(0.08, 0.2, 0), 2700, 0, 2, 1.5},
                      RollCase{"CapsuleRollingOnFlat", Shape::Capsule, Vec3(0.05, 0.3, 0), 1000, 0, 1.5, 1.5},
                      RollCase{"WideCapsuleDownSlope", Shape::Capsule, Vec3(0.4, 0.04, 0), 1950, 10, 0, 3},
                      RollCase{"WideCapsuleDownSlopeOnModel", Shape::Capsule, Vec3(0.4, 0.04, 0), 1950, 10, 0, 3, 0.085, 0},
                      RollCase{"WideCapsuleDownSlopeOnBouncyModel", Shape::Capsule, Vec3(0.4, 0.04, 0), 1950, 10, 0, 3, 0.085, 0.61}),
    [](const auto& info) { return info.param.name; });

// Round bodies rolling off the end of a slab: their rows stay at its edge as they roll past it,
// and a cylinder's lowest rim point, beyond the edge, ends the step below the rows' plane in the
// air. Lifted out of that plane, a disc was held up against its fall step after step and gained
// what it fell (0.24 mJ to 38 mJ in the random scenes of bodies set down on a slope, at 1/1000).
// Rolling along a level slab and off its end, at each step, the flight energy never rises above
// its start by more than a millionth of m·g·(1 m), and the body falls past the slab's top.
TEST(KynRollingEnergy, RollingOffASlabsEndGainsNothing)
{
    struct Case {
        const char* name;
        Shape shape;
        Vec3 size;  // as makeShape reads it
        double density, speed, mu, e;  // mu < 0: the default contacts
    };
    const Case cases[] = {
        {"disc on a model", Shape::Cylinder, Vec3(0.196, 0.119, 0), 951, 3.5, 0.621, 0.0933},
        {"thin disc", Shape::Cylinder, Vec3(0.216, 0.058, 0), 1909, 2.8, -1, 0},
        {"wide thin disc", Shape::Cylinder, Vec3(0.253, 0.0353, 0), 3549, 4.9, -1, 0},
        {"capsule", Shape::Capsule, Vec3(0.077, 0.2, 0), 2000, 2, -1, 0},
        {"sphere", Shape::Sphere, Vec3(0.1, 0, 0), 1000, 2, -1, 0},
    };
    for (const Case& c : cases)
        for (const double h : {1.0 / 60, 1.0 / 1000}) {
            SCOPED_TRACE(std::string(c.name) + (h > 0.01 ? " at h = 1/60" : " at h = 1/1000"));
            ref_ptr<Simulation> sim = new Simulation;
            sim->setTimeStep(h);
            // A slab 2 m long, its top at z = 0, its end at x = 1.
            kyn_test::addStaticPart(*sim, new kynCollide::Box(Vec3(1, 1, 0.2)), Vec3(0, 0, -0.2), Quat());
            ref_ptr<RigidBody> body = makeRoller(*sim, c.shape, c.size, c.density, c.mu, c.e);
            // Its axis along Y, its side on the slab, rolling along X towards the end.
            const double r = c.size.x();
            body->setPosition(Vec3(0, 0, r));
            body->setVelocity(Vec3(c.speed, 0, 0));
            body->setAngularVelocity(Vec3(0, c.speed / r, 0));
            sim->add(body);
            const double weight = body->getEffectiveMassProperties().mass * kyn_test::standardGravity;
            const double start = kyn_test::flightEnergy(*body, h);
            double gained = 0;
            for (int s = 0; s < kyn_test::steps(1, h); ++s) {
                sim->stepForward();
                gained = std::max(gained, kyn_test::flightEnergy(*body, h) - start);
            }
            EXPECT_LE(gained, 1e-6 * weight);
            EXPECT_LT(body->getPosition().z(), -r) << "it has not left the slab";
        }
}

}  // namespace
}  // namespace rolling_energy_test
