// The input signal listener: which layer object each input signal reaches and what it sets there,
// the order of direct and robot signals, signals sent too late, and signals that reach nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics/Signals/BoolInputSignal.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics3D/Interactions/RotationalVelocityMotor.h"
#include "bundles/Physics3D/Signals/RotationalVelocityMotorVelocityInput.h"
#include "bundles/Robotics/Signals/RobotInputSignal.h"
#include "kyn/Model.h"
#include "kyn/PowerLine.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/Signals.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace input_signal_listener_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Physics::Signals::BoolInputSignal;
using Quarn::Physics::Signals::Input;
using Quarn::Physics::Signals::RealInputSignal;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A hinge between body `a` and the system, driven by a velocity motor, a torque motor in
// [-10, 20] and a torsion spring; a prismatic joint between `b` and the system with a linear
// velocity motor, a force motor in [-1, 2] and a linear spring; a velocity motor switched off in
// the model; one input per motor and spring, and a robot input over two of them.
constexpr const char* kJoints =
    "Part is Physics3D.Bodies.RigidBody:\n"
    "    ball is Physics3D.Charges.Sphere:\n"
    "        radius: 0.1\n"
    "    c is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "\n"
    "Top is Physics3D.System:\n"
    "    a is Part\n"
    "    b is Part\n"
    "    w is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "    v is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "    hinge is Physics3D.Interactions.Hinge:\n"
    "        charges: [a.c, w]\n"
    "    drive is Physics3D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [a.c, w]\n"
    "    push is Physics3D.Interactions.TorqueMotor:\n"
    "        charges: [a.c, w]\n"
    "        min_effort: -10\n"
    "        max_effort: 20\n"
    "    spring is Physics3D.Interactions.TorsionSpring:\n"
    "        charges: [a.c, w]\n"
    "    off is Physics3D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [a.c, w]\n"
    "        enabled: false\n"
    "    slider is Physics3D.Interactions.Prismatic:\n"
    "        charges: [b.c, v]\n"
    "    slide is Physics3D.Interactions.LinearVelocityMotor:\n"
    "        charges: [b.c, v]\n"
    "    force is Physics3D.Interactions.ForceMotor:\n"
    "        charges: [b.c, v]\n"
    "        min_effort: -1\n"
    "        max_effort: 2\n"
    "    linear_spring is Physics3D.Interactions.LinearSpring:\n"
    "        charges: [b.c, v]\n"
    "    drive_in is Physics3D.Signals.RotationalVelocityMotorVelocityInput:\n"
    "        motor: drive\n"
    "    push_in is Physics3D.Signals.TorqueMotorTorqueInput:\n"
    "        motor: push\n"
    "    spring_in is Physics3D.Signals.TorsionSpringAngleInput:\n"
    "        spring: spring\n"
    "    off_in is Physics3D.Signals.RotationalVelocityMotorVelocityInput:\n"
    "        motor: off\n"
    "    slide_in is Physics3D.Signals.LinearVelocityMotorVelocityInput:\n"
    "        motor: slide\n"
    "    force_in is Physics3D.Signals.ForceMotorForceInput:\n"
    "        motor: force\n"
    "    linear_spring_in is Physics3D.Signals.LinearSpringPositionInput:\n"
    "        spring: linear_spring\n"
    "    unset_in is Physics3D.Signals.RotationalVelocityMotorVelocityInput\n"
    "    robot_in is Robotics.Signals.RobotInput:\n"
    "        targets: [drive_in, spring_in]\n";

// Every test starts and ends with empty queues: they are shared by the whole process.
class QuarnKynInputSignalListenerTest : public MapperTest {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // What popInputSignals returns is thrown away: the call is made only to empty the input queue.
    // The output queue is emptied too, so a test cannot see signals left by the one before it.
    static void clear() {
        Signals::popInputSignals();
        Signals::clearOutputSignals();
    }

    // Maps the model and makes a listener over its assembly.
    void map(const std::string& text) {
        // The evaluated model stays in root because input() looks its paths up there. A test
        // therefore has to map before it sends anything.
        root = evaluate(text);
        assembly = mapper.mapObject(root);
        ASSERT_NE(assembly, nullptr);
        // The listener is made only once the assembly is complete. A test that changes the layer
        // afterwards checks what the listener does with objects it saw in their earlier state.
        listener = new InputSignalListener(assembly.get());
    }
    // Paths are relative to root, so "drive_in" here is the input that log messages call
    // Top.drive_in. A path that is missing or is not an input fails the test with the path shown,
    // but null is still returned and the caller goes on.
    std::shared_ptr<Input> input(const std::string& path) {
        auto found = std::dynamic_pointer_cast<Input>(root->getObject(path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Sending only queues the signal; no motor or spring changes until step() lets the listener
    // read the queue.
    void send(const std::string& path, double value) { Signals::sendInputSignal(RealInputSignal::create(value, input(path))); }
    // Calls the listener directly instead of stepping a simulation, so the values read afterwards
    // are those the listener set, with no physics run in between.
    void step() { listener->preCollide(0.0); }
    // The controller of that name on the joint of that name.
    template <class T>
    T* controller(const std::string& joint, const std::string& name) {
        // Motors and springs are secondary constraints of the joint that shares their charges, so
        // the joint is found first and the controller within it. Both names are full model paths,
        // such as Top.hinge and Top.drive. The result is null when the joint or controller is
        // missing or the controller is of another type.
        auto* constraint = assembly->getConstraint(kyn::Name(joint), true);
        return constraint ? dynamic_cast<T*>(constraint->getSecondaryConstraint(kyn::Name(name))) : nullptr;
    }

    std::shared_ptr<Quarn::Core::Object> root;
    kyn::ref_ptr<kynSDK::Assembly> assembly;
    kyn::ref_ptr<InputSignalListener> listener;
};

// All cases run against one listener and one model, so each must overwrite what the case before it
// left behind. Speeds and spring positions arrive unchanged; only efforts are clamped to their
// motor's range.
TEST_F(QuarnKynInputSignalListenerTest, EachInputSetsItsMotorOrSpringAndEffortsAreHeldInTheirBounds) {
    map(kJoints);
    using Read = std::function<double()>;
    auto speed = [&](const char* joint, const char* name) -> Read {
        // The inner lambda copies the two name pointers, since the outer parameters are gone by
        // the time it runs. It looks the controller up at each call, so the value is read after
        // the step and not when the table is built.
        return [=, this] { return controller<kyn::TargetSpeedController>(joint, name)->getSpeed(); };
    };
    auto position = [&](const char* joint, const char* name) -> Read {
        return [=, this] { return controller<kyn::LockController>(joint, name)->getPosition(); };
    };
    // Both bounds of an effort motor's force range hold the clamped value.
    auto effort = [&](const char* joint, const char* name) -> Read {
        return [=, this] {
            const auto range = controller<kyn::TargetSpeedController>(joint, name)->getForceRange(0);
            EXPECT_EQ(range.lower(), range.upper());
            // Either bound would do as the result, because the check above already requires them
            // to be equal. With push_in at 50 the range is [20, 20], which leaves the motor no
            // other torque to apply.
            return range.upper();
        };
    };
    struct Case {
        const char* input;
        double value;
        Read read;
        double expected;
    };
    // Three push_in cases cover the range [-10, 20]: 50 is cut to 20, -30 is raised to -10, and 5
    // passes through. For force_in the range is [-1, 2], so 7 gives 2 and -7 gives -1.
    const Case cases[] = {
        {"drive_in", 1.5, speed("Top.hinge", "Top.drive"), 1.5},
        {"push_in", 50, effort("Top.hinge", "Top.push"), 20},
        {"push_in", -30, effort("Top.hinge", "Top.push"), -10},
        {"push_in", 5, effort("Top.hinge", "Top.push"), 5},
        {"spring_in", 0.3, position("Top.hinge", "Top.spring"), 0.3},
        {"slide_in", -0.2, speed("Top.slider", "Top.slide"), -0.2},
        {"force_in", 7, effort("Top.slider", "Top.force"), 2},
        {"force_in", -7, effort("Top.slider", "Top.force"), -1},
        {"linear_spring_in", 0.05, position("Top.slider", "Top.linear_spring"), 0.05},
    };
    // One signal and one step per case: several cases drive the same motor, and if they were
    // queued together only the last value could be seen.
    for (const auto& c : cases) {
        send(c.input, c.value);
        step();
        EXPECT_EQ(c.read(), c.expected) << c.input << " " << c.value;
    }
}

// With a minimum of 3 and a maximum of -3 no value fits. The expected result is that of applying
// the upper bound first and the lower bound last: 100 becomes -3, then 3. The opposite order would
// end at -3, and std::clamp has undefined behaviour for crossed bounds.
TEST_F(QuarnKynInputSignalListenerTest, EffortBoundsThatCrossGiveTheLowerBound) {
    // The added text is indented by four spaces, so it continues the Top system that kJoints ends
    // in.
    map(std::string(kJoints) +
        "    crossed is Physics3D.Interactions.TorqueMotor:\n"
        "        charges: [a.c, w]\n"
        "        min_effort: 3\n"
        "        max_effort: -3\n"
        "    crossed_in is Physics3D.Signals.TorqueMotorTorqueInput:\n"
        "        motor: crossed\n");
    // One value below both bounds, one between them and one above both.
    for (const double value : {-100.0, 0.0, 100.0}) {
        send("crossed_in", value);
        step();
        EXPECT_EQ(controller<kyn::TargetSpeedController>("Top.hinge", "Top.crossed")->getForceRange(0).upper(), 3);
    }
}

TEST_F(QuarnKynInputSignalListenerTest, TheLaterSignalWinsAndRobotSignalsComeAfterAllDirectOnes) {
    map(kJoints);
    // The pointer is fetched once and read after each step, so the test follows one and the same
    // controller throughout.
    auto* drive = controller<kyn::TargetSpeedController>("Top.hinge", "Top.drive");
    send("drive_in", 1);
    send("drive_in", 2);
    step();
    EXPECT_EQ(drive->getSpeed(), 2);

    // The robot signal is sent first, yet its values are applied after the direct signal.
    Signals::sendInputSignal(
        Quarn::Robotics::Signals::RobotInputSignal::create({4, 0.7}, {}, input("robot_in")));
    // Robot values are matched to the targets of robot_in by position: 4 goes to drive_in and 0.7
    // to spring_in. Were the queue worked through strictly in order, this 3 would be the last
    // value set and the speed would not be 4.
    send("drive_in", 3);
    step();
    EXPECT_EQ(drive->getSpeed(), 4);
    EXPECT_EQ(controller<kyn::LockController>("Top.hinge", "Top.spring")->getPosition(), 0.7);
    // The step must consume what it applies; a signal left in the queue would be applied again in
    // the next step.
    EXPECT_THAT(input_signal_queue, IsEmpty());

    // A step with nothing queued changes nothing.
    step();
    EXPECT_EQ(drive->getSpeed(), 4);
}

// The motor is taken from the input as it stands when a signal is handled, not as it stood when
// the listener was made or when the input was first used.
TEST_F(QuarnKynInputSignalListenerTest, AnInputGivenAnotherMotorDrivesTheNewOne) {
    map(std::string(kJoints) +
        "    drive2 is Physics3D.Interactions.RotationalVelocityMotor:\n"
        "        charges: [a.c, w]\n");
    auto* drive = controller<kyn::TargetSpeedController>("Top.hinge", "Top.drive");
    auto* drive2 = controller<kyn::TargetSpeedController>("Top.hinge", "Top.drive2");
    // A signal goes to the old motor first, so that a target remembered from this first use would
    // show up as a wrong result after the motor is changed.
    send("drive_in", 1);
    step();
    const auto in = std::dynamic_pointer_cast<Quarn::Physics3D::Signals::RotationalVelocityMotorVelocityInput>(
        input("drive_in"));
    ASSERT_NE(in, nullptr);
    in->set_motor(std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::RotationalVelocityMotor>(
        root->getObject("drive2")));
    // Directly and through the robot input alike.
    send("drive_in", 2);
    step();
    // The old motor keeps its last speed of 1; changing the input's motor neither resets it nor
    // sends it further values.
    EXPECT_EQ(drive->getSpeed(), 1);
    EXPECT_EQ(drive2->getSpeed(), 2);
    Signals::sendInputSignal(
        Quarn::Robotics::Signals::RobotInputSignal::create({3, 0.5}, {}, input("robot_in")));
    // The robot input lists drive_in, not the motor behind it, so its first value, 3, follows the
    // change to drive2 as well.
    step();
    EXPECT_EQ(drive->getSpeed(), 1);
    EXPECT_EQ(drive2->getSpeed(), 3);
}

TEST_F(QuarnKynInputSignalListenerTest, ASignalThatReachesNothingIsConsumedAndReportedOncePerTarget) {
    map(kJoints);
    // The switched-off motor does have a controller in the layer, so the dropped signals are not
    // explained by an object that was never mapped.
    auto* off = controller<kyn::TargetSpeedController>("Top.hinge", "Top.off");
    ASSERT_NE(off, nullptr);
    off->setEnable(true);  // switched on after the listener was made: still not found
    // Capturing starts after mapping, so messages from the mapper are not counted, and it spans
    // all three rounds, so a repeated warning would be caught.
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        send("off_in", 9);
        send("unset_in", 9);
        Signals::sendInputSignal(nullptr);  // queued, and passed over
        // A signal without a target has no input to name in a message, so it is consumed without a
        // warning.
        Signals::sendInputSignal(RealInputSignal::create(9, nullptr));
        Signals::sendInputSignal(BoolInputSignal::create(true, input("drive_in")));  // a bool for a motor
        step();
        EXPECT_THAT(input_signal_queue, IsEmpty());
    }
    EXPECT_EQ(off->getSpeed(), 0);
    EXPECT_EQ(controller<kyn::TargetSpeedController>("Top.hinge", "Top.drive")->getSpeed(), 0);
    // ElementsAre demands exactly these messages in this order. Three rounds with two unreachable
    // inputs would give six warnings if each signal were reported. The null signal, the missing
    // target and the bool sent to a motor add none.
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("No simulation object for input Top.off_in - its signals are dropped",
                            "No simulation object for input Top.unset_in - its signals are dropped"));
}

TEST_F(QuarnKynInputSignalListenerTest, AddingTheListenerDropsSignalsSentTooLateWithOneWarning) {
    map(kJoints);
    LogCapture log;
    // With an empty queue, adding a listener must stay silent; this is the counterpart to the
    // warning expected below.
    simulation->add(listener.get(), InputSignalListener::RECOMMENDED_PRIO);
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty()) << "nothing was waiting";

    // The first listener is already in the simulation, so a second one over the same assembly is
    // used to add a listener while signals wait.
    kyn::ref_ptr<InputSignalListener> second = new InputSignalListener(assembly.get());
    send("drive_in", 5);
    send("drive_in", 6);
    simulation->add(second.get(), InputSignalListener::RECOMMENDED_PRIO);
    // Two signals are waiting but one message is expected: the warning is given per adding, not
    // per signal.
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("While adding listener to simulation there were signals present - indicating that signals "
                            "are sent \"late\", i.e. end up in the next step instead of current. A common cause is to "
                            "not send them at latest in preCollide with highest priority"));
    EXPECT_THAT(input_signal_queue, IsEmpty());
    // A real step shows that 5 and 6 were dropped and not merely delayed: the speed is still 0
    // after both listeners have had their turn.
    simulation->stepForward();
    EXPECT_EQ(controller<kyn::TargetSpeedController>("Top.hinge", "Top.drive")->getSpeed(), 0);
    EXPECT_EQ(second->getName().str(), "InputSignalListener");
    // Equality, not a test for one bit, so the listener must ask for no other step event.
    EXPECT_EQ(second->getMask(), kynSDK::StepEventListener::PRE_COLLIDE);
}

TEST(QuarnKynInputSignalListener, ANullAssemblyIsRefused) {
    EXPECT_THROW(InputSignalListener(nullptr), std::invalid_argument);
}

// Drive-train units and a vacuum gripper, with an input for each.
constexpr const char* kDriveParts =
    "Top is Physics3D.System:\n"
    "    shaft is DriveTrain.Shaft\n"
    "    other is DriveTrain.Shaft\n"
    "    engine is DriveTrain.CombustionEngine:\n"
    "        charges: [shaft.input]\n"
    "    twist is DriveTrain.TorqueMotor:\n"
    "        charges: [shaft.output, other.input]\n"
    "        min_effort: -10\n"
    "        max_effort: 20\n"
    "    spin is Physics1D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [other.output]\n"
    "    gripper is Robotics.EndEffectors.VacuumGripper\n"
    "    throttle_in is DriveTrain.Signals.CombustionEngineThrottleInput:\n"
    "        combustion_engine: engine\n"
    "    twist_in is DriveTrain.Signals.TorqueMotorInput:\n"
    "        motor: twist\n"
    "    spin_in is Physics1D.Signals.RotationalVelocityMotor1DVelocityInput:\n"
    "        motor: spin\n"
    "    grip_in is Robotics.Signals.VacuumGripperStateInput:\n"
    "        vacuum_gripper: gripper\n";

// The layer objects of the drive-train units and the gripper under their model names: the
// mapper's, or, while it maps none of them, made here the way the mapping names them.
class QuarnKynInputSignalDriveTrainTest : public QuarnKynInputSignalListenerTest {
protected:
    template <class T>
    T* unit(const std::string& name, T* made) {
        // Holds the new object for the length of the call, so it is released if a mapped unit is
        // returned instead. Once added, the object is kept by the power line, and the raw pointer
        // returned relies on that.
        kyn::ref_ptr<T> keep = made;
        // A unit of the right name but another type fails the cast and counts as not mapped.
        if (auto* mapped = dynamic_cast<T*>(mapper.getPowerLine()->getUnit(kyn::Name(name)))) {
            return mapped;
        }
        made->setName(kyn::Name(name));
        mapper.getPowerLine()->add(made);
        return made;
    }
    void mapWithUnits() {
        // Stands in for map() in these tests: it fills root, assembly and listener itself, because
        // the units have to be added between mapping and making the listener.
        root = evaluate(kDriveParts);
        assembly = mapper.mapObject(root);
        engine = unit("Top.engine", new kynDriveTrain::CombustionEngine);
        shaft = unit("Top.shaft", new kynDriveTrain::Shaft);
        other = unit("Top.other", new kynDriveTrain::Shaft);
        spin = dynamic_cast<kynDriveTrain::VelocityConstraint*>(assembly->getConstraint(kyn::Name("Top.spin"), true));
        if (!spin) {
            // The constraint acts on the shaft called other, as the model's spin does through its
            // charge other.output, so other has to be set before this point.
            spin = new kynDriveTrain::VelocityConstraint(other);
            spin->setName(kyn::Name("Top.spin"));
            mapper.getPowerLine()->add(spin);
        }
        // Two grippers of the model gripper's name, one nested deeper, and one without vacuum.
        for (int i = 0; i < 3; ++i) {
            kyn::ref_ptr<kynModel::SuctionGripper> gripper = new kynModel::SuctionGripper(nullptr);
            gripper->setName(kyn::Name("Top.gripper"));
            // The first two grippers get a vacuum system and the third has none. The listener must
            // switch both pumps and pass over the third gripper without failing.
            if (i < 2) {
                gripper->setVacuumSystem(new kynModel::VacuumSystem(1));
                vacuums.push_back(gripper->getVacuumSystem());
            }
            (i == 1 ? grippers.back()->add(gripper.get()) : assembly->add(gripper.get()));
            // Appended only after the gripper has been added: in the second round back() must
            // still be the first gripper, which the second is nested in.
            grippers.push_back(gripper);
        }
        // Made last, so that the power line units and all three grippers are in place whatever the
        // listener looks up on construction.
        listener = new InputSignalListener(assembly.get());
    }

    // The raw pointers do not own their units; the power line holds them for as long as the test
    // reads them.
    kynDriveTrain::CombustionEngine* engine = nullptr;
    kynPowerLine::RotationalUnit* shaft = nullptr;
    kynPowerLine::RotationalUnit* other = nullptr;
    kyn::ref_ptr<kynDriveTrain::VelocityConstraint> spin;
    std::vector<kyn::ref_ptr<kynModel::SuctionGripper>> grippers;
    std::vector<kynModel::VacuumSystem*> vacuums;
};

TEST_F(QuarnKynInputSignalDriveTrainTest, ThrottleTorqueMotorSpeedAndPumpReachThePowerLineAndTheGrippers) {
    mapWithUnits();
    // The drive-train inputs are reached through the power line, so the checks below mean nothing
    // if the listener did not find one.
    ASSERT_NE(listener->getPowerLine(), nullptr);
    send("throttle_in", 0.4);
    send("twist_in", 50);  // held at 20, handed to the shaft of each charge
    send("spin_in", -2.5);
    Signals::sendInputSignal(BoolInputSignal::create(true, input("grip_in")));
    LogCapture log;
    step();
    EXPECT_EQ(engine->getThrottle(), 0.4);
    EXPECT_EQ(shaft->getRotationalDimension()->getLoad(), 20);
    EXPECT_EQ(other->getRotationalDimension()->getLoad(), 20);
    EXPECT_EQ(spin->getTargetVelocity(), -2.5);
    // Covers the nested gripper as well: one signal must reach every gripper of that name that has
    // a vacuum system, at any depth used here.
    for (auto* vacuum : vacuums) {
        EXPECT_TRUE(vacuum->getEnablePump());
    }
    // Switching off again shows that the pump follows the signal's value and does not just react
    // to its arrival.
    Signals::sendInputSignal(BoolInputSignal::create(false, input("grip_in")));
    send("twist_in", -30);
    step();
    EXPECT_FALSE(vacuums[0]->getEnablePump());
    EXPECT_FALSE(vacuums[1]->getEnablePump());
    // The -30 is held at -10 and added to the 20 still there, giving 10. The load is not cleared
    // in between because step() calls only the listener and no simulation step runs.
    EXPECT_EQ(shaft->getRotationalDimension()->getLoad(), 20 - 10) << "loads of one step add up";
    EXPECT_THAT(log.texts(spdlog::level::warn), IsEmpty());
}

TEST_F(QuarnKynInputSignalDriveTrainTest, WithoutAPowerLineTheDriveTrainInputsChangeNothing) {
    root = evaluate(kDriveParts);
    mapper.mapObject(root);
    // An assembly holding the units but no power line named as the mapper names it.
    kyn::ref_ptr<kynSDK::Assembly> bare = new kynSDK::Assembly;
    kyn::ref_ptr<kynPowerLine::PowerLine> line = new kynPowerLine::PowerLine;
    // The engine below has the name the listener needs, so only the name of the line keeps it from
    // being found.
    line->setName(kyn::Name("AnotherLine"));
    kyn::ref_ptr<kynDriveTrain::CombustionEngine> lone = new kynDriveTrain::CombustionEngine;
    lone->setName(kyn::Name("Top.engine"));
    line->add(lone.get());
    bare->add(static_cast<kynSDK::Assembly*>(line.get()));
    kyn::ref_ptr<InputSignalListener> without = new InputSignalListener(bare.get());
    EXPECT_EQ(without->getPowerLine(), nullptr);
    send("throttle_in", 0.9);
    LogCapture log;
    // Called directly because step() drives the fixture's own listener, which this test never
    // makes.
    without->preCollide(0.0);
    EXPECT_EQ(lone->getThrottle(), 0);
    // The message names the input, not the engine, and is the same one that a motor switched off
    // in the model gives.
    EXPECT_THAT(log.texts(spdlog::level::warn),
                ElementsAre("No simulation object for input Top.throttle_in - its signals are dropped"));
}

}  // namespace
}  // namespace input_signal_listener_test
}  // namespace QuarnKyn
