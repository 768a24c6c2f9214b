// Bounces checked against restitution's closed form: a body that reaches a surface at speed v
// leaves it at e·v and rises to (e·v)²/(2g). Each case records what it measured (RecordProperty,
// in --gtest_output files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace bounce_test {
namespace {

using kyn_test::apexThrough;
using kyn_test::energy;
using kyn_test::flightEnergy;
using kyn_test::record;
using kyn_test::simulationOnGround;
using kyn_test::steps;

const double g = 9.80665;
const double pi = std::numbers::pi;

// A cube of the given edge and density, its lowest face `height` above z = top, falling at
// `speed`, with its own material.
ref_ptr<RigidBody> cube(Simulation& sim, double edge, double density, double top, double height, double speed,
                        ref_ptr<Material>& material)
{
    material = new Material;
    material->getBulkMaterial()->setDensity(density);
    auto* geometry = new Geometry(new kynCollide::Box(Vec3(1, 1, 1) * (edge / 2)));
    geometry->setMaterial(material);
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(geometry);
    body->setPosition(Vec3(0, 0, top + height + edge / 2));
    body->setVelocity(Vec3(0, 0, -speed));
    sim.add(body);
    return body;
}


// ---------------------------------------------------------------------------------------------
// A cube falls onto the ground, or a 212 kg steel cube (0.3 m) onto a 5.6 kg wooden block
// (0.2 m) on the ground, restitution 0.5 on the falling cube's contact: rubber cubes (0.1 m,
// 1100 kg/m³, contact stiffness 1e7) 8 mm above the ground falling at 0.5 and 1 m/s, one
// dropped from rest 0.5 m above it, the steel cube dropped 0.5 m. The closed form from the start:
// the cube meets the surface at v = √(v0² + 2g·height) and rises to (e·v)²/(2g) above it.
// Measured from the gap between the cube's lowest face and the surface under it, at the steps:
// - where it turns back: the least gap before it rises, within 1 mm of touching;
// - how high it rises: the apex of the parabola through the highest gap and its neighbours (the
//   positions of a free flight lie on one), within 5% of the closed form;
// - the energy of the moving bodies never above its start (1e-9 J of rounding).

struct BounceCase {
    const char* name;
    double height, speed;  // of the falling cube's lowest face over the surface, and its speed
    bool onBlock;          // the steel cube onto the wooden block; else a rubber cube onto the ground
    double h;
};

class KynBounce : public ::testing::TestWithParam<BounceCase> {};
void PrintTo(const BounceCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynBounce, TurnsBackAtTheSurfaceAndRisesToWhatRestitutionKeeps)
{
    const BounceCase& c = GetParam();
    const double e = 0.5;
    ref_ptr<Simulation> sim = simulationOnGround(c.h, 10);
    ref_ptr<Material> blockMaterial, fallingMaterial;
    ref_ptr<RigidBody> block;
    double top = 0;
    if (c.onBlock) {
        block = cube(*sim, 0.2, 700, 0, 0, 0, blockMaterial);
        top = 0.2;
    }
    ref_ptr<RigidBody> falling =
        cube(*sim, c.onBlock ? 0.3 : 0.1, c.onBlock ? 7850 : 1100, top, c.height, c.speed, fallingMaterial);
    const double half = c.onBlock ? 0.15 : 0.05;
    ContactMaterial* contact = sim->getMaterialManager()->getOrCreateContactMaterial(
        fallingMaterial, c.onBlock ? blockMaterial.get() : sim->getMaterialManager()->getDefaultMaterial());
    contact->setRestitution(e);
    if (!c.onBlock) {
        contact->setYoungsModulus(1e7);
        contact->setFrictionCoefficient(0.9);
    }
    auto gap = [&] {
        const double surface = block ? block->getPosition().z() + 0.1 : 0;
        return falling->getPosition().z() - half - surface;
    };
    auto total = [&] { return energy(*falling) + (block ? energy(*block) : 0); };
    const double start = total();
    const double impact = std::sqrt(c.speed * c.speed + 2 * g * c.height);
    const double expected = (e * impact) * (e * impact) / (2 * g);

    std::vector<double> gaps{gap()};
    double gained = 0;
    bool rising = false, topped = false;
    const int n = steps(2 * std::sqrt(2 * c.height / g) + 4 * e * impact / g + 0.1, c.h);
    for (int i = 0; i < n && !topped; ++i) {
        sim->stepForward();
        ASSERT_TRUE(falling->getPosition().isFinite() && falling->getVelocity().isFinite());
        gaps.push_back(gap());
        gained = std::max(gained, total() - start);
        rising = rising || falling->getVelocity().z() > 0;
        topped = rising && gaps[gaps.size() - 1] < gaps[gaps.size() - 2];
    }
    ASSERT_TRUE(topped) << "no rebound that came to its top";
    const std::size_t m = gaps.size() - 2;  // the highest gap
    const double a = gaps[m - 1], b = gaps[m], cc = gaps[m + 1];
    const double apex = apexThrough(a, b, cc);
    const double turn = *std::min_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(m));
    record("turn_back_gap_m", turn);
    record("rebound_m", apex);
    record("highest_sample_m", b);
    record("expected_rebound_m", expected);
    record("energy_gained_J", gained);
    EXPECT_LT(std::abs(turn), 0.001);
    EXPECT_NEAR(apex, expected, 0.05 * expected);
    EXPECT_LT(gained, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Bounces, KynBounce,
    ::testing::Values(BounceCase{"slow8mm_60", 0.008, 0.5, false, 1.0 / 60},
                      BounceCase{"slow8mm_1000", 0.008, 0.5, false, 1.0 / 1000},
                      BounceCase{"fast8mm_60", 0.008, 1, false, 1.0 / 60},
                      BounceCase{"fast8mm_1000", 0.008, 1, false, 1.0 / 1000},
                      BounceCase{"drop_60", 0.5, 0, false, 1.0 / 60},
                      BounceCase{"drop_1000", 0.5, 0, false, 1.0 / 1000},
                      BounceCase{"steelOnWood_60", 0.5, 0, true, 1.0 / 60},
                      BounceCase{"steelOnWood_1000", 0.5, 0, true, 1.0 / 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A rubber cube (as above, restitution 0.5) set at rest on the ground, and one let go from rest
// 1 mm above it (it meets the ground at 0.14 m/s, below the speed that bounces): neither
// bounces: over 1 s it never rises faster than 1 mm/s, and over the last half second its height
// stays within 1 µm.
TEST(KynBounce, ABodyAtRestOnTheGroundStaysThere)
{
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const double above : {0.0, 0.001}) {
            ref_ptr<Simulation> sim = simulationOnGround(h, 10);
            ref_ptr<Material> material;
            ref_ptr<RigidBody> body = cube(*sim, 0.1, 1100, 0, above, 0, material);
            ContactMaterial* contact =
                sim->getMaterialManager()->getOrCreateContactMaterial(material, sim->getMaterialManager()->getDefaultMaterial());
            contact->setRestitution(0.5);
            contact->setYoungsModulus(1e7);
            double rise = 0, low = 1, high = -1;
            for (int i = 0; i < steps(1, h); ++i) {
                sim->stepForward();
                const double z = body->getPosition().z() - 0.05;
                rise = std::max(rise, body->getVelocity().z());
                if (i >= steps(0.5, h)) {
                    low = std::min(low, z);
                    high = std::max(high, z);
                }
            }
            record("largest_rising_speed_m_s", rise);
            EXPECT_LT(rise, 0.001) << "h " << h << ", " << above << " m above";
            EXPECT_LT(high - low, 1e-6) << "h " << h << ", " << above << " m above";
        }
}

// ---------------------------------------------------------------------------------------------
// No bounce gains energy. A 0.3 m box (27 kg) dropped 0.5 m flat, tipped onto an edge (turned
// 0.5 rad about X) or onto a corner (0.5 rad about X, then 0.4 rad about Y), and a 0.1 m ball
// dropped as far spinning at 10 rad/s about X, each at restitution 0.5, 0.8 and 1 with friction
// 0, 0.5 and 1 (the default contact otherwise). A tipped box lands on one edge or corner, tips
// and slaps down, some of its points stopping while others rebound; a point whose friction slid
// as it was stopped and sticks as it rebounds asks for a larger impulse to leave at the same
// speed, and a turning box changes the point's lever between the two steps. Over the first three
// bounces (1.6 s) the energy of the body's flight (see flightEnergy) never rises above its start
// by more than a millionth of the drop's energy (it rose by up to 41 J of 132 J at restitution 1).

enum class Landing { Flat, Edge, Corner, SpinningBall };

struct EnergyCase {
    const char* name;
    Landing landing;
    double h;
};

// The most the energy of a body's flight (see flightEnergy) rises above its start over the given
// time, the body (a box of the given half extents, or a ball where radius > 0) turned by `turn`,
// its lowest point `drop` above the ground, turning at w, restitution e and friction mu on the
// ground (the default contact otherwise); fell is set to the energy of the drop.
double largestGain(double h, const Vec3& halfExtents, double radius, const Quat& turn, const Vec3& w, double drop,
                   double e, double mu, double duration, double& fell)
{
    ref_ptr<Simulation> sim = simulationOnGround(h, 10);
    ref_ptr<Material> material = new Material;
    ref_ptr<RigidBody> body = new RigidBody;
    const bool ball = radius > 0;
    auto* geometry = ball ? new Geometry(new kynCollide::Sphere(radius)) : new Geometry(new kynCollide::Box(halfExtents));
    geometry->setMaterial(material);
    body->add(geometry);
    body->setRotation(turn);
    // The lowest point of the shape below its centre.
    double below = radius;
    if (!ball) {
        below = 0;
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner((k & 1 ? 1 : -1) * halfExtents.x(), (k & 2 ? 1 : -1) * halfExtents.y(),
                              (k & 4 ? 1 : -1) * halfExtents.z());
            below = std::max(below, -(corner * turn).z());
        }
    }
    body->setPosition(Vec3(0, 0, drop + below));
    body->setAngularVelocity(w);
    sim->add(body);
    ContactMaterial* contact =
        sim->getMaterialManager()->getOrCreateContactMaterial(material, sim->getMaterialManager()->getDefaultMaterial());
    contact->setRestitution(e);
    contact->setFrictionCoefficient(mu);
    const double start = flightEnergy(*body, h);
    fell = body->getEffectiveMassProperties().mass * g * drop;
    double gained = 0;
    for (int i = 0; i < steps(duration, h); ++i) {
        sim->stepForward();
        if (!body->getPosition().isFinite() || !body->getVelocity().isFinite()) {
            ADD_FAILURE() << "the body's motion is not finite";
            return gained;
        }
        gained = std::max(gained, flightEnergy(*body, h) - start);
    }
    return gained;
}

class KynBounceEnergy : public ::testing::TestWithParam<EnergyCase> {};
void PrintTo(const EnergyCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynBounceEnergy, NoBounceGainsEnergy)
{
    const EnergyCase& c = GetParam();
    const double drop = 0.5, edge = 0.3, radius = 0.1;
    const bool ball = c.landing == Landing::SpinningBall;
    Quat turn;
    if (c.landing == Landing::Edge)
        turn = Quat(0.5, Vec3::X_AXIS());
    else if (c.landing == Landing::Corner)
        turn = Quat(0.5, Vec3::X_AXIS()) * Quat(0.4, Vec3::Y_AXIS());
    for (const double e : {0.5, 0.8, 1.0})
        for (const double mu : {0.0, 0.5, 1.0}) {
            double fell = 0;
            const double gained = largestGain(c.h, Vec3(1, 1, 1) * (edge / 2), ball ? radius : 0, turn,
                                              ball ? Vec3(10, 0, 0) : Vec3(), drop, e, mu, 1.6, fell);
            record("energy_gained_J_e" + std::to_string(e).substr(0, 3) + "_mu" + std::to_string(mu).substr(0, 3), gained);
            EXPECT_LT(gained, 1e-6 * fell) << "restitution " << e << ", friction " << mu << ": " << gained << " J of "
                                           << fell << " J";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Landings, KynBounceEnergy,
    ::testing::Values(EnergyCase{"flat_60", Landing::Flat, 1.0 / 60}, EnergyCase{"flat_1000", Landing::Flat, 1.0 / 1000},
                      EnergyCase{"edge_60", Landing::Edge, 1.0 / 60}, EnergyCase{"edge_1000", Landing::Edge, 1.0 / 1000},
                      EnergyCase{"corner_60", Landing::Corner, 1.0 / 60},
                      EnergyCase{"corner_1000", Landing::Corner, 1.0 / 1000},
                      EnergyCase{"spinningBall_60", Landing::SpinningBall, 1.0 / 60},
                      EnergyCase{"spinningBall_1000", Landing::SpinningBall, 1.0 / 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Long boxes tumbling off their principal axes, whose steps take the gyroscopic term: 0.1 x 0.1 x
// 0.5 m, 0.6 x 0.3 x 0.15 m and 0.3 x 0.2 x 0.1 m boxes turned 0.9 rad about X then 0.3 rad about
// Y, dropped 0.1 and 0.5 m, at restitution 0.5 and 1 with friction 0 and 0.5, land on a corner
// and tumble over the ground. Over 2 s the energy of the body's flight never rises above its
// start by more than a millionth of the drop's energy (rounding: 2e-13 J). When the step's end
// turned the rows' impulses through the inertia of the step's end alone, the long box dropped
// 0.1 m at restitution 1 gained 0.50 J of 4.9 J at h = 1/60, dropped 0.5 m 0.037 J of 25 J at
// 1/1000, and the flat one 0.032 J of 132 J at 1/1000.

struct TumbleCase {
    const char* name;
    Vec3 halfExtents;
    double h;
};

class KynBounceTumble : public ::testing::TestWithParam<TumbleCase> {};
void PrintTo(const TumbleCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynBounceTumble, NoTumbleGainsEnergy)
{
    const TumbleCase& c = GetParam();
    const Quat turn = Quat(0.9, Vec3::X_AXIS()) * Quat(0.3, Vec3::Y_AXIS());
    for (const double drop : {0.1, 0.5})
        for (const double e : {0.5, 1.0})
            for (const double mu : {0.0, 0.5}) {
                double fell = 0;
                const double gained = largestGain(c.h, c.halfExtents, 0, turn, Vec3(), drop, e, mu, 2, fell);
                record("energy_gained_J_drop" + std::to_string(drop).substr(0, 3) + "_e" + std::to_string(e).substr(0, 3) +
                           "_mu" + std::to_string(mu).substr(0, 3),
                       gained);
                EXPECT_LT(gained, 1e-6 * fell) << "drop " << drop << ", restitution " << e << ", friction " << mu << ": "
                                               << gained << " J of " << fell << " J";
            }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, KynBounceTumble,
    ::testing::Values(TumbleCase{"rod_60", Vec3(0.05, 0.05, 0.25), 1.0 / 60},
                      TumbleCase{"rod_1000", Vec3(0.05, 0.05, 0.25), 1.0 / 1000},
                      TumbleCase{"slab_60", Vec3(0.3, 0.15, 0.075), 1.0 / 60},
                      TumbleCase{"slab_1000", Vec3(0.3, 0.15, 0.075), 1.0 / 1000},
                      TumbleCase{"brick_60", Vec3(0.15, 0.1, 0.05), 1.0 / 60},
                      TumbleCase{"brick_1000", Vec3(0.15, 0.1, 0.05), 1.0 / 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Landings at an angle: a steel body (7850 kg/m³, contact stiffness 2e8, the cone friction a
// model's dry friction maps to) whose lowest point is 2 mm above the ground, falling at 2 m/s and
// moving along the ground at 0 to 4 m/s (30° off X), at friction 0 to 1 and restitution 0, 0.5
// and 1: a 0.2 m cube lands on a face, a ball (0.1 m), a lying cylinder (radius 0.1 m, length
// 0.15 m) and a lying capsule (radius 0.1 m, 0.2 m between its caps), both across their slide, on
// a point or a line under their centre, so friction turns none of them over. Closed form: the
// body meets the ground at v = √(2² + 2g·0.002) and leaves it at e·v, rising (e·v)²/(2g) above
// where it rests; while it slides, friction takes μ(1 + e)·v of its speed along the ground (the
// cube) or, for the ball, at most 2/7 of it, where its slip stops and it rolls. Checked at every
// step: no point more than 1 mm into the ground, the energy of the body's flight (see
// flightEnergy) never above its start; at the top of the rebound, its height within 5% of the
// closed form (a rise under 1 mm at e = 0), and the cube's and the ball's speed along the ground
// within 5% of it or of what friction took, whichever is more (1 cm/s where it stops). Before,
// the cube at friction 0.05 and restitution 0.5, 2 m/s along the ground, was stopped by its first
// step and then fell through the ground at 1/60 s (0.22 m below it after 0.35 s) and sank 16 cm
// at 1/1000 s: its points, found again 3.3 cm further along the ground, lost the rebound they had
// earned, and the pass that keeps a rebound's energy took back the whole impulse of the
// manifold, its support too.

enum class Lander { Cube, Ball, LyingCylinder, Capsule };

struct LandingCase {
    std::string name;
    Lander lander;
    double along, mu, e, h;  // speed along the ground, friction, restitution, step
};

void PrintTo(const LandingCase& c, std::ostream* os) { *os << c.name; }

const double landerRadius = 0.1, cylinderLength = 0.15, capsuleLength = 0.2, cubeEdge = 0.2;

std::vector<LandingCase> landingCases()
{
    const std::pair<Lander, const char*> landers[] = {{Lander::Cube, "cube"},
                                                      {Lander::Ball, "ball"},
                                                      {Lander::LyingCylinder, "lyingCylinder"},
                                                      {Lander::Capsule, "capsule"}};
    std::vector<LandingCase> cases;
    for (const auto& [lander, name] : landers)
        for (const int along : {0, 1, 2, 4})
            for (const int mu : {0, 5, 10, 20, 30, 50, 100})
                for (const int e : {0, 5, 10})
                    for (const int steps : {60, 1000})
                        cases.push_back({std::string(name) + "_along" + std::to_string(along) + "_mu" + std::to_string(mu) +
                                             "_e" + std::to_string(e) + "_" + std::to_string(steps),
                                         lander, double(along), mu / 100.0, e / 10.0, 1.0 / steps});
    return cases;
}

// How far the body's lowest point lies below z = 0.
double depthBelowGround(const RigidBody& body, Lander lander)
{
    const Vec3 p = body.getPosition();
    const Quat q = body.getRotation();
    const Vec3 axis = Vec3(0, 1, 0) * q;  // cylinders and capsules lie along local Y
    switch (lander) {
    case Lander::Cube: {
        double lowest = 1e300;
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner = Vec3(k & 1 ? 1 : -1, k & 2 ? 1 : -1, k & 4 ? 1 : -1) * (cubeEdge / 2);
            lowest = std::min(lowest, (corner * q + p).z());
        }
        return -lowest;
    }
    case Lander::Ball:
        return landerRadius - p.z();
    case Lander::LyingCylinder: {
        const double tilt = std::min(1.0, std::abs(axis.z()));
        return -(p.z() - cylinderLength / 2 * tilt - landerRadius * std::sqrt(1 - tilt * tilt));
    }
    case Lander::Capsule:
        return landerRadius - (p.z() - capsuleLength / 2 * std::abs(axis.z()));
    }
    return 0;
}

class KynLanding : public ::testing::TestWithParam<LandingCase> {};

TEST_P(KynLanding, ReboundsAsRestitutionAndFrictionSayWithoutSinkingOrGaining)
{
    const LandingCase& c = GetParam();
    ref_ptr<Simulation> sim = simulationOnGround(c.h, 20);
    ref_ptr<Material> steel = new Material;
    steel->getBulkMaterial()->setDensity(7850);
    kynCollide::Shape* shape = nullptr;
    Quat turn;
    double rest = landerRadius;  // the centre's height resting on the ground
    switch (c.lander) {
    case Lander::Cube:
        shape = new kynCollide::Box(Vec3(1, 1, 1) * (cubeEdge / 2));
        rest = cubeEdge / 2;
        break;
    case Lander::Ball:
        shape = new kynCollide::Sphere(landerRadius);
        break;
    case Lander::LyingCylinder:
        shape = new kynCollide::Cylinder(landerRadius, cylinderLength);
        turn = Quat(pi / 6, Vec3::Z_AXIS());
        break;
    case Lander::Capsule:
        shape = new kynCollide::Capsule(landerRadius, capsuleLength);
        turn = Quat(pi / 6, Vec3::Z_AXIS());
        break;
    }
    auto* geometry = new Geometry(shape);
    geometry->setMaterial(steel);
    ref_ptr<RigidBody> body = new RigidBody;
    body->add(geometry);
    body->setRotation(turn);
    const double gap = 0.002, fall = 2;
    const Vec3 direction(std::cos(pi / 6), std::sin(pi / 6), 0);
    body->setPosition(Vec3(0, 0, rest + gap));
    body->setVelocity(direction * c.along + Vec3(0, 0, -fall));
    sim->add(body);
    ContactMaterial* contact =
        sim->getMaterialManager()->getOrCreateContactMaterial(steel, sim->getMaterialManager()->getDefaultMaterial());
    contact->setYoungsModulus(2e8);
    contact->setFrictionCoefficient(c.mu);
    contact->setRestitution(c.e);
    contact->setFrictionModel(new IterativeProjectedConeFriction(FrictionModel::SPLIT));

    const double meeting = std::sqrt(fall * fall + 2 * g * gap);
    const double expected = (c.e * meeting) * (c.e * meeting) / (2 * g);
    const double start = flightEnergy(*body, c.h);
    double deepest = 0, gained = 0;
    std::vector<double> heights{body->getPosition().z() - rest};
    bool rising = false, topped = false;
    const int n = steps(2 * c.e * meeting / g + 0.3, c.h);
    for (int i = 0; i < n && !topped; ++i) {
        sim->stepForward();
        ASSERT_TRUE(body->getPosition().isFinite() && body->getVelocity().isFinite());
        heights.push_back(body->getPosition().z() - rest);
        deepest = std::max(deepest, depthBelowGround(*body, c.lander));
        gained = std::max(gained, flightEnergy(*body, c.h) - start);
        rising = rising || body->getVelocity().z() > 0.05;
        topped = rising && heights[heights.size() - 1] < heights[heights.size() - 2];
    }
    // The rebound's top: the apex of the parabola through the highest height and its neighbours;
    // at e = 0 the highest height after the landing.
    double rebound = *std::max_element(heights.begin() + 2, heights.end());
    if (topped) {
        const std::size_t m = heights.size() - 2;
        rebound = apexThrough(heights[m - 1], heights[m], heights[m + 1]);
    }
    const Vec3 v = body->getVelocity();
    const double slide = std::hypot(v.x(), v.y());
    // Friction's closed form: what it takes of the speed along the ground over the impact.
    const double taken = c.mu * (1 + c.e) * meeting;
    // The impact takes two steps, the stop's and the rebound's, in which the ground carries the
    // body's weight too: friction may take up to μ·g·2h more.
    const double held = c.mu * g * 2 * c.h;
    double expectedSlide = -1;  // none checked
    if (c.lander == Lander::Cube)
        expectedSlide = std::max(0.0, c.along - taken);
    else if (c.lander == Lander::Ball)
        expectedSlide = c.along - std::min(taken, c.along * 2 / 7);
    record("deepest_m", deepest);
    record("energy_gained_J", gained);
    record("rebound_m", rebound);
    record("expected_rebound_m", expected);
    record("slide_m_s", slide);
    record("expected_slide_m_s", expectedSlide);
    EXPECT_LT(deepest, 0.001);
    EXPECT_LT(gained, 1e-6 * start);
    if (c.e > 0) {
        EXPECT_TRUE(topped) << "no rebound that came to its top";
        EXPECT_NEAR(rebound, expected, 0.05 * expected);
        if (expectedSlide >= 0) {
            EXPECT_NEAR(slide, expectedSlide, std::max(0.01, 0.05 * std::max(expectedSlide, c.along - expectedSlide)) + held);
        }
    } else {
        EXPECT_LT(rebound, 0.001);
    }
}

INSTANTIATE_TEST_SUITE_P(Landings, KynLanding, ::testing::ValuesIn(landingCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bounce_test
