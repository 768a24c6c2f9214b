#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kyn/FrameAt.h"
#include "kyn/GroundScene.h"
#include "kyn/SweepShapes.h"
#include "kyn/kyn.h"

using namespace kyn;
using kynSDK::Simulation;

namespace joint_test {
namespace {

const double g = 9.80665;
const double pi = std::numbers::pi;

// A simulation without ground; bodies are boxes of density 1000 centred on their frame.
struct Scene {
    explicit Scene(double h = 1.0 / 100, Vec3 gravity = Vec3(0, 0, -g))
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        sim->setUniformGravity(gravity);
    }
    ref_ptr<RigidBody> box(const Vec3& half, const Vec3& at = Vec3())
    {
        ref_ptr<RigidBody> body = new RigidBody;
        body->add(new kynCollide::Geometry(new kynCollide::Box(half)));
        body->setPosition(at);
        sim->add(body);
        return body;
    }
    template <class J>
    ref_ptr<J> join(RigidBody* b1, Frame* f1, RigidBody* b2, Frame* f2)
    {
        ref_ptr<J> joint = new J(b1, f1, b2, f2);
        sim->add(joint.get());
        return joint;
    }
    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            sim->stepForward();
    }
    ref_ptr<Simulation> sim;
};

using kyn_test::frameAt;

// Times at which a sampled value crosses its mean upwards, by linear interpolation.
struct Crossings {
    explicit Crossings(double m) : mean(m) {}
    double mean;
    double last = std::nan(""), lastTime = 0;
    std::vector<double> times;
    void add(double t, double v)
    {
        if (last < mean && v >= mean)
            times.push_back(lastTime + (mean - last) / (v - last) * (t - lastTime));
        last = v;
        lastTime = t;
    }
    double period() const { return (times.back() - times.front()) / double(times.size() - 1); }
};

TEST(KynJoints, RowLayoutsAndBuiltInControllers)
{
    ref_ptr<RigidBody> a = new RigidBody, b = new RigidBody;
    ref_ptr<Hinge> hinge = new Hinge(a, nullptr, b, nullptr);
    ASSERT_EQ(hinge->getNumElementaryConstraints(), 3);
    EXPECT_EQ(hinge->getElementaryConstraint(0)->getNumRows(), 3);
    hinge->setCompliance(1e-6, 4);
    EXPECT_EQ(hinge->getElementaryConstraint(2)->getCompliance(0), 1e-6);
    EXPECT_EQ(hinge->getCompliance(4), 1e-6);
    hinge->setCompliance(1e-3, 5);  // past the rows: nothing changes
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(hinge->getCompliance(i), 1e-3);
    EXPECT_TRUE(std::isnan(hinge->getCompliance(5)));

    ref_ptr<Prismatic> prismatic = new Prismatic(a, nullptr, b, nullptr);
    prismatic->setDamping(0.25, 3);
    EXPECT_EQ(prismatic->getElementaryConstraint(1)->getDamping(0), 0.25);
    EXPECT_EQ(prismatic->getRowAxes()[3].rotational, false);
    EXPECT_EQ(prismatic->getRowAxes()[3].axis, 0);

    ref_ptr<CylindricalJoint> cylinder = new CylindricalJoint(a, nullptr, b, nullptr);
    ref_ptr<LockJoint> lock = new LockJoint(a, nullptr, b, nullptr);
    EXPECT_EQ(cylinder->getNumElementaryConstraints(), 2);
    EXPECT_EQ(lock->getNumSecondaryConstraints(), 0);
    EXPECT_EQ(cylinder->getAttachmentPair()->getAngle(0)->getType(), Angle::TRANSLATIONAL);
    EXPECT_EQ(cylinder->getAttachmentPair()->getAngle(1)->getType(), Angle::ROTATIONAL);

    // Per DOF: motor, range, lock, friction, disabled and unnamed; added ones follow, named.
    ASSERT_EQ(cylinder->getNumSecondaryConstraints(), 8);
    for (int dof = 0; dof < 2; ++dof) {
        auto d = Constraint2DOF::DOF(dof);
        EXPECT_EQ(cylinder->getSecondaryConstraint(4 * dof), cylinder->getMotor1D(d));
        EXPECT_EQ(cylinder->getSecondaryConstraint(4 * dof + 1), cylinder->getRange1D(d));
        EXPECT_EQ(cylinder->getSecondaryConstraint(4 * dof + 2), cylinder->getLock1D(d));
        EXPECT_EQ(cylinder->getSecondaryConstraint(4 * dof + 3), cylinder->getFrictionController(d));
        EXPECT_EQ(cylinder->getMotor1D(d)->getData().getAngle(), cylinder->getAttachmentPair()->getAngle(dof));
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(cylinder->getSecondaryConstraint(i)->getEnable());
        EXPECT_TRUE(cylinder->getSecondaryConstraint(i)->getName().empty());
    }
    ASSERT_NE(hinge->getMotor1D(), nullptr);
    ASSERT_NE(hinge->getFrictionController(), nullptr);
    ref_ptr<LockController> extra =
        new LockController(ConstraintAngleBasedData(hinge->getAttachmentPair(), hinge->getAttachmentPair()->getAngle(0)));
    EXPECT_TRUE(hinge->addSecondaryConstraint("spring", extra));
    EXPECT_FALSE(hinge->addSecondaryConstraint("again", extra));
    EXPECT_EQ(hinge->getNumSecondaryConstraints(), 5);
    EXPECT_EQ(hinge->getSecondaryConstraint(4), extra.get());
    EXPECT_EQ(hinge->getSecondaryConstraint("spring"), extra.get());
}

TEST(KynJoints, AttachmentsAndValuesReadBackAsSet)
{
    ref_ptr<RigidBody> body = new RigidBody;
    body->setPosition(Vec3(1, 2, 3));
    Quat turn(0.3, Vec3::Z_AXIS());
    ref_ptr<Frame> local = frameAt(Vec3(0.5, 0, 0), turn);
    ref_ptr<LockJoint> joint = new LockJoint(body, local, nullptr, nullptr);
    EXPECT_EQ(joint->getBodyAt(0), body.get());
    EXPECT_EQ(joint->getBodyAt(1), nullptr);
    Frame* attached = joint->getAttachmentPair()->getAttachment(0)->getFrame();
    EXPECT_EQ(attached, local.get());
    EXPECT_EQ(attached->getParent(), body->getFrame());
    EXPECT_EQ(attached->getLocalTranslate(), Vec3(0.5, 0, 0));
    EXPECT_EQ(attached->getLocalRotate(), turn);
    EXPECT_TRUE(joint->getAttachmentPair()->getAttachment(1)->getFrame()->getLocalMatrix().isIdentity());

    const double nan = std::nan(""), inf = INFINITY;
    ElementaryConstraint& e = *joint->getElementaryConstraint(1);
    for (double v : {nan, inf, -1.0, 0.0, 1e-7}) {
        e.setCompliance(v, 2);
        e.setDamping(v, 2);
        e.setForceRange(v, inf, 2);
        EXPECT_EQ(std::isnan(e.getCompliance(2)), std::isnan(v));
        if (!std::isnan(v)) {
            EXPECT_EQ(e.getCompliance(2), v);
            EXPECT_EQ(e.getDamping(2), v);
            EXPECT_EQ(e.getForceRange(2).lower(), v);
        }
    }
    joint->setSolveType(Constraint::DIRECT_AND_ITERATIVE);
    EXPECT_EQ(joint->getSolveType(), 5);
    joint->setName("weld");
    kynSDK::AssemblyRef assembly = new kynSDK::Assembly;
    kynSDK::AssemblyRef inner = new kynSDK::Assembly;
    assembly->add(inner);
    EXPECT_TRUE(inner->add(joint.get()));
    EXPECT_FALSE(inner->add(joint.get()));
    EXPECT_EQ(assembly->getConstraint("weld"), joint.get());
    EXPECT_EQ(assembly->getConstraint("weld", false), nullptr);
    EXPECT_TRUE(assembly->add(joint.get()));  // moves it
    EXPECT_TRUE(inner->getConstraints().empty());
}

TEST(KynJoints, HingedRodSwingsWithThePendulumPeriod)
{
    const double L = 1, h = 1e-3, release = -pi / 2 + 0.1;
    Scene s(h);
    ref_ptr<RigidBody> rod = s.box(Vec3(L / 2, 0.01, 0.01));
    // The hinge axis (Z of both attachment frames) is the world's −Y; angle 0 is the rod along +X.
    Quat axis(pi / 2, Vec3::X_AXIS());
    Quat q(release, Vec3(0, -1, 0));
    rod->setRotation(q);
    rod->setPosition(Vec3(L / 2, 0, 0) * q);
    auto hinge = s.join<Hinge>(rod, frameAt(Vec3(-L / 2, 0, 0), axis), nullptr, frameAt(Vec3(), axis));
    EXPECT_NEAR(hinge->getAngle(), release, 1e-9);

    Crossings c(-pi / 2);
    double drift = 0;
    for (int i = 0; i < 6000; ++i) {
        s.step(1);
        c.add(i * h, hinge->getAngle());
        drift = std::max(drift, (Vec3(-L / 2, 0, 0) * rod->getFrame()->getMatrix()).length());
        drift = std::max(drift, std::abs(rod->getCmPosition().y()));
    }
    ASSERT_GE(c.times.size(), 3u);
    EXPECT_NEAR(c.period(), 2 * pi * std::sqrt(2 * L / (3 * g)), 0.01 * 2 * pi * std::sqrt(2 * L / (3 * g)));
    EXPECT_LT(drift, 1e-4);
}

TEST(KynJoints, LockRowsActAsSprings)
{
    // A static load: the compliant row deflects by c·F, the others hold.
    Scene s;
    ref_ptr<RigidBody> body = s.box(Vec3(0.5, 0.5, 0.5));
    const double m = 1000, c = 1e-6;
    auto lock = s.join<LockJoint>(body, nullptr, nullptr, nullptr);
    lock->setCompliance(c, 2);
    s.step(400);
    EXPECT_NEAR(body->getPosition().z(), -c * m * g, 0.01 * c * m * g);
    EXPECT_NEAR(lock->getElementaryConstraint(0)->getCurrentForce(2), m * g, 0.01 * m * g);
    EXPECT_LT(std::abs(body->getPosition().x()) + std::abs(body->getPosition().y()), 1e-9);
    EXPECT_LT(std::abs(body->getRotation().w() - 1), 1e-9);

    // Without damping the row oscillates with period 2π√(m c).
    Scene e(1e-3, Vec3());
    ref_ptr<RigidBody> bob = e.box(Vec3(0.5, 0.5, 0.5));
    const double soft = 1e-5;
    auto spring = e.join<LockJoint>(bob, nullptr, nullptr, nullptr);
    spring->getElementaryConstraint(0)->setCompliance(soft, 2);
    spring->getElementaryConstraint(0)->setDamping(0, 2);
    bob->setVelocity(Vec3(0, 0, 0.1));
    Crossings cross(0);
    for (int i = 0; i < 2000; ++i) {
        e.step(1);
        cross.add(i * 1e-3, bob->getPosition().z());
    }
    ASSERT_GE(cross.times.size(), 3u);
    EXPECT_NEAR(cross.period(), 2 * pi * std::sqrt(m * soft), 0.01 * 2 * pi * std::sqrt(m * soft));
}

TEST(KynJoints, PrismaticSlidesOnlyAlongItsAxis)
{
    Scene s;
    ref_ptr<RigidBody> body = s.box(Vec3(0.2, 0.2, 0.2));
    Quat tilt(pi / 4, Vec3::Y_AXIS());  // main axis in the XZ plane, 45° from vertical
    auto slider = s.join<Prismatic>(body, frameAt(Vec3(), tilt), nullptr, frameAt(Vec3(), tilt));
    Vec3 axis = Vec3::Z_AXIS() * tilt;
    s.step(100);
    double t = 1.0;
    Vec3 p = body->getPosition();
    double along = p.dot(axis);
    EXPECT_NEAR(along, -0.5 * g * axis.z() * t * t, 0.02 * g * t * t);
    EXPECT_LT((p - axis * along).length(), 1e-6);
    EXPECT_LT(std::abs(body->getRotation().w() - 1), 1e-9);
    EXPECT_NEAR(slider->getAngle(), along, 1e-9);
    EXPECT_NEAR(slider->getCurrentSpeed(), body->getVelocity().dot(axis), 1e-9);
}

TEST(KynJoints, HingedPairConservesMomentumAndDisabledJointsLetGo)
{
    Scene s(1.0 / 100, Vec3());
    ref_ptr<RigidBody> a = s.box(Vec3(0.5, 0.1, 0.1), Vec3(-0.5, 0, 0));
    ref_ptr<RigidBody> b = s.box(Vec3(0.5, 0.1, 0.1), Vec3(0.5, 0, 0));
    auto hinge = s.join<Hinge>(a, frameAt(Vec3(0.5, 0, 0)), b, frameAt(Vec3(-0.5, 0, 0)));
    a->setVelocity(Vec3(0, 1, 0.5));
    b->setAngularVelocity(Vec3(0.3, 0, 2));
    auto momentum = [&] { return a->getVelocity() + b->getVelocity(); };
    Vec3 p0 = momentum();
    s.step(200);
    EXPECT_LT((momentum() - p0).length(), 1e-9);
    Vec3 pa = Vec3(0.5, 0, 0) * a->getFrame()->getMatrix(), pb = Vec3(-0.5, 0, 0) * b->getFrame()->getMatrix();
    EXPECT_LT((pa - pb).length(), 1e-3);

    hinge->setEnable(false);
    b->setVelocity(Vec3(5, 0, 0));
    a->setVelocity(Vec3());
    a->setAngularVelocity(Vec3());
    b->setAngularVelocity(Vec3());
    Vec3 before = a->getPosition();
    s.step(10);
    EXPECT_EQ(a->getPosition(), before);
}

// Two boxes overlapping by 0.4 m along X, hinged at the middle of the overlap, no gravity.
struct OverlappingHinge {
    OverlappingHinge() : s(1.0 / 100, Vec3())
    {
        a = s.box(Vec3(0.5, 0.5, 0.5), Vec3(0, 0, 0));
        b = s.box(Vec3(0.5, 0.5, 0.5), Vec3(0.6, 0, 0));
        hinge = s.join<Hinge>(a, frameAt(Vec3(0.3, 0, 0)), b, frameAt(Vec3(-0.3, 0, 0)));
    }
    // How far the hinge's attachment points are apart and how far the boxes moved from the start.
    double gap() const
    {
        return (Vec3(0.3, 0, 0) * a->getFrame()->getMatrix() - Vec3(-0.3, 0, 0) * b->getFrame()->getMatrix()).length();
    }
    double moved() const { return (a->getPosition() - Vec3()).length() + (b->getPosition() - Vec3(0.6, 0, 0)).length(); }
    Scene s;
    ref_ptr<RigidBody> a, b;
    ref_ptr<Hinge> hinge;
};

TEST(KynJoints, JointsWithContactsOffKeepTheirBodiesFromTouching)
{
    OverlappingHinge on;
    EXPECT_TRUE(on.hinge->getEnableContacts()) << "joints keep their bodies' contacts unless asked";
    on.s.step(100);
    EXPECT_GT(on.moved() + on.gap(), 1e-3) << "the overlap pushes on the joined boxes";

    OverlappingHinge off;
    off.hinge->setEnableContacts(false);
    off.s.step(100);
    EXPECT_LT(off.moved(), 1e-9) << "no contact between the joined boxes";
    EXPECT_LT(off.gap(), 1e-9);
    EXPECT_LT(off.a->getVelocity().length() + off.b->getVelocity().length(), 1e-9);

    // Switched back on, or the joint disabled, the contacts come back from the next step.
    off.hinge->setEnableContacts(true);
    off.s.step(20);
    EXPECT_GT(off.moved() + off.gap(), 1e-3);
    OverlappingHinge disabled;
    disabled.hinge->setEnableContacts(false);
    disabled.s.step(10);
    disabled.hinge->setEnable(false);
    disabled.s.step(20);
    EXPECT_GT((disabled.a->getPosition() - disabled.b->getPosition()).length(), 0.6 + 1e-3)
        << "a disabled joint neither holds its bodies nor keeps them from touching";
}

// A small box overlapping one of the joined boxes only pushes it off, and the hinge stays shut:
// the hinge's bodies' contacts take the path of bodies on joints (a move without momentum, which
// free bodies' contacts take, opened it by 0.2 mm), beside a disabled lock on the same two boxes
// too (which holds nothing and changes no path).
TEST(KynJoints, ABodyOutsideAJointWithContactsOffTouchesBothJoinedBodies)
{
    // A small box overlapping one of the joined boxes only, by 0.1 m along Y.
    for (const bool disabledLock : {false, true})
        for (const double x : {-0.3, 0.9}) {
            SCOPED_TRACE(std::to_string(x) + (disabledLock ? ", beside a disabled lock" : ""));
            OverlappingHinge joined;
            joined.hinge->setEnableContacts(false);
            if (disabledLock)
                joined.s.join<LockJoint>(joined.a, frameAt(Vec3(0.3, 0, 0)), joined.b, frameAt(Vec3(-0.3, 0, 0)))
                    ->setEnable(false);
            ref_ptr<RigidBody> c = joined.s.box(Vec3(0.2, 0.2, 0.2), Vec3(x, 0.6, 0));
            joined.s.step(20);
            EXPECT_GT(c->getPosition().y(), 0.6 + 1e-3) << "pushed off the joined box it overlaps";
            EXPECT_LT(joined.gap(), 1e-6);
        }
}

TEST(KynJoints, UnusableRowValuesStayFinite)
{
    const double nan = std::nan(""), inf = INFINITY;
    for (double c : {0.0, nan, inf, -1.0})
        for (double t : {0.0, nan}) {
            Scene s;
            ref_ptr<RigidBody> a = s.box(Vec3(0.2, 0.2, 0.2));
            ref_ptr<RigidBody> b = s.box(Vec3(0.2, 0.2, 0.2), Vec3(1, 0, 0));
            auto hinge = s.join<Hinge>(a, frameAt(Vec3(0.5, 0, 0)), b, frameAt(Vec3(-0.5, 0, 0)));
            s.join<Hinge>(a, nullptr, nullptr, nullptr);
            hinge->setCompliance(c);
            hinge->setDamping(t);
            hinge->getElementaryConstraint(0)->setForceRange(nan, nan, 1);
            b->setAngularVelocity(Vec3(1, 2, 3));
            s.step(1000);
            EXPECT_TRUE(b->getPosition().isFinite()) << c << " " << t;
            EXPECT_TRUE(std::isfinite(hinge->getAngle())) << c << " " << t;
        }
    // Joints without bodies, or with one body twice, are kept and add nothing.
    Scene s;
    ref_ptr<RigidBody> a = s.box(Vec3(0.2, 0.2, 0.2));
    s.join<LockJoint>(nullptr, nullptr, nullptr, nullptr);
    s.join<LockJoint>(a, nullptr, a, nullptr);
    s.step(100);
    EXPECT_NEAR(a->getVelocity().z(), -g, 1e-9);
}

// A unit cube of 1000 kg (inertia 1000/6 about its axes) on a hinge about world Z through its
// centre, without gravity.
struct Wheel {
    Wheel() : s(1.0 / 100, Vec3())
    {
        body = s.box(Vec3(0.5, 0.5, 0.5));
        hinge = s.join<Hinge>(body, nullptr, nullptr, nullptr);
    }
    void push(double torque, int steps)
    {
        for (int i = 0; i < steps; ++i) {
            body->addTorque(Vec3(0, 0, torque));
            s.step(1);
        }
    }
    static constexpr double inertia = 1000.0 / 6;
    Scene s;
    ref_ptr<RigidBody> body;
    ref_ptr<Hinge> hinge;
};

TEST(KynControllers, MotorReachesItsSpeedWithinItsForceRange)
{
    Wheel w;
    TargetSpeedController& motor = *w.hinge->getMotor1D();
    motor.setEnable(true);
    motor.setSpeed(2);
    motor.setForceRange(-100, 100, 0);
    w.s.step(100);
    EXPECT_NEAR(w.hinge->getCurrentSpeed(), 100 / Wheel::inertia * 1.0, 0.01 * 100 / Wheel::inertia);
    EXPECT_NEAR(motor.getCurrentForce(0), 100, 1e-9);
    w.s.step(500);
    EXPECT_NEAR(w.hinge->getCurrentSpeed(), 2, 1e-3);

    // A fixed force range [v, v] drives with v whatever the speed.
    Wheel fixed;
    TargetSpeedController& pusher = *fixed.hinge->getMotor1D();
    pusher.setEnable(true);
    pusher.setForceRange(30, 30, 0);
    fixed.s.step(100);
    EXPECT_NEAR(fixed.hinge->getCurrentSpeed(), 30 / Wheel::inertia, 1e-3 * 30 / Wheel::inertia);

    // Locked at zero speed it holds its position against a load below its range.
    Wheel held;
    TargetSpeedController& brake = *held.hinge->getMotor1D();
    brake.setEnable(true);
    brake.setLockedAtZeroSpeed(true);
    brake.setForceRange(-100, 100, 0);
    held.push(20, 50);
    held.push(80, 200);
    EXPECT_NEAR(held.hinge->getAngle(), 0, 1e-6);
    held.push(150, 100);
    EXPECT_GT(held.hinge->getAngle(), 0.1);
}

TEST(KynControllers, RangesStopAtTheirBounds)
{
    // A falling slider stops at −0.5.
    Scene s;
    ref_ptr<RigidBody> body = s.box(Vec3(0.2, 0.2, 0.2));
    auto slider = s.join<Prismatic>(body, nullptr, nullptr, nullptr);
    RangeController& range = *slider->getRange1D();
    range.setEnable(true);
    range.setRange(-0.5, INFINITY);
    range.setForceRange(std::nan(""), std::nan(""), 0);  // unbounded in the dynamics
    s.step(200);
    const double weight = 8 * 0.008 * 1000 * g;
    EXPECT_NEAR(slider->getAngle(), -0.5, 1e-10 * weight + 1e-6);
    EXPECT_NEAR(range.getCurrentForce(0), weight, 0.01 * weight);

    // A motor turns a hinge more than one turn into its upper bound of 7 rad.
    Wheel w;
    w.hinge->getRange1D()->setEnable(true);
    w.hinge->getRange1D()->setRange(0, 7);
    w.hinge->getMotor1D()->setEnable(true);
    w.hinge->getMotor1D()->setSpeed(4);
    w.hinge->getMotor1D()->setForceRange(-500, 500, 0);
    w.s.step(400);
    EXPECT_NEAR(w.hinge->getAngle(), 7, 1e-3);
    EXPECT_NEAR(w.hinge->getCurrentSpeed(), 0, 1e-6);
}

TEST(KynControllers, AnglesCountTurnsStepByStep)
{
    // A wheel just short of half a turn, spinning at 6 rad/s: its first step crosses ±π.
    Wheel w;
    w.body->setRotation(Quat(3.1, Vec3::Z_AXIS()));
    w.body->setAngularVelocity(Vec3(0, 0, 6));
    Angle& angle = *w.hinge->getAttachmentPair()->getAngle(0);
    // Before any step it reads the geometric angle, and reading changes nothing.
    EXPECT_NEAR(angle.getValue(), 3.1, 1e-12);
    EXPECT_EQ(angle.getValue(), angle.getValue());
    // Each step turns the frame by 0.06 rad less a first-order error of about 2e-5.
    w.s.step(1);
    const double first = angle.getValue();
    EXPECT_NEAR(first, 3.16, 1e-4);
    for (int i = 0; i < 100; ++i)
        angle.getValue();
    EXPECT_EQ(angle.getValue(), first);
    w.s.step(199);  // a little less than two turns more
    EXPECT_NEAR(w.hinge->getAngle(), 3.1 + 6 * 2.0, 200 * 2e-5);

    // A wheel turned by hand between steps counts that turn at the next step.
    w.body->setAngularVelocity(Vec3());
    const double before = w.hinge->getAngle();
    w.body->setRotation(Quat(before + 0.5, Vec3::Z_AXIS()));
    w.s.step(1);
    EXPECT_NEAR(w.hinge->getAngle(), before + 0.5, 1e-6);
    // Read before the next step, a turn by hand shows at once (the step's last reading is not
    // kept past a move of the frames).
    const double stepped = w.hinge->getAngle();
    w.body->setRotation(Quat(stepped + 0.25, Vec3::Z_AXIS()));
    EXPECT_NEAR(w.hinge->getAngle(), stepped + 0.25, 1e-9);
}

TEST(KynControllers, MotorLetsItsHeldPositionGoWhenSwitchedOff)
{
    Wheel w;
    TargetSpeedController& brake = *w.hinge->getMotor1D();
    brake.setEnable(true);
    brake.setLockedAtZeroSpeed(true);
    w.push(50, 50);
    EXPECT_NEAR(w.hinge->getAngle(), 0, 1e-6);
    // Off, the wheel turns freely; on again, it holds where it stands now.
    brake.setEnable(false);
    w.body->setAngularVelocity(Vec3(0, 0, 1));
    w.s.step(50);
    const double turned = w.hinge->getAngle();
    EXPECT_NEAR(turned, 0.5, 1e-5);
    brake.setEnable(true);
    w.push(-50, 50);
    EXPECT_NEAR(w.hinge->getAngle(), turned, 1e-6);
    // Driving at a speed lets go too: stopped again, it holds the new position.
    brake.setSpeed(1);
    w.s.step(50);
    brake.setSpeed(0);
    w.s.step(1);
    const double stopped = w.hinge->getAngle();
    w.push(50, 50);
    EXPECT_NEAR(w.hinge->getAngle(), stopped, 1e-6);
}

TEST(KynControllers, LockSpringsToItsPosition)
{
    Wheel w;
    LockController& lock = *w.hinge->getLock1D();
    lock.setEnable(true);
    lock.setPosition(1);
    lock.setCompliance(1e-3, 0);
    lock.setDamping(0.8, 0);  // about critically damped
    w.s.step(1000);
    EXPECT_NEAR(w.hinge->getAngle(), 1, 1e-4);
    EXPECT_NEAR(w.hinge->getCurrentSpeed(), 0, 1e-4);
}

TEST(KynControllers, FrictionHoldsBelowItsLimit)
{
    // A minimum range of ±5 holds 4 and lets 6 turn with the difference.
    for (double torque : {4.0, 6.0}) {
        Wheel w;
        FrictionController& friction = *w.hinge->getFrictionController();
        friction.setEnable(true);
        friction.setMinimumStaticFrictionForceRange(RangeReal(-5, 5));
        w.push(torque, 100);
        double expected = torque > 5 ? (torque - 5) / Wheel::inertia : 0.0;
        EXPECT_NEAR(w.hinge->getCurrentSpeed(), expected, 0.01 * 1 / Wheel::inertia) << torque;
    }

    // With a coefficient, the bound follows the joint's normal force: the weight on a level slider.
    Quat level(pi / 2, Vec3::Y_AXIS());
    for (double push : {0.4, 0.6}) {
        Scene s;
        ref_ptr<RigidBody> body = s.box(Vec3(0.5, 0.5, 0.5));
        auto slider = s.join<Prismatic>(body, frameAt(Vec3(), level), nullptr, frameAt(Vec3(), level));
        Vec3 axis = Vec3::Z_AXIS() * level;
        slider->getFrictionController()->setEnable(true);
        slider->getFrictionController()->setFrictionCoefficient(0.5);
        const double weight = 1000 * g;
        for (int i = 0; i < 100; ++i) {
            body->addForce(axis * (push * weight));
            s.step(1);
        }
        double expected = push > 0.5 ? (push - 0.5) * g * 0.99 : 0.0;
        EXPECT_NEAR(slider->getCurrentSpeed(), expected, 0.02 * g) << push;
    }
}

TEST(KynControllers, JointForceRangeZeroCarriesOnlyTheMotor)
{
    Scene s;
    ref_ptr<RigidBody> body = s.box(Vec3(0.5, 0.5, 0.5));
    auto hinge = s.join<Hinge>(body, nullptr, nullptr, nullptr);
    hinge->setForceRange(RangeReal(0, 0));
    hinge->getMotor1D()->setEnable(true);
    hinge->getMotor1D()->setSpeed(1);
    s.step(100);
    EXPECT_NEAR(body->getVelocity().z(), -g, 1e-9);
    EXPECT_NEAR(body->getAngularVelocity().z(), 1, 1e-6);
}

TEST(KynControllers, JointsSwitchedEveryStep)
{
    // Two hinges on one pendulum, each enabled on alternate steps, hold it as one would.
    struct Switch : kynSDK::StepEventListener {
        std::vector<Constraint*> joints;
        int n = 0;
        void pre(const TimeStamp&) override
        {
            joints[0]->setEnable(n % 2 == 0);
            joints[1]->setEnable(n % 2 == 1);
            ++n;
        }
    };
    Scene s;
    ref_ptr<RigidBody> rod = s.box(Vec3(0.5, 0.05, 0.05), Vec3(0.5, 0, 0));
    kyn::ref_ptr<Switch> toggle = new Switch;
    for (int i = 0; i < 2; ++i)
        toggle->joints.push_back(s.join<Hinge>(rod, frameAt(Vec3(-0.5, 0, 0)), nullptr, nullptr).get());
    s.sim->add(toggle.get());
    s.step(300);
    EXPECT_LT((Vec3(-0.5, 0, 0) * rod->getFrame()->getMatrix()).length(), 1e-3);
    EXPECT_TRUE(toggle->joints[0]->getEnable() != toggle->joints[1]->getEnable());
}

TEST(KynJoints, SlackJointsAreFreeWithinTheirSlackThenRigid)
{
    // A body on a slack hinge to the world falls freely through 0.1 m of play along the axis,
    // then hangs; pushed sideways it moves 0.02 m along the normal and stops.
    Scene s;
    ref_ptr<RigidBody> body = s.box(Vec3(0.2, 0.2, 0.2));
    auto hinge = s.join<SlackHingeJoint>(body, nullptr, nullptr, nullptr);
    hinge->setSlackParameters(Vec3(0.02, 0, 0.1), 0);
    EXPECT_EQ(hinge->getSlackDistances(), Vec3(0.02, 0, 0.1));
    s.step(10);
    // Its play carries no force, so the body is held by the rigid rows alone and reports its
    // velocity at the end of the step: the motion's, a half step of gravity ahead.
    EXPECT_NEAR(body->getVelocity().z(), -g * (0.1 + 0.01 / 2), 1e-9);
    s.step(100);
    EXPECT_NEAR(body->getPosition().z(), -0.1, 1e-4);
    EXPECT_NEAR(body->getVelocity().z(), 0, 1e-6);
    for (int i = 0; i < 100; ++i) {
        body->addForce(Vec3(200, 200, 0));
        s.step(1);
    }
    EXPECT_NEAR(body->getPosition().x(), 0.02, 1e-4);
    EXPECT_NEAR(body->getPosition().y(), 0, 1e-6);

    // Rotations within ± the angle: a slack lock lets a spun body turn 0.2 rad, no more.
    Scene t(1.0 / 100, Vec3());
    ref_ptr<RigidBody> spun = t.box(Vec3(0.5, 0.5, 0.5));
    auto lock = t.join<SlackLockJoint>(spun, nullptr, nullptr, nullptr);
    lock->setSlackParameters(Vec3(), 0.2);
    spun->setAngularVelocity(Vec3(0, 0, 1));
    t.step(5);
    EXPECT_NEAR(spun->getAngularVelocity().z(), 1, 1e-9);
    t.step(100);
    Quat q = spun->getRotation();
    EXPECT_NEAR(2 * std::atan2(q.z(), q.w()), 0.2, 1e-3);
}

// Unit boxes of density 1000 (mass 1000, inertia 1000/6 about each axis) in an assembly,
// merged by edges from the first to each other one.
struct Merged {
    Merged(Scene& s, const std::vector<Vec3>& at)
    {
        assembly = new kynSDK::Assembly;
        merged = new MergedBody;
        for (const Vec3& p : at) {
            ref_ptr<RigidBody> body = new RigidBody;
            body->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.5, 0.5, 0.5))));
            body->setPosition(p);
            assembly->add(body);
            bodies.push_back(body);
        }
        for (std::size_t i = 1; i < bodies.size(); ++i) {
            edges.push_back(new MergedBody::EmptyEdgeInteraction(bodies[0], bodies[i]));
            EXPECT_TRUE(merged->add(edges.back()));
        }
        EXPECT_FALSE(merged->add(edges.back()));
        EXPECT_TRUE(assembly->add(merged.get()));
        s.sim->add(assembly);
    }
    // Each body's placement in the first one's frame.
    std::vector<AffineMatrix4x4> relative() const
    {
        std::vector<AffineMatrix4x4> r;
        for (const auto& body : bodies)
            r.push_back(body->getFrame()->getMatrix() * bodies[0]->getFrame()->getMatrix().inverse());
        return r;
    }
    void expectRigid(const std::vector<AffineMatrix4x4>& was) const
    {
        std::vector<AffineMatrix4x4> now = relative();
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_LT((now[i].getTranslate() - was[i].getTranslate()).length(), 1e-9) << i;
            Quat dq = now[i].getRotate() * was[i].getRotate().conj();
            EXPECT_LT(Vec3(dq.x(), dq.y(), dq.z()).length(), 1e-9) << i;
        }
    }
    kynSDK::AssemblyRef assembly;
    ref_ptr<MergedBody> merged;
    std::vector<ref_ptr<RigidBody>> bodies;
    std::vector<ref_ptr<MergedBody::EmptyEdgeInteraction>> edges;
};

const double boxMass = 1000, boxInertia = 1000.0 / 6;

TEST(KynMergedBodies, PushedAtOneEndTheyTurnAndMoveTogether)
{
    Scene s(1.0 / 100, Vec3());
    Merged m(s, {Vec3(0, 0, 0), Vec3(1.5, 0, 0), Vec3(-1.5, 0, 0)});
    m.bodies[1]->setRotation(Quat(0.4, Vec3::Z_AXIS()));
    // A joint between two parts of the merged body has nothing to hold.
    ref_ptr<Hinge> inside = s.join<Hinge>(m.bodies[1], frameAt(Vec3(0, 1, 0)), m.bodies[2], nullptr);
    const auto start = m.relative();
    // One body of mass 3m and inertia 3·I + 2·m·1.5² about the middle box: one step's push
    // F·h moves it at F·h/3m and turns it at 1.5·F·h/I; after t seconds it moves at F·t/3m.
    const double force = 3000, h = 0.01, inertia = 3 * boxInertia + 2 * boxMass * 1.5 * 1.5;
    m.bodies[1]->addForce(Vec3(0, force, 0));
    s.step(1);
    EXPECT_NEAR(m.bodies[0]->getVelocity().y(), force * h / (3 * boxMass), 1e-12);
    EXPECT_NEAR(m.bodies[0]->getAngularVelocity().z(), 1.5 * force * h / inertia, 1e-12);
    for (int i = 1; i < 200; ++i) {
        m.bodies[1]->addForce(Vec3(0, force, 0));
        s.step(1);
    }
    EXPECT_NEAR(m.bodies[0]->getVelocity().y(), force * 2 / (3 * boxMass), 1e-9);
    for (int e = 0; e < inside->getNumElementaryConstraints(); ++e)
        for (int r = 0; r < inside->getElementaryConstraint(e)->getNumRows(); ++r)
            EXPECT_EQ(inside->getElementaryConstraint(e)->getCurrentForce(r), 0);
    EXPECT_GT(m.bodies[0]->getAngularVelocity().z(), 0.5);
    m.expectRigid(start);
    for (const auto& body : m.bodies) {
        EXPECT_LT((body->getAngularVelocity() - m.bodies[0]->getAngularVelocity()).length(), 1e-12);
        Vec3 arm = body->getCmPosition() - m.bodies[0]->getCmPosition();
        Vec3 expected = m.bodies[0]->getVelocity() + m.bodies[0]->getAngularVelocity().cross(arm);
        EXPECT_LT((body->getVelocity() - expected).length(), 1e-9);
    }
}

TEST(KynMergedBodies, OverlappingPartsFallAndRestOnAFloorAsOne)
{
    // Two boxes overlapping by 0.2 m: their parts never push each other apart, and the pair
    // settles flat on the floor on both bottoms.
    Scene s;
    ref_ptr<RigidBody> floor = s.box(Vec3(10, 10, 0.5), Vec3(0, 0, -0.5));
    floor->setMotionControl(RigidBody::STATIC);
    Merged m(s, {Vec3(0, 0, 0.8), Vec3(0.8, 0, 0.8)});
    const auto start = m.relative();
    s.step(300);
    m.expectRigid(start);
    for (const auto& body : m.bodies) {
        EXPECT_NEAR(body->getPosition().z(), 0.5, 2e-3);
        EXPECT_LT(body->getVelocity().length(), 1e-3);
        EXPECT_LT(body->getAngularVelocity().length(), 1e-3);
    }
}

// The total angular momentum of bodies about their common centre of mass, and that centre.
Vec3 angularMomentum(const std::vector<ref_ptr<RigidBody>>& bodies)
{
    Vec3 centre;
    for (const auto& body : bodies)
        centre += body->getCmPosition() / double(bodies.size());  // equal masses
    Vec3 l;
    for (const auto& body : bodies)
        l += body->getAngularVelocity() * boxInertia + (body->getCmPosition() - centre).cross(body->getVelocity() * boxMass);
    return l;
}

TEST(KynMergedBodies, MergingAndSplittingKeepMomentum)
{
    // A spinning box merged with one passing by: the pair takes their momenta and turns about
    // its centre at L / (2·I + 2·m·0.75²). Split again by removing the merged body or its
    // edge, the boxes keep the velocities they had and fly apart along straight lines.
    enum class Split { MergedBody, Edge };
    for (Split split : {Split::MergedBody, Split::Edge}) {
        Scene s(1.0 / 100, Vec3());
        Merged m(s, {Vec3(0, 0, 0), Vec3(1.5, 0, 0)});
        m.bodies[0]->setAngularVelocity(Vec3(0, 0, 2));
        m.bodies[1]->setVelocity(Vec3(0, 1, 0));
        const Vec3 l0 = angularMomentum(m.bodies);
        const auto start = m.relative();
        s.step(100);
        const double spin = l0.z() / (2 * boxInertia + 2 * boxMass * 0.75 * 0.75);
        for (const auto& body : m.bodies)
            EXPECT_NEAR(body->getAngularVelocity().z(), spin, 1e-12);
        EXPECT_LT((m.bodies[0]->getVelocity() + m.bodies[1]->getVelocity() - Vec3(0, 1, 0)).length(), 1e-12);
        EXPECT_LT((angularMomentum(m.bodies) - l0).length(), 1e-9 * l0.length());
        m.expectRigid(start);

        if (split == Split::MergedBody) {
            EXPECT_TRUE(m.assembly->remove(m.merged.get()));
        } else {
            EXPECT_TRUE(m.merged->remove(m.edges[0]));
            EXPECT_FALSE(m.merged->remove(m.edges[0]));
        }
        std::vector<Vec3> v, p;
        for (const auto& body : m.bodies) {
            v.push_back(body->getVelocity());
            p.push_back(body->getCmPosition());
        }
        s.step(50);
        for (std::size_t i = 0; i < m.bodies.size(); ++i) {
            EXPECT_LT((m.bodies[i]->getVelocity() - v[i]).length(), 1e-12);
            EXPECT_NEAR(m.bodies[i]->getAngularVelocity().z(), spin, 1e-12);
            EXPECT_LT((m.bodies[i]->getCmPosition() - (p[i] + v[i] * 0.5)).length(), 1e-9);
        }
    }
}

TEST(KynMergedBodies, PartsOfAStaticBodyStayPut)
{
    // Merged with a static body, a dynamic one is held where it was and does not collide with it.
    Scene s;
    Merged m(s, {Vec3(0, 0, 0), Vec3(0.8, 0, 0)});
    m.bodies[0]->setMotionControl(RigidBody::STATIC);
    s.step(100);
    EXPECT_LT((m.bodies[1]->getPosition() - Vec3(0.8, 0, 0)).length(), 1e-3);
    EXPECT_LT(m.bodies[1]->getVelocity().length(), 1e-3);
    // Made dynamic again, the two fall as one.
    m.bodies[0]->setMotionControl(RigidBody::DYNAMICS);
    const auto start = m.relative();
    s.step(100);
    m.expectRigid(start);
    EXPECT_NEAR(m.bodies[1]->getVelocity().z(), -g * 1.0, 1e-9);
}

TEST(KynJoints, BodiesHeldByJointsAloneReportTheirVelocitiesAtTheEndOfTheStep)
{
    // A box hanging still from a hinge reads no velocity, though each step's velocities carry
    // half the step's gravity ahead of the motion; let go, it falls from rest with g·h a step.
    const double h = 1.0 / 60;
    const Quat axis(pi / 2, Vec3::X_AXIS());  // frame Z along world Y
    Scene s(h);
    ref_ptr<RigidBody> box = s.box(Vec3(0.05, 0.05, 0.25), Vec3(0, 0, -0.25));
    auto hinge = s.join<Hinge>(box, frameAt(Vec3(0, 0, 0.25), axis), nullptr, frameAt(Vec3(), axis));
    s.step(60);
    EXPECT_LT(box->getVelocity().length(), 1e-6);
    EXPECT_LT(box->getAngularVelocity().length(), 1e-6);
    const Vec3 g = s.sim->getUniformGravity();
    hinge->setEnable(false);
    for (int i = 1; i <= 3; ++i) {
        s.step(1);
        EXPECT_LT((box->getVelocity() - g * (i * h)).length(), 1e-6) << "step " << i << " after letting go";
    }

    // A velocity set between steps is the one the next step starts from: a rod stopped by hand
    // at horizontal swings on as one released there.
    auto rod = [&](Scene& scene) {
        ref_ptr<RigidBody> body = scene.box(Vec3(0.25, 0.05, 0.05), Vec3(0.25, 0, 0));
        scene.join<Hinge>(body, frameAt(Vec3(-0.25, 0, 0), axis), nullptr, frameAt(Vec3(), axis));
        return body;
    };
    Scene released(h), stopped(h);
    ref_ptr<RigidBody> fresh = rod(released), held = rod(stopped);
    stopped.step(20);
    held->setPosition(Vec3(0.25, 0, 0));
    held->setRotation(Quat());
    held->setVelocity(Vec3());
    held->setAngularVelocity(Vec3());
    released.step(1);
    stopped.step(1);
    EXPECT_LT((held->getVelocity() - fresh->getVelocity()).length(), 1e-9);
    EXPECT_LT((held->getAngularVelocity() - fresh->getAngularVelocity()).length(), 1e-9);
    EXPECT_GT(fresh->getVelocity().length(), 0.1);
}

// Two bodies on a hinge or locked together, thrown and spinning in free flight, unequal in shape,
// size and mass (up to 1:300): no external torque acts about their common centre. Bodies held by
// joints alone report their velocities at the end of the step (the half kick), so their energy
// is mgz + ½mv² from the first step on, against the energy of the flight they were released
// with (mgz + ½m·(v − g·h/2)², the velocity set being the one the first step starts from); the
// flight energy applied to the reported velocities reads ½m·g·h·|v_z| high in a fall (1.6 J/kg
// after 2 s at 1/60) and is not the measure here. The pair never gains energy beyond rounding,
// and keeps its momentum across gravity to rounding. Its angular momentum about its centre is
// recorded, not held: the jointed bodies' one implicit Euler gyroscopic step each turns and
// shrinks it (a spinning hinged pair by a third in 2 s at 1/60, 1% at 1/1000).
TEST(KynJoints, FreeJointedPairsKeepEnergyAndMomentum)
{
    using kyn_test::Shape;
    struct Part {
        Shape shape;
        Vec3 size;
        double density;
    };
    struct Case {
        const char* name;
        bool lock;
        Part a, b;
        Vec3 velocity, spin, axis;
    };
    const Case cases[] = {
        {"hinge box-sphere thrown", false, {Shape::Box, Vec3(0.1, 0.05, 0.2), 500}, {Shape::Sphere, Vec3(0.03, 0, 0), 7000},
         Vec3(3, -2, 6), Vec3(), Vec3(0.3, 0.9, 0.2)},
        {"hinge capsule-cylinder spinning", false, {Shape::Capsule, Vec3(0.02, 0.03, 0), 7188},
         {Shape::Cylinder, Vec3(0.14, 0.06, 0), 2426}, Vec3(1, 0, 2), Vec3(-6.4, -13.7, 1.9), Vec3(0.7, -0.5, 0.55)},
        {"hinge box-capsule spinning", false, {Shape::Box, Vec3(0.09, 0.03, 0.15), 201}, {Shape::Capsule, Vec3(0.03, 0.03, 0), 218},
         Vec3(-2, 1, -3), Vec3(4.1, -5.4, 0.8), Vec3(0.75, -0.05, -0.66)},
        {"lock sphere-cylinder spinning 1:300", true, {Shape::Sphere, Vec3(0.2, 0, 0), 2000},
         {Shape::Cylinder, Vec3(0.03, 0.05, 0), 400}, Vec3(0, 4, 8), Vec3(0.4, -0.1, 0.2), Vec3(0.78, -0.04, 0.63)},
        {"lock box-box spinning", true, {Shape::Box, Vec3(0.2, 0.07, 0.2), 211}, {Shape::Box, Vec3(0.12, 0.015, 0.017), 3425},
         Vec3(5, 0, -5), Vec3(-1.8, -0.2, -0.4), Vec3(-0.94, 0.24, -0.26)},
        {"lock capsule-cylinder fast spin", true, {Shape::Capsule, Vec3(0.1, 0.07, 0), 215}, {Shape::Cylinder, Vec3(0.14, 0.05, 0), 246},
         Vec3(0, 0, 10), Vec3(-5.5, 3.5, -16.6), Vec3(-0.06, 0.87, -0.49)},
    };
    for (const double h : {1.0 / 60, 1.0 / 1000}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (h > 0.01 ? " at 1/60" : " at 1/1000"));
            Scene s(h, Vec3(0, 0, -kyn_test::standardGravity));
            std::vector<ref_ptr<RigidBody>> bodies;
            const Vec3 offset(std::max(c.a.size.x(), c.a.size.y()) + std::max(c.b.size.x(), c.b.size.y()) + 0.01, 0, 0);
            for (const Part* p : {&c.a, &c.b}) {
                ref_ptr<Material> material = new Material;
                material->getBulkMaterial()->setDensity(p->density);
                auto* geometry = new kynCollide::Geometry(kyn_test::makeShape(p->shape, p->size));
                geometry->setMaterial(material.get());
                ref_ptr<RigidBody> body = new RigidBody;
                body->add(geometry);
                body->setPosition(p == &c.a ? Vec3() : offset);
                s.sim->add(body);
                bodies.push_back(body);
            }
            // The pair turns as one: each body's velocity is that of its point of the whole.
            bodies[0]->setVelocity(c.velocity);
            bodies[1]->setVelocity(c.velocity + c.spin.cross(offset));
            for (const auto& b : bodies)
                b->setAngularVelocity(c.spin);
            Vec3 axis = c.axis.normal(), side = axis.cross(Vec3::Z_AXIS());
            if (side.length() < 0.1)
                side = axis.cross(Vec3::X_AXIS());
            const Quat turn = Quat(std::acos(std::clamp(axis.z(), -1.0, 1.0)), side.normal()).inverse();
            const Vec3 mid = offset * 0.5;
            if (c.lock)
                s.join<LockJoint>(bodies[1], frameAt(mid - offset, turn), bodies[0], frameAt(mid, turn));
            else
                s.join<Hinge>(bodies[1], frameAt(mid - offset, turn), bodies[0], frameAt(mid, turn));
            double mass = 0, start = 0;
            for (const auto& b : bodies) {
                mass += b->getEffectiveMassProperties().mass;
                start += kyn_test::flightEnergy(*b, h);
            }
            const auto momenta = [&] {
                Vec3 p, l, centre;
                for (const auto& b : bodies) {
                    const double m = b->getEffectiveMassProperties().mass;
                    const Vec3 w = b->getCmFrame()->transformVectorToLocal(b->getAngularVelocity());
                    p += b->getVelocity() * m;
                    centre += b->getCmPosition() * (m / mass);
                    l += b->getCmFrame()->transformVectorToWorld(b->getEffectiveMassProperties().tensor.getMatrix().mulColumn(w)) +
                         b->getCmPosition().cross(b->getVelocity() * m);
                }
                return std::pair{p, l - centre.cross(p)};
            };
            const auto [p0, l0] = momenta();
            const Vec3 weight = s.sim->getUniformGravity() * mass;
            double gained = -1e300, lostL = 0, kinetic = 0;
            for (const auto& b : bodies)
                kinetic += kyn_test::energy(*b) -
                           b->getEffectiveMassProperties().mass * kyn_test::standardGravity * b->getCmPosition().z();
            const int n = kyn_test::steps(2, h);
            for (int i = 1; i <= n; ++i) {
                s.step(1);
                double e = 0;
                for (const auto& b : bodies) {
                    ASSERT_TRUE(s.sim->reportsEndVelocity(*b)) << "step " << i;
                    e += kyn_test::flightEnergy(*b, h, true);
                }
                gained = std::max(gained, e - start);
                const auto [p, l] = momenta();
                // The reported momentum is half a step's weight ahead of the motion's.
                EXPECT_LT((p - p0 - weight * ((i + 0.5) * h)).length(), 1e-9 * (p0.length() + weight.length()) + 1e-12)
                    << "step " << i;
                lostL = std::max(lostL, (l - l0).length() / std::max(l0.length(), 1e-300));
            }
            EXPECT_LE(gained, 1e-9 * (kinetic + mass * kyn_test::standardGravity) + 1e-12);
            kyn_test::record(std::string(c.name) + (h > 0.01 ? "_60" : "_1000") + "_angular_momentum_drift", lostL);
        }
    }
}

// A hinged or locked pair of boxes dropped beside a free box onto the ground: the pair reports its
// velocities at the end of each step while the joint alone holds it, and no longer once the
// ground's contacts act on it; the free box never does, nor a pair body whose velocity is set.
// Measured by how each body reports (flightEnergy), the bodies' energy never rises above its
// start, through the step where the pair lands and its convention changes too.
TEST(KynJoints, PairsReportEndVelocitiesWhileTheirJointsAloneHoldThem)
{
    for (const double h : {1.0 / 60, 1.0 / 1000})
        for (const bool lock : {false, true}) {
            SCOPED_TRACE(std::string(lock ? "lock" : "hinge") + (h > 0.01 ? " at 1/60" : " at 1/1000"));
            Scene s(h, Vec3(0, 0, -kyn_test::standardGravity));
            kyn_test::addStaticPart(*s.sim, new kynCollide::Box(Vec3(2, 2, 0.5)), Vec3(0, 0, -0.5));
            const Vec3 half(0.1, 0.05, 0.05);
            ref_ptr<RigidBody> a = s.box(half, Vec3(0, 0, 0.3)), b = s.box(half, Vec3(0.21, 0, 0.3)),
                               free = s.box(half, Vec3(0, 0.5, 0.3));
            b->setAngularVelocity(Vec3(0, 0.5, 0));
            a->setAngularVelocity(Vec3(0, 0.5, 0));
            b->setVelocity(Vec3(0, 0, -0.5 * 0.21));
            const Quat axis(pi / 2, Vec3(1, 0, 0));  // the hinge turns about Y
            Frame *onB = frameAt(Vec3(-0.105, 0, 0), axis), *onA = frameAt(Vec3(0.105, 0, 0), axis);
            if (lock)
                s.join<LockJoint>(b.get(), onB, a.get(), onA);
            else
                s.join<Hinge>(b.get(), onB, a.get(), onA);
            const std::vector<RigidBody*> bodies{a.get(), b.get(), free.get()};
            double weight = 0;
            for (const RigidBody* body : bodies)
                weight += body->getEffectiveMassProperties().mass * kyn_test::standardGravity;
            const auto energy = [&] {
                double sum = 0;
                for (const RigidBody* body : bodies)
                    sum += kyn_test::flightEnergy(*body, h, s.sim->reportsEndVelocity(*body));
                return sum;
            };
            const double start = energy();
            double gained = -1e300;
            int reported = 0, held = 0;
            const int n = kyn_test::steps(1.5, h);
            for (int i = 1; i <= n; ++i) {
                s.step(1);
                gained = std::max(gained, energy() - start);
                EXPECT_FALSE(s.sim->reportsEndVelocity(*free)) << "step " << i;
                const bool pair = s.sim->reportsEndVelocity(*a);
                EXPECT_EQ(s.sim->reportsEndVelocity(*b), pair) << "step " << i;
                // High in the air (its lowest point 10 cm up, beyond any contact's reach) the joint
                // alone holds the pair; resting (the last half second) the ground's contacts act.
                if (std::min(a->getPosition().z(), b->getPosition().z()) - 0.12 > 0.1) {
                    EXPECT_TRUE(pair) << "step " << i;
                    ++reported;
                }
                if (i > n - kyn_test::steps(0.5, h))
                    held += !pair;
            }
            EXPECT_GT(reported, 0);
            EXPECT_EQ(held, kyn_test::steps(0.5, h));
            EXPECT_LE(gained, 1e-6 * weight + 1e-9);
            kyn_test::record(std::string(lock ? "lock" : "hinge") + (h > 0.01 ? "_60" : "_1000") + "_gained", gained);
            // A velocity set since the step is the caller's, not the step's end.
            s.sim->stepForward();
            a->setVelocity(Vec3(0, 0, 1));
            EXPECT_FALSE(s.sim->reportsEndVelocity(*a));
        }
}

TEST(KynJoints, HingedChainHangsTogether)
{
    // Ten boxes, each hinged to the one before at their touching ends, the first to the world,
    // released horizontally: they swing down and stay joined (a whipping chain stretches by
    // less than 0.5% of its length with the default relaxation time).
    Scene s(1.0 / 240);
    std::vector<ref_ptr<RigidBody>> links;
    Quat axis(pi / 2, Vec3::X_AXIS());
    RigidBody* previous = nullptr;
    for (int i = 0; i < 10; ++i) {
        ref_ptr<RigidBody> link = s.box(Vec3(0.25, 0.05, 0.05), Vec3(0.5 * i + 0.25, 0, 0));
        link->getGeometries()[0]->setEnableCollisions(false);  // neighbours touch at the hinges
        s.join<Hinge>(link, frameAt(Vec3(-0.25, 0, 0), axis), previous,
                      frameAt(previous ? Vec3(0.25, 0, 0) : Vec3(), axis));
        links.push_back(link);
        previous = link;
    }
    double gap = 0;
    for (int i = 0; i < 720; ++i) {
        s.step(1);
        for (std::size_t k = 1; k < links.size(); ++k) {
            Vec3 end = Vec3(0.25, 0, 0) * links[k - 1]->getFrame()->getMatrix();
            Vec3 start = Vec3(-0.25, 0, 0) * links[k]->getFrame()->getMatrix();
            gap = std::max(gap, (end - start).length());
        }
    }
    EXPECT_LT(gap, 0.02);
    EXPECT_LT(links.back()->getPosition().z(), -1);
    for (const auto& link : links)
        EXPECT_TRUE(link->getPosition().isFinite());
}

TEST(KynJoints, TheSolveTypePicksTheSolver)
{
    // A point-like bob (inertia 1e-4 of m·L²) on a 1 m hinge, released horizontally at 1/60 s:
    // solved directly (the default) its joint holds to round-off; swept (ITERATIVE), the rows
    // of so light a body cannot converge in the sweeps and the joint opens.
    auto largestGap = [](int solveType) {
        Scene s(1.0 / 60);
        Quat axis(pi / 2, Vec3::X_AXIS());
        ref_ptr<RigidBody> bob = s.box(Vec3(0.01, 0.01, 0.01), Vec3(1, 0, 0));
        bob->getMassProperties()->setMass(1);
        bob->getMassProperties()->setInertiaTensor(SPDMatrix3x3(Matrix3x3::diagonal(Vec3(1e-4, 1e-4, 1e-4))));
        ref_ptr<Hinge> hinge = s.join<Hinge>(bob, frameAt(Vec3(-1, 0, 0), axis), nullptr, frameAt(Vec3(), axis));
        hinge->setSolveType(solveType);
        double gap = 0;
        for (int i = 0; i < 60; ++i) {
            s.step(1);
            Vec3 pivot = Vec3(-1, 0, 0) * bob->getFrame()->getMatrix();
            gap = std::max(gap, std::isfinite(pivot.length()) ? pivot.length() : 1e300);
        }
        return gap;
    };
    const double direct = largestGap(Constraint::DIRECT);
    EXPECT_LT(direct, 1e-6);
    EXPECT_GT(largestGap(Constraint::ITERATIVE), 100 * direct);
    EXPECT_LT(largestGap(Constraint::DIRECT_AND_ITERATIVE), 1e-6);
}

TEST(KynControllers, ControllersOutliveTheirJoint)
{
    // A rod hinged to the world, released horizontally. Its motor, held by the user, is read
    // after the joint is gone and then given to a second joint it does not belong to.
    Scene s;
    Quat axis(pi / 2, Vec3::X_AXIS());
    ref_ptr<RigidBody> rod = s.box(Vec3(0.5, 0.05, 0.05), Vec3(0.5, 0, 0));
    ref_ptr<Hinge> hinge = s.join<Hinge>(rod, frameAt(Vec3(-0.5, 0, 0), axis), nullptr, frameAt(Vec3(), axis));
    ref_ptr<TargetSpeedController> motor = hinge->getMotor1D();
    motor->setSpeed(0.5);
    s.step(20);
    Angle* angle = motor->getData().getAngle();
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(motor->getData().getAttachmentPair(), hinge->getAttachmentPair());
    EXPECT_GT(std::abs(angle->getValue()), 0.01);
    EXPECT_DOUBLE_EQ(angle->getValue(), hinge->getAngle());
    EXPECT_GT(std::abs(angle->getSpeed()), 0.1);

    EXPECT_TRUE(s.sim->remove(hinge.get()));
    hinge = nullptr;
    EXPECT_EQ(motor->getData().getAttachmentPair(), nullptr);
    ASSERT_EQ(motor->getData().getAngle(), angle);
    EXPECT_EQ(angle->getValue(), 0);
    EXPECT_EQ(angle->getSpeed(), 0);
    EXPECT_EQ(angle->getType(), Angle::ROTATIONAL);
    EXPECT_EQ(motor->getSpeed(), 0.5);

    // On another joint it is not one of that joint's angles, so it adds no row; the new joint
    // catches the rod as usual.
    ref_ptr<Hinge> again = s.join<Hinge>(rod, frameAt(Vec3(-0.5, 0, 0), axis), nullptr, frameAt(Vec3(), axis));
    EXPECT_TRUE(again->addSecondaryConstraint("orphan", motor));
    s.step(20);
    EXPECT_EQ(motor->getCurrentForce(0), 0);
    Vec3 pivot = Vec3(-0.5, 0, 0) * rod->getFrame()->getMatrix();
    EXPECT_LT(pivot.length(), 0.3);
    EXPECT_TRUE(rod->getPosition().isFinite());
}

}  // namespace
}  // namespace joint_test
