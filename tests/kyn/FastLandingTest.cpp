// Fast bodies thrown at the floor, checked for what contacts found before overlap must give: no
// point of the body more than 1 mm below the floor's top at any step, and the energy of its flight
// (see flightEnergy) never above its start. Each body (1000 kg/m³, the default contacts) is thrown
// at (−2.5, 1.5, −5.5) m/s without spin from a gap of 3 cm, which the first step closes at
// 1/60 s, or of 30 cm: a ball, a cube, a slender capsule leaning 8° (beyond the lean at which a
// side's whole line is found) and a slender cylinder leaning 25°, onto one floor box or across
// the seam of two.
// Before, at 1/60 s: a pair met for the first time in the step a fast body reaches it found no
// point farther apart than the shapes' own breaking distance (a few millimetres), so the ball
// thrown from 3 cm went 64 mm into the floor; and Bullet's detector gives one closest point for a
// leaning capsule or cylinder, so the stop of its low end swung the far end into the floor within
// the same step: the capsule fell through it (0.1 to 1.7 m below its top), the cylinder across
// the seam went 8.2 mm in. And the cube found 3 cm apart, stopped at the floor by the first step
// still closing at the 1.8 m/s that covered the gap, went 1.58 mm in at 1/60 s the next step, whose
// touching rows stop that in part. Now all within 0.7 mm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/SweepShapes.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace fast_landing_test {
namespace {

using kyn_test::addStaticPart;
using kyn_test::flightEnergy;
using kyn_test::lowest;
using kyn_test::makeShape;
using kyn_test::record;
using kyn_test::Shape;
using kyn_test::steps;

const double g = 9.80665;
const double degree = std::numbers::pi / 180;

struct Body {
    const char* name;
    Shape shape;
    Vec3 size;  // a box's half extents; x the radius and y the height of the others
    Quat rotation;
};

struct FastCase {
    std::string name;
    Body body;
    double gap;  // of its lowest point over the floor (m)
    bool seam;   // the floor two boxes meeting under the landing, else one
    double h;
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

std::vector<FastCase> fastCases()
{
    const Quat leaning(8 * degree, Vec3::X_AXIS());
    const Body bodies[] = {{"ball", Shape::Sphere, Vec3(0.066, 0, 0), Quat()},
                           {"cube", Shape::Box, Vec3(0.05, 0.05, 0.05), Quat(0.3, Vec3::Z_AXIS())},
                           {"capsule", Shape::Capsule, Vec3(0.027, 0.16, 0), leaning * Quat(0.5, Vec3::Z_AXIS())},
                           {"cylinder", Shape::Cylinder, Vec3(0.03, 0.3, 0), Quat(25 * degree, Vec3::X_AXIS()) * Quat(0.5, Vec3::Z_AXIS())}};
    std::vector<FastCase> cases;
    for (const Body& b : bodies)
        for (const double gap : {0.03, 0.3})
            for (const bool seam : {false, true})
                for (const int n : {60, 1000})
                    cases.push_back({std::string(b.name) + (gap < 0.1 ? "_near" : "_far") + (seam ? "_seam" : "") + "_" +
                                         std::to_string(n),
                                     b, gap, seam, 1.0 / n});
    return cases;
}

// How deep a body of the given shape went below the floor's top (z = 0) and how far its flight
// energy rose above its start, at most, over `seconds` of steps; both recorded with the case.
struct Landed {
    double deepest = 0, gained = 0;
};

Landed land(Simulation& sim, const RigidBody& body, Shape shape, const Vec3& size, double h, double seconds = 0.5)
{
    const double start = flightEnergy(body, h);
    Landed out;
    for (int i = 0, n = steps(seconds, h); i < n; ++i) {
        sim.stepForward();
        out.deepest = std::max(out.deepest, -lowest(shape, size, body.getPosition(), body.getRotation()));
        out.gained = std::max(out.gained, flightEnergy(body, h) - start);
    }
    record("deepest_m", out.deepest);
    record("energy_gained_J", out.gained);
    return out;
}

class KynFastLanding : public ::testing::TestWithParam<FastCase> {};

TEST_P(KynFastLanding, NoPointSinksAndNoEnergyIsGained)
{
    const FastCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    // The floor's top at z = 0; the seam along y = −0.02 where the throw lands (the body moves
    // 0.27 m along −X and 0.16 m along Y before it reaches the floor from 30 cm).
    if (c.seam) {
        addStaticPart(*sim, new kynCollide::Box(Vec3(2, 1, 0.025)), Vec3(0, -1.02, -0.025));
        addStaticPart(*sim, new kynCollide::Box(Vec3(2, 1, 0.025)), Vec3(0, 0.98, -0.025));
    } else {
        addStaticPart(*sim, new kynCollide::Box(Vec3(2, 2, 0.025)), Vec3(0, 0, -0.025));
    }
    auto* geometry = new Geometry(makeShape(c.body.shape, c.body.size));
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(geometry);
    const Vec3 velocity(-2.5, 1.5, -5.5);
    // Where the throw reaches the floor: over the seam, from either gap.
    const double t = (std::sqrt(velocity.z() * velocity.z() + 2 * g * c.gap) + velocity.z()) / g;
    const Vec3 at(-velocity.x() * t, -0.02 - velocity.y() * t, 0);
    body->setPosition(at + Vec3(0, 0, c.gap - lowest(c.body.shape, c.body.size, Vec3(), c.body.rotation)));
    body->setRotation(c.body.rotation);
    body->setVelocity(velocity);
    sim->add(body);
    const double m = body->getEffectiveMassProperties().mass;
    const Landed landed = land(*sim, *body, c.body.shape, c.body.size, c.h);
    EXPECT_LE(landed.deepest, 0.001) << "below the floor's top";
    EXPECT_LE(landed.gained, 1e-6 * m * g) << "energy of the flight above its start";
}

INSTANTIATE_TEST_SUITE_P(Throws, KynFastLanding, ::testing::ValuesIn(fastCases()),
                         [](const auto& info) { return info.param.name; });

// A ball and a cube (level) set on the floor touching it while falling straight down at 0.5 to
// 8 m/s: a landing met at the surface, with no gap left to close. The rows that touch stop it in
// part (their relaxation time lets 1/(1 + 4τ/h) of the speed through, 1/19 at 1/60 s), and the
// step's end pose would leave the body that far in: 2.11 m/s × h/19 is 1.85 mm at 1/60 s. Landed
// without restitution, a rigid body stops at the surface: the deepest it may go is the spring's
// give under the landing's load (micrometres here), and its flight energy never rises above the
// start. It then rests at the surface.
struct SurfaceCase {
    std::string name;
    Shape shape;
    Vec3 size;
    double speed;  // m/s, straight down
    double h;
};

void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << c.name; }

std::vector<SurfaceCase> surfaceCases()
{
    std::vector<SurfaceCase> cases;
    for (const auto& [name, shape, size] : {std::tuple{"ball", Shape::Sphere, Vec3(0.1, 0, 0)},
                                            std::tuple{"cube", Shape::Box, Vec3(0.1, 0.1, 0.1)}})
        for (const double speed : {0.5, 2.11, 8.0})
            for (const int n : {60, 1000})
                cases.push_back({std::string(name) + "_" + std::to_string(int(speed * 100)) + "cm_s_" + std::to_string(n),
                                 shape, size, speed, 1.0 / n});
    return cases;
}

class KynSurfaceLanding : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(KynSurfaceLanding, StopsAtTheSurfaceWithoutGain)
{
    const SurfaceCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    addStaticPart(*sim, new kynCollide::Box(Vec3(2, 2, 0.025)), Vec3(0, 0, -0.025));
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(new Geometry(makeShape(c.shape, c.size)));
    body->setPosition(Vec3(0, 0, -lowest(c.shape, c.size, Vec3(), Quat())));
    body->setVelocity(Vec3(0, 0, -c.speed));
    sim->add(body);
    const double m = body->getEffectiveMassProperties().mass;
    const Landed landed = land(*sim, *body, c.shape, c.size, c.h);
    EXPECT_LE(landed.deepest, 1e-4) << "below the floor's top";
    EXPECT_LE(landed.gained, 1e-6 * m * g) << "energy of the flight above its start";
    EXPECT_LT(body->getVelocity().length(), 1e-3) << "not at rest after 0.5 s";
    EXPECT_NEAR(lowest(c.shape, c.size, body->getPosition(), body->getRotation()), 0, 1e-4) << "not resting on the top";
}

INSTANTIATE_TEST_SUITE_P(Speeds, KynSurfaceLanding, ::testing::ValuesIn(surfaceCases()),
                         [](const auto& info) { return info.param.name; });

// Discs, planks and rods thrown spinning along the floor: a tumble whose impacts turn the body, so
// that a rim, an edge or an end far above the floor at the start of a step comes down into it
// within the step (the step's solve changes the turn the pair was searched for). Each is thrown
// at (3, 2, −1) m/s from 5 cm over one floor box, spinning at about 10 rad/s about a tilted axis,
// in six starting poses, 1000 kg/m³, the default contacts, over 1 s: no point more than 1 mm
// below the floor's top, no energy gained. Before the end pose's points were rows of the step, at
// 1/60 s, the rod (r 16 mm) went 2.7 and 2.5 mm in in two of the poses, and in a third fell
// through the floor (168 mm, 1.9 J gained): its far end came down in a step whose start found no
// point there.
struct TumbleCase {
    std::string name;
    Body body;
    int pose;
    double h;
};

void PrintTo(const TumbleCase& c, std::ostream* os) { *os << c.name; }

std::vector<TumbleCase> tumbleCases()
{
    const Body bodies[] = {{"disc", Shape::Cylinder, Vec3(0.2, 0.065, 0), Quat()},
                           {"plank", Shape::Box, Vec3(0.49, 0.013, 0.13), Quat()},
                           {"rod", Shape::Capsule, Vec3(0.016, 0.6, 0), Quat()}};
    std::vector<TumbleCase> cases;
    for (const Body& b : bodies)
        for (int pose = 0; pose < 6; ++pose)
            for (const int n : {60, 1000})
                cases.push_back({std::string(b.name) + "_pose" + std::to_string(pose) + "_" + std::to_string(n), b, pose, 1.0 / n});
    return cases;
}

class KynTumblingLanding : public ::testing::TestWithParam<TumbleCase> {};

TEST_P(KynTumblingLanding, NoPointSinksAndNoEnergyIsGained)
{
    const TumbleCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    addStaticPart(*sim, new kynCollide::Box(Vec3(5, 5, 0.02)), Vec3(0, 0, -0.02));
    const Quat rotation = Quat(0.7 + 0.9 * c.pose, Vec3(1, 0.3 * c.pose, 0.5 - 0.2 * c.pose).normal()) * Quat(0.4 * c.pose, Vec3::Z_AXIS());
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(new Geometry(makeShape(c.body.shape, c.body.size)));
    body->setPosition(Vec3(0.05, 0.03, 0.05 - lowest(c.body.shape, c.body.size, Vec3(), rotation)));
    body->setRotation(rotation);
    body->setVelocity(Vec3(3, 2, -1));
    body->setAngularVelocity(Vec3(6 - 2 * c.pose, -8 + 3 * c.pose, 3 - c.pose));
    sim->add(body);
    const double m = body->getEffectiveMassProperties().mass;
    const Landed landed = land(*sim, *body, c.body.shape, c.body.size, c.h, 1.0);
    EXPECT_LE(landed.deepest, 0.001) << "below the floor's top";
    EXPECT_LE(landed.gained, 1e-6 * m * g) << "energy of the flight above its start";
}

INSTANTIATE_TEST_SUITE_P(Throws, KynTumblingLanding, ::testing::ValuesIn(tumbleCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace fast_landing_test
