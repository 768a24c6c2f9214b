// Scenes checked against the formulas of their physics rather than against earlier output:
// hinged chains, pendulums, a torque-free tumble, box stacks, a bouncing ball and a box on an
// incline (heavy boxes on light ones: HeavyOnLightTest.cpp). Each case records what it measured
// (RecordProperty, in --gtest_output files).
//
// Cases whose names end in "_Slow" take a second or more in an optimised build; a sanitizer
// run can leave them out with --gtest_filter=-*_Slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "kyn/SignChanges.h"
#include "kyn/FrameAt.h"
#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynCollide::Geometry;
using kynSDK::Simulation;

namespace accuracy_test {
namespace {

using kyn_test::apexThrough;
using kyn_test::frameAt;
using kyn_test::kSanitizerTimeScale;
using kyn_test::record;
using kyn_test::SignChanges;
using kyn_test::simulationOnGround;
using kyn_test::steps;

const double g = 9.80665;
const double pi = std::numbers::pi;
const double degree = pi / 180;

// A body with the mass and tensor the dynamics uses for it, read once.
struct Tracked {
    explicit Tracked(RigidBody* b) : body(b)
    {
        RigidBody::Effective e = b->getEffectiveMassProperties();
        mass = e.mass;
        tensor = e.tensor.getMatrix();
    }
    // The angular velocity in the axes of the tensor (the centre-of-mass frame's).
    Vec3 localAngularVelocity() const
    {
        return body->getCmFrame()->transformVectorToLocal(body->getAngularVelocity());
    }
    double kineticEnergy() const
    {
        Vec3 w = localAngularVelocity();
        return 0.5 * mass * body->getVelocity().length2() + 0.5 * w.dot(tensor.mulColumn(w));
    }
    double potentialEnergy(const Vec3& gravity) const { return -mass * gravity.dot(body->getCmPosition()); }
    // World angular momentum about the centre of mass.
    Vec3 angularMomentum() const
    {
        return body->getCmFrame()->transformVectorToWorld(tensor.mulColumn(localAngularVelocity()));
    }
    bool finite() const
    {
        return body->getPosition().isFinite() && body->getVelocity().isFinite() &&
               body->getAngularVelocity().isFinite();
    }

    RigidBody* body;
    double mass;
    Matrix3x3 tensor;
};

// Kinetic (translational and rotational) plus potential energy of the bodies.
double mechanicalEnergy(const std::vector<Tracked>& bodies, const Vec3& gravity)
{
    double e = 0;
    for (const Tracked& b : bodies)
        e += b.kineticEnergy() + b.potentialEnergy(gravity);
    return e;
}

bool allFinite(const std::vector<Tracked>& bodies)
{
    return std::all_of(bodies.begin(), bodies.end(), [](const Tracked& b) { return b.finite(); });
}

// Distance between the world origins of a joint's two attachment frames.
double jointGap(const Constraint& joint)
{
    const AttachmentPair* pair = joint.getAttachmentPair();
    return (pair->getAttachment(0)->getFrame()->getTranslate() - pair->getAttachment(1)->getFrame()->getTranslate())
        .length();
}

// Attachment frame axes with Z (a hinge's axis) along the world's Y for an unturned body.
const Quat hingeAxes(pi / 2, Vec3::X_AXIS());

// Mass and principal moments of a solid box, set by hand (no generation).
void setBoxMass(RigidBody& body, double mass, const Vec3& half)
{
    const Vec3 s = half * 2.0;
    MassProperties* mp = body.getMassProperties();
    mp->setMass(mass);
    mp->setInertiaTensor(SPDMatrix3x3(Vec3(mass / 12 * (s.y() * s.y() + s.z() * s.z()),
                                           mass / 12 * (s.x() * s.x() + s.z() * s.z()),
                                           mass / 12 * (s.x() * s.x() + s.y() * s.y()))));
    mp->setAutoGenerateMask(0);
}

// ---------------------------------------------------------------------------------------------
// Hinged chains: links 0.5 m long (0.5 × 0.05 × 0.05 m boxes) hinged end to end about the
// world's Y axis, the first to the world at the origin, released lying along +X. Every second
// link has the light mass, the others 5 kg. The chain must stay joined (the attachment origins
// of every joint within the gap limit at every step) and must never hold more energy than it
// was released with: the allowance is 0.1% of the potential energy the chain gives up hanging
// straight down.

struct ChainCase {
    const char* name;
    int links;
    double h;
    double seconds;
    double lightMass;
    double gapLimit;
};

class KynAccuracyChain : public ::testing::TestWithParam<ChainCase> {};
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynAccuracyChain, StaysJoinedAndGainsNoEnergy)
{
    const ChainCase& c = GetParam();
    const Vec3 half(0.25, 0.025, 0.025);
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    std::vector<Tracked> links;
    std::vector<ref_ptr<Hinge>> joints;
    RigidBody* previous = nullptr;
    double hangingDrop = 0;
    for (int i = 0; i < c.links; ++i) {
        const double mass = i % 2 ? c.lightMass : 5.0;
        ref_ptr<RigidBody> link = new RigidBody;
        auto* geometry = new Geometry(new kynCollide::Box(half));
        geometry->setEnableCollisions(false);
        link->add(geometry);
        setBoxMass(*link, mass, half);
        link->setPosition(Vec3(0.5 * i + 0.25, 0, 0));
        sim->add(link);
        joints.push_back(new Hinge(link, frameAt(Vec3(-0.25, 0, 0), hingeAxes), previous,
                                   frameAt(previous ? Vec3(0.25, 0, 0) : Vec3(), hingeAxes)));
        sim->add(joints.back().get());
        links.emplace_back(link.get());
        hangingDrop += mass * g * (0.5 * i + 0.25);
        previous = link.get();
    }
    const Vec3 gravity = sim->getUniformGravity();
    const double released = mechanicalEnergy(links, gravity);
    double gap = 0, gain = -Infinity, energy = released;
    bool finite = true;
    const int n = steps(c.seconds * kSanitizerTimeScale, c.h);
    for (int i = 0; i < n && finite; ++i) {
        sim->stepForward();
        finite = allFinite(links);
        for (const auto& joint : joints)
            gap = std::max(gap, jointGap(*joint));
        energy = mechanicalEnergy(links, gravity);
        gain = std::max(gain, energy - released);
    }
    record("largest_gap_m", gap);
    record("largest_energy_gain_of_drop", gain / hangingDrop);
    record("final_energy_loss_of_drop", (released - energy) / hangingDrop);
    ASSERT_TRUE(finite) << "a link's motion became NaN or infinite";
    EXPECT_LT(gap, c.gapLimit);
    EXPECT_LE(gain, 1e-3 * hangingDrop) << "energy above release, relative to the hanging drop: " << gain / hangingDrop;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, KynAccuracyChain,
    ::testing::Values(ChainCase{"links10_h60", 10, 1.0 / 60, 60, 5, 0.01},
                      ChainCase{"links10_h1000_Slow", 10, 1.0 / 1000, 60, 5, 0.001},
                      ChainCase{"links100_h60_Slow", 100, 1.0 / 60, 60, 5, 0.01},
                      // 10 s rather than 60 s: 10,000 steps of 100 links.
                      ChainCase{"links100_h1000_Slow", 100, 1.0 / 1000, 10, 5, 0.001},
                      ChainCase{"links10_massRatio1000_h60", 10, 1.0 / 60, 20, 0.005, 0.01}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Pendulums on a hinge about the world's Y axis through the origin, released at rest from an
// angle θ0 (angle of the centre of mass from straight down). Exact period of a physical
// pendulum: T = 4·sqrt(I_p/(m·g·d))·K(sin(θ0/2)), I_p = I_cm + m·d², d the distance from the
// axis to the centre of mass, K the complete elliptic integral of the first kind. The period is
// measured from the sign changes of the angle over the whole run; the energy compared is the
// mean over the last exact period of the run (so a step's periodic exchange between kinetic
// and potential energy does not count, a drift does), relative to the swing energy
// m·g·d·(1 − cos θ0) (the energy above resting at the bottom).

enum class Bob {
    Sphere,  // sphere r = 0.05 m of density 1000, its centre 1 m from the axis
    Point,   // 1 kg, 1 m from the axis, moments 1e-4 kg·m² (1e-4 of m·d²), set by hand
    Rod,     // 1 × 0.1 × 0.1 m box of density 1000 hinged at one end
};

struct PendulumCase {
    const char* name;
    Bob bob;
    double amplitude;  // degrees
    double h;
    double seconds;
    double periodTolerance;  // relative
    double energyTolerance;  // relative to the swing energy
    double gapLimit;         // m
};

class KynAccuracyPendulum : public ::testing::TestWithParam<PendulumCase> {};
void PrintTo(const PendulumCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynAccuracyPendulum, SwingsWithTheExactPeriodAndKeepsItsEnergy)
{
    const PendulumCase& c = GetParam();
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    ref_ptr<RigidBody> body = new RigidBody;
    double mass = 0, inertia = 0, d = 0;  // inertia about the hinge axis through the centre of mass
    switch (c.bob) {
    case Bob::Sphere: {
        const double r = 0.05;
        body->add(new Geometry(new kynCollide::Sphere(r)));
        mass = 1000 * 4.0 / 3 * pi * r * r * r;
        inertia = 0.4 * mass * r * r;
        d = 1;
        break;
    }
    case Bob::Point:
        mass = 1;
        inertia = 1e-4;
        d = 1;
        body->getMassProperties()->setMass(mass);
        body->getMassProperties()->setInertiaTensor(SPDMatrix3x3(Vec3(inertia, inertia, inertia)));
        body->getMassProperties()->setAutoGenerateMask(0);
        break;
    case Bob::Rod:
        body->add(new Geometry(new kynCollide::Box(Vec3(0.5, 0.05, 0.05))));
        mass = 1000 * 1 * 0.1 * 0.1;
        inertia = mass / 12 * (1 + 0.01);
        d = 0.5;
        break;
    }
    // The body's X axis points from the axis to its centre of mass.
    const double theta0 = c.amplitude * degree;
    const Quat turn(pi / 2 - theta0, Vec3::Y_AXIS());
    body->setRotation(turn);
    body->setPosition(Vec3(d, 0, 0) * turn);
    sim->add(body);
    ref_ptr<Hinge> hinge = new Hinge(body, frameAt(Vec3(-d, 0, 0), hingeAxes), nullptr, frameAt(Vec3(), hingeAxes));
    sim->add(hinge.get());

    std::vector<Tracked> bodies{Tracked(body.get())};
    ASSERT_NEAR(bodies[0].mass, mass, 1e-9 * mass);
    auto angle = [&] {
        Vec3 p = body->getCmPosition();
        return std::atan2(p.x(), -p.z());
    };
    ASSERT_NEAR(angle(), theta0, 1e-9);

    const Vec3 gravity = sim->getUniformGravity();
    const double pivotInertia = inertia + mass * d * d;
    const double exact = 4 * std::sqrt(pivotInertia / (mass * g * d)) * std::comp_ellint_1(std::sin(theta0 / 2));
    const double released = mechanicalEnergy(bodies, gravity);
    const double swing = mass * g * d * (1 - std::cos(theta0));
    const double seconds = c.h < 1.0 / 100 ? c.seconds * kSanitizerTimeScale : c.seconds;
    const int n = steps(seconds, c.h), lastPeriod = steps(exact, c.h);
    SignChanges crossings;
    crossings.add(0, angle());
    double gap = 0, energySum = 0;
    bool finite = true;
    for (int i = 1; i <= n && finite; ++i) {
        sim->stepForward();
        finite = allFinite(bodies);
        crossings.add(i * c.h, angle());
        gap = std::max(gap, jointGap(*hinge));
        if (i > n - lastPeriod)
            energySum += mechanicalEnergy(bodies, gravity);
    }
    ASSERT_TRUE(finite) << "the pendulum's motion became NaN or infinite";
    ASSERT_GE(crossings.times.size(), 4u);
    const auto& t = crossings.times;
    const double period = 2 * (t.back() - t.front()) / double(t.size() - 1);
    const double energyError = (energySum / lastPeriod - released) / swing;
    record("period_s", period);
    record("exact_period_s", exact);
    record("period_error", period / exact - 1);
    record("energy_change_of_swing", energyError);
    record("largest_gap_m", gap);
    EXPECT_NEAR(period, exact, c.periodTolerance * exact);
    EXPECT_LT(std::abs(energyError), c.energyTolerance) << "mean energy over the last period minus the released, "
                                                           "relative to the swing energy";
    EXPECT_LT(gap, c.gapLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Pendulums, KynAccuracyPendulum,
    ::testing::Values(PendulumCase{"sphere5deg_h1000", Bob::Sphere, 5, 1.0 / 1000, 100, 0.005, 0.01, 0.001},
                      PendulumCase{"sphere120deg_h1000", Bob::Sphere, 120, 1.0 / 1000, 100, 0.005, 0.01, 0.001},
                      PendulumCase{"sphere5deg_h60", Bob::Sphere, 5, 1.0 / 60, 100, 0.005, 0.02, 0.01},
                      PendulumCase{"sphere120deg_h60", Bob::Sphere, 120, 1.0 / 60, 100, 0.005, 0.02, 0.01},
                      PendulumCase{"point90deg_h1000", Bob::Point, 90, 1.0 / 1000, 100, 0.005, 0.01, 1e-4},
                      PendulumCase{"rod90deg_h1000", Bob::Rod, 90, 1.0 / 1000, 100, 0.005, 0.01, 0.001}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Torque-free tumble: a free body without gravity, principal moments (1, 2, 3) kg·m², started
// with the given angular velocity (body axes = world axes at the start), h = 1/1000 for 10 s.
// Its world angular momentum must stay what it was, to rounding, in size and direction (the
// implicit Euler gyroscopic step the layer took before let 1.7% of it go about the middle axis
// and 4.8% in the general tumble). The reference integrates Euler's equations and the orientation with RK4 at
// 1e-5 s; the body turns over (the middle-axis component of the body angular velocity changes
// sign) as often as the reference, one more or fewer only when a reference turn-over lies
// within 0.25 s of the end.

struct TumbleCase {
    const char* name;
    Vec3 spin;  // rad/s in body axes
};

class KynAccuracyTumble : public ::testing::TestWithParam<TumbleCase> {};
void PrintTo(const TumbleCase& c, std::ostream* os) { *os << c.name; }

const std::array<double, 3> principal = {1, 2, 3};

// Body angular velocity and orientation (Hamilton quaternion w, x, y, z: world = q·body·q*).
struct RigidState {
    std::array<double, 3> w;
    std::array<double, 4> q;

    RigidState rate() const
    {
        const auto& I = principal;
        RigidState r;
        r.w = {(I[1] - I[2]) * w[1] * w[2] / I[0], (I[2] - I[0]) * w[2] * w[0] / I[1],
               (I[0] - I[1]) * w[0] * w[1] / I[2]};
        // q̇ = q ⊗ (0, ω)/2
        r.q = {0.5 * (-q[1] * w[0] - q[2] * w[1] - q[3] * w[2]), 0.5 * (q[0] * w[0] + q[2] * w[2] - q[3] * w[1]),
               0.5 * (q[0] * w[1] + q[3] * w[0] - q[1] * w[2]), 0.5 * (q[0] * w[2] + q[1] * w[1] - q[2] * w[0])};
        return r;
    }
    RigidState plus(const RigidState& d, double s) const
    {
        RigidState r = *this;
        for (int i = 0; i < 3; ++i)
            r.w[i] += s * d.w[i];
        for (int i = 0; i < 4; ++i)
            r.q[i] += s * d.q[i];
        return r;
    }
    void rk4(double h)
    {
        RigidState k1 = rate(), k2 = plus(k1, h / 2).rate(), k3 = plus(k2, h / 2).rate(), k4 = plus(k3, h).rate();
        for (int i = 0; i < 3; ++i)
            w[i] += h / 6 * (k1.w[i] + 2 * k2.w[i] + 2 * k3.w[i] + k4.w[i]);
        for (int i = 0; i < 4; ++i)
            q[i] += h / 6 * (k1.q[i] + 2 * k2.q[i] + 2 * k3.q[i] + k4.q[i]);
        double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double& e : q)
            e /= l;
    }
    Vec3 worldMomentum() const
    {
        Vec3 l(principal[0] * w[0], principal[1] * w[1], principal[2] * w[2]);
        Vec3 u(q[1], q[2], q[3]);
        Vec3 t = u.cross(l) * 2;
        return l + t * q[0] + u.cross(t);
    }
};

TEST_P(KynAccuracyTumble, KeepsItsAngularMomentumAndTurnsOverWithEulersEquations)
{
    const TumbleCase& c = GetParam();
    const double h = 1.0 / 1000, seconds = 10, fine = 1e-5;

    // Reference.
    RigidState reference{{c.spin.x(), c.spin.y(), c.spin.z()}, {1, 0, 0, 0}};
    const Vec3 start = reference.worldMomentum();
    SignChanges referenceTurns;
    double referenceDrift = 0;
    const int fineSteps = steps(seconds, fine);
    for (int i = 1; i <= fineSteps; ++i) {
        reference.rk4(fine);
        referenceTurns.add(i * fine, reference.w[1]);
        if (i % 1000 == 0)
            referenceDrift = std::max(referenceDrift, (reference.worldMomentum() - start).length());
    }
    ASSERT_LT(referenceDrift, 1e-8 * start.length()) << "the reference itself does not keep L";

    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(h);
    sim->setUniformGravity(Vec3());
    ref_ptr<RigidBody> body = new RigidBody;
    body->getMassProperties()->setMass(1);
    body->getMassProperties()->setInertiaTensor(SPDMatrix3x3(Vec3(principal[0], principal[1], principal[2])));
    body->getMassProperties()->setAutoGenerateMask(0);
    body->setAngularVelocity(c.spin);
    sim->add(body);
    Tracked tracked(body.get());
    ASSERT_LT((tracked.angularMomentum() - start).length(), 1e-12);

    SignChanges turns;
    turns.add(0, c.spin.y());
    double sizeError = 0, directionError = 0;
    bool finite = true;
    const int n = steps(seconds, h);
    for (int i = 1; i <= n && finite; ++i) {
        sim->stepForward();
        finite = tracked.finite();
        turns.add(i * h, tracked.localAngularVelocity().y());
        Vec3 l = tracked.angularMomentum();
        sizeError = std::max(sizeError, std::abs(l.length() / start.length() - 1));
        directionError = std::max(directionError, std::atan2(l.cross(start).length(), l.dot(start)));
    }
    ASSERT_TRUE(finite) << "the body's motion became NaN or infinite";
    record("momentum_size_error", sizeError);
    record("momentum_direction_error_rad", directionError);
    record("turn_overs", double(turns.times.size()));
    record("reference_turn_overs", double(referenceTurns.times.size()));
    EXPECT_LT(sizeError, 1e-9);
    EXPECT_LT(directionError, 1e-9);
    const bool nearEnd = std::any_of(referenceTurns.times.begin(), referenceTurns.times.end(),
                                     [&](double t) { return t > seconds - 0.25; });
    const int difference = int(turns.times.size()) - int(referenceTurns.times.size());
    EXPECT_LE(std::abs(difference), nearEnd ? 1 : 0)
        << "turned over " << turns.times.size() << " times, the reference " << referenceTurns.times.size();
}

INSTANTIATE_TEST_SUITE_P(Tumbles, KynAccuracyTumble,
                         ::testing::Values(TumbleCase{"middleAxis", Vec3(1e-3, 10, 0)},
                                           TumbleCase{"general", Vec3(1, 10, 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Stacks of 0.5 m cubes (half extent 0.25, density 1000: 125 kg) placed touching on a static
// ground whose top face is z = 0, h = 1/60, 10 s. Every box stays within 1 cm of where it
// started, horizontally and vertically, the order of heights holds at every step, and over the
// last second no corner of any box moves faster than 5 mm/s.

struct StackCase {
    const char* name;
    int boxes;
};

class KynAccuracyStack : public ::testing::TestWithParam<StackCase> {};
void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }

// The fastest of the eight corners of a box.
double cornerSpeed(const RigidBody& body, const Vec3& half)
{
    double fastest = 0;
    for (int i = 0; i < 8; ++i) {
        Vec3 corner((i & 1 ? 1 : -1) * half.x(), (i & 2 ? 1 : -1) * half.y(), (i & 4 ? 1 : -1) * half.z());
        Vec3 arm = body.getFrame()->transformVectorToWorld(corner) + body.getPosition() - body.getCmPosition();
        fastest = std::max(fastest, (body.getVelocity() + body.getAngularVelocity().cross(arm)).length());
    }
    return fastest;
}

TEST_P(KynAccuracyStack, StandsStill)
{
    const StackCase& c = GetParam();
    const double h = 1.0 / 60, seconds = 10;
    const Vec3 half(0.25, 0.25, 0.25);
    ref_ptr<Simulation> sim = simulationOnGround(h, 10);
    std::vector<ref_ptr<RigidBody>> boxes;
    std::vector<Tracked> tracked;
    for (int i = 0; i < c.boxes; ++i) {
        ref_ptr<RigidBody> box = new RigidBody;
        box->add(new Geometry(new kynCollide::Box(half)));
        box->setPosition(Vec3(0, 0, 0.25 + 0.5 * i));
        sim->add(box);
        boxes.push_back(box);
        tracked.emplace_back(box.get());
    }
    double horizontal = 0, vertical = 0, residual = 0;
    bool ordered = true, finite = true;
    const int n = steps(seconds, h), lastSecond = steps(1, h);
    for (int s = 1; s <= n && finite; ++s) {
        sim->stepForward();
        finite = allFinite(tracked);
        for (int i = 0; i < c.boxes; ++i) {
            Vec3 p = boxes[i]->getPosition();
            horizontal = std::max(horizontal, std::hypot(p.x(), p.y()));
            vertical = std::max(vertical, std::abs(p.z() - (0.25 + 0.5 * i)));
            if (i > 0 && p.z() <= boxes[i - 1]->getPosition().z())
                ordered = false;
            if (s > n - lastSecond)
                residual = std::max(residual, cornerSpeed(*boxes[i], half));
        }
    }
    ASSERT_TRUE(finite) << "a box's motion became NaN or infinite";
    record("largest_horizontal_drift_m", horizontal);
    record("largest_vertical_drift_m", vertical);
    record("last_second_corner_speed_m_s", residual);
    EXPECT_LT(horizontal, 0.01);
    EXPECT_LT(vertical, 0.01);
    EXPECT_TRUE(ordered) << "boxes changed their order of heights";
    EXPECT_LT(residual, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Stacks, KynAccuracyStack,
                         ::testing::Values(StackCase{"boxes5", 5}, StackCase{"boxes10", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A ball (sphere r = 0.1 m) dropped with its lowest point 1 m above a static ground, restitution
// 0.5 on the pair's contact material, h = 1/60. Each rebound height is the apex of the parabola
// through the lowest point's highest height in the flight and its neighbours (the positions of
// a free flight lie on one, so the flight's sampling does not count, the impact does).
// Successive heights (the drop first) fall by e² = 0.25 ± 0.005; before the first rebound the
// ball sinks less than 5 mm into the ground. The highest sampled heights are recorded beside
// them (sampled_apex_ratio_k).
TEST(KynAccuracyBounce, ReboundsFallByTheSquareOfTheRestitution)
{
    const double r = 0.1, drop = 1, e = 0.5, h = 1.0 / 60;
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(h);
    ref_ptr<Material> groundMaterial = new Material("ground"), ballMaterial = new Material("ball");
    ref_ptr<RigidBody> ground = new RigidBody("ground");
    ground->setMotionControl(RigidBody::STATIC);
    auto* groundGeometry = new Geometry(new kynCollide::Box(Vec3(10, 10, 0.5)));
    groundGeometry->setMaterial(groundMaterial);
    ground->add(groundGeometry);
    ground->setPosition(Vec3(0, 0, -0.5));
    sim->add(ground);
    ref_ptr<RigidBody> ball = new RigidBody("ball");
    auto* ballGeometry = new Geometry(new kynCollide::Sphere(r));
    ballGeometry->setMaterial(ballMaterial);
    ball->add(ballGeometry);
    ball->setPosition(Vec3(0, 0, r + drop));
    sim->add(ball);
    sim->getMaterialManager()->getOrCreateContactMaterial(ballMaterial, groundMaterial)->setRestitution(e);

    std::vector<double> heights{drop}, sampled{drop};  // apexes of the flights; highest samples
    double penetration = 0, before = 0, last = drop;    // the lowest point's last two heights
    bool rising = false;
    for (int i = 0; i < steps(10, h) && heights.size() < 4; ++i) {
        sim->stepForward();
        ASSERT_TRUE(ball->getPosition().isFinite() && ball->getVelocity().isFinite());
        const double low = ball->getPosition().z() - r;
        if (heights.size() == 1 && !rising)
            penetration = std::max(penetration, -low);
        rising = rising || ball->getVelocity().z() > 0;
        if (rising && low < last) {
            heights.push_back(apexThrough(before, last, low));
            sampled.push_back(last);
            rising = false;
        }
        before = last;
        last = low;
    }
    record("penetration_before_first_rebound_m", penetration);
    ASSERT_GE(heights.size(), 4u) << "fewer than three rebounds in 10 s";
    for (std::size_t k = 1; k < 4; ++k) {
        const double ratio = heights[k] / heights[k - 1];
        record("rebound_ratio_" + std::to_string(k), ratio);
        if (k < sampled.size())
            record("sampled_apex_ratio_" + std::to_string(k), sampled[k] / sampled[k - 1]);
        EXPECT_NEAR(ratio, e * e, 0.005) << "rebound " << k << ": " << heights[k - 1] << " m then " << heights[k]
                                        << " m";
    }
    EXPECT_LT(penetration, 0.005);
}

// ---------------------------------------------------------------------------------------------
// A 0.5 m cube on a static plane inclined by θ about the world's Y axis, friction coefficient
// μ = 0.5 (cone), h = 1/60. Below the friction angle atan μ it stays put (moves less than 1 mm
// along the plane in 2 s); above it, it slides with acceleration g·(sin θ − μ·cos θ), measured
// from its velocity between 0.5 s and 2 s, within 2%.

struct InclineCase {
    const char* name;
    double fromFrictionAngle;  // degrees added to atan μ
    bool slides;
};

class KynAccuracyIncline : public ::testing::TestWithParam<InclineCase> {};
void PrintTo(const InclineCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynAccuracyIncline, HoldsBelowTheFrictionAngleAndSlidesAboveWithCoulombsAcceleration)
{
    const InclineCase& c = GetParam();
    const double mu = 0.5, h = 1.0 / 60;
    const double theta = std::atan(mu) + c.fromFrictionAngle * degree;
    const Quat tilt(theta, Vec3::Y_AXIS());
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(h);
    ref_ptr<Material> planeMaterial = new Material("plane"), boxMaterial = new Material("box");
    ref_ptr<RigidBody> plane = new RigidBody("plane");
    plane->setMotionControl(RigidBody::STATIC);
    auto* planeGeometry = new Geometry(new kynCollide::Box(Vec3(20, 20, 0.5)));
    planeGeometry->setMaterial(planeMaterial);
    plane->add(planeGeometry);
    plane->setRotation(tilt);
    plane->setPosition(Vec3(0, 0, -0.5) * tilt);
    sim->add(plane);
    ref_ptr<RigidBody> box = new RigidBody("box");
    auto* boxGeometry = new Geometry(new kynCollide::Box(Vec3(0.25, 0.25, 0.25)));
    boxGeometry->setMaterial(boxMaterial);
    box->add(boxGeometry);
    box->setRotation(tilt);
    box->setPosition(Vec3(0, 0, 0.25) * tilt);
    sim->add(box);
    sim->getMaterialManager()->getOrCreateContactMaterial(boxMaterial, planeMaterial)->setFrictionCoefficient(mu);

    const Vec3 normal = Vec3(0, 0, 1) * tilt, gravity = sim->getUniformGravity();
    const Vec3 downhill = (gravity - normal * gravity.dot(normal)).normal();
    ASSERT_NEAR(std::acos(normal.z()), theta, 1e-12);
    const Vec3 start = box->getPosition();
    double moved = 0, v1 = 0, v2 = 0;
    for (int i = 1; i <= steps(2, h); ++i) {
        sim->stepForward();
        ASSERT_TRUE(box->getPosition().isFinite() && box->getVelocity().isFinite());
        Vec3 d = box->getPosition() - start;
        moved = std::max(moved, (d - normal * d.dot(normal)).length());
        if (i == steps(0.5, h))
            v1 = box->getVelocity().dot(downhill);
        if (i == steps(2, h))
            v2 = box->getVelocity().dot(downhill);
    }
    if (!c.slides) {
        record("largest_displacement_m", moved);
        EXPECT_LT(moved, 0.001);
    } else {
        const double expected = g * (std::sin(theta) - mu * std::cos(theta));
        const double acceleration = (v2 - v1) / 1.5;
        record("acceleration_m_s2", acceleration);
        record("expected_acceleration_m_s2", expected);
        EXPECT_NEAR(acceleration, expected, 0.02 * expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Inclines, KynAccuracyIncline,
                         ::testing::Values(InclineCase{"belowFrictionAngle", -5, false},
                                           InclineCase{"aboveFrictionAngle", 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace accuracy_test

namespace accuracy_test {
namespace {

// ---------------------------------------------------------------------------------------------
// Sliding to a stop: a body lying on a flat floor (one 12 × 12 × 0.2 m box, or two 6 m boxes
// meeting flush at x = 0), turned about z, let go at 4 m/s along the floor, default contact
// (μ = 0.5, a cone). Friction opposes the slide whatever the body's turn, so it slides straight
// on, as far as semi-implicit Euler takes a point mass braked by μ·g: each step v -= μ·g·h, then
// x += v·h, until a step's braking would turn it back (v²/(2μg) to within a step's worth:
// 1.5982 m at 1/60, 1.6296 m at 1/1000). Checked: the way within 0.5 %, the line within 0.2°,
// the energy never above its start, at rest at the end; at 1/60 and 1/1000, for every turn and
// throw direction.

enum class Slider { Box, Plate, LongBox };
enum class SlideFloor { Flat, Seam };

struct SlideCase {
    Slider slider;
    SlideFloor floor;
    double h;
};

std::string slideCaseName(const SlideCase& c)
{
    const char* slider = c.slider == Slider::Box ? "box" : c.slider == Slider::Plate ? "plate" : "longBox";
    return std::string(slider) + (c.floor == SlideFloor::Flat ? "_flat" : "_seam") + (c.h > 0.01 ? "_60" : "_1000");
}

void PrintTo(const SlideCase& c, std::ostream* os) { *os << slideCaseName(c); }

class KynAccuracySlide : public ::testing::TestWithParam<SlideCase> {};

Vec3 sliderHalfExtents(Slider s)
{
    switch (s) {
    case Slider::Box:
        return Vec3(0.2, 0.2, 0.15);
    case Slider::Plate:
        return Vec3(0.3, 0.3, 0.02);
    case Slider::LongBox:
        break;
    }
    return Vec3(0.3, 0.15, 0.05);
}

// The way semi-implicit Euler slides a point mass braked by μ·g from speed v.
double discreteSlide(double v, double mu, double h)
{
    double way = 0;
    const double brake = mu * g * h;
    while (v > brake) {
        v -= brake;
        way += v * h;
    }
    return way;
}

struct Slide {
    double way = 0, off = 0;  // along the throw; the line's angle from the throw
    double gain = 0;          // the most the energy rose above its start
    double speed = 0;         // at the end
};

Slide slide(const SlideCase& c, double turn, double throwAngle)
{
    const double speed = 4;
    ref_ptr<Simulation> sim = new Simulation;
    sim->setTimeStep(c.h);
    const auto addFloor = [&](const Vec3& half, const Vec3& centre) {
        ref_ptr<RigidBody> part = new RigidBody("floor");
        part->setMotionControl(RigidBody::STATIC);
        part->add(new Geometry(new kynCollide::Box(half)));
        part->setPosition(centre);
        sim->add(part);
    };
    if (c.floor == SlideFloor::Flat) {
        addFloor(Vec3(6, 6, 0.1), Vec3(0, 0, -0.1));
    } else {
        addFloor(Vec3(3, 6, 0.1), Vec3(-3, 0, -0.1));
        addFloor(Vec3(3, 6, 0.1), Vec3(3, 0, -0.1));
    }
    const Vec3 half = sliderHalfExtents(c.slider);
    const Vec3 along(std::cos(throwAngle), std::sin(throwAngle), 0);
    ref_ptr<RigidBody> body = new RigidBody("slider");
    body->add(new Geometry(new kynCollide::Box(half)));
    body->setRotation(Quat(turn, Vec3::Z_AXIS()));
    // Started so that the middle of its way lies on the seam where it crosses it.
    body->setPosition(along * -0.8 + Vec3(0, 0, half.z()));
    body->setVelocity(along * speed);
    sim->add(body);
    const std::vector<Tracked> tracked{Tracked(body.get())};
    const Vec3 gravity = sim->getUniformGravity();
    const Vec3 start = body->getPosition();
    const double e0 = mechanicalEnergy(tracked, gravity);
    Slide r;
    for (int i = 1; i <= steps(1.2, c.h); ++i) {
        sim->stepForward();
        r.gain = std::max(r.gain, mechanicalEnergy(tracked, gravity) - e0);
    }
    const Vec3 d = body->getPosition() - start;
    r.way = d.dot(along);
    r.off = std::atan2(along.cross(d).z(), r.way);
    r.speed = body->getVelocity().length() + body->getAngularVelocity().length();
    return r;
}

TEST_P(KynAccuracySlide, SlidesStraightAsFarAsCoulombSays)
{
    const SlideCase& c = GetParam();
    const double way = discreteSlide(4, 0.5, c.h);
    double worstWay = 0, worstOff = 0;
    for (const double turn : {0.0, 15.0, 30.0, 45.0, 60.0})
        for (const double throwAngle : {turn, 0.0, 45.0, 120.0}) {
            const Slide r = slide(c, turn * degree, throwAngle * degree);
            SCOPED_TRACE("turned " + std::to_string(turn) + "°, thrown at " + std::to_string(throwAngle) + "°");
            EXPECT_NEAR(r.way, way, 0.005 * way);
            EXPECT_LT(std::abs(r.off), 0.2 * degree);
            EXPECT_LT(r.gain, 1e-9 * 0.5 * 16);
            EXPECT_LT(r.speed, 1e-3);
            worstWay = std::max(worstWay, std::abs(r.way / way - 1));
            worstOff = std::max(worstOff, std::abs(r.off));
        }
    record("expected_way_m", way);
    record("worst_way_error", worstWay);
    record("worst_line_deg", worstOff / degree);
}

std::vector<SlideCase> slideCases()
{
    std::vector<SlideCase> cases;
    for (const Slider s : {Slider::Box, Slider::Plate, Slider::LongBox})
        for (const SlideFloor f : {SlideFloor::Flat, SlideFloor::Seam})
            for (const double h : {1.0 / 60, 1.0 / 1000})
                cases.push_back({s, f, h});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Slides, KynAccuracySlide, ::testing::ValuesIn(slideCases()),
                         [](const auto& info) { return slideCaseName(info.param); });

}  // namespace
}  // namespace accuracy_test
