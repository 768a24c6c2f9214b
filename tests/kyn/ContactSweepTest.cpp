// A sweep across the contact mechanisms: landings of every shape at several angles, speeds,
// frictions and restitutions, on one floor and across a seam; columns of light and heavy boxes in
// every order; stacks of equal boxes; piles of one and of two densities; all at h = 1/60 and
// 1/1000. Each mechanism has its own table elsewhere; the faults this sweep looks for lie where
// two of them meet. Every case checks what must always hold:
// - no point of a dynamic shape more than 1 mm below the floor's top (the only static body);
// - the energy of the scene's flight (kinetic plus potential, see flightEnergy) never above its
//   start by more than a millionth of Σ m·g·(1 m) (rounding);
// - landings on a flat face rebound to the closed form's height, (e·v)²/(2g) within 5 % (and
//   0.5 mm), v the speed the fall reaches the floor at; a flat face that slides (box, standing
//   cylinder) or a sphere leaves with the tangential speed Coulomb's impulse leaves it,
//   |vt| − min(μ(1 + e)|vz|, what stops the slip), within 5 % of the throw's speed and what a
//   step's weight adds to the friction (μ·g·h·(1 + e));
// - columns, stacks and piles, which a rigid model holds, stand: after settling, every box stays
//   within 5 mm and 0.5° of where it settled; stacks of equal boxes at 1/60 come to rest, under
//   1 mm/s over the last of 10 s, and drift less than 2 mm sideways;
// - a scene of two densities costs no more than twenty times its twin of one density and 5 ms a
//   step: measured as the thread's CPU time over the same steps, as the layer keeps no count of
//   the solve's work. The bound is coarse on purpose: timings of short runs vary with the
//   machine's load, a light-and-heavy column's contact group, solved exactly, costs 2.5 times the
//   plain column's few rows (45 µs a step against 18 µs, the layer's README), and the faults it is
//   meant for cost far more (a pile of two densities once took 80 ms a step where one density took
//   0.3 ms). A run that exceeds it stops there. The benchmarks count instructions
//   (BM_KynBlockPile).
// Where the layer is known to fall short of these (its README's "What it does not do yet" says
// where, with figures), the table of known limits below widens a check for the cases that show it,
// to what they measure now with a margin, so that the sweep still catches them getting worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "kyn/GroundScene.h"
#include "kyn/SweepShapes.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace contact_sweep_test {
namespace {

using kyn_test::addStaticPart;
using kyn_test::lowest;
using kyn_test::makeShape;
using kyn_test::Shape;
using kyn_test::threadSeconds;
using kyn_test::turnBetween;
using kyn_test::apexThrough;
using kyn_test::flightEnergy;
using kyn_test::record;
using kyn_test::steps;

const double g = 9.80665;
const double pi = std::numbers::pi;
const double degree = pi / 180;
using kyn_test::sanitizerBuild;

struct Piece {
    Shape shape;
    Vec3 size;  // a box's half extents; x the radius and y the height of the others
    double density;
    Vec3 position;
    Quat rotation;
    Vec3 velocity;
};

// How a landing's rebound is checked: not at all (a landing on an edge, a corner, a tilted face),
// its height only (a round side lying on the floor), its height and the slide of a flat face,
// or its height and the slide of a sphere, which rolls off the slip.
enum class Rebound { None, Height, FlatSlide, SphereSlide };

struct SweepCase {
    std::string name;
    double h;
    std::vector<Piece> pieces;
    bool seam = false;      // the floor two boxes meeting at x = 0, else one
    double reach = 5;       // of the floor from the origin along X and Y
    bool ownContact = false;  // the pieces' contact with the floor: this friction and restitution
    double mu = 0.5, e = 0;
    double seconds = 1;
    Rebound rebound = Rebound::None;
    double restHeight = 0;  // of a landing piece's centre lying on the face it lands on
    double settle = -1;     // when the boxes have settled (s); negative: they need not stand
    bool comesToRest = false;
    double twinDensity = 0;  // positive: timed against the same scene of this one density
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::string stepName(double h) { return h > 0.01 ? "60" : "1000"; }

std::string numberName(double v)
{
    std::string s = std::to_string(int(std::lround(v * 100)));
    return s;
}

struct Scene {
    ref_ptr<Simulation> sim;
    std::vector<ref_ptr<RigidBody>> bodies;
};

Scene build(const SweepCase& c, double density)
{
    Scene s;
    s.sim = new Simulation;
    s.sim->setTimeStep(c.h);
    if (c.seam) {
        addStaticPart(*s.sim, new kynCollide::Box(Vec3(c.reach / 2, c.reach, 0.1)), Vec3(-c.reach / 2, 0, -0.1));
        addStaticPart(*s.sim, new kynCollide::Box(Vec3(c.reach / 2, c.reach, 0.1)), Vec3(c.reach / 2, 0, -0.1));
    } else {
        addStaticPart(*s.sim, new kynCollide::Box(Vec3(c.reach, c.reach, 0.1)), Vec3(0, 0, -0.1));
    }
    kynSDK::MaterialManager& materials = *s.sim->getMaterialManager();
    std::map<double, ref_ptr<Material>> byDensity;
    for (const Piece& p : c.pieces) {
        const double d = density > 0 ? density : p.density;
        ref_ptr<Material>& material = byDensity[d];
        if (!material) {
            material = new Material;
            material->getBulkMaterial()->setDensity(d);
            if (c.ownContact) {
                ContactMaterial* contact = materials.getOrCreateContactMaterial(material, materials.getDefaultMaterial());
                contact->setYoungsModulus(2e8);
                contact->setFrictionCoefficient(c.mu);
                contact->setRestitution(c.e);
            }
        }
        auto* geometry = new Geometry(makeShape(p.shape, p.size));
        geometry->setMaterial(material);
        ref_ptr<RigidBody> body = new RigidBody;
        body->add(geometry);
        body->setRotation(p.rotation);
        body->setPosition(p.position);
        body->setVelocity(p.velocity);
        s.sim->add(body);
        s.bodies.push_back(body);
    }
    return s;
}

// The thread's CPU time of the case's scene with every piece of the one density, run as long.
double twinSeconds(const SweepCase& c)
{
    static std::map<std::string, double> measured;
    // The twins of cases that differ only in their densities are one scene.
    std::string shape = stepName(c.h) + "_" + std::to_string(c.pieces.size()) + "_" + std::to_string(c.seconds);
    for (const Piece& p : c.pieces)
        shape += "_" + std::to_string(p.position.x()) + "," + std::to_string(p.position.y()) + "," +
                 std::to_string(p.position.z()) + "," + std::to_string(p.rotation.z());
    if (const auto found = measured.find(shape); found != measured.end())
        return found->second;
    Scene s = build(c, c.twinDensity);
    const double start = threadSeconds();
    for (int i = 0; i < steps(c.seconds, c.h); ++i)
        s.sim->stepForward();
    return measured[shape] = threadSeconds() - start;
}

// A check widened where the layer is known to fall short, for the cases whose names match.
struct KnownLimit {
    const char* cases;       // a regular expression over the case names
    double depth = 0.001;    // how far a point may go below the floor's top (m)
    double rebound = 0;      // added to the rebound's tolerance (m)
    double moved = 0.005;    // how far a box may move from where it settled (m)
};

const std::vector<KnownLimit>& knownLimits()
{
    // None today: a stack of fifteen cubes set down touching at 1/60 sank 1.2 mm into the floor
    // in its first five steps while the sweeps passed its weight down; its island is now swept
    // on until its rows meet their targets (0.03 mm, the elastic answer 0.023 mm).
    static const std::vector<KnownLimit> limits = {};
    return limits;
}

KnownLimit limitFor(const std::string& name)
{
    KnownLimit limit{""};
    for (const KnownLimit& k : knownLimits())
        if (std::regex_search(name, std::regex(k.cases))) {
            limit.depth = std::max(limit.depth, k.depth);
            limit.rebound = std::max(limit.rebound, k.rebound);
            limit.moved = std::max(limit.moved, k.moved);
        }
    return limit;
}

// A cylinder lying on its side that slides along its axis at friction μ with μ·r > L/2 tips over
// its leading end, as a box sliding with friction above its half width over its height does (the
// side's load moves to that end until friction's turn, μ·N·r, outweighs the most the load can
// give back, N·L/2): its rebound is no side's. The speed of that slide, else zero.
double tippingSlide(const Piece& p, double mu)
{
    if (p.shape != Shape::Cylinder || std::abs((Vec3::Y_AXIS() * p.rotation).z()) > 1e-9 ||
        !(mu * p.size.x() > p.size.y() / 2))
        return 0;
    return std::abs(p.velocity.dot(Vec3::Y_AXIS() * p.rotation));
}

class KynContactSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(KynContactSweep, HoldsWhatAlwaysHolds)
{
    const SweepCase& c = GetParam();
    // A step's allowance over twenty times the twin's: 5 ms (fifty under the sanitizers, which
    // slow every step about tenfold).
    const double allowance = sanitizerBuild ? 0.05 : 0.005;
    const double budget = c.twinDensity > 0 ? 20 * twinSeconds(c) + allowance * steps(c.seconds, c.h) : 0;
    const KnownLimit limit = limitFor(c.name);
    Scene s = build(c, 0);
    std::vector<RigidBody*> bodies;
    double weight = 0;
    for (const auto& b : s.bodies) {
        bodies.push_back(b.get());
        weight += b->getEffectiveMassProperties().mass * g;
    }
    auto total = [&] {
        double sum = 0;
        for (const RigidBody* b : bodies)
            sum += flightEnergy(*b, c.h);
        return sum;
    };
    const double start = total();
    std::vector<Vec3> starts, settledAt;
    std::vector<Quat> settledTurn;
    for (const RigidBody* b : bodies)
        starts.push_back(b->getPosition());

    const int n = steps(c.seconds, c.h);
    const int settleStep = c.settle >= 0 ? steps(c.settle, c.h) : n + 1;
    double depth = 0, gained = 0, moved = 0, turned = 0, restSpeed = 0, drift = 0, cpu = 0;
    bool finite = true, slow = false;
    std::vector<double> heights{bodies.front()->getPosition().z()};
    std::vector<Vec3> velocities{bodies.front()->getVelocity()};
    const double began = threadSeconds();
    int done = 0;
    for (int i = 1; i <= n && finite && !slow; ++i) {
        s.sim->stepForward();
        done = i;
        if (budget > 0 && (i % 10 == 0 || i == n)) {
            cpu = threadSeconds() - began;
            slow = cpu > budget;
        }
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            const RigidBody& b = *bodies[k];
            const Piece& p = c.pieces[k];
            finite = finite && b.getPosition().isFinite() && b.getVelocity().isFinite() && std::isfinite(b.getRotation().w());
            depth = std::max(depth, -lowest(p.shape, p.size, b.getPosition(), b.getRotation()));
            if (i == settleStep) {
                settledAt.push_back(b.getPosition());
                settledTurn.push_back(b.getRotation());
            }
            if (i > settleStep) {
                moved = std::max(moved, (b.getPosition() - settledAt[k]).length());
                turned = std::max(turned, turnBetween(settledTurn[k], b.getRotation()));
            }
            if (c.comesToRest) {
                if (i > n - steps(1, c.h))
                    restSpeed = std::max(restSpeed, b.getVelocity().length() + b.getAngularVelocity().length() * p.size.length());
                const Vec3 aside = b.getPosition() - starts[k];
                drift = std::max(drift, std::hypot(aside.x(), aside.y()));
            }
        }
        gained = std::max(gained, total() - start);
        heights.push_back(bodies.front()->getPosition().z());
        velocities.push_back(bodies.front()->getVelocity());
    }
    if (budget > 0 && !slow)
        cpu = threadSeconds() - began;
    ASSERT_TRUE(finite) << "a body's motion became NaN or infinite";

    record("deepest_below_floor_m", depth);
    record("energy_gained_J", gained);
    EXPECT_LT(depth, limit.depth) << "a point of a body " << depth * 1e3 << " mm below the floor's top";
    EXPECT_LT(gained, 1e-6 * weight + 1e-9) << "the energy rose " << gained << " J above its start";
    if (budget > 0) {
        record("cpu_s", cpu);
        record("cpu_budget_s", budget);
        EXPECT_FALSE(slow) << "stopped after " << done << " of " << n << " steps: " << cpu
                           << " s of CPU, twenty times its one-density twin's and more (" << budget << " s)";
    }
    if (c.settle >= 0 && !slow) {
        record("moved_since_settled_m", moved);
        record("turned_since_settled_deg", turned / degree);
        EXPECT_LT(moved, limit.moved) << "a box moved " << moved * 1e3 << " mm from where it settled";
        EXPECT_LT(turned, 0.5 * degree) << "a box turned " << turned / degree << "° from where it settled";
    }
    if (c.comesToRest) {
        record("last_second_speed_m_s", restSpeed);
        record("drift_m", drift);
        EXPECT_LT(restSpeed, 0.001) << "a box still moves at " << restSpeed * 1e3 << " mm/s in the last second";
        EXPECT_LT(drift, 0.002) << "a box drifted " << drift * 1e3 << " mm sideways";
    }
    if (c.rebound != Rebound::None) {
        const Piece& p = c.pieces.front();
        const double gap = lowest(p.shape, p.size, p.position, p.rotation);
        const double vz = std::sqrt(p.velocity.z() * p.velocity.z() + 2 * g * gap);
        const double expected = (c.e * vz) * (c.e * vz) / (2 * g);
        // The first step that leaves the floor rising or at rest ends the impact; the top of the
        // flight after it, or the highest point of a body that stays down.
        std::size_t impact = 1;
        while (impact < velocities.size() && velocities[impact].z() < 0)
            ++impact;
        std::size_t top = impact;
        while (top + 1 < heights.size() && heights[top + 1] >= heights[top])
            ++top;
        double apex = heights[std::min(top, heights.size() - 1)];
        if (top + 1 < heights.size() && top > impact && c.e > 0)
            apex = apexThrough(heights[top - 1], heights[top], heights[top + 1]);
        const double rebound = apex - c.restHeight;
        record("rebound_m", rebound);
        record("expected_rebound_m", expected);
        if (const double along = tippingSlide(p, c.mu); along > 0) {
            // Friction against the slide along the axis drives the tip: the centre's rise above
            // the side's rebound stays within the height that slide's energy could lift it, at any
            // time (a rigid cylinder's, its impact resolved in time or in one impulse, reaches at
            // most about 60 % of it).
            const double lift = along * along / (2 * g);
            const double highest = *std::max_element(heights.begin() + std::ptrdiff_t(impact), heights.end()) - c.restHeight;
            record("highest_m", highest);
            record("highest_bound_m", expected + lift);
            EXPECT_GT(rebound, -0.0005) << "rebound";
            EXPECT_LT(highest, expected + lift + 0.0005) << "the centre's rise";
        } else {
            EXPECT_NEAR(rebound, expected, 0.05 * expected + 0.0005 + limit.rebound) << "rebound";
        }
        const Vec3 thrown(p.velocity.x(), p.velocity.y(), 0);
        if (c.rebound != Rebound::Height && c.e > 0 && top < velocities.size() && thrown.length() > 0) {
            // Coulomb's impulse while the face slides; a sphere stops slipping when its rolling
            // takes up 2/7 of the slip.
            const double stop = c.rebound == Rebound::SphereSlide ? thrown.length() * 2 / 7 : thrown.length();
            const double left = thrown.length() - std::min(c.mu * (1 + c.e) * vz, stop);
            const Vec3 v = velocities[top];
            const double along = Vec3(v.x(), v.y(), 0).dot(thrown) / thrown.length();
            record("tangential_speed_m_s", along);
            record("expected_tangential_speed_m_s", left);
            EXPECT_NEAR(along, left, 0.05 * thrown.length() + c.mu * g * c.h * (1 + c.e)) << "tangential speed after the bounce";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The cases, generated.

struct Pose {
    const char* name;
    Shape shape;
    Vec3 size;
    Quat rotation;
    Rebound rebound;
    double restHeight;
};

std::vector<Pose> poses()
{
    // The cylinder is squat enough (r 0.1, h 0.15) that at μ = 1 sliding on its end does not
    // tip it (that takes μ above r/(h/2) = 1.33); the cube slides at its tipping limit, μ = 1.
    const Vec3 cube(0.1, 0.1, 0.1), cylinder(0.1, 0.15, 0), capsule(0.1, 0.2, 0);
    const Quat upright(pi / 2, Vec3::X_AXIS());
    const double tilt = 3 * degree;
    return {
        {"boxFlat", Shape::Box, cube, Quat(), Rebound::FlatSlide, 0.1},
        {"boxEdge", Shape::Box, cube, Quat(0.5, Vec3::X_AXIS()), Rebound::None, 0},
        {"boxCorner", Shape::Box, cube, Quat(0.5, Vec3::X_AXIS()) * Quat(0.4, Vec3::Y_AXIS()), Rebound::None, 0},
        {"boxTilted", Shape::Box, cube, Quat(tilt, Vec3::Y_AXIS()), Rebound::None, 0},
        {"sphere", Shape::Sphere, Vec3(0.1, 0, 0), Quat(), Rebound::SphereSlide, 0.1},
        {"standingCylinder", Shape::Cylinder, cylinder, upright, Rebound::FlatSlide, 0.075},
        {"standingCylinderRim", Shape::Cylinder, cylinder, upright * Quat(0.5, Vec3::Y_AXIS()), Rebound::None, 0},
        {"standingCylinderTilted", Shape::Cylinder, cylinder, upright * Quat(tilt, Vec3::Y_AXIS()), Rebound::None, 0},
        {"lyingCylinder", Shape::Cylinder, cylinder, Quat(), Rebound::Height, 0.1},
        {"lyingCylinderTilted", Shape::Cylinder, cylinder, Quat(tilt, Vec3::X_AXIS()), Rebound::None, 0},
        {"capsule", Shape::Capsule, capsule, Quat(), Rebound::Height, 0.1},
        {"capsuleTilted", Shape::Capsule, capsule, Quat(tilt, Vec3::X_AXIS()), Rebound::None, 0},
    };
}

struct Throw {
    const char* name;
    Vec3 velocity;
};

// Steel (7850 kg/m³) pieces of 0.2 m let go 2 mm over the floor, contact stiffness 2e8 as a
// model's elastic contact gives it, each friction and restitution; on the seam floor they land
// across the seam, 5 cm short of it, and slide over it.
std::vector<SweepCase> landings()
{
    std::vector<SweepCase> cases;
    const Throw throws[] = {{"drop", Vec3(0, 0, -2)}, {"oblique", Vec3(2, 0, -2)}, {"shallow", Vec3(3, 1, -1)}};
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const bool seam : {false, true})
            for (const Pose& pose : poses())
                for (const Throw& t : throws)
                    for (const double mu : {0.0, 0.05, 0.1, 0.2, 0.5, 1.0})
                        for (const double e : {0.0, 0.5, 1.0}) {
                            // The seam floor: the oblique throws, a few frictions, one restitution.
                            if (seam && (t.velocity.x() == 0 || (mu != 0.05 && mu != 0.5) || e != 0.5))
                                continue;
                            if (sanitizerBuild && ((mu != 0.05 && mu != 0.5) || e != 0.5))
                                continue;
                            SweepCase c;
                            c.name = std::string(pose.name) + "_" + t.name + "_mu" + numberName(mu) + "_e" +
                                     numberName(e) + (seam ? "_seam" : "") + "_" + stepName(h);
                            c.h = h;
                            c.seam = seam;
                            c.ownContact = true;
                            c.mu = mu;
                            c.e = e;
                            Piece p{pose.shape, pose.size, 7850, Vec3(), pose.rotation, t.velocity};
                            const double below = lowest(p.shape, p.size, Vec3(), p.rotation);
                            p.position = Vec3(seam ? -0.05 : 0, 0, 0.002 - below);
                            c.pieces.push_back(p);
                            c.rebound = pose.rebound;
                            c.restHeight = pose.restHeight;
                            // Until the rebound has come to its top, and a little more.
                            const double vz = std::sqrt(4 * 0.002 * g + t.velocity.z() * t.velocity.z());
                            c.seconds = e * vz / g + 0.15;
                            // A lying cylinder that tips over its end while the slide lasts: until
                            // it is down again.
                            if (pose.rebound == Rebound::Height && tippingSlide(p, mu) > 0)
                                c.seconds += 0.25;
                            cases.push_back(c);
                        }
    return cases;
}

std::string densityName(double d) { return d < 500 ? "L" : d < 5000 ? "M" : "H"; }

// Columns of 0.3 m boxes on the floor, densities 100, 1000 and 10000 in every order (two and
// three boxes) and 100 with 10000 in every order (four): put at rest with offsets of up to a tenth
// of their width, or aligned and each dropped 5 cm; default contacts.
std::vector<SweepCase> columns()
{
    std::vector<SweepCase> cases;
    const double side = 0.3;
    const Vec3 offsets[] = {Vec3(0.02, -0.03, 0), Vec3(-0.02, 0, 0), Vec3(0, 0.01, 0), Vec3(0.03, 0.02, 0)};
    std::vector<std::vector<double>> orders;
    const double three[] = {100, 1000, 10000};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            orders.push_back({three[a], three[b]});
            for (int d = 0; d < 3; ++d)
                orders.push_back({three[a], three[b], three[d]});
        }
    for (int bits = 0; bits < 16; ++bits) {
        std::vector<double> order;
        for (int k = 0; k < 4; ++k)
            order.push_back(bits & (1 << k) ? 10000 : 100);
        orders.push_back(order);
    }
    int index = 0;
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const bool dropped : {false, true})
            for (const auto& order : orders) {
                if (sanitizerBuild && index++ % 6 != 0)
                    continue;
                SweepCase c;
                c.name = "column";
                for (const double d : order)
                    c.name += densityName(d);
                c.name += std::string(dropped ? "_dropped" : "_offset") + "_" + stepName(h);
                c.h = h;
                bool mixed = false;
                for (std::size_t k = 0; k < order.size(); ++k) {
                    const Vec3 at = dropped ? Vec3(0, 0, side / 2 + 0.05 + k * (side + 0.05))
                                            : offsets[k] + Vec3(0, 0, side / 2 + k * side);
                    c.pieces.push_back(Piece{Shape::Box, Vec3(1, 1, 1) * (side / 2), order[k], at, Quat(), Vec3()});
                    mixed = mixed || order[k] != order.front();
                }
                c.seconds = (h > 0.01 ? 3 : 1.5) * (sanitizerBuild ? 0.5 : 1);
                c.settle = 0.5;
                c.twinDensity = mixed ? 1000 : 0;
                cases.push_back(c);
            }
    // Eight light boxes 9.75 cm wide, 4 to 11 cm high, each offset by up to a tenth of the width
    // from the one below, set down touching: the step's sweeps left their rows 2 to 3 mm/s off
    // their targets every step, and at 1/60 the column walked 13 mm and turned 0.65° in 2.5 s.
    const double heights[] = {0.0667, 0.0732, 0.0945, 0.0441, 0.0502, 0.0724, 0.0898, 0.112};
    const double densities[] = {103.1, 72.27, 53.36, 57.02, 138.1, 56.66, 57.78, 93.9};
    const Vec3 shifts[] = {Vec3(0, 0, 0),          Vec3(0.008, -0.005, 0), Vec3(0.002, -0.009, 0),
                           Vec3(-0.006, -0.003, 0), Vec3(-0.002, 0.006, 0), Vec3(0.007, 0.004, 0),
                           Vec3(0.001, -0.004, 0),  Vec3(-0.005, 0.002, 0)};
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        SweepCase c;
        c.name = "column8Light_offset_" + stepName(h);
        c.h = h;
        double z = 0;
        for (int k = 0; k < 8; ++k) {
            c.pieces.push_back(Piece{Shape::Box, Vec3(0.04875, 0.04875, heights[k] / 2), densities[k],
                                     shifts[k] + Vec3(0, 0, z + heights[k] / 2), Quat(), Vec3()});
            z += heights[k];
        }
        c.seconds = (h > 0.01 ? 3 : 1.5) * (sanitizerBuild ? 0.5 : 1);
        c.settle = 0.5;
        cases.push_back(c);
    }
    return cases;
}

// Stacks of 0.5 m cubes of the default material on a 4 × 4 × 0.2 m floor box, put touching: at
// 1/60 over 10 s they stand and come to rest; at 1/1000 they stand over 2 s. Fifteen cubes swayed
// at 9 mm/s after 10 s at 1/60 while the overlap's move turned the boxes about their centres.
std::vector<SweepCase> stacks()
{
    std::vector<SweepCase> cases;
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const int n : {2, 3, 4, 6, 8, 10, 12, 15}) {
            if (sanitizerBuild && n != 10)
                continue;
            SweepCase c;
            c.name = "stack" + std::to_string(n) + "_" + stepName(h);
            c.h = h;
            c.reach = 2;
            for (int k = 0; k < n; ++k)
                c.pieces.push_back(Piece{Shape::Box, Vec3(0.25, 0.25, 0.25), 1000, Vec3(0, 0, 0.25 + 0.5 * k), Quat(), Vec3()});
            c.seconds = sanitizerBuild ? (h > 0.01 ? 2 : 0.8) : (h > 0.01 ? 10 : 2);
            c.settle = 0.5;
            c.comesToRest = h > 0.01 && !sanitizerBuild;
            cases.push_back(c);
        }
    return cases;
}

// Piles of 0.3 m boxes, 2 × 2 × 2 and 3 × 3 × 3, 0.4 m apart with offsets up to 3 cm and turns
// about the vertical up to 0.3 rad, each layer let go 5 cm over the one below: of one density
// (1000), and of 100 and 1000 mixed, timed against the one density. At 1/60 they stand for 10 s
// after settling: a column of the 27 whose faces' points were traded as the boxes tilted by a
// hair crept 3.3 mm in 2 s and 27 mm in 10 s.
std::vector<SweepCase> piles()
{
    std::vector<SweepCase> cases;
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const int n : {2, 3})
            for (const bool mixed : {false, true}) {
                if (sanitizerBuild && n == 3)
                    continue;
                SweepCase c;
                c.name = std::string("pile") + std::to_string(n * n * n) + (mixed ? "_mixed" : "_oneDensity") + "_" + stepName(h);
                c.h = h;
                std::uint32_t state = 12345;
                auto uniform = [&state](double low, double high) {
                    state = state * 1664525u + 1013904223u;
                    return low + (high - low) * double(state >> 8) / double(1u << 24);
                };
                for (int k = 0; k < n; ++k)
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < n; ++i) {
                            const Vec3 at(0.4 * (i - (n - 1) / 2.0) + uniform(-0.03, 0.03),
                                          0.4 * (j - (n - 1) / 2.0) + uniform(-0.03, 0.03), 0.2 + 0.35 * k);
                            const Quat turn(uniform(-0.3, 0.3), Vec3::Z_AXIS());
                            const double density = uniform(0, 1) < 0.5 ? 100 : 1000;
                            c.pieces.push_back(Piece{Shape::Box, Vec3(0.15, 0.15, 0.15), mixed ? density : 1000, at, turn, Vec3()});
                        }
                c.seconds = h > 0.01 ? (sanitizerBuild ? 3 : 11) : 1;
                c.settle = h > 0.01 ? 1 : 0.5;
                c.twinDensity = mixed ? 1000 : 0;
                cases.push_back(c);
            }
    return cases;
}

auto caseName = [](const auto& info) { return info.param.name; };

INSTANTIATE_TEST_SUITE_P(Landings, KynContactSweep, ::testing::ValuesIn(landings()), caseName);
INSTANTIATE_TEST_SUITE_P(Columns, KynContactSweep, ::testing::ValuesIn(columns()), caseName);
INSTANTIATE_TEST_SUITE_P(Stacks, KynContactSweep, ::testing::ValuesIn(stacks()), caseName);
INSTANTIATE_TEST_SUITE_P(Piles, KynContactSweep, ::testing::ValuesIn(piles()), caseName);

}  // namespace
}  // namespace contact_sweep_test
