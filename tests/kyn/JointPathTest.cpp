// Jointed systems checked against physics where the joints' extras (ranges, motors, springs,
// welds) must change nothing until they act: free fall, a compound pendulum, stops, welded
// links. Tensors are always set by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kyn/SignChanges.h"
#include "kyn/FrameAt.h"
#include "kyn/GroundScene.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynSDK::Simulation;

namespace joint_path_test {
namespace {

const double pi = std::numbers::pi;

using kyn_test::frameAt;

ref_ptr<RigidBody> makeBody(Simulation& sim, double mass, const Vec3& moments, const Vec3& position)
{
    ref_ptr<RigidBody> body = new RigidBody;
    MassProperties* mp = body->getMassProperties();
    mp->setMass(mass);
    mp->setInertiaTensor(SPDMatrix3x3(moments));
    mp->setAutoGenerateMask(0);
    body->setPosition(position);
    sim.add(body);
    return body;
}

// ---------------------------------------------------------------------------------------------
// Free fall: a chain of three bodies (1 kg, 0.1 kg, 0.1 kg) on two joints falls from rest with
// nothing to touch. Whatever the joints are and whatever they hold that does not act (a range
// far from its bounds, a motor without effort, a spring at its rest length), the chain falls as
// one body: its momentum grows by exactly M·g per second and no joint moves.

enum class Kind { Hinge, Prismatic, Cylindrical, Lock };
enum class Extra { None, Range, IdleMotor, RestingSpring };

struct FallCase {
    const char* name;
    Kind kind;
    Extra extra;
};

ref_ptr<Constraint> makeJoint(Kind kind, RigidBody* a, Frame* fa, RigidBody* b, Frame* fb)
{
    switch (kind) {
    case Kind::Hinge:
        return new Hinge(a, fa, b, fb);
    case Kind::Prismatic:
        return new Prismatic(a, fa, b, fb);
    case Kind::Cylindrical:
        return new CylindricalJoint(a, fa, b, fb);
    case Kind::Lock:
        break;
    }
    return new LockJoint(a, fa, b, fb);
}

// The joint's controllers of one kind: one per free DOF.
void addExtra(Constraint& joint, Extra extra)
{
    std::vector<std::array<ElementaryConstraint*, 3>> controllers;
    if (auto* one = dynamic_cast<Constraint1DOF*>(&joint))
        controllers.push_back({one->getRange1D(), one->getMotor1D(), one->getLock1D()});
    if (auto* two = dynamic_cast<Constraint2DOF*>(&joint))
        for (auto dof : {Constraint2DOF::TRANSLATIONAL, Constraint2DOF::ROTATIONAL})
            controllers.push_back({two->getRange1D(dof), two->getMotor1D(dof), two->getLock1D(dof)});
    for (const auto& [range, motor, spring] : controllers) {
        switch (extra) {
        case Extra::None:
            break;
        case Extra::Range:
            range->setEnable(true);
            static_cast<RangeController*>(range)->setRange(-2, 2);
            break;
        case Extra::IdleMotor:
            motor->setEnable(true);
            static_cast<TargetSpeedController*>(motor)->setSpeed(1);
            motor->row(0)->lower = motor->row(0)->upper = 0;
            break;
        case Extra::RestingSpring:
            spring->setEnable(true);
            spring->row(0)->compliance = 1e-3;
            break;
        }
    }
}

class KynJointPathFall : public ::testing::TestWithParam<FallCase> {};
void PrintTo(const FallCase& c, std::ostream* os) { *os << c.name; }

TEST_P(KynJointPathFall, FallsAsOneBody)
{
    const FallCase& c = GetParam();
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        ref_ptr<Simulation> sim = new Simulation;
        sim->setTimeStep(h);
        const Vec3 moments(0.001, 0.002, 0.003);
        std::vector<ref_ptr<RigidBody>> bodies = {makeBody(*sim, 1, moments, Vec3()),
                                                  makeBody(*sim, 0.1, moments, Vec3(0.2, 0, 0)),
                                                  makeBody(*sim, 0.1, moments, Vec3(0.2, 0, -0.2))};
        const Quat alongX(pi / 2, Vec3::Y_AXIS()), alongY(pi / 2, Vec3::X_AXIS());
        std::vector<ref_ptr<Constraint>> joints = {
            makeJoint(c.kind, bodies[0], frameAt(Vec3(0.2, 0, 0), alongX), bodies[1], frameAt(Vec3(), alongX)),
            makeJoint(c.kind, bodies[1], frameAt(Vec3(0, 0, -0.2), alongY), bodies[2], frameAt(Vec3(), alongY))};
        // On the first joint only: the bodies of the second are held by its rows alone.
        addExtra(*joints[0], c.extra);
        for (const auto& joint : joints)
            sim->add(joint.get());
        const double mass = 1.2, g = -sim->getUniformGravity().z();
        auto momentum = [&] {
            Vec3 p;
            for (const auto& b : bodies)
                p += b->getVelocity() * b->getMassProperties()->getMass();
            return p;
        };
        auto offsets = [&] {
            return std::array<Vec3, 2>{bodies[1]->getPosition() - bodies[0]->getPosition(),
                                       bodies[2]->getPosition() - bodies[0]->getPosition()};
        };
        const auto start = offsets();
        sim->stepForward();
        const Vec3 first = momentum();
        const double t1 = sim->getTimeStamp();
        const int n = int(std::lround(0.5 / h));
        double worstMomentum = 0, worstOffset = 0;
        for (int i = 0; i < n; ++i) {
            sim->stepForward();
            const Vec3 gained = momentum() - first;
            const double expected = -mass * g * (sim->getTimeStamp() - t1);
            worstMomentum = std::max(worstMomentum, (gained - Vec3(0, 0, expected)).length() / std::abs(expected));
            const auto now = offsets();
            for (int k = 0; k < 2; ++k)
                worstOffset = std::max(worstOffset, (now[k] - start[k]).length() / start[k].length());
        }
        EXPECT_LT(worstMomentum, 1e-9) << "h = " << h << " " << (momentum() - first).z() << " after " << sim->getTimeStamp() - t1;
        EXPECT_LT(worstOffset, 1e-9) << "h = " << h;
        for (const auto& b : bodies)
            EXPECT_LT(b->getAngularVelocity().length(), 1e-9) << "h = " << h;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, KynJointPathFall,
    ::testing::Values(FallCase{"hinges", Kind::Hinge, Extra::None}, FallCase{"hingeRanges", Kind::Hinge, Extra::Range},
                      FallCase{"hingeIdleMotors", Kind::Hinge, Extra::IdleMotor},
                      FallCase{"hingeRestingSprings", Kind::Hinge, Extra::RestingSpring},
                      FallCase{"prismaticRanges", Kind::Prismatic, Extra::Range},
                      FallCase{"prismaticIdleMotors", Kind::Prismatic, Extra::IdleMotor},
                      FallCase{"prismaticRestingSprings", Kind::Prismatic, Extra::RestingSpring},
                      FallCase{"cylindricalRanges", Kind::Cylindrical, Extra::Range},
                      FallCase{"cylindricalIdleMotors", Kind::Cylindrical, Extra::IdleMotor},
                      FallCase{"cylindricalRestingSprings", Kind::Cylindrical, Extra::RestingSpring},
                      FallCase{"locks", Kind::Lock, Extra::None}),
    [](const auto& info) { return std::string(info.param.name); });

using kyn_test::SignChanges;

// A compound pendulum: two rods (1 kg and 0.5 kg, 0.4 m, moments set by hand) hinged end to
// end, the first to the world, released at 0.5 rad and 0.3 rad. A range on the first hinge that
// it never reaches changes neither its period nor its swing.
TEST(KynJointPath, AnInactiveRangeLeavesACompoundPendulumAlone)
{
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        double periods[2] = {};
        std::vector<Vec3> paths[2];
        for (int withRange = 0; withRange < 2; ++withRange) {
            ref_ptr<Simulation> sim = new Simulation;
            sim->setTimeStep(h);
            const double l = 0.4, a1 = 0.5, a2 = 0.3;
            const Vec3 down1(std::sin(a1), 0, -std::cos(a1)), down2(std::sin(a2), 0, -std::cos(a2));
            auto upper = makeBody(*sim, 1, Vec3(l * l / 12, l * l / 12, 1e-3), down1 * (l / 2));
            upper->setRotation(Quat(a1, Vec3::Y_AXIS()));
            auto lower = makeBody(*sim, 0.5, Vec3(l * l / 24, l * l / 24, 5e-4), down1 * l + down2 * (l / 2));
            lower->setRotation(Quat(a2, Vec3::Y_AXIS()));
            const Quat axes(pi / 2, Vec3::X_AXIS());
            ref_ptr<Hinge> top = new Hinge(upper, frameAt(Vec3(0, 0, l / 2), axes), nullptr, frameAt(Vec3(), axes));
            ref_ptr<Hinge> middle =
                new Hinge(lower, frameAt(Vec3(0, 0, l / 2), axes), upper, frameAt(Vec3(0, 0, -l / 2), axes));
            sim->add(top.get());
            sim->add(middle.get());
            if (withRange) {
                top->getRange1D()->setEnable(true);
                static_cast<RangeController*>(top->getRange1D())->setRange(-3, 3);
            }
            SignChanges changes;
            for (int i = 0; i < int(std::lround(3 / h)); ++i) {
                sim->stepForward();
                changes.add(sim->getTimeStamp(), upper->getPosition().x());
                paths[withRange].push_back(lower->getPosition());
            }
            periods[withRange] = changes.period();
        }
        EXPECT_GT(periods[0], 0.5);
        EXPECT_NEAR(periods[1], periods[0], 1e-6 * periods[0]) << "h = " << h;
        double apart = 0;
        for (std::size_t i = 0; i < paths[0].size(); ++i)
            apart = std::max(apart, (paths[1][i] - paths[0][i]).length());
        EXPECT_LT(apart, 1e-6) << "h = " << h;
    }
}

// A 1 m, 1 kg pendulum (moments 1e-4 kg·m²) on a hinge released at 1.56 rad from hanging, its
// angle counted from the release. Its range stops it on the way down (lower bound −1 rad) or on
// the far side (−3 rad, near the top). A stop takes energy out (an inelastic stop) and never puts
// it in: the energy never exceeds the released energy (beyond the constant m·g²·h²/8 a body on
// joints reports with its half step), and the joint never passes its stop by more than 1e-3 rad.
TEST(KynJointPath, AStopNeverAddsEnergy)
{
    for (double h : {1.0 / 60, 1.0 / 1000})
        for (double stop : {-1.0, -3.0}) {
            ref_ptr<Simulation> sim = new Simulation;
            sim->setTimeStep(h);
            const double a0 = 1.56, g = 9.80665;
            auto bob = makeBody(*sim, 1, Vec3(1e-4, 1e-4, 1e-4), Vec3(std::sin(a0), 0, -std::cos(a0)));
            const Quat axes(pi / 2, Vec3::X_AXIS());
            ref_ptr<Hinge> hinge =
                new Hinge(bob, frameAt(Vec3(-std::sin(a0), 0, std::cos(a0)), axes), nullptr, frameAt(Vec3(), axes));
            sim->add(hinge.get());
            hinge->getRange1D()->setEnable(true);
            static_cast<RangeController*>(hinge->getRange1D())->setRange(stop, 3);
            auto energy = [&] {
                return 0.5 * bob->getVelocity().length2() + 0.5 * 1e-4 * bob->getAngularVelocity().length2() +
                       g * bob->getPosition().z();
            };
            const double released = energy(), swing = g;  // m·g·l
            double gain = -1, lowest = 0;
            for (int i = 0; i < int(std::lround(6 / h)); ++i) {
                sim->stepForward();
                gain = std::max(gain, energy() - released);
                lowest = std::min(lowest, hinge->getAngle());
            }
            EXPECT_LE(gain, g * g * h * h / 8 + 1e-9 * swing) << "h = " << h << ", stop " << stop;
            EXPECT_GT(lowest, stop - 1e-3) << "h = " << h << ", stop " << stop;
            EXPECT_LT(lowest, stop + 1e-3) << "h = " << h << ", stop " << stop << ": the stop was reached";
        }
}

// A passive double pendulum (rods of 1 kg and 0.5 kg, 0.4 m, moments set by hand), released at
// 0.5 and 0.3 rad, with a link without mass welded (a merged body) to its upper or lower rod or to
// none: a weld of nothing changes nothing. Positions over 1 s stay within 1e-6 m of the pendulum
// without it, and its energy within 1e-9 of the swing energy of that pendulum's.
struct DoublePendulum {
    DoublePendulum(double h, int weldTo)
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        const double l = 0.4, a1 = 0.5, a2 = 0.3;
        const Vec3 down1(std::sin(a1), 0, -std::cos(a1)), down2(std::sin(a2), 0, -std::cos(a2));
        rods[0] = makeBody(*sim, 1, Vec3(l * l / 12, l * l / 12, 1e-3), down1 * (l / 2));
        rods[0]->setRotation(Quat(a1, Vec3::Y_AXIS()));
        rods[1] = makeBody(*sim, 0.5, Vec3(l * l / 24, l * l / 24, 5e-4), down1 * l + down2 * (l / 2));
        rods[1]->setRotation(Quat(a2, Vec3::Y_AXIS()));
        const Quat axes(pi / 2, Vec3::X_AXIS());
        joints[0] = new Hinge(rods[0], frameAt(Vec3(0, 0, l / 2), axes), nullptr, frameAt(Vec3(), axes));
        joints[1] = new Hinge(rods[1], frameAt(Vec3(0, 0, l / 2), axes), rods[0], frameAt(Vec3(0, 0, -l / 2), axes));
        sim->add(joints[0].get());
        sim->add(joints[1].get());
        if (weldTo >= 0) {
            RigidBody& parent = *rods[weldTo];
            ref_ptr<RigidBody> massless = makeBody(*sim, 0, Vec3(), parent.getPosition() + Vec3(0.05, 0.1, 0));
            merged = new MergedBody;
            merged->add(new MergedBody::EmptyEdgeInteraction(&parent, massless.get()));
            ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
            assembly->add(merged.get());
            sim->add(assembly.get());
        }
    }
    double energy() const
    {
        double e = 0;
        for (const auto& rod : rods) {
            const Vec3 w = rod->getCmFrame()->transformVectorToLocal(rod->getAngularVelocity());
            const double m = rod->getMassProperties()->getMass();
            e += 0.5 * m * rod->getVelocity().length2() + 0.5 * w.dot(rod->getMassProperties()->getInertiaTensor().getMatrix().mulColumn(w)) +
                 m * 9.80665 * rod->getPosition().z();
        }
        return e;
    }
    ref_ptr<Simulation> sim;
    ref_ptr<RigidBody> rods[2];
    ref_ptr<Hinge> joints[2];
    ref_ptr<MergedBody> merged;
};

TEST(KynJointPath, AMasslessLinkWeldedToAPendulumChangesNothing)
{
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        DoublePendulum plain(h, -1), upper(h, 0), lower(h, 1);
        const double swing = plain.energy() - (-1 * 9.80665 * 0.2 - 0.5 * 9.80665 * 0.6);
        double apart[2] = {}, energy[2] = {};
        for (int i = 0; i < int(std::lround(1 / h)); ++i) {
            plain.sim->stepForward();
            int k = 0;
            for (DoublePendulum* welded : {&upper, &lower}) {
                welded->sim->stepForward();
                for (int r = 0; r < 2; ++r)
                    apart[k] = std::max(apart[k], (welded->rods[r]->getPosition() - plain.rods[r]->getPosition()).length());
                energy[k] = std::max(energy[k], std::abs(welded->energy() - plain.energy()));
                ++k;
            }
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_LT(apart[k], 1e-6) << "h = " << h << ", welded to rod " << k;
            EXPECT_LT(energy[k], 1e-9 * swing) << "h = " << h << ", welded to rod " << k;
        }
    }
}

// A light weld: a 10 g link (0.1 m, moments set by hand) on a lock joint at the end of a 5 kg
// rod that swings on a hinge from horizontal. At 1/60 s the link stays within 1 mm and 1° of
// where the lock holds it, whatever the mass ratio.
TEST(KynJointPath, ALightWeldHolds)
{
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        ref_ptr<Simulation> sim = new Simulation;
        sim->setTimeStep(h);
        const double l = 0.5;
        auto rod = makeBody(*sim, 5, Vec3(1e-3, 5 * l * l / 12, 5 * l * l / 12), Vec3(l / 2, 0, 0));
        auto link = makeBody(*sim, 0.01, Vec3(2e-6, 1e-5, 1e-5), Vec3(l + 0.05, 0.03, 0));
        const Quat axes(pi / 2, Vec3::X_AXIS());
        ref_ptr<Hinge> hinge = new Hinge(rod, frameAt(Vec3(-l / 2, 0, 0), axes), nullptr, frameAt(Vec3(), axes));
        // A range it never reaches, as a robot description gives every joint.
        hinge->getRange1D()->setEnable(true);
        static_cast<RangeController*>(hinge->getRange1D())->setRange(-3, 3);
        ref_ptr<LockJoint> weld = new LockJoint(link, frameAt(Vec3(-0.05, -0.03, 0)), rod, frameAt(Vec3(l / 2, 0, 0)));
        sim->add(hinge.get());
        sim->add(weld.get());
        const AffineMatrix4x4 held = link->getFrame()->getMatrix() * rod->getFrame()->getMatrix().inverse();
        double gap = 0, turn = 0;
        for (int i = 0; i < int(std::lround(2 / h)); ++i) {
            sim->stepForward();
            const AffineMatrix4x4 where = held * rod->getFrame()->getMatrix();
            gap = std::max(gap, (where.getTranslate() - link->getPosition()).length());
            const Quat off = where.getRotate().conj() * link->getRotation();
            turn = std::max(turn, 2 * std::atan2(Vec3(off.x(), off.y(), off.z()).length(), std::abs(off.w())));
        }
        EXPECT_LT(gap, 1e-3) << "h = " << h;
        EXPECT_LT(turn, 1 * pi / 180) << "h = " << h;
        EXPECT_LT(rod->getPosition().z(), -0.05) << "the rod swings";
    }
}

// A three-link arm (rods of 0.4 m, 3, 2 and 1 kg, moments set by hand) hinged to the world and
// end to end, released from horizontal, a range of ±2 rad on every joint. Driven by motors
// (bounded at 60 N·m) at 1, −1.5 and 2 rad/s, its joints stay within 1 mm at 1/60 s; with the
// motors off it never holds more energy than it was released with (beyond the constant
// Σ m·g²·h²/8 its links report with their half step), at 1/60 and 1/1000, its ranges stopping it.
// Built with other masses and no ranges, it is a plain chain of rods.
struct Arm {
    explicit Arm(double h, const std::vector<double>& masses = {3, 2, 1}, bool ranges = true)
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        const double l = 0.4;
        const Quat axes(pi / 2, Vec3::X_AXIS());
        for (std::size_t i = 0; i < masses.size(); ++i) {
            const double m = masses[i];
            links.push_back(makeBody(*sim, m, Vec3(1e-3 * m, m * l * l / 12, m * l * l / 12), Vec3(l * double(i) + l / 2, 0, 0)));
            joints.push_back(new Hinge(links[i], frameAt(Vec3(-l / 2, 0, 0), axes), i ? links[i - 1].get() : nullptr,
                                       frameAt(i ? Vec3(l / 2, 0, 0) : Vec3(), axes)));
            if (ranges) {
                static_cast<RangeController*>(joints[i]->getRange1D())->setRange(-2, 2);
                joints[i]->getRange1D()->setEnable(true);
            }
            sim->add(joints[i].get());
        }
    }
    void drive()
    {
        const double speeds[3] = {1, -1.5, 2};
        for (int i = 0; i < 3; ++i) {
            auto* motor = static_cast<TargetSpeedController*>(joints[i]->getMotor1D());
            motor->setEnable(true);
            motor->setSpeed(speeds[i]);
            motor->row(0)->lower = -60;
            motor->row(0)->upper = 60;
        }
    }
    double gap() const
    {
        double most = 0;
        for (const auto& joint : joints) {
            const AttachmentPair* pair = joint->getAttachmentPair();
            most = std::max(most, (pair->getAttachment(0)->getFrame()->getTranslate() -
                                   pair->getAttachment(1)->getFrame()->getTranslate())
                                      .length());
        }
        return most;
    }
    double energy() const
    {
        double e = 0;
        for (const auto& link : links) {
            const Vec3 w = link->getAngularVelocity();
            const double m = link->getMassProperties()->getMass();
            e += 0.5 * m * link->getVelocity().length2() +
                 0.5 * w.dot(link->getMassProperties()->getInertiaTensor().getMatrix().mulColumn(w)) +
                 m * 9.80665 * link->getPosition().z();
        }
        return e;
    }
    ref_ptr<Simulation> sim;
    std::vector<ref_ptr<RigidBody>> links;
    std::vector<ref_ptr<Hinge>> joints;
};

TEST(KynJointPath, AMotorDrivenArmHoldsItsJoints)
{
    Arm arm(1.0 / 60);
    arm.drive();
    double gap = 0;
    for (int i = 0; i < 240; ++i) {
        arm.sim->stepForward();
        gap = std::max(gap, arm.gap());
        if (i == 60) {
            EXPECT_NEAR(arm.joints[0]->getCurrentSpeed(), 1, 0.01) << "the motors drive";
        }
    }
    EXPECT_LT(gap, 1e-3);
    EXPECT_NEAR(std::abs(arm.joints[0]->getAngle()), 2, 0.03) << "until its range stops it";
}

TEST(KynJointPath, AnArmWithRangesOnEveryJointGainsNoEnergy)
{
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        Arm arm(h);
        const double released = arm.energy(), allowance = 6 * 9.80665 * 9.80665 * h * h / 8;
        double gain = -1, gap = 0, bent = 0;
        for (int i = 0; i < int(std::lround(4 / h)); ++i) {
            arm.sim->stepForward();
            gain = std::max(gain, arm.energy() - released);
            gap = std::max(gap, arm.gap());
            for (const auto& joint : arm.joints)
                bent = std::max(bent, std::abs(joint->getAngle()));
        }
        EXPECT_LE(gain, allowance) << "h = " << h;
        EXPECT_LT(gap, 1e-3) << "h = " << h;
        EXPECT_GT(bent, 1.9) << "h = " << h << ": a range stopped a joint";
        EXPECT_LT(bent, 2.03) << "h = " << h;
    }
}

// Chains of 1 kg rods released from horizontal swing for 1 s: their joints stay within 1 mm and
// they never hold more energy than they were released with (beyond Σ m·g²·h²/8), at 1/60 and
// 1/1000. The joint rows of a chain are one block, factorised densely up to 48 rows: nine rods
// (45 rows) take the dense factorisation, ten (50 rows) the sparse one.
TEST(KynJointPath, ChainsHoldOnEitherFactorisation)
{
    for (int rods : {9, 10})
        for (double h : {1.0 / 60, 1.0 / 1000}) {
            Arm chain(h, std::vector<double>(std::size_t(rods), 1.0), false);
            const double released = chain.energy(), allowance = rods * 9.80665 * 9.80665 * h * h / 8;
            double gain = -1, gap = 0;
            for (int i = 0; i < int(std::lround(1 / h)); ++i) {
                chain.sim->stepForward();
                gain = std::max(gain, chain.energy() - released);
                gap = std::max(gap, chain.gap());
            }
            EXPECT_LE(gain, allowance) << rods << " rods, h = " << h;
            EXPECT_LT(gap, 1e-3) << rods << " rods, h = " << h;
            EXPECT_LT(chain.links.back()->getPosition().z(), -0.5) << rods << " rods, h = " << h << ": the chain swings";
        }
}

}  // namespace
}  // namespace joint_path_test

namespace joint_path_test {
namespace {

// A heavy body (10 kg or 100 kg, no geometry of its own) held by a lock or a hinge 0.19 m above a
// 50 g foot, a box of 0.1 × 0.1 × 0.02 m resting on a floor. The hinge runs through the body's
// centre, so its weight passes through the hinge whichever way it turns. The foot holds: the
// body sinks no more than the contact gives, is not thrown, and the joint stays closed. Locked,
// it stands on a slope of 10° too (gravity tilted; friction 0.5 holds it): it does not slide.
struct Standing {
    Standing(double h, double mass, bool hinged)
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        floor = new RigidBody;
        floor->setMotionControl(RigidBody::STATIC);
        floor->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(5, 5, 0.5))));
        floor->setPosition(Vec3(0, 0, -0.5));
        sim->add(floor);
        foot = makeBody(*sim, 0.05, Vec3(4.2e-5, 4.2e-5, 8.3e-5), Vec3(0, 0, 0.01));
        foot->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.05, 0.05, 0.01))));
        body = makeBody(*sim, mass, Vec3(0.1, 0.1, 0.1) * mass, Vec3(0, 0, 0.2));
        const Quat axes(pi / 2, Vec3::X_AXIS());
        if (hinged)
            joint = new Hinge(body, frameAt(Vec3(), axes), foot, frameAt(Vec3(0, 0, 0.19), axes));
        else
            joint = new LockJoint(body, frameAt(Vec3()), foot, frameAt(Vec3(0, 0, 0.19)));
        sim->add(joint.get());
    }
    double gap() const
    {
        const AttachmentPair* pair = joint->getAttachmentPair();
        return (pair->getAttachment(0)->getFrame()->getTranslate() - pair->getAttachment(1)->getFrame()->getTranslate())
            .length();
    }
    ref_ptr<Simulation> sim;
    ref_ptr<RigidBody> floor, foot, body;
    ref_ptr<Constraint> joint;
};

TEST(KynJointPath, AHeavyBodyStandsOnALightFoot)
{
    const double g = 9.80665, slope = 10 * pi / 180;
    for (double h : {1.0 / 60, 1.0 / 1000})
        for (double mass : {10.0, 100.0})
            for (const auto& [hinged, tilted] : {std::pair{false, false}, {true, false}, {false, true}}) {
                Standing s(h, mass, hinged);
                if (tilted)
                    s.sim->setUniformGravity(Vec3(g * std::sin(slope), 0, -g * std::cos(slope)));
                double low = 1, high = -1, gap = 0, slid = 0;
                for (int i = 0; i < int(std::lround(2 / h)); ++i) {
                    s.sim->stepForward();
                    low = std::min(low, s.body->getPosition().z());
                    high = std::max(high, s.body->getPosition().z());
                    gap = std::max(gap, s.gap());
                    slid = std::max(slid, std::abs(s.foot->getPosition().x()));
                }
                const std::string where = "h = " + std::to_string(h) + ", " + std::to_string(mass) + " kg" +
                                          (hinged ? ", hinged" : ", locked") + (tilted ? ", on a slope" : "");
                EXPECT_GT(low, 0.2 - 3e-3) << where;
                EXPECT_LT(high, 0.2 + 1e-3) << where;
                EXPECT_LT(gap, 1e-3) << where;
                EXPECT_LT(slid, 1e-3) << where;
            }
}

double jointGap(const Constraint& joint)
{
    const AttachmentPair* pair = joint.getAttachmentPair();
    return (pair->getAttachment(0)->getFrame()->getTranslate() - pair->getAttachment(1)->getFrame()->getTranslate()).length();
}

// A four-legged robot: a 10 kg body (no geometry), four 0.2 kg legs of 0.2 m on hinges at its
// corners, each held by its motor locked at zero speed (60 N·m at most), and a 50 g foot locked
// to each leg's end. Let go 5 mm above a floor, it lands and stands: its body settles by no more
// than the contacts give, no joint opens by 1 mm, and it comes to rest.
TEST(KynJointPath, AJointedRobotStandsOnAFloor)
{
    for (double h : {1.0 / 60, 1.0 / 1000}) {
        ref_ptr<Simulation> sim = kyn_test::simulationOnGround(h, 5);
        const double lift = 0.005, standing = 0.02 + 0.2 + 0.05;  // the body's centre when standing
        auto body = makeBody(*sim, 10, Vec3(0.08, 0.14, 0.2), Vec3(0, 0, standing + lift));
        std::vector<ref_ptr<RigidBody>> feet;
        std::vector<ref_ptr<Constraint>> joints;
        const Quat acrossY(pi / 2, Vec3::X_AXIS());
        for (const double x : {-0.15, 0.15})
            for (const double y : {-0.1, 0.1}) {
                auto leg = makeBody(*sim, 0.2, Vec3(7e-4, 7e-4, 1e-5), Vec3(x, y, 0.12 + lift));
                auto foot = makeBody(*sim, 0.05, Vec3(1.7e-5, 1.7e-5, 3e-5), Vec3(x, y, 0.01 + lift));
                foot->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.03, 0.03, 0.01))));
                ref_ptr<Hinge> hip = new Hinge(leg, frameAt(Vec3(0, 0, 0.1), acrossY), body,
                                               frameAt(Vec3(x, y, -0.05), acrossY));
                auto* motor = static_cast<TargetSpeedController*>(hip->getMotor1D());
                motor->setEnable(true);
                motor->setSpeed(0);
                motor->setLockedAtZeroSpeed(true);
                motor->row(0)->lower = -60;
                motor->row(0)->upper = 60;
                joints.push_back(hip);
                joints.push_back(new LockJoint(foot, frameAt(Vec3(0, 0, 0.01)), leg, frameAt(Vec3(0, 0, -0.1))));
                feet.push_back(foot);
            }
        for (const auto& joint : joints)
            sim->add(joint.get());
        double gap = 0, low = 1, high = -1;
        const int steps = int(std::lround(2 / h));
        for (int i = 0; i < steps; ++i) {
            sim->stepForward();
            for (const auto& joint : joints)
                gap = std::max(gap, jointGap(*joint));
            if (i * h > 0.5) {
                low = std::min(low, body->getPosition().z());
                high = std::max(high, body->getPosition().z());
            }
        }
        EXPECT_LT(gap, 1e-3) << "h = " << h;
        EXPECT_GT(low, standing - 3e-3) << "h = " << h;
        EXPECT_LT(high, standing + 1e-3) << "h = " << h;
        EXPECT_LT(body->getVelocity().length(), 1e-3) << "h = " << h;
        EXPECT_LT(body->getAngularVelocity().length(), 1e-2) << "h = " << h;
        for (const auto& foot : feet)
            EXPECT_NEAR(foot->getPosition().z(), 0.01, 3e-3) << "h = " << h;
    }
}

// Two 0.2 m cubes of 5 kg side by side, joined at their touching faces' centre by a hinge (its
// axis along Y, so the pair may fold) or locked, are set 5 mm into the floor. The overlap beyond
// what the contacts' springs explain is taken out at the overlap's rate by a move without momentum
// through the joint, as for a free body: within half a second no corner is more than 1 mm in and
// after a second none 0.1 mm; the pair is not thrown (never faster than a fall of 5 mm) nor
// lifted above resting, the joint stays closed, and it ends at rest.
TEST(KynJointPath, AJointedPairSetIntoTheFloorIsMovedOutWithoutBeingThrown)
{
    const double g = 9.80665, half = 0.1, sunk = 0.005;
    for (double h : {1.0 / 60, 1.0 / 1000})
        for (bool hinged : {true, false}) {
            ref_ptr<Simulation> sim = kyn_test::simulationOnGround(h, 5);
            const double moment = 5 * (2 * half) * (2 * half) / 6;
            std::array<ref_ptr<RigidBody>, 2> cubes;
            for (int i = 0; i < 2; ++i) {
                cubes[i] = makeBody(*sim, 5, Vec3(moment, moment, moment), Vec3((2 * i - 1) * half, 0, half - sunk));
                cubes[i]->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(half, half, half))));
            }
            const Quat alongY(pi / 2, Vec3::X_AXIS());
            ref_ptr<Constraint> joint;
            if (hinged)
                joint = new Hinge(cubes[0], frameAt(Vec3(half, 0, 0), alongY), cubes[1], frameAt(Vec3(-half, 0, 0), alongY));
            else
                joint = new LockJoint(cubes[0], frameAt(Vec3(half, 0, 0)), cubes[1], frameAt(Vec3(-half, 0, 0)));
            sim->add(joint.get());
            const std::string where = std::string(hinged ? "hinged" : "locked") + ", h = " + std::to_string(h);
            const double fallSpeed = std::sqrt(2 * g * sunk);
            double deepest = 0, fastest = 0, highest = -1, gap = 0;
            for (int i = 0; i < int(std::lround(1 / h)); ++i) {
                sim->stepForward();
                for (const auto& cube : cubes) {
                    if ((i + 1) * h > 0.5)
                        deepest = std::max(deepest, half - cube->getPosition().z());  // they stay level
                    fastest = std::max(fastest, cube->getVelocity().length());
                    highest = std::max(highest, cube->getPosition().z());
                }
                gap = std::max(gap, jointGap(*joint));
            }
            EXPECT_LT(deepest, 1e-3) << where;
            for (const auto& cube : cubes)
                EXPECT_LT(half - cube->getPosition().z(), 1e-4) << where;
            EXPECT_LT(fastest, fallSpeed) << where;
            EXPECT_LT(highest, half + 1e-4) << where;
            EXPECT_LT(gap, 1e-3) << where;
            for (const auto& cube : cubes) {
                EXPECT_LT(cube->getVelocity().length(), 1e-3) << where;
                EXPECT_LT(cube->getAngularVelocity().length(), 1e-2) << where;
            }
        }
}

}  // namespace
}  // namespace joint_path_test
