// Motion as a model meets it at the default step and a fine one, against the closed form: a
// spinning disc, free or held at its speed by a motor, turns at its rate (its hinge's angle and
// speed agree), a tumbling box keeps its angular momentum and energy and turns over when Euler's
// equations say, a fast top precesses without falling, an undamped spring, linear or torsional,
// keeps its swing and its period, a damped one swings down at its damper's rate, and a spring too
// stiff for the step stays stable; so at any stiffness, from ωh = 0.1 to 10; a stiff spring holds
// a load set at rest on it; chains of springs keep their energy and their fastest mode's period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"

namespace QuarnKyn {
namespace motion_test {
namespace {

using namespace QuarnKyn::Testing;

const double pi = std::numbers::pi;

// A disc of 2 kg (radius 0.2 m, 5 cm thick, its axis along y) with a connector on its axis.
const std::string kDisc =
    "Disc is Physics3D.Bodies.RigidBody:\n"
    "    inertia.mass: 2\n"
    "    plate is Physics3D.Charges.Cylinder:\n"
    "        radius: 0.2\n"
    "        height: 0.05\n"
    "    axle is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
    "\n";

// The model loaded into a simulation of step h; the load must report no error.
struct Loaded {
    Loaded(const std::string& text, double h) {
        simulation->setTimeStep(h);
        result.emplace(loadQuietly(simulation, ModelText{text}));
        EXPECT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
        simulation->add(result->assembly());
    }
    kyn::RigidBody* body(const std::string& name) const {
        return result->assembly()->getRigidBody(kyn::Name(name), true);
    }
    kyn::Constraint1DOF* joint(const std::string& name) const {
        return dynamic_cast<kyn::Constraint1DOF*>(result->assembly()->getConstraint(kyn::Name(name), true));
    }

    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<Result> result;
};

// A parameterised case's name in the test's name.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// The signed angle of the rotation q about the unit axis (q a turn of less than π about it; q
// and −q are the same rotation).
double turnAbout(const kyn::Quat& q, const kyn::Vec3& axis) {
    const double sign = q.w() < 0 ? -1 : 1;
    return 2 * std::atan2(sign * kyn::Vec3(q.x(), q.y(), q.z()).dot(axis), sign * q.w());
}

struct SpinCase {
    double rate;  // rad/s
    double h;
};
void PrintTo(const SpinCase& c, std::ostream* os) {
    *os << c.rate << " rad/s at h = " << c.h;
}
std::string spinName(const ::testing::TestParamInfo<SpinCase>& info) {
    return fmt::format("{}radPerS_{}", int(info.param.rate), info.param.h < 0.01 ? "h1000" : "h60");
}

class QuarnKynSpin : public ::testing::TestWithParam<SpinCase> {};

// A free disc set spinning about its axis turns by rate × time: each step turns it by the exact
// rotation of its angular velocity over the step. (A first-order quaternion step turned it by
// 2·atan(ωh/2) a step: 29.397 rad/s for 30 at h = 1/60, 83.37 for 100.)
TEST_P(QuarnKynSpin, AFreeDiscTurnsAtItsRate) {
    const SpinCase& c = GetParam();
    Loaded model(kDisc +
                     "Spinner is Physics3D.System:\n"
                     "    disc is Disc:\n" +
                     fmt::format("        kinematics.angular_velocity: Math.Vec3.fromXYZ(0, {}, 0)\n", c.rate),
                 c.h);
    kyn::RigidBody* disc = model.body("Spinner.disc");
    ASSERT_NE(disc, nullptr);
    ASSERT_NEAR(disc->getAngularVelocity().y(), c.rate, 1e-12);
    const int n = int(std::lround(1 / c.h));
    double turned = 0;
    kyn::Quat before = disc->getRotation();
    for (int i = 0; i < n; ++i) {
        model.simulation->stepForward();
        const kyn::Quat now = disc->getRotation();
        turned += turnAbout(before.conj() * now, kyn::Vec3::Y_AXIS());
        before = now;
    }
    const double seconds = n * c.h;
    EXPECT_NEAR(disc->getAngularVelocity().y(), c.rate, 1e-9 * c.rate);
    EXPECT_NEAR(turned / seconds, c.rate, 1e-6 * c.rate) << "turned " << turned << " rad in " << seconds << " s";
}

// A wheel on a hinge held at its speed by a velocity motor: its hinge's angle (an encoder)
// advances at the speed its hinge reads (a tachometer) and the motor asks for. (Before, the angle
// advanced 29.397 rad a second while the speed read 30.)
TEST_P(QuarnKynSpin, AMotorHeldWheelsAngleAdvancesAtItsSpeed) {
    const SpinCase& c = GetParam();
    Loaded model(kDisc +
                     "Wheel is Physics3D.System:\n"
                     "    disc is Disc\n"
                     "    ground is Physics3D.Charges.MateConnector:\n"
                     "        main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
                     "    axle is Physics3D.Interactions.Hinge:\n"
                     "        charges: [disc.axle, ground]\n"
                     "    drive is Physics3D.Interactions.RotationalVelocityMotor:\n"
                     "        charges: axle.charges\n" +
                     fmt::format("        desired_speed: {}\n", c.rate),
                 c.h);
    kyn::Constraint1DOF* axle = model.joint("Wheel.axle");
    ASSERT_NE(axle, nullptr);
    model.simulation->stepForward();  // the motor brings the wheel to its speed
    ASSERT_NEAR(axle->getCurrentSpeed(), c.rate, 1e-6 * c.rate);
    const double start = axle->getAngle();
    const int n = int(std::lround(1 / c.h));
    double read = 0;  // the speeds read, over the step each
    for (int i = 0; i < n; ++i) {
        model.simulation->stepForward();
        read += axle->getCurrentSpeed() * c.h;
    }
    const double seconds = n * c.h, advanced = axle->getAngle() - start;
    EXPECT_NEAR(read / seconds, c.rate, 1e-6 * c.rate);
    EXPECT_NEAR(advanced / seconds, c.rate, 1e-6 * c.rate)
        << "the angle advanced " << advanced << " rad in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Spins, QuarnKynSpin,
                         ::testing::Values(SpinCase{30, 1.0 / 60}, SpinCase{100, 1.0 / 60}, SpinCase{30, 1.0 / 1000},
                                           SpinCase{100, 1.0 / 1000}),
                         spinName);

// ---------------------------------------------------------------------------------------------
// Free rotation off a principal axis: a torque-free box keeps its angular momentum and its
// energy of turning while it turns over as Euler's equations say, and a fast top on a
// frictionless floor precesses at its rate without falling.

// The body's angular momentum about its centre of mass (world), its energy of turning and its
// angular velocity in the axes of its inertia tensor.
struct Turning {
    kyn::Vec3 momentum;
    double energy;
    kyn::Vec3 local;
};
Turning turningOf(const kyn::RigidBody& body) {
    const kyn::RigidBody::Effective effective = body.getEffectiveMassProperties();
    const kyn::Quat axes = effective.cmRotation * body.getRotation();  // the tensor's axes to the world
    const kyn::Vec3 local = axes.conj().rotate(body.getAngularVelocity());
    const kyn::Vec3 momentum = effective.tensor.getMatrix().mulColumn(local);
    return {axes.rotate(momentum), 0.5 * local.dot(momentum), local};
}

// Jacobi's solution of the torque-free body (principal moments i1 < i2 < i3, angular momentum
// squared l2, twice its energy e2): the angular velocity about the middle axis goes as sn(λt, k)
// and changes sign every 2K(k)/λ. A polhode about the smallest axis (l2 < e2·i2) has the same
// form with the outer axes swapped.
double middleAxisSignChangeInterval(double i1, double i2, double i3, double l2, double e2) {
    if (l2 < e2 * i2)
        std::swap(i1, i3);
    const double rate = std::sqrt((i3 - i2) * (l2 - e2 * i1) / (i1 * i2 * i3));
    const double k2 = (i2 - i1) * (e2 * i3 - l2) / ((i3 - i2) * (l2 - e2 * i1));
    return 2 * std::comp_ellint_1(std::sqrt(k2)) / rate;
}

struct TumbleCase {
    const char* name;
    kyn::Vec3 spin;  // rad/s in the box's axes
    double h;
};
void PrintTo(const TumbleCase& c, std::ostream* os) {
    *os << c.name;
}

class QuarnKynFreeRotation : public ::testing::TestWithParam<TumbleCase> {};

// A 0.1 × 0.2 × 0.3 m box (6 kg) without gravity, spun at 10 rad/s about one of its axes with a
// small disturbance, over 20 s: its world angular momentum and its energy of turning stay what
// they were (the energy never above it), and the angular velocity about its middle axis changes
// sign as often as Jacobi's solution says: the box turns over about its middle axis, and
// wobbles about the other two. (Taking the gyroscopic term with one implicit Euler step from the
// start of the step's inertia lost 5.5 % of the energy and 2.8 % of the momentum about the
// middle axis at h = 1/1000, 54 % and 32 % at 1/60.)
TEST_P(QuarnKynFreeRotation, KeepsItsMomentumAndEnergyAndTurnsOverAsEulersEquationsSay) {
    const TumbleCase& c = GetParam();
    Loaded model(fmt::format("Tumbler is Physics3D.System:\n"
                             "    box is Physics3D.Bodies.RigidBody:\n"
                             "        kinematics.angular_velocity: Math.Vec3.fromXYZ({}, {}, {})\n"
                             "        shape is Physics3D.Charges.Box:\n"
                             "            size: Math.Vec3.fromXYZ(0.1, 0.2, 0.3)\n",
                             c.spin.x(), c.spin.y(), c.spin.z()),
                 c.h);
    model.simulation->setUniformGravity(kyn::Vec3());
    kyn::RigidBody* box = model.body("Tumbler.box");
    ASSERT_NE(box, nullptr);
    const kyn::Matrix3x3 tensor = box->getEffectiveMassProperties().tensor.getMatrix();
    ASSERT_EQ(tensor, kyn::Matrix3x3::diagonal(kyn::Vec3(tensor(0, 0), tensor(1, 1), tensor(2, 2))));
    ASSERT_TRUE(tensor(2, 2) < tensor(1, 1) && tensor(1, 1) < tensor(0, 0));  // z, y, x: the axes in turn
    const Turning start = turningOf(*box);
    const double interval = middleAxisSignChangeInterval(tensor(2, 2), tensor(1, 1), tensor(0, 0),
                                                         start.momentum.length2(), 2 * start.energy);

    double momentumError = 0, directionError = 0, energyLoss = 0, energyGain = 0;
    double before = start.local.y(), first = -1, last = -1;
    int changes = 0;
    const int n = int(std::lround(20 / c.h));
    for (int i = 1; i <= n; ++i) {
        model.simulation->stepForward();
        const Turning now = turningOf(*box);
        ASSERT_TRUE(std::isfinite(now.energy)) << "after " << i << " steps";
        momentumError = std::max(momentumError, std::abs(now.momentum.length() / start.momentum.length() - 1));
        directionError = std::max(directionError, std::atan2(now.momentum.cross(start.momentum).length(),
                                                             now.momentum.dot(start.momentum)));
        energyLoss = std::max(energyLoss, 1 - now.energy / start.energy);
        energyGain = std::max(energyGain, now.energy / start.energy - 1);
        const double y = now.local.y();
        if ((y > 0) != (before > 0)) {
            const double t = (i - 1 + before / (before - y)) * c.h;
            first = first < 0 ? t : first;
            last = t;
            ++changes;
        }
        before = y;
    }
    // Kept to rounding (a few 1e-11 over the 20,000 steps at 1/1000).
    EXPECT_LT(momentumError, 1e-9) << "the size of the angular momentum";
    EXPECT_LT(directionError, 1e-9) << "the direction of the angular momentum, rad";
    EXPECT_LT(energyLoss, 1e-9) << "the energy of turning lost";
    EXPECT_LT(energyGain, 1e-9) << "the energy of turning gained";
    ASSERT_GE(changes, 4) << "the middle axis changed sign " << changes << " times; Jacobi's solution changes it every "
                          << interval << " s";
    EXPECT_NEAR((last - first) / (changes - 1), interval, 0.005 * interval) << changes << " sign changes";
}

INSTANTIATE_TEST_SUITE_P(Boxes, QuarnKynFreeRotation,
                         ::testing::Values(TumbleCase{"middleAxis_h60", kyn::Vec3(0.01, 10, 0.01), 1.0 / 60},
                                           TumbleCase{"middleAxis_h1000", kyn::Vec3(0.01, 10, 0.01), 1.0 / 1000},
                                           TumbleCase{"largestAxis_h60", kyn::Vec3(10, 0.5, 0.5), 1.0 / 60},
                                           TumbleCase{"largestAxis_h1000", kyn::Vec3(10, 0.5, 0.5), 1.0 / 1000},
                                           TumbleCase{"smallestAxis_h60", kyn::Vec3(0.5, 0.5, 10), 1.0 / 60},
                                           TumbleCase{"smallestAxis_h1000", kyn::Vec3(0.5, 0.5, 10), 1.0 / 1000}),
                         caseName<TumbleCase>);

struct RodCase {
    const char* name;
    const char* shape;  // Capsule or Cylinder, its axis the body's y
    double h;
};
void PrintTo(const RodCase& c, std::ostream* os) {
    *os << c.name;
}

class QuarnKynSpinningRod : public ::testing::TestWithParam<RodCase> {};

// A thin steel rod (radius 1.4 cm, 0.7 m long) without gravity, spun at 350 rad/s about its own
// axis and turning over at 10 rad/s, over 2 s: two of its moments are equal, so its axis turns
// about its angular momentum at |L|/I across (Euler's equations of a symmetric body), and its spin
// about the axis, its momentum and its energy stay what they were. The one rotation of its
// velocity over the step, 5.8 rad about a line 1.6 deg off the axis at 1/60, swung the axis round
// a narrow cone and back each step, and the rod did not turn over at all.
TEST_P(QuarnKynSpinningRod, TurnsOverAboutItsMomentumWhileItSpinsAboutItsAxis) {
    const RodCase& c = GetParam();
    const double spin = 350, over = 10;
    Loaded model(fmt::format("const Steel is Physics.Charges.Material:\n"
                             "    density: 7850\n"
                             "Spinning is Physics3D.System:\n"
                             "    rod is Physics3D.Bodies.RigidBody:\n"
                             "        kinematics.angular_velocity: Math.Vec3.fromXYZ({}, {}, 0)\n"
                             "        shape is Physics3D.Charges.{}:\n"
                             "            radius: 0.014\n"
                             "            height: 0.7\n"
                             "            material: Steel\n",
                             over, spin, c.shape),
                 c.h);
    model.simulation->setUniformGravity(kyn::Vec3());
    kyn::RigidBody* rod = model.body("Spinning.rod");
    ASSERT_NE(rod, nullptr);
    const kyn::RigidBody::Effective effective = rod->getEffectiveMassProperties();
    ASSERT_EQ(effective.cmRotation, kyn::Quat());
    const kyn::Matrix3x3 tensor = effective.tensor.getMatrix();
    const double across = tensor(0, 0), along = tensor(1, 1);
    ASSERT_EQ(tensor, kyn::Matrix3x3::diagonal(kyn::Vec3(across, along, across)));
    ASSERT_LT(along, across);
    const Turning start = turningOf(*rod);
    const kyn::Vec3 startAxis = rod->getRotation().rotate(kyn::Vec3::Y_AXIS());
    const double rate = start.momentum.length() / across;

    double axisError = 0, spinError = 0, momentumError = 0, energyError = 0;
    const int n = int(std::lround(2 / c.h));
    for (int i = 1; i <= n; ++i) {
        model.simulation->stepForward();
        const Turning now = turningOf(*rod);
        const kyn::Vec3 axis = rod->getRotation().rotate(kyn::Vec3::Y_AXIS());
        const kyn::Vec3 exact = kyn::Quat(rate * i * c.h, start.momentum).rotate(startAxis);
        ASSERT_TRUE(std::isfinite(axis.x())) << "after " << i << " steps";
        axisError = std::max(axisError, std::atan2(axis.cross(exact).length(), axis.dot(exact)));
        spinError = std::max(spinError, std::abs(now.local.y() / spin - 1));
        momentumError = std::max(momentumError, (now.momentum - start.momentum).length() / start.momentum.length());
        energyError = std::max(energyError, std::abs(now.energy / start.energy - 1));
    }
    EXPECT_LT(axisError, 1e-9) << "the axis against the exact turn about the momentum, rad";
    EXPECT_LT(spinError, 1e-9) << "the spin about the axis";
    EXPECT_LT(momentumError, 1e-9) << "the angular momentum in the world";
    EXPECT_LT(energyError, 1e-9) << "the energy of turning";
}

INSTANTIATE_TEST_SUITE_P(Rods, QuarnKynSpinningRod,
                         ::testing::Values(RodCase{"capsule_h60", "Capsule", 1.0 / 60},
                                           RodCase{"capsule_h1000", "Capsule", 1.0 / 1000},
                                           RodCase{"cylinder_h60", "Cylinder", 1.0 / 60},
                                           RodCase{"cylinder_h1000", "Cylinder", 1.0 / 1000}),
                         caseName<RodCase>);

struct TopCase {
    const char* name;
    double h;
    double tiltTolerance;        // degrees
    double precessionTolerance;  // of the rate
};
void PrintTo(const TopCase& c, std::ostream* os) {
    *os << c.name;
}

class QuarnKynTop : public ::testing::TestWithParam<TopCase> {};

// A steel top (a disc of radius 0.1 m, 2 cm thick, 0.1 m up a rod with a round tip) stood on a
// frictionless floor 20° from upright and spun at 150 rad/s about its axis, over 3 s: its tilt
// stays at 20° (it nods by 0.18° at this spin at h = 1/1000), it precesses at m·g·l/(I·ω) (l
// from the tip's centre to the centre of mass, I the moment about the axis; 0.5 % slower than
// steady precession, whose rate it keeps at 1/1000), and its energy never stands above its start.
// At 1/60 the top turns 2.5 rad a step and nods 274 times a second, far faster than the step:
// each step's impulses tip its axis before its spin carries it round, so it nods by up to 2.1°
// and precesses 6 % fast. (Its energy stood up to 0.05 % above its start in the first nods when
// the floor's impulses went through the inertia of the step's end; with the implicit Euler
// gyroscopic step the tilt grew by 12° in 3 s at h = 1/1000, and at 1/60 the top fell onto its
// disc within a second.)
TEST_P(QuarnKynTop, PrecessesAtItsRateWithoutFalling) {
    const TopCase& c = GetParam();
    const double tilt = 20 * pi / 180, spin = 150, tip = 0.004;
    // The top's axis is its y: a quarter turn about x less the tilt stands it up.
    const double half = (pi / 2 - tilt) / 2;
    Loaded model(fmt::format("const Steel is Physics.Charges.Material:\n"
                             "    density: 7850\n"
                             "const Floor is Physics.Charges.Material\n"
                             "\n"
                             "Spinning is Physics3D.System:\n"
                             "    top is Physics3D.Bodies.RigidBody:\n"
                             "        kinematics:\n"
                             "            local_transform.position: Math.Vec3.fromXYZ(0, 0, {})\n"
                             "            local_transform.rotation: Math.Quat.fromXYZW({}, 0, 0, {})\n"
                             "            angular_velocity: Math.Vec3.fromXYZ(0, {}, 0)\n"
                             "        disc is Physics3D.Charges.Cylinder:\n"
                             "            radius: 0.1\n"
                             "            height: 0.02\n"
                             "            local_transform.position: Math.Vec3.fromXYZ(0, 0.1, 0)\n"
                             "            material: Steel\n"
                             "        rod is Physics3D.Charges.Capsule:\n"
                             "            radius: {}\n"
                             "            height: 0.15\n"
                             "            local_transform.position: Math.Vec3.fromXYZ(0, 0.075, 0)\n"
                             "            material: Steel\n"
                             "    floor is Physics3D.Charges.Box:\n"
                             "        size: Math.Vec3.fromXYZ(2, 2, 0.2)\n"
                             "        local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.1)\n"
                             "        material: Floor\n"
                             "    ice is Physics.Interactions.SurfaceContact.Model:\n"
                             "        material_1: Steel\n"
                             "        material_2: Floor\n"
                             "        friction becomes Physics.Interactions.Friction.DryConeFriction:\n"
                             "            coefficient: 0\n",
                             tip, std::sin(half), std::cos(half), spin, tip),
                 c.h);
    kyn::RigidBody* top = model.body("Spinning.top");
    ASSERT_NE(top, nullptr);
    const kyn::RigidBody::Effective effective = top->getEffectiveMassProperties();
    ASSERT_EQ(effective.cmRotation, kyn::Quat());
    const double g = -model.simulation->getUniformGravity().z(), mass = effective.mass;
    const double lever = effective.cmOffset.y(), moment = effective.tensor.getMatrix()(1, 1);
    const double precession = mass * g * lever / (moment * spin);
    auto axis = [&] { return top->getRotation().rotate(kyn::Vec3::Y_AXIS()); };
    auto energy = [&] {
        return turningOf(*top).energy + 0.5 * mass * top->getVelocity().length2() + mass * g * top->getCmPosition().z();
    };
    const double startEnergy = energy();
    ASSERT_NEAR(std::acos(axis().z()), tilt, 1e-12);

    double tiltError = 0, energyGain = 0, turned = 0, heading = std::atan2(axis().y(), axis().x());
    const int n = int(std::lround(3 / c.h));
    for (int i = 1; i <= n; ++i) {
        model.simulation->stepForward();
        const kyn::Vec3 now = axis();
        ASSERT_TRUE(std::isfinite(now.z())) << "after " << i << " steps";
        tiltError = std::max(tiltError, std::abs(std::acos(now.z()) - tilt) * 180 / pi);
        energyGain = std::max(energyGain, energy() / startEnergy - 1);
        const double h = std::atan2(now.y(), now.x());
        turned += std::remainder(h - heading, 2 * pi);
        heading = h;
    }
    EXPECT_LT(tiltError, c.tiltTolerance) << "the largest change of the tilt, degrees";
    EXPECT_NEAR(turned / 3, precession, c.precessionTolerance * precession) << "the mean rate of precession, rad/s";
    EXPECT_LT(energyGain, 1e-12) << "the energy gained, of its start";
    EXPECT_LT(energy(), startEnergy) << "the energy at the end";
}

INSTANTIATE_TEST_SUITE_P(Tops, QuarnKynTop,
                         ::testing::Values(TopCase{"h60", 1.0 / 60, 3, 0.1},
                                           TopCase{"h1000", 1.0 / 1000, 1, 0.01}),
                         caseName<TopCase>);

// ---------------------------------------------------------------------------------------------
// A cylinder (radius 0.2 m, 0.3 m long) standing on its end on a floor, its quarter turn about x
// written to twelve digits as users write it (normalised as it is mapped, which leaves its axis
// off upright by rounding), set sliding along the floor: its end slides flat, it neither rises
// nor tilts, keeps its line and stops where friction stops it. (Its end was once met as a rim on
// the first step: it rose 25.9 mm, tilted 7.6°, turned 2° about its axis and ended 7 mm aside.)

struct SlideCase {
    std::string name;
    double speed;  // m/s along x
    double h;
};
void PrintTo(const SlideCase& c, std::ostream* os) {
    *os << c.name;
}

class QuarnKynStandingSlide : public ::testing::TestWithParam<SlideCase> {};

TEST_P(QuarnKynStandingSlide, SlidesFlatOnItsEnd) {
    const SlideCase& c = GetParam();
    Loaded model(
        fmt::format("Sliding is Physics3D.System:\n"
                    "    can is Physics3D.Bodies.RigidBody:\n"
                    "        kinematics:\n"
                    "            local_transform.position: Math.Vec3.fromXYZ(0, 0, 0.15)\n"
                    "            local_transform.rotation: Math.Quat.fromXYZW(0.707106781187, 0, 0, 0.707106781187)\n"
                    "            linear_velocity: Math.Vec3.fromXYZ({}, 0, 0)\n"
                    "        shape is Physics3D.Charges.Cylinder:\n"
                    "            radius: 0.2\n"
                    "            height: 0.3\n"
                    "    floor is Physics3D.Charges.Box:\n"
                    "        size: Math.Vec3.fromXYZ(20, 4, 0.2)\n"
                    "        local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.1)\n",
                    c.speed),
        c.h);
    kyn::RigidBody* can = model.body("Sliding.can");
    ASSERT_NE(can, nullptr);
    const kyn::Quat start = can->getRotation();
    double rise = 0, turn = 0, aside = 0;
    for (int i = 1; i <= int(std::lround(1.5 / c.h)); ++i) {
        model.simulation->stepForward();
        const kyn::Vec3 p = can->getPosition();
        ASSERT_TRUE(p.isFinite()) << "after " << i << " steps";
        rise = std::max(rise, p.z() - 0.15);
        const kyn::Quat q = start.inverse() * can->getRotation();
        turn = std::max(turn, 2 * std::asin(std::min(1.0, kyn::Vec3(q.x(), q.y(), q.z()).length())));
        aside = std::max(aside, std::abs(p.y()));
    }
    EXPECT_LT(rise, 1e-4) << "how far it rose, m";
    EXPECT_LT(turn, 0.1 * pi / 180) << "how far it turned, rad";
    EXPECT_LT(aside, 1e-4) << "how far it left its line, m";
    EXPECT_LT(can->getVelocity().length(), 1e-3) << "it stops";
}

INSTANTIATE_TEST_SUITE_P(Cylinders, QuarnKynStandingSlide,
                         ::testing::Values(SlideCase{"slow_h60", 0.5, 1.0 / 60},
                                           SlideCase{"slow_h1000", 0.5, 1.0 / 1000}, SlideCase{"fast_h60", 4, 1.0 / 60},
                                           SlideCase{"fast_h1000", 4, 1.0 / 1000}),
                         caseName<SlideCase>);

// ---------------------------------------------------------------------------------------------
// Springs: a 2 kg slider on a horizontal prismatic joint with a linear spring, or the disc on a
// hinge with a torsion spring that swings alike (10 rad/s for 200 N/m), with mechanical damping
// (0 unless given), let go 0.1 (m or rad) from the spring's rest.

struct SpringCase {
    const char* name;
    bool torsion;
    double stiffness;  // of the linear spring in N/m; a torsion spring gets the same ω²
    double h;
    double damping = 0;  // of the linear spring in N s/m; a torsion spring gets the same decay
    int parallel = 1;    // springs side by side on the joint, each as given
};
void PrintTo(const SpringCase& c, std::ostream* os) {
    *os << c.name;
}
std::string springName(const ::testing::TestParamInfo<SpringCase>& info) {
    return info.param.name;
}

// The model of a case; its joint is "Oscillator.joint". Its springs rest at 0.1, the joint
// starts at 0.
std::string oscillator(const SpringCase& c, double inertia) {
    std::string springs;
    for (int i = 0; i < c.parallel; ++i) {
        springs += fmt::format(
            "    spring{} is Physics3D.Interactions.{}:\n"
            "        charges: joint.charges\n"
            "        {}: 0.1\n"
            "        deformation.stiffness: {}\n"
            "        damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
            "            damping: {}\n",
            i, c.torsion ? "TorsionSpring" : "LinearSpring", c.torsion ? "angle" : "position",
            c.stiffness / 2 * inertia, c.damping / 2 * inertia);
    }
    if (c.torsion)
        return kDisc +
               "Oscillator is Physics3D.System:\n"
               "    disc is Disc\n"
               "    ground is Physics3D.Charges.MateConnector:\n"
               "        main_axis: Math.Vec3.fromXYZ(0, 1, 0)\n"
               "    joint is Physics3D.Interactions.Hinge:\n"
               "        charges: [disc.axle, ground]\n" +
               springs;
    return "Slider is Physics3D.Bodies.RigidBody:\n"
           "    inertia.mass: 2\n"
           "    block is Physics3D.Charges.Box:\n"
           "        size: Math.Vec3.fromXYZ(0.1, 0.1, 0.1)\n"
           "    rail is Physics3D.Charges.MateConnector:\n"
           "        main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
           "        normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
           "\n"
           "Oscillator is Physics3D.System:\n"
           "    slider is Slider\n"
           "    ground is Physics3D.Charges.MateConnector:\n"
           "        main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
           "        normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
           "    joint is Physics3D.Interactions.Prismatic:\n"
           "        charges: [slider.rail, ground]\n" +
           springs;
}

// The disc's moment about its axis as the simulation uses it (the torsion spring's stiffness is
// scaled by it, so that both kinds swing alike).
double discInertia(double h) {
    Loaded model(kDisc + "Oscillator is Physics3D.System:\n    disc is Disc\n", h);
    kyn::RigidBody* disc = model.body("Oscillator.disc");
    return disc ? disc->getEffectiveMassProperties().tensor.getMatrix()(1, 1) : std::nan("");
}

// The swing of the joint about the spring's rest: the largest excursion in the last period, the
// period from the first and last upward passes through the rest (interpolated), and the largest
// excursion of each half swing with its time.
struct Swing {
    double amplitude = 0, period = 0, largest = 0;
    std::vector<std::pair<double, double>> peaks;
    bool finite = true;
};

// The joint's excursion from the spring's rest after each step (up to the first that is not
// finite).
std::vector<double> excursions(const SpringCase& c, double seconds) {
    const double inertia = c.torsion ? discInertia(c.h) : 2;
    Loaded model(oscillator(c, inertia), c.h);
    kyn::Constraint1DOF* joint = model.joint("Oscillator.joint");
    if (!joint) {
        ADD_FAILURE() << "no joint";
        return {};
    }
    std::vector<double> xs;
    const int n = int(std::lround(seconds / c.h));
    for (int i = 1; i <= n; ++i) {
        model.simulation->stepForward();
        xs.push_back(joint->getAngle() - 0.1);
        if (!std::isfinite(xs.back()))
            break;
    }
    return xs;
}

// The mean period of xs (sampled every h) from its first and last upward passes through 0
// (interpolated); 0 with fewer than two.
double meanPeriod(const std::vector<double>& xs, double h) {
    double first = -1, last = -1;
    int passes = 0;
    for (std::size_t i = 1; i < xs.size(); ++i)
        if (xs[i - 1] < 0 && xs[i] >= 0) {
            const double t = (double(i) + xs[i - 1] / (xs[i - 1] - xs[i])) * h;
            first = first < 0 ? t : first;
            last = t;
            ++passes;
        }
    return passes > 1 ? (last - first) / (passes - 1) : 0;
}

Swing swing(const SpringCase& c, double seconds) {
    const std::vector<double> xs = excursions(c, seconds);
    const double omega = std::sqrt(c.stiffness / 2), expected = 2 * pi / omega;
    const int n = int(std::lround(seconds / c.h));
    Swing s;
    s.finite = int(xs.size()) == n && std::isfinite(xs.back());
    double before = -0.1;
    std::pair<double, double> peak{0, 0};
    for (int i = 1; i <= int(xs.size()); ++i) {
        const double x = xs[std::size_t(i - 1)];
        s.largest = std::max(s.largest, std::abs(x));
        if (i * c.h > seconds - expected)
            s.amplitude = std::max(s.amplitude, std::abs(x));
        if ((x > 0) != (before > 0) && peak.second > 0) {
            s.peaks.push_back(peak);
            peak = {0, 0};
        }
        if (std::abs(x) > peak.second)
            peak = {i * c.h, std::abs(x)};
        before = x;
    }
    s.period = meanPeriod(xs, c.h);
    return s;
}

class QuarnKynSpring : public ::testing::TestWithParam<SpringCase> {};

// Over 10 s an undamped spring keeps its swing and its period within 1 %. (Its implicit row took
// about ½(ωh)² of its energy a step: the slider's swing fell to 0.062 m in 10 s at h = 1/1000
// and to 0.00004 m at 1/60.)
TEST_P(QuarnKynSpring, AnUndampedSpringKeepsItsSwingAndPeriod) {
    const SpringCase& c = GetParam();
    const Swing s = swing(c, 10);
    ASSERT_TRUE(s.finite);
    const double period = 2 * pi / std::sqrt(c.stiffness / 2);
    EXPECT_NEAR(s.amplitude, 0.1, 0.001) << "the swing in the last period";
    EXPECT_LT(s.largest, 0.101) << "the largest swing";
    EXPECT_NEAR(s.period, period, 0.01 * period);
}

INSTANTIATE_TEST_SUITE_P(Springs, QuarnKynSpring,
                         ::testing::Values(SpringCase{"linear_h60", false, 200, 1.0 / 60},
                                           SpringCase{"linear_h1000", false, 200, 1.0 / 1000},
                                           SpringCase{"torsion_h60", true, 200, 1.0 / 60},
                                           SpringCase{"torsion_h1000", true, 200, 1.0 / 1000}),
                         springName);

class QuarnKynDampedSpring : public ::testing::TestWithParam<SpringCase> {};

// A spring with mechanical damping b swings down at the rate b/(2m) (ζω) of its closed form,
// within 5 %, with the damped period: the row's own damper acts and no other. (As an implicit
// row, its spring's end position added a damper of h times the stiffness: at 1/60 the swing of
// a 200 N/m spring with 2 N s/m on 2 kg died 2.6 times as fast, at 1/1000 10 % too fast.)
TEST_P(QuarnKynDampedSpring, DecaysAtTheRateOfItsDamper) {
    const SpringCase& c = GetParam();
    const Swing s = swing(c, 3);
    ASSERT_TRUE(s.finite);
    ASSERT_GE(s.peaks.size(), 8u);
    const auto& [t0, p0] = s.peaks.front();
    const auto& [t1, p1] = s.peaks.back();
    const double rate = c.damping / 4, omega = std::sqrt(c.stiffness / 2);
    const double period = 2 * pi / (omega * std::sqrt(1 - rate * rate / (omega * omega)));
    EXPECT_NEAR(std::log(p0 / p1) / (t1 - t0), rate, 0.05 * rate);
    EXPECT_NEAR(s.period, period, 0.01 * period);
}

INSTANTIATE_TEST_SUITE_P(Springs, QuarnKynDampedSpring,
                         ::testing::Values(SpringCase{"linear_h60", false, 200, 1.0 / 60, 2},
                                           SpringCase{"linear_h1000", false, 200, 1.0 / 1000, 2},
                                           SpringCase{"torsion_h60", true, 200, 1.0 / 60, 2}),
                         springName);

class QuarnKynStiffSpring : public ::testing::TestWithParam<SpringCase> {};

// A spring just soft enough for the step to keep its swing (ωh = 0.45 at 1/60) swings within a
// few per cent of its start; one far too stiff for it (ωh = 12 at 1/60, 0.7 at 1/1000) never
// swings wider than it was let go: nothing grows. Nor do 25 such springs side by side, each soft
// enough on its own but together at ωh = 2.25. (Had each kept its swing, pushing with its
// extension at the start of the step, they would have flung the slider off.)
TEST_P(QuarnKynStiffSpring, NeverSwingsWiderThanItWasLetGo) {
    const SpringCase& c = GetParam();
    const Swing s = swing(c, 2);
    ASSERT_TRUE(s.finite);
    EXPECT_LT(s.largest, 0.105);
}

INSTANTIATE_TEST_SUITE_P(Springs, QuarnKynStiffSpring,
                         ::testing::Values(SpringCase{"resolved_linear_h60", false, 1458, 1.0 / 60},
                                           SpringCase{"resolved_torsion_h60", true, 1458, 1.0 / 60},
                                           SpringCase{"stiff_linear_h60", false, 1e6, 1.0 / 60},
                                           SpringCase{"stiff_linear_h1000", false, 1e6, 1.0 / 1000},
                                           SpringCase{"stiff_torsion_h60", true, 1e6, 1.0 / 60},
                                           SpringCase{"parallel_linear_h60", false, 1458, 1.0 / 60, 0, 25},
                                           SpringCase{"parallel_torsion_h60", true, 1458, 1.0 / 60, 0, 25}),
                         springName);

// ---------------------------------------------------------------------------------------------
// Springs of any stiffness: the 2 kg slider (or the disc on its torsion spring) on a spring of
// ω·h from 0.1 to 10, on both sides of the stiffness up to which springs act explicitly
// (ωh = 0.48), at 1/60 and at 1/1000.

// The largest |x| of the samples (every h, the first at h) within [from, to] seconds.
double largestWithin(const std::vector<double>& xs, double h, double from, double to) {
    double largest = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (const double t = double(i + 1) * h; t >= from && t <= to)
            largest = std::max(largest, std::abs(xs[i]));
    return largest;
}

struct StiffnessCase {
    double turn;  // ω·h
    double h;
    double damping = 0;  // as SpringCase's
    bool torsion = false;
};
void PrintTo(const StiffnessCase& c, std::ostream* os) {
    *os << (c.torsion ? "torsion, " : "") << "omega h = " << c.turn << " at h = " << c.h;
}
std::string stiffnessName(const ::testing::TestParamInfo<StiffnessCase>& info) {
    std::string turn = fmt::format("{}", info.param.turn);
    std::replace(turn.begin(), turn.end(), '.', '_');
    return fmt::format("{}wh{}_{}", info.param.torsion ? "torsion_" : "", turn, info.param.h < 0.01 ? "h1000" : "h60");
}
SpringCase springOf(const StiffnessCase& c) {
    const double omega = c.turn / c.h;
    return SpringCase{"", c.torsion, 2 * omega * omega, c.h, c.damping};
}

const auto kStiffnesses = ::testing::Values(
    StiffnessCase{0.1, 1.0 / 60}, StiffnessCase{0.5, 1.0 / 60}, StiffnessCase{0.5003, 1.0 / 60}, StiffnessCase{1, 1.0 / 60},
    StiffnessCase{3, 1.0 / 60}, StiffnessCase{10, 1.0 / 60}, StiffnessCase{0.1, 1.0 / 1000}, StiffnessCase{0.5, 1.0 / 1000},
    StiffnessCase{0.5003, 1.0 / 1000}, StiffnessCase{1, 1.0 / 1000}, StiffnessCase{3, 1.0 / 1000},
    StiffnessCase{10, 1.0 / 1000}, StiffnessCase{1, 1.0 / 60, 0, true}, StiffnessCase{10, 1.0 / 60, 0, true});

class QuarnKynSpringStiffness : public ::testing::TestWithParam<StiffnessCase> {};

// An undamped spring keeps its swing over 10 s whatever its stiffness (its swing in the last two
// seconds within 1 % of the one in the second and third, and of the 0.1 it was let go with), never
// swings wider than it was let go (but for the explicit rule's (ωh)²/8), and swings at its period
// within 1 % while ωh ≤ 0.5. (As an implicit row, a spring stiffer than ωh = 0.5 lost half its
// swing every 0.1 s at 1/60: one step stiffer than 900 N/m on 1 kg, dead within a second.)
TEST_P(QuarnKynSpringStiffness, AnUndampedSpringKeepsItsSwing) {
    const StiffnessCase& c = GetParam();
    const std::vector<double> xs = excursions(springOf(c), 10);
    ASSERT_EQ(xs.size(), std::size_t(std::lround(10 / c.h)));
    const double early = largestWithin(xs, c.h, 1, 3), late = largestWithin(xs, c.h, 8, 10);
    EXPECT_NEAR(late, early, 0.01 * early);
    EXPECT_NEAR(late, 0.1, 0.001);
    EXPECT_LT(largestWithin(xs, c.h, 0, 10), 0.1 * (1 + 1e-3 + c.turn * c.turn / 8));
    if (c.turn <= 0.5) {
        const double period = 2 * pi * c.h / c.turn;
        EXPECT_NEAR(meanPeriod(xs, c.h), period, 0.01 * period);
    }
}

// A spring with mechanical damping b swings down at b/(2m), within 5 %, whatever its stiffness,
// with its damped period within 1 % while ωh ≤ 0.5. (As an implicit row, 901 N/m with 1 N s/m on
// 1 kg at 1/60 died at 7.1/s instead of 0.5/s.)
TEST_P(QuarnKynSpringStiffness, ADampedSpringSwingsDownAtItsDampersRate) {
    StiffnessCase c = GetParam();
    c.damping = 2;
    const std::vector<double> xs = excursions(springOf(c), 10);
    ASSERT_EQ(xs.size(), std::size_t(std::lround(10 / c.h)));
    const double rate = c.damping / 4;  // b/(2m)
    const double early = largestWithin(xs, c.h, 1, 2), late = largestWithin(xs, c.h, 8, 9);
    EXPECT_NEAR(std::log(early / late) / 7, rate, 0.05 * rate);
    if (c.turn <= 0.5) {
        const double omega = c.turn / c.h, period = 2 * pi / std::sqrt(omega * omega - rate * rate);
        EXPECT_NEAR(meanPeriod(xs, c.h), period, 0.01 * period);
    }
}

INSTANTIATE_TEST_SUITE_P(Springs, QuarnKynSpringStiffness, kStiffnesses, stiffnessName);

class QuarnKynHangingSpring : public ::testing::TestWithParam<StiffnessCase> {};

// A 1 kg slider on a vertical undamped spring, set at rest where the spring holds its weight,
// stays there (within 1 % of the spring's sag over 2 s) and the spring reads the weight. (Had a
// spring that starts acting taken no load as held before the step, it would have swung about that
// place by up to five times its sag for good.)
TEST_P(QuarnKynHangingSpring, HoldsItsWeightAtRest) {
    const StiffnessCase& c = GetParam();
    const double g = 9.81, k = std::pow(c.turn / c.h, 2), sag = g / k;
    Loaded model(fmt::format("Slider is Physics3D.Bodies.RigidBody:\n"
                             "    inertia.mass: 1\n"
                             "    inertia.tensor: Math.Matrix3x3.diag(0.01, 0.01, 0.01)\n"
                             "    rail is Physics3D.Charges.MateConnector:\n"
                             "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
                             "        normal: Math.Vec3.fromXYZ(1, 0, 0)\n"
                             "\n"
                             "Hanging is Physics3D.System:\n"
                             "    slider is Slider\n"
                             "    ground is Physics3D.Charges.MateConnector:\n"
                             "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
                             "        normal: Math.Vec3.fromXYZ(1, 0, 0)\n"
                             "    joint is Physics3D.Interactions.Prismatic:\n"
                             "        charges: [slider.rail, ground]\n"
                             "    spring is Physics3D.Interactions.LinearSpring:\n"
                             "        charges: joint.charges\n"
                             "        position: {:.17g}\n"
                             "        deformation.stiffness: {:.17g}\n"
                             "        damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
                             "            damping: 0\n",
                             sag, k),
                 c.h);
    model.simulation->setUniformGravity(kyn::Vec3(0, 0, -g));
    kyn::Constraint1DOF* joint = model.joint("Hanging.joint");
    ASSERT_NE(joint, nullptr);
    double largest = 0;
    for (int i = 0; i < int(std::lround(2 / c.h)); ++i) {
        model.simulation->stepForward();
        largest = std::max(largest, std::abs(joint->getAngle()));
    }
    EXPECT_LT(largest, 0.01 * sag);
    EXPECT_NEAR(joint->getLock1D()->getCurrentForce(0), g, 0.01 * g);
}

INSTANTIATE_TEST_SUITE_P(Springs, QuarnKynHangingSpring,
                         ::testing::Values(StiffnessCase{0.5003, 1.0 / 60}, StiffnessCase{1, 1.0 / 60},
                                           StiffnessCase{10, 1.0 / 60}, StiffnessCase{1, 1.0 / 1000},
                                           StiffnessCase{10, 1.0 / 1000}),
                         stiffnessName);

// ---------------------------------------------------------------------------------------------
// Chains of springs: n sliders of 1 kg in a row along x, each on a prismatic joint to the one
// before (the first to the ground) with an undamped spring of stiffness k on it, let go at rest
// in the chain's fastest mode (slider i at 0.1·sin((i + 1)·θ), θ = (2n − 1)π/(2n + 1), its ω
// 2·√k·sin(θ/2)). Every spring is resolved on its own; together they pass the bound on explicit
// springs from six on at 400 N/m, 1/60.

struct ChainCase {
    int n;
    double k, h;
    double seconds = 10;
};
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.n << " sliders on " << c.k << " N/m at h = " << c.h;
}
std::string chainName(const ::testing::TestParamInfo<ChainCase>& info) {
    return fmt::format("n{}_k{}_{}", info.param.n, int(info.param.k), info.param.h < 0.01 ? "h1000" : "h60");
}

class QuarnKynSpringChain : public ::testing::TestWithParam<ChainCase> {};

// The chain keeps its energy within 2 % over 10 s (2 s for twenty sliders at 1/1000, where every
// spring acts explicitly; its mean over the last second against the first: the energy read with the velocities of the step swings about the kept one within a
// swing), and its fastest mode swings at its period within 1 % while that mode's ωh ≤ 0.5. (The
// springs past the bound were implicit rows: six sliders on 400 N/m kept 1 % of their energy
// after 10 s at 1/60, twenty 0.1 %.)
TEST_P(QuarnKynSpringChain, KeepsItsEnergyAndItsModesPeriod) {
    const ChainCase& c = GetParam();
    const double theta = (2 * c.n - 1) * pi / (2 * c.n + 1), omega = 2 * std::sqrt(c.k) * std::sin(theta / 2);
    std::string text =
        "Slider is Physics3D.Bodies.RigidBody:\n"
        "    inertia.mass: 1\n"
        "    inertia.tensor: Math.Matrix3x3.diag(0.01, 0.01, 0.01)\n"
        "    rail is Physics3D.Charges.MateConnector:\n"
        "        main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
        "        normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
        "\n"
        "Chain is Physics3D.System:\n"
        "    ground is Physics3D.Charges.MateConnector:\n"
        "        main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
        "        normal: Math.Vec3.fromXYZ(0, 0, 1)\n";
    for (int i = 0; i < c.n; ++i)
        text += fmt::format(
            "    s{0} is Slider:\n"
            "        kinematics.local_transform.position: Math.Vec3.fromXYZ({1:.17g}, 0, 0)\n"
            "    j{0} is Physics3D.Interactions.Prismatic:\n"
            "        charges: [s{0}.rail, {2}]\n"
            "    k{0} is Physics3D.Interactions.LinearSpring:\n"
            "        charges: j{0}.charges\n"
            "        position: {3:.17g}\n"
            "        deformation.stiffness: {4:.17g}\n"
            "        damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
            "            damping: 0\n",
            i, 0.1 * std::sin((i + 1) * theta), i == 0 ? std::string("ground") : fmt::format("s{}.rail", i - 1), 0.0, c.k);
    Loaded model(text, c.h);
    std::vector<kyn::RigidBody*> sliders;
    for (int i = 0; i < c.n; ++i) {
        sliders.push_back(model.body(fmt::format("Chain.s{}", i)));
        ASSERT_NE(sliders.back(), nullptr);
    }
    const auto energy = [&] {
        double e = 0, before = 0;
        for (kyn::RigidBody* s : sliders) {
            const double x = s->getPosition().x(), v = s->getVelocity().x();
            e += 0.5 * v * v + 0.5 * c.k * (x - before) * (x - before);
            before = x;
        }
        return e;
    };
    const double released = energy();
    const int steps = int(std::lround(c.seconds / c.h)), second = int(std::lround(1 / c.h));
    double first = 0, last = 0;
    std::vector<double> xs;  // the sliders' motion along the mode's shape
    for (int i = 1; i <= steps; ++i) {
        model.simulation->stepForward();
        const double e = energy();
        ASSERT_TRUE(std::isfinite(e));
        first += i <= second ? e / second : 0;
        last += i > steps - second ? e / second : 0;
        double along = 0;
        for (int j = 0; j < c.n; ++j)
            along += std::sin((j + 1) * theta) * sliders[std::size_t(j)]->getPosition().x();
        xs.push_back(along);
    }
    EXPECT_NEAR(last, first, 0.02 * first);
    EXPECT_NEAR(first, released, 0.15 * released);  // the reading's swing within a step's motion
    if (omega * c.h <= 0.5) {
        const double period = 2 * pi / omega;
        EXPECT_NEAR(meanPeriod(xs, c.h), period, 0.01 * period);
    }
}

INSTANTIATE_TEST_SUITE_P(Springs, QuarnKynSpringChain,
                         ::testing::Values(ChainCase{2, 400, 1.0 / 60}, ChainCase{6, 400, 1.0 / 60},
                                           ChainCase{20, 400, 1.0 / 60}, ChainCase{6, 200, 1.0 / 60},
                                           ChainCase{20, 200, 1.0 / 60}, ChainCase{2, 400, 1.0 / 1000},
                                           ChainCase{6, 400, 1.0 / 1000}, ChainCase{20, 400, 1.0 / 1000, 2}),
                         chainName);

}  // namespace
}  // namespace motion_test
}  // namespace QuarnKyn

