/*
 * Checks the drive train parts (shafts, gears, engine, differential, torque converter, motors and
 * actuators) against speeds and torques worked out by hand. Each simulated test builds a
 * PowerScene, adds units to its power line, joins them through connectors and steps. The scene has
 * no gravity, so only loads, motors and couplings change a speed. A load lasts one step, which is
 * why the loops add it again before each one. Connectors are joined by side: 0 is an input and 1
 * an output, so a drive runs from a unit's side 1 into a connector's side 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kyn/kyn.h"

using namespace kyn;
using kynDriveTrain::CombustionEngine;
using kynDriveTrain::CombustionEngineParameters;
using kynDriveTrain::Differential;
using kynDriveTrain::Gear;
using kynDriveTrain::HolonomicGear;
using kynDriveTrain::Shaft;
using kynDriveTrain::TorqueConverter;
using kynDriveTrain::VelocityConstraint;
using kynPowerLine::PowerLine;
using kynPowerLine::RotationalUnit;
using kynSDK::Assembly;
using kynSDK::Simulation;

namespace power_line_test {
namespace {

// The step of every PowerScene. The expected values use it too, so the two cannot drift apart.
const double h = 1.0 / 100;
// Turns revolutions per minute into rad/s by multiplication: 3000 * rpm = 314.16.
const double rpm = 2 * std::numbers::pi / 60;

// A simulation without gravity holding one power line below an assembly.
struct PowerScene {
    // The power line hangs below an assembly, so that motors can be added beside it and the whole
    // is simulated through the one root.
    PowerScene()
    {
        sim = new Simulation;
        sim->setTimeStep(h);
        sim->setUniformGravity(Vec3());
        root = new Assembly;
        line = new PowerLine;
        root->add(line.get());
        sim->add(root.get());
    }
    ref_ptr<Shaft> shaft(double inertia = 1)
    {
        ref_ptr<Shaft> s = new Shaft;
        s->setInertia(inertia);
        // Joining the line is what makes a shaft move: a unit outside a simulated line keeps its
        // speed whatever load it gets.
        line->add(s.get());
        return s;
    }
    ref_ptr<VelocityConstraint> drive(RotationalUnit* unit, double speed, double range = Infinity)
    {
        ref_ptr<VelocityConstraint> motor = new VelocityConstraint(unit);
        motor->setTargetVelocity(speed);
        // The range is symmetric, so a limited motor can brake as hard as it drives. By default it
        // has no limit and can reach its target in one step.
        motor->setForceRange(RangeReal(-range, range));
        // Motors go to the assembly and not to the power line, so they are also looked up by name
        // there.
        root->add(motor.get());
        return motor;
    }
    void step(int n)
    {
        for (int i = 0; i < n; ++i)
            sim->stepForward();
    }
    ref_ptr<Simulation> sim;
    ref_ptr<Assembly> root;
    ref_ptr<PowerLine> line;
};

// The two loads add up to 4, which on an inertia of 2 gives 2 rad/s²: 0.02 rad/s after one step.
// The angle moves with the new velocity, hence h² and 0.0002 rad.
TEST(KynPowerLine, ALoadAcceleratesAUnitForOneStepAndLoadsOfAStepAddUp)
{
    PowerScene l;
    auto s = l.shaft(2);
    EXPECT_DOUBLE_EQ(RotationalUnit().getInertia(), 1.0);
    s->getRotationalDimension()->addLoad(3);
    s->getRotationalDimension()->addLoad(1);
    l.step(1);
    EXPECT_NEAR(s->getAngularVelocity(), 4.0 / 2 * h, 1e-12);
    EXPECT_NEAR(s->getAngle(), 4.0 / 2 * h * h, 1e-12);
    // No load is added before this step, so the speed must stay as it was; a load that was kept
    // would double it.
    l.step(1);
    EXPECT_NEAR(s->getAngularVelocity(), 4.0 / 2 * h, 1e-12) << "the load lasts one step";

    // A unit outside any simulated power line does not move.
    ref_ptr<Shaft> loose = new Shaft;
    loose->getRotationalDimension()->addLoad(5);
    l.step(1);
    EXPECT_EQ(loose->getAngularVelocity(), 0.0);
}

TEST(KynPowerLine, ConnectorsJoinSidesInOrderAndHoldNoCycles)
{
    ref_ptr<Shaft> a = new Shaft, b = new Shaft, c = new Shaft;
    // Watches the gear without keeping it alive, so the test can see when its last owner lets go.
    observer_ptr<Gear> watched;
    {
        ref_ptr<Gear> gear = new Gear(2);
        watched = gear.get();
        // Joining without naming a side fills the gear in order: a takes side 0 and b side 1.
        EXPECT_TRUE(a->connect(gear.get()));
        EXPECT_TRUE(b->connect(gear.get()));
        EXPECT_FALSE(gear->connect(a.get())) << "a unit held already";
        EXPECT_EQ(gear->getUnits(0), std::vector<kynPowerLine::Unit*>{a.get()});
        EXPECT_EQ(gear->getUnits(1), std::vector<kynPowerLine::Unit*>{b.get()});
        // The arguments are the connector's side, the unit's side and the unit. A gear has sides 0
        // and 1 only, so side 2 is refused, and the refused call leaves c free to be joined to
        // another gear further down.
        EXPECT_FALSE(gear->connect(2, 0, c.get()));
        EXPECT_FALSE(gear->connect(0, 0, nullptr));
        // The unit's own side is recorded per link: single-argument joins take the unit's input.
        EXPECT_EQ(gear->getUnitSide(0, a.get()), 0);
        EXPECT_EQ(gear->getUnitSide(1, b.get()), 0);
        EXPECT_EQ(gear->getUnitSide(1, a.get()), -1) << "not joined at that side";
        EXPECT_EQ(gear->getUnitSide(2, a.get()), -1);
        EXPECT_EQ(gear->getUnitSide(0, nullptr), -1);
        ref_ptr<Gear> other = new Gear;
        EXPECT_TRUE(other->connect(1, 1, c.get()));
        EXPECT_EQ(other->getUnitSide(1, c.get()), 1);
    }
    // The local reference to the gear ended with the block, so its units alone keep it now. The
    // gear must not own its units in return, or dropping a and b would free nothing.
    EXPECT_TRUE(watched.valid()) << "the units hold their gear";
    a = nullptr;
    EXPECT_TRUE(watched.valid());
    b = nullptr;
    EXPECT_FALSE(watched.valid()) << "the gear goes with its last unit";

    PowerLine line;
    ref_ptr<Gear> gear = new Gear;
    gear->setName("g");
    EXPECT_TRUE(line.add(static_cast<kynPowerLine::SubGraph*>(gear.get())));
    ASSERT_EQ(line.getConnectors().size(), 1u);
    EXPECT_EQ(line.getConnectors()[0]->getName().str(), "g");
}

// The output turns at 10 / 2 = 5 rad/s and is braked with 6. At constant speed no torque goes into
// the inertias, so the gear carries the full 6 and the motor needs only 6 / 2 = 3.
TEST(KynPowerLine, AGearOfRatioTwoHalvesTheSpeedAndDoublesTheTorque)
{
    PowerScene l;
    auto in = l.shaft(), out = l.shaft(3);
    ref_ptr<Gear> gear = new kynDriveTrain::SlipGear(2);
    gear->connect(0, 1, in.get());
    gear->connect(1, 0, out.get());
    l.line->add(static_cast<kynPowerLine::SubGraph*>(gear.get()));
    auto motor = l.drive(in.get(), 10);
    const double brake = 6;
    // 200 steps let the start-up die out; the torques below hold only at a steady speed.
    for (int i = 0; i < 200; ++i) {
        out->getRotationalDimension()->addLoad(-brake);
        l.step(1);
    }
    EXPECT_NEAR(in->getAngularVelocity(), 10, 1e-6);
    EXPECT_NEAR(out->getAngularVelocity(), 5, 1e-6);
    EXPECT_NEAR(gear->getConstraint()->getCurrentForce(), brake, 1e-3) << "the torque on the output";
    EXPECT_NEAR(motor->getCurrentTorque(), brake / 2, 1e-3);
}

TEST(KynPowerLine, AHolonomicGearIsASpringDamperBetweenTheAngles)
{
    PowerScene l;
    auto in = l.shaft(), out = l.shaft();
    ref_ptr<HolonomicGear> gear = new HolonomicGear(1);
    in->connect(gear.get());
    out->connect(gear.get());
    l.line->add(static_cast<kynPowerLine::SubGraph*>(gear.get()));
    const double stiffness = 100, torque = 5;
    gear->setViscousCompliance(1 / stiffness);
    gear->setViscousDamping(0.05);
    l.drive(in.get(), 0);  // holds the input still
    for (int i = 0; i < 400; ++i) {
        out->getRotationalDimension()->addLoad(torque);
        l.step(1);
    }
    EXPECT_NEAR(out->getAngle() - in->getAngle(), torque / stiffness, 1e-3);

    // Stiffness 0 as a mapping passes it: an infinite compliance and a NaN damping, kept as set.
    gear->setViscousCompliance(1 / 0.0);
    // In floating point 0 / 0.0 gives NaN. The getter returns it unchanged, but the solver must
    // not let it reach the shafts' speeds.
    gear->setViscousDamping(0 / 0.0);
    EXPECT_TRUE(std::isinf(gear->getViscousCompliance()));
    EXPECT_TRUE(std::isnan(gear->getViscousDamping()));
    // The shaft may still have a little speed left from the spring, so the gain is measured from
    // here. With nothing transmitted it is 50 · 5 · 0.01 = 2.5 rad/s on an inertia of 1.
    const double before = out->getAngularVelocity();
    for (int i = 0; i < 50; ++i) {
        out->getRotationalDimension()->addLoad(torque);
        l.step(1);
    }
    EXPECT_TRUE(std::isfinite(out->getAngularVelocity()));
    EXPECT_NEAR(out->getAngularVelocity() - before, 50 * torque * h, 1e-9) << "an infinitely soft gear transmits nothing";
    EXPECT_EQ(gear->getConstraint()->getCurrentForce(), 0);
}

TEST(KynPowerLine, TheEnginesUnaddedGearDrivesItsShaft)
{
    PowerScene l;
    auto shaft = l.shaft(0.5);
    // As the checks in these tests show, the values from the second on are the greatest torque,
    // 300, at 3000 rpm, the greatest power, 100000, at 5000 rpm, the idle speed of 800 rpm and the
    // inertia of 0.2.
    CombustionEngineParameters p{0.002, 300, 3000, 100000, 5000, 800, 0.2};
    ref_ptr<CombustionEngine> engine = new CombustionEngine(p);
    engine->setEnable(true);
    engine->setThrottle(1);
    {
        // The gear is not added to the line, and its only named reference ends with this block.
        // The engine and the shaft keep it alive, and the line must find it through them.
        ref_ptr<Gear> gear = new Gear(1.0);
        gear->connect(0, 1, engine.get());
        gear->connect(1, 0, shaft.get());
    }
    l.line->add(engine.get());
    EXPECT_NEAR(engine->getAngularVelocity(), 800 * rpm, 1e-9) << "a new engine idles";
    l.step(1);
    const double first = shaft->getAngularVelocity();
    EXPECT_GT(first, 0);
    l.step(50);
    EXPECT_GT(shaft->getAngularVelocity(), first + 10);
    // The shaft starts at rest while the engine idles at 83.8 rad/s; the ratio of 1 must have
    // brought them to one speed by now.
    EXPECT_NEAR(shaft->getAngularVelocity(), engine->getAngularVelocity(), 1e-6);
    EXPECT_GT(engine->getOutputTorque(), 0);
}

TEST(KynPowerLine, TheEngineCurveMeetsItsMaximaAndStopsAtRestAndCutOff)
{
    CombustionEngineParameters p{0.002, 300, 3000, 100000, 5000, 800, 0.2};
    ref_ptr<CombustionEngine> engine = new CombustionEngine(p);
    EXPECT_EQ(engine->getParameters().maxPowerRPM, 5000);
    EXPECT_DOUBLE_EQ(engine->getInertia(), 0.2);
    engine->setThrottle(1);
    engine->setAngularVelocity(3000 * rpm);
    // The engine delivers torque without a call of setEnable, so a new one is enabled; the end of
    // the test switches it off.
    EXPECT_NEAR(engine->getOutputTorque(), 300, 1e-9);
    engine->setAngularVelocity(5000 * rpm);
    // Torque times speed is power, so at 5000 rpm, 523.6 rad/s, the torque has to be 100000 /
    // 523.6 = 191.
    EXPECT_NEAR(engine->getOutputTorque() * 5000 * rpm, 100000, 1e-6);
    for (double n : {2000.0, 4000.0, 5500.0})
        EXPECT_LT(engine->getMaxTorqueAt(n * rpm) * n * rpm, 100000) << n;
    EXPECT_EQ(engine->getMaxTorqueAt(0), 0);
    EXPECT_EQ(engine->getMaxTorqueAt(-100), 0);
    // The curve ends at 1.25 times the speed of greatest power, here 6250 rpm.
    EXPECT_EQ(engine->getMaxTorqueAt(1.25 * 5000 * rpm), 0);

    engine->setAngularVelocity(3000 * rpm);
    engine->setThrottle(2);
    // The setter keeps the value as given; the limit to the range 0 to 1 applies only where the
    // torque is computed.
    EXPECT_DOUBLE_EQ(engine->getThrottle(), 2);
    EXPECT_NEAR(engine->getOutputTorque(), 300, 1e-9) << "throttle clamped to 1";
    engine->setThrottle(0.5);
    EXPECT_NEAR(engine->getOutputTorque(), 150, 1e-9);
    engine->setThrottle(-1);
    EXPECT_EQ(engine->getOutputTorque(), 0);
    engine->setThrottle(1);
    engine->setEnable(false);
    EXPECT_EQ(engine->getOutputTorque(), 0);
}

// Three cases: open, locked without limit, and locked with a slip torque of 0.5. The outputs have
// inertias of 1 and 4, so equal torques would drive them apart and the lock has something to hold.
TEST(KynPowerLine, AnOpenDifferentialSplitsTorqueALockedOneHoldsEqualSpeedsUpToItsSlipTorque)
{
    struct Case {
        bool lock;
        double slip;
    };
    for (Case c : {Case{false, Infinity}, Case{true, Infinity}, Case{true, 0.5}}) {
        PowerScene l;
        auto in = l.shaft(), left = l.shaft(1), right = l.shaft(4);
        ref_ptr<Differential> diff = new Differential;
        diff->setGearRatio(2);
        diff->setLock(c.lock);
        // The limit is left unset in the unlimited cases, so the locked one also checks that a
        // lock has no limit by default.
        if (c.slip != Infinity)
            diff->setLimitedSlipTorque(c.slip);
        diff->connect(0, 1, in.get());
        diff->connect(1, 0, left.get());
        diff->connect(1, 0, right.get());
        l.line->add(static_cast<kynPowerLine::SubGraph*>(diff.get()));
        for (int i = 0; i < 100; ++i) {
            in->getRotationalDimension()->addLoad(10);
            l.step(1);
        }
        double w1 = left->getAngularVelocity(), w2 = right->getAngularVelocity();
        // The input turns at the gear ratio times the mean of the two outputs. This holds in all
        // three cases, whatever the lock does.
        EXPECT_NEAR(in->getAngularVelocity(), 2 * (w1 + w2) / 2, 1e-6);
        if (!c.lock) {
            // Equal torques give equal angular momentum, so the light output turns four times as
            // fast as the heavy one.
            EXPECT_NEAR(w1 * 1, w2 * 4, 1e-6) << "equal torques on both outputs";
        } else if (c.slip == Infinity) {
            EXPECT_NEAR(w1, w2, 1e-6);
        } else {
            EXPECT_GT(w1, w2 + 0.1) << "slips past its limited-slip torque";
            // Row 1 of the constraint is the lock. While the outputs slip it sits at its limit of
            // 0.5; the sign depends on which side runs ahead.
            EXPECT_NEAR(std::abs(diff->getConstraint()->getCurrentForce(1)), 0.5, 1e-6);
        }
    }
}

TEST(KynPowerLine, TheTorqueConverterFollowsItsTables)
{
    PowerScene l;
    auto in = l.shaft(), out = l.shaft();
    ref_ptr<TorqueConverter> converter = new TorqueConverter;
    // Inserted in descending order on purpose: the table must sort itself for the value at 0.5 to
    // come out as (0.004 + 0.001) / 2 = 0.0025.
    converter->insertGeometryFactorLookupValue(1, 0.001);
    converter->insertGeometryFactorLookupValue(0, 0.004);
    converter->insertEfficiencyLookupValue(0, 2.0);
    converter->insertEfficiencyLookupValue(1, 1.0);
    EXPECT_DOUBLE_EQ(converter->getGeometryFactor(0.5), 0.0025);
    EXPECT_DOUBLE_EQ(converter->getEfficiency(-3), 2.0) << "clamped";
    converter->connect(0, 1, in.get());
    converter->connect(1, 0, out.get());
    l.line->add(static_cast<kynPowerLine::SubGraph*>(converter.get()));
    // The output is at rest, so the speed ratio is 0 and the first table entries apply: the pump
    // takes 0.004 · 100² = 40 and the turbine gives 2 · 40 = 80. In one step the output gains 0.8
    // rad/s and the input loses 0.4.
    in->setAngularVelocity(100);
    l.step(1);
    EXPECT_NEAR(converter->getPumpTorque(), 0.004 * 100 * 100, 1e-9);
    EXPECT_NEAR(converter->getTurbineTorque(), 2.0 * 40, 1e-9);
    EXPECT_NEAR(out->getAngularVelocity(), 80 * h, 1e-9);
    EXPECT_NEAR(in->getAngularVelocity(), 100 - 40 * h, 1e-9);

    // The efficiency table is still filled, but without geometry factors there is no pump torque
    // for it to multiply.
    converter->clearGeometryFactorTable();
    l.step(1);
    EXPECT_EQ(converter->getPumpTorque(), 0);
    EXPECT_EQ(converter->getTurbineTorque(), 0);
}

TEST(KynPowerLine, AVelocityConstraintReachesItsTargetWithinItsRange)
{
    PowerScene l;
    auto fast = l.shaft(), slow = l.shaft(2);
    auto strong = l.drive(fast.get(), 3);
    auto weak = l.drive(slow.get(), 3, 4);
    strong->setName("m");
    EXPECT_EQ(l.root->getConstraint("m"), strong.get());
    l.step(1);
    EXPECT_NEAR(fast->getAngularVelocity(), 3, 1e-6);
    // Going from 0 to 3 rad/s in a single step on an inertia of 1 takes 3 / 0.01 = 300.
    EXPECT_NEAR(strong->getCurrentTorque(), 3 / h, 1e-3);
    EXPECT_NEAR(slow->getAngularVelocity(), 4 / 2.0 * h, 1e-9);
    EXPECT_NEAR(weak->getCurrentTorque(), 4, 1e-9);
    // The weak motor gains 4 / 2 · 0.01 = 0.02 rad/s a step and needs 150 steps to reach 3; with
    // the one before, this makes 151.
    l.step(150);
    EXPECT_NEAR(slow->getAngularVelocity(), 3, 1e-6);
}

// A box on a hinge (or prismatic) to the world along world Z.
struct Driven {
    template <class Joint>
    ref_ptr<Joint> mount()
    {
        body = new RigidBody;
        // Full size 1 by 0.2 by 0.2 m, 0.04 m³, which is 40 kg at 1000 kg/m³.
        body->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.5, 0.1, 0.1))));
        l.sim->add(body.get());
        ref_ptr<Joint> joint = new Joint(body.get(), nullptr, nullptr, nullptr);
        l.sim->add(joint.get());
        return joint;
    }
    PowerScene l;
    ref_ptr<RigidBody> body;
};

TEST(KynPowerLine, ARotationalActuatorTurnsItsHingeWithItsShaft)
{
    Driven d;
    auto hinge = d.mount<Hinge>();
    ref_ptr<kynPowerLine::RotationalActuator> actuator = new kynPowerLine::RotationalActuator(hinge.get());
    // Kept tiny so that the actuator's own shaft hardly adds to what the motor has to turn.
    actuator->getInputShaft()->setInertia(0.0001);
    d.l.line->add(actuator.get());
    auto shaft = d.l.shaft();
    EXPECT_TRUE(shaft->connect(actuator.get()));
    d.l.drive(shaft.get(), 1.5);
    d.l.step(100);
    EXPECT_NEAR(hinge->getCurrentSpeed(), 1.5, 1e-3);
    EXPECT_NEAR(hinge->getAngle(), actuator->getAngle(), 1e-3);
    EXPECT_NEAR(d.body->getAngularVelocity().z(), 1.5, 1e-3);

    // A braked hinge slows the shaft that drives it.
    Driven braked;
    auto hinge2 = braked.mount<Hinge>();
    ref_ptr<kynPowerLine::RotationalActuator> second = new kynPowerLine::RotationalActuator(hinge2.get());
    braked.l.line->add(second.get());
    auto spinning = braked.l.shaft();
    spinning->connect(second.get());
    spinning->setAngularVelocity(2);
    hinge2->getMotor1D()->setEnable(true);
    hinge2->getMotor1D()->setSpeed(0);
    // In ten steps this brake can take at most 1 · 0.1 = 0.1 of angular momentum, while the shaft
    // starts with 2. It therefore slows, also by bringing the hinged box up to speed, but does not
    // stop.
    hinge2->getMotor1D()->setForceRange(RangeReal(-1, 1));
    braked.l.step(10);
    EXPECT_LT(spinning->getAngularVelocity(), 2 - 0.05);
    EXPECT_GT(spinning->getAngularVelocity(), 0);
    EXPECT_NEAR(hinge2->getCurrentSpeed(), spinning->getAngularVelocity(), 1e-3);
    EXPECT_NEAR(second->getAngularVelocity(), spinning->getAngularVelocity(), 1e-3);
}

TEST(KynPowerLine, ATranslationalActuatorMovesItsPrismaticAndANullJointCouplesNothing)
{
    Driven d;
    auto prismatic = d.mount<Prismatic>();
    ref_ptr<kynPowerLine::TranslationalActuator> actuator = new kynPowerLine::TranslationalActuator(prismatic.get());
    actuator->getInputRod()->setMass(2.0);
    EXPECT_EQ(actuator->getMass(), 2.0);
    d.l.line->add(actuator.get());
    for (int i = 0; i < 100; ++i) {
        actuator->getTranslationalDimension()->addLoad(10);
        d.l.step(1);
    }
    const double mass = 1000 * 1.0 * 0.2 * 0.2;  // the rod's own mass adds nothing while it is the joint
    // 10 on 40 kg for 1 s gives 0.25 m/s. If the rod's 2 kg counted as well it would be 0.238,
    // outside the tolerance.
    EXPECT_NEAR(actuator->getVelocity(), 10 / mass * 1.0, 1e-3);
    EXPECT_NEAR(prismatic->getCurrentSpeed(), actuator->getVelocity(), 1e-4);
    EXPECT_NEAR(d.body->getPosition().z(), actuator->getPosition(), 1e-3);

    // Without a joint the actuator behaves as a plain unit with its own inertia: 1 / 0.5 · h = 2·h
    // after one step.
    ref_ptr<kynPowerLine::RotationalActuator> none = new kynPowerLine::RotationalActuator(nullptr);
    none->setInertia(0.5);
    d.l.line->add(none.get());
    none->getRotationalDimension()->addLoad(1);
    d.l.step(1);
    EXPECT_NEAR(none->getAngularVelocity(), 2 * h, 1e-12);
}

}  // namespace
}  // namespace power_line_test
