// The output signal listener: what each output reads from the simulation, the order of the
// signals, outputs whose layer objects are missing, and a robot driven and read through the
// queues for one second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Signals/Input.h"
#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/RealInputSignal.h"
#include "bundles/Physics/Signals/RealValue.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Physics/Signals/Vec3Value.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "kyn/PowerLine.h"
#include "quarnkyn/InputSignalListener.h"
#include "quarnkyn/OutputSignalListener.h"
#include "quarnkyn/Signals.h"
#include "support/LogCapture.h"

namespace QuarnKyn {
namespace output_signal_listener_test {
namespace {

using namespace QuarnKyn::Testing;
using Quarn::Physics::Signals::ValueOutputSignal;
using Quarn::Testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The numbers a value signal carries: one for a real value, three for a vector.
std::vector<double> numbersOf(const Quarn::Physics::Signals::OutputSignal& signal) {
    // An empty result stands for a signal that is not a value signal, holds no value, or holds a
    // value of a kind not handled below. Compared with an expected reading of one or three
    // numbers, it therefore shows up as a failed comparison instead of a null dereference.
    const auto* value = dynamic_cast<const ValueOutputSignal*>(&signal);
    if (!value || !value->value()) {
        return {};
    }
    if (const auto real = std::dynamic_pointer_cast<Quarn::Physics::Signals::RealValue>(value->value())) {
        return {real->value()};
    }
    if (const auto vector = std::dynamic_pointer_cast<Quarn::Physics::Signals::Vec3Value>(value->value())) {
        return {vector->value()->x(), vector->value()->y(), vector->value()->z()};
    }
    return {};
}

// Brings a vector of the physics layer into the same form as a signal's numbers, so that both
// sides of a comparison are plain lists of doubles.
std::vector<double> numbersOf(const kyn::Vec3& v) {
    return {v.x(), v.y(), v.z()};
}

// The angles come from kyn::EulerAngles with its default convention, in the order x, y, z.
// Comparing them exactly with an RPY output works as long as the listener converts the rotation in
// the same way.
std::vector<double> rpyOf(const kyn::Quat& q) {
    const kyn::EulerAngles angles(q);
    return {angles.x(), angles.y(), angles.z()};
}

// The names of the sources of the queued signals, in queue order.
std::vector<std::string> queuedSources() {
    std::vector<std::string> names;
    for (const auto& signal : Signals::getOutputSignals()) {
        // A null signal or one without a source keeps its place in the list as "?", so a stray
        // entry changes the list instead of vanishing from it. The signals sent by hand with a
        // null source below would appear this way if they survived a sync.
        names.push_back(signal && signal->source() ? signal->source()->getName() : "?");
    }
    return names;
}

// A body `a` turning on a hinge at 0.5 rad/s, a body `b` sliding on a prismatic joint at
// 0.25 m/s, a connector `far` of the system away from both, a subsystem with an output of its
// own, and one output of every kind read from joints, bodies and connectors.
constexpr const char* kScene =
    "Part is Physics3D.Bodies.RigidBody:\n"
    "    ball is Physics3D.Charges.Sphere:\n"
    "        radius: 0.1\n"
    "    c is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "        position: Math.Vec3.fromXYZ(0.5, 0, 0)\n"
    "\n"
    "Inner is Physics3D.System:\n"
    "    spot is Physics3D.Charges.MateConnector:\n"
    "        position: Math.Vec3.fromXYZ(1, 2, 3)\n"
    "    mark is Physics3D.Signals.MateConnector.PositionOutput:\n"
    "        source: spot\n"
    "        relative_to: Physics3D.Charges.World\n"
    "\n"
    "Top is Physics3D.System:\n"
    "    a is Part\n"
    "    b is Part:\n"
    "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 3, 0)\n"
    "    w is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "    v is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "        position: Math.Vec3.fromXYZ(0.5, 3, 0)\n"
    "    far is Physics3D.Charges.MateConnector:\n"
    "        position: Math.Vec3.fromXYZ(-1, 1, 2)\n"
    "        main_axis: Math.Vec3.fromXYZ(1, 0, 0)\n"
    "    hinge is Physics3D.Interactions.Hinge:\n"
    "        charges: [a.c, w]\n"
    "    drive is Physics3D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [a.c, w]\n"
    "        desired_speed: 0.5\n"
    "    slider is Physics3D.Interactions.Prismatic:\n"
    "        charges: [b.c, v]\n"
    "    slide is Physics3D.Interactions.LinearVelocityMotor:\n"
    "        charges: [b.c, v]\n"
    "        desired_speed: 0.25\n"
    "    angle is Physics3D.Signals.HingeAngleOutput:\n"
    "        hinge: hinge\n"
    "    speed is Physics3D.Signals.HingeAngularVelocityOutput:\n"
    "        hinge: hinge\n"
    "    slid is Physics3D.Signals.PrismaticPositionOutput:\n"
    "        prismatic: slider\n"
    "    slide_speed is Physics3D.Signals.PrismaticVelocityOutput:\n"
    "        prismatic: slider\n"
    "    body_position is Physics3D.Signals.RigidBodyPositionOutput:\n"
    "        rigid_body: a\n"
    "    body_rpy is Physics3D.Signals.RigidBodyRPYOutput:\n"
    "        rigid_body: a\n"
    "    body_velocity is Physics3D.Signals.RigidBodyVelocityOutput:\n"
    "        rigid_body: a\n"
    "    where is Physics3D.Signals.MateConnector.PositionOutput:\n"
    "        source: a.c\n"
    "        relative_to: Physics3D.Charges.World\n"
    "    where_from_far is Physics3D.Signals.MateConnector.PositionOutput:\n"
    "        source: a.c\n"
    "        relative_to: far\n"
    "    turn_from_far is Physics3D.Signals.MateConnector.RPYOutput:\n"
    "        source: a.c\n"
    "        relative_to: far\n"
    "    velocity_from_far is Physics3D.Signals.MateConnector.Velocity3DOutput:\n"
    "        source: a.c\n"
    "        relative_to: far\n"
    "    spin is Physics3D.Signals.MateConnector.AngularVelocity3DOutput:\n"
    "        source: a.c\n"
    "        relative_to: Physics3D.Charges.World\n"
    "    acceleration is Physics3D.Signals.MateConnector.Acceleration3DOutput:\n"
    "        source: a.c\n"
    "        relative_to: Physics3D.Charges.World\n"
    "    spin_up_from_far is Physics3D.Signals.MateConnector.AngularAcceleration3DOutput:\n"
    "        source: a.c\n"
    "        relative_to: far\n"
    "    unset is Physics3D.Signals.HingeAngleOutput\n"
    "    inner is Inner\n";

// Holds one mapped model with its listener. The tests step the simulation, or sync the listener by
// hand, and then look up what was queued by the name of its source. Simulation and mapper come
// from MapperTest and, being base class members, outlive the members declared here.
class QuarnKynOutputSignalListenerTest : public MapperTest {
protected:
    // The signal queues are reached through static functions and so are shared by all tests of the
    // process. Clearing before and after each test keeps signals from leaking in either direction.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        // Popping is used here for its side effect of emptying the input queue; what it returns is
        // dropped.
        Signals::popInputSignals();
        Signals::clearOutputSignals();
    }
    // Leaves its results in members, because ASSERT_NE can be used only in a function that returns
    // void. The listener needs both halves of the mapping: the evaluated model, which names the
    // outputs, and the assembly, in which their joints, bodies and frames are found.
    void map(const std::string& text) {
        root = evaluate(text);
        assembly = mapper.mapObject(root);
        ASSERT_NE(assembly, nullptr);
        simulation->add(assembly.get());
        listener = new OutputSignalListener(assembly.get(), root);
        simulation->add(listener.get(), OutputSignalListener::RECOMMENDED_PRIO);
    }
    void steps(int count) {
        for (int i = 0; i < count; ++i) {
            // The listener runs after each step and rebuilds the output queue, so after several
            // steps the queue holds the readings of the last one, not a history.
            simulation->stepForward();
        }
    }
    // Returns the first match, or null if the source sent nothing. The pointer is borrowed from
    // the queue: look it up again after a step, a sync or a clear, since each of these may destroy
    // the signal.
    const Quarn::Physics::Signals::OutputSignal* queued(const std::string& source) {
        for (const auto& signal : Signals::getOutputSignals()) {
            if (signal && signal->source() && signal->source()->getName() == source) {
                return signal.get();
            }
        }
        return nullptr;
    }
    kyn::ObserverFrame* frame(const std::string& name) { return assembly->getObserverFrame(kyn::Name(name), true); }

    // Kept beside the assembly because tests walk its outputs for the expected order and build
    // further listeners from it.
    std::shared_ptr<Quarn::Core::Object> root;
    kyn::ref_ptr<kynSDK::Assembly> assembly;
    kyn::ref_ptr<OutputSignalListener> listener;
};

TEST_F(QuarnKynOutputSignalListenerTest, EachOutputReadsItsJointBodyOrFrameAfterEveryStep) {
    map(kScene);
    steps(30);
    // Hinge and slider share the one-degree-of-freedom interface, so the slider's getAngle is its
    // travel along the axis rather than a rotation. The names are full model paths starting at the
    // root.
    auto* hinge = dynamic_cast<kyn::Constraint1DOF*>(assembly->getConstraint(kyn::Name("Top.hinge"), true));
    auto* slider = dynamic_cast<kyn::Constraint1DOF*>(assembly->getConstraint(kyn::Name("Top.slider"), true));
    auto* body = assembly->getRigidBody(kyn::Name("Top.a"), true);
    auto* source = frame("Top.a.c");
    auto* far = frame("Top.far");
    ASSERT_TRUE(hinge && slider && body && source && far);
    // Guards against a scene at rest, where many readings would be zero and a mixed-up source
    // could still match. At 0.5 rad/s an angle of 0.2 rad takes 0.4 s, so the 30 steps have to be
    // longer than 1/75 s each.
    ASSERT_GT(hinge->getAngle(), 0.2) << "the scene moves";

    using Expected = std::function<std::vector<double>()>;
    struct Case {
        const char* output;
        Expected expected;
    };
    // Each entry reads the physics object directly, bypassing the listener. Outputs relative to
    // the world use the getter without an argument, and those relative to `far` pass that frame,
    // so an output that ignored its reference frame would differ here.
    const Case cases[] = {
        {"Top.inner.mark", [&] { return numbersOf(frame("Top.inner.spot")->getPosition()); }},
        {"Top.angle", [&] { return std::vector<double>{hinge->getAngle()}; }},
        {"Top.speed", [&] { return std::vector<double>{hinge->getCurrentSpeed()}; }},
        {"Top.slid", [&] { return std::vector<double>{slider->getAngle()}; }},
        {"Top.slide_speed", [&] { return std::vector<double>{slider->getCurrentSpeed()}; }},
        {"Top.body_position", [&] { return numbersOf(body->getPosition()); }},
        {"Top.body_rpy", [&] { return rpyOf(body->getRotation()); }},
        {"Top.body_velocity", [&] { return numbersOf(body->getVelocity()); }},
        {"Top.where", [&] { return numbersOf(source->getPosition()); }},
        {"Top.where_from_far", [&] { return numbersOf(source->getPosition(*far)); }},
        {"Top.turn_from_far", [&] { return rpyOf(source->getRotation(*far)); }},
        {"Top.velocity_from_far", [&] { return numbersOf(source->getVelocity(*far)); }},
        {"Top.spin", [&] { return numbersOf(source->getAngularVelocity()); }},
        {"Top.acceleration", [&] { return numbersOf(source->getAcceleration()); }},
        {"Top.spin_up_from_far", [&] { return numbersOf(source->getAngularAcceleration(*far)); }},
    };
    for (const auto& c : cases) {
        const auto* signal = queued(c.output);
        ASSERT_NE(signal, nullptr) << c.output;
        // The comparison is exact, without a tolerance: no step runs between the sync and this
        // read, so the same getter on the same state has to give the same doubles.
        EXPECT_EQ(numbersOf(*signal), c.expected()) << c.output;
    }
    // The subsystem's output is put in by hand, since the loop adds the outputs the root itself
    // yields. `unset` names no hinge and is left out of the expectation because it must not send a
    // signal.
    std::vector<std::string> order{"Top.inner.mark"};
    for (const auto& output : root->getValues<Quarn::Physics::Signals::Output>()) {
        if (output->getName() != "Top.unset") {
            order.push_back(output->getName());
        }
    }
    EXPECT_EQ(queuedSources(), order) << "the subsystem's output first, then the scene's own in member order; "
                                         "nothing for `unset`";
    // The table above shows that listener and physics layer agree with each other; these checks
    // tie the readings to the model's own numbers. The motor's desired speed is 0.5, and the third
    // angle is the turn about z, the axis of the hinge.
    EXPECT_NEAR(numbersOf(*queued("Top.speed"))[0], 0.5, 1e-3);
    EXPECT_NEAR(numbersOf(*queued("Top.body_rpy"))[2], hinge->getAngle(), 1e-6) << "yaw about the hinge's z";
    // `far` sits at (-1, 1, 2) with its main axis along x, so the same connector must read
    // differently from there than from the world.
    EXPECT_NE(numbersOf(*queued("Top.where_from_far")), numbersOf(*queued("Top.where")));
}

TEST_F(QuarnKynOutputSignalListenerTest, SyncingAgainRebuildsTheSameQueueAndDropsForeignSignals) {
    map(kScene);
    steps(2);
    // The names are copied out, so they stay valid when the syncs below replace the signals they
    // came from.
    const auto first = queuedSources();
    ASSERT_FALSE(first.empty());
    // This signal has no source and would be listed as "?" if a sync kept it.
    Signals::sendOutputSignal(ValueOutputSignal::fromAngle(1, nullptr));
    listener->syncOutputSignals();
    // The second call shows that a sync replaces the queue: one that appended would list each name
    // twice.
    listener->syncOutputSignals();
    EXPECT_EQ(queuedSources(), first);
}

TEST_F(QuarnKynOutputSignalListenerTest, AMissingFrameIsLoggedAtEveryStepAndItsOutputSendsNothing) {
    map(kScene);
    // Take the observer frames of `far` and of the subsystem's `spot` out of the simulation.
    for (const char* name : {"Top.far", "Top.inner.spot"}) {
        auto* gone = frame(name);
        ASSERT_NE(gone, nullptr) << name;
        // A frame is removed from the assembly that directly holds it, which for `spot` is the
        // subsystem's and not the root's. The raw pointer is not used again, as the removal may
        // release the last reference.
        gone->getAssembly()->remove(gone);
    }
    // Capturing starts after mapping and removal, so the counts below cover just the two steps.
    LogCapture log;
    steps(2);
    // Per step: the subsystem's output once, the four outputs relative to `far` once each.
    const auto errors = log.texts(spdlog::level::err);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Could not find observer frame with name Top.inner.spot"), 2);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Could not find observer frame with name Top.far"), 8);
    // The sum of 2 and 8 rules out any further error, including one for `unset`, which is skipped
    // silently although it has no hinge.
    EXPECT_EQ(errors.size(), 10u);
    for (const char* lost : {"Top.inner.mark", "Top.where_from_far", "Top.turn_from_far", "Top.velocity_from_far",
                             "Top.spin_up_from_far"}) {
        EXPECT_EQ(queued(lost), nullptr) << lost << ": nothing is sent without its frames";
    }
    EXPECT_NE(queued("Top.where"), nullptr) << "the others are still sent";
    EXPECT_NE(queued("Top.angle"), nullptr);
}

TEST_F(QuarnKynOutputSignalListenerTest, ASceneWithoutOutputsLeavesTheQueueEmpty) {
    map(kTwoSystems);
    // Puts one signal in the queue beforehand. Without it the queue would be empty anyway, and the
    // test could not tell a listener that clears from one that does nothing.
    Signals::sendOutputSignal(ValueOutputSignal::fromAngle(1, nullptr));
    steps(1);
    EXPECT_THAT(Signals::getOutputSignals(), IsEmpty());
    EXPECT_EQ(listener->getName().str(), "OutputSignalListener");
    // The mask has to be the post-step event: read earlier, the outputs would report the state
    // from before the step was solved.
    EXPECT_EQ(listener->getMask(), kynSDK::StepEventListener::POST_STEP);
}

TEST_F(QuarnKynOutputSignalListenerTest, ANullAssemblyOrSceneIsRefused) {
    const auto scene = evaluate(kTwoSystems);
    kyn::ref_ptr<kynSDK::Assembly> some = new kynSDK::Assembly;
    // In each of the two calls the other argument is valid, so the exception can be put down to
    // the null one.
    EXPECT_THROW(OutputSignalListener(nullptr, scene), std::invalid_argument);
    EXPECT_THROW(OutputSignalListener(some.get(), nullptr), std::invalid_argument);
}

// A robot whose output gathers its elbow's angle: its robot signal comes after every value signal.
constexpr const char* kRobot =
    "Part is Physics3D.Bodies.RigidBody:\n"
    "    ball is Physics3D.Charges.Sphere:\n"
    "        radius: 0.1\n"
    "    c is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "Arm is Robotics.Robots.Robot:\n"
    "    a is Part\n"
    "    w is Physics3D.Charges.MateConnector:\n"
    "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
    "    elbow is Physics3D.Interactions.Hinge:\n"
    "        charges: [a.c, w]\n"
    "    drive is Physics3D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [a.c, w]\n"
    "        desired_speed: -1\n"
    "    output is Robotics.Signals.RobotOutput:\n"
    "        joint_sources: [elbow_angle]\n"
    "    elbow_angle is Physics3D.Signals.HingeAngleOutput:\n"
    "        hinge: elbow\n";

TEST_F(QuarnKynOutputSignalListenerTest, RobotOutputSignalsFollowTheValueSignalsTheyGather) {
    map(kRobot);
    steps(10);
    // In the model `output` is declared before `elbow_angle`, yet its signal comes last. The order
    // follows from what a robot signal gathers, not from the order of declaration.
    EXPECT_THAT(queuedSources(), ElementsAre("Arm.elbow_angle", "Arm.output"));
    const auto robot =
        std::dynamic_pointer_cast<Quarn::Robotics::Signals::RobotOutputSignal>(Signals::getOutputSignals().back());
    ASSERT_NE(robot, nullptr);
    // The gathered angle must equal the queued value signal exactly, since it is the same reading
    // passed on and not a second measurement.
    EXPECT_THAT(robot->angles(), ElementsAre(numbersOf(*queued("Arm.elbow_angle"))[0]));
    // The motor turns at -1 rad/s, so ten steps pass -0.1 rad when a step is longer than 0.01 s.
    // The check also shows that the sign survives the gathering.
    EXPECT_LT(robot->angles()[0], -0.1);
}

// Drive-train readings: a shaft, an engine, a gear, a torque converter and a one-dimensional
// velocity motor.
constexpr const char* kDriveOutputs =
    "Top is Physics3D.System:\n"
    "    shaft is DriveTrain.Shaft\n"
    "    other is DriveTrain.Shaft\n"
    "    engine is DriveTrain.CombustionEngine:\n"
    "        charges: [shaft.input]\n"
    "    gear is DriveTrain.Gear:\n"
    "        charges: [shaft.output, other.input]\n"
    "    converter is DriveTrain.EmpiricalTorqueConverter:\n"
    "        charges: [shaft.output, other.input]\n"
    "    spin is Physics1D.Interactions.RotationalVelocityMotor:\n"
    "        charges: [other.output]\n"
    "    shaft_angle is Physics1D.Signals.RotationalBodyAngleOutput:\n"
    "        body: shaft\n"
    "    shaft_speed is Physics1D.Signals.RotationalBodyAngularVelocityOutput:\n"
    "        body: shaft\n"
    "    spin_torque is Physics1D.Signals.RotationalVelocityMotor1DTorqueOutput:\n"
    "        motor: spin\n"
    "    gear_torque is DriveTrain.Signals.GearTorqueOutput:\n"
    "        gear: gear\n"
    "    engine_torque is DriveTrain.Signals.CombustionEngineTorqueOutput:\n"
    "        combustion_engine: engine\n"
    "    pump is DriveTrain.Signals.TorqueConverterPumpTorqueOutput:\n"
    "        torque_converter: converter\n"
    "    turbine is DriveTrain.Signals.TorqueConverterTurbineTorqueOutput:\n"
    "        torque_converter: converter\n";

TEST_F(QuarnKynOutputSignalListenerTest, DriveTrainOutputsReadThePowerLineAndThePumpTorqueIsNegated) {
    // Does not use map(): nothing is added to the simulation or stepped here. The readings are set
    // by hand below and read by a direct sync, because a step would let the solver overwrite them.
    root = evaluate(kDriveOutputs);
    assembly = mapper.mapObject(root);
    auto* line = mapper.getPowerLine().get();
    ASSERT_NE(line, nullptr);
    // The layer objects the drive-train mapping made, under their model names.
    auto unit = [&]<class T>(T*, const char* name) {
        // The cast gives null both for an unknown name and for a unit of another type. The
        // lambda's pointer parameter is unnamed and unused; callers pass a typed null so that T
        // can be deduced.
        auto* found = dynamic_cast<T*>(line->getUnit(kyn::Name(name)));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    // The return type is spelled out because the two return statements, a T* and a plain nullptr,
    // would otherwise deduce different types.
    auto connector = [&]<class T>(T*, const char* name) -> T* {
        for (const auto& c : line->getConnectors()) {
            if (auto* typed = dynamic_cast<T*>(c.get()); typed && typed->getName() == kyn::Name(name)) {
                return typed;
            }
        }
        ADD_FAILURE() << name << " not on the power line";
        return nullptr;
    };
    auto* shaft = unit(static_cast<kynDriveTrain::Shaft*>(nullptr), "Top.shaft");
    auto* engine = unit(static_cast<kynDriveTrain::CombustionEngine*>(nullptr), "Top.engine");
    auto* gear = connector(static_cast<kynDriveTrain::Gear*>(nullptr), "Top.gear");
    auto* converter = connector(static_cast<kynDriveTrain::TorqueConverter*>(nullptr), "Top.converter");
    auto* spin = dynamic_cast<kynDriveTrain::VelocityConstraint*>(assembly->getConstraint(kyn::Name("Top.spin"), true));
    ASSERT_TRUE(shaft && engine && gear && converter && spin);

    // The values set here differ from one another in size and sign, so an output that read the
    // wrong quantity or object would be noticed.
    shaft->setAngle(1.25);
    shaft->setAngularVelocity(-3);
    engine->setThrottle(1);
    engine->setAngularVelocity(300);
    // Writes the force into the constraint row, where the torque output is expected to read it; no
    // solver has run to fill it.
    gear->getConstraint()->row(0)->force = 7.5;
    spin->getElementaryConstraint(0)->row(0)->force = -4;
    // Both tables are flat, with the same entry at 0 and at 1, so the lookup gives 12.5 and 1 at
    // either end and the torque does not hinge on interpolation.
    converter->insertGeometryFactorLookupValue(0, 12.5);
    converter->insertGeometryFactorLookupValue(1, 12.5);
    converter->insertEfficiencyLookupValue(0, 1);
    converter->insertEfficiencyLookupValue(1, 1);
    converter->computeTorques(1, 0);
    // The pump torque must not be zero, or its negation further down would prove nothing. The sign
    // does not matter here, hence the absolute value.
    ASSERT_EQ(std::abs(converter->getPumpTorque()), 12.5);
    ASSERT_GT(engine->getOutputTorque(), 0);

    listener = new OutputSignalListener(assembly.get(), root);
    listener->syncOutputSignals();
    struct Case {
        const char* output;
        double expected;
    };
    const Case cases[] = {
        {"Top.shaft_angle", 1.25},
        {"Top.shaft_speed", -3},
        {"Top.spin_torque", -4},
        {"Top.gear_torque", 7.5},
        {"Top.engine_torque", engine->getOutputTorque()},
        {"Top.pump", -converter->getPumpTorque()},
        {"Top.turbine", converter->getTurbineTorque()},
    };
    for (const auto& c : cases) {
        const auto* signal = queued(c.output);
        ASSERT_NE(signal, nullptr) << c.output;
        EXPECT_THAT(numbersOf(*signal), ElementsAre(c.expected)) << c.output;
    }
    // Together with the lookups above, the count shows that each of the seven outputs sent one
    // signal and that nothing else was queued.
    EXPECT_EQ(Signals::getOutputSignals().size(), std::size(cases));

    // Without the power line nothing of it is read.
    line->getParent()->remove(static_cast<kynSDK::Assembly*>(line));
    // A new listener is built after the removal, so nothing the first one may have looked up can
    // carry over.
    listener = new OutputSignalListener(assembly.get(), root);
    listener->syncOutputSignals();
    // `spin_torque` has to be gone as well, although its constraint was found through the assembly
    // and not through the power line.
    EXPECT_THAT(Signals::getOutputSignals(), IsEmpty());
}

// Sends the commanded speed to the shoulder's motor before every step, as host code does.
class SpeedSender : public kynSDK::StepEventListener {
public:
    // The mask asks for the event before collision detection, which falls early in the step, so a
    // command sent there can act within the same step.
    SpeedSender(std::shared_ptr<Quarn::Physics::Signals::Input> target, double speed)
        : kynSDK::StepEventListener(PRE_COLLIDE), target_(std::move(target)), speed_(speed) {}
    void preCollide(const kyn::TimeStamp&) override {
        Signals::sendInputSignal(Quarn::Physics::Signals::RealInputSignal::create(speed_, target_));
    }

private:
    std::shared_ptr<Quarn::Physics::Signals::Input> target_;
    double speed_;
};

TEST_F(QuarnKynOutputSignalListenerTest, TheRobotExamplesShoulderTurnsAtTheSpeedSentToItsMotor) {
    std::ifstream file(QUARN_TEST_DATA_DIR "/../../examples/robot.quarn");
    std::stringstream text;
    // If the file cannot be opened, this inserts nothing and sets the fail bit of `text`. The
    // lines appended below are then dropped too, and the load receives an empty model.
    text << file.rdbuf();
    // The example's arm with a velocity motor on its shoulder, an input to it, and the shoulder's
    // angle output reading its hinge.
    text << "\n"
            "DrivenArm is Arm:\n"
            "    shoulder becomes Robotics.Joints.VelocityHingeJoint\n"
            "    shoulder.angle_output.hinge: shoulder.mate\n"
            "    speed_in is Physics3D.Signals.RotationalVelocityMotorVelocityInput:\n"
            "        motor: shoulder.actuator\n";
    // The optional lets the lambda fill in a result that is declared outside it. What printedBy
    // returns is dropped, which keeps the loader's printing out of the test output.
    std::optional<Result> result;
    printedBy([&] { result = load_quarn_string(simulation, text.str(), standardBundles()); });
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    simulation->add(result->assembly());
    kyn::ref_ptr<InputSignalListener> inputs = new InputSignalListener(result->assembly());
    kyn::ref_ptr<OutputSignalListener> outputs = new OutputSignalListener(result->assembly(), result->quarn_object());
    simulation->add(inputs.get(), InputSignalListener::RECOMMENDED_PRIO);
    simulation->add(outputs.get(), OutputSignalListener::RECOMMENDED_PRIO);
    const double speed = -0.5;
    kyn::ref_ptr<SpeedSender> sender = new SpeedSender(
        std::dynamic_pointer_cast<Quarn::Physics::Signals::Input>(result->quarn_object()->getObject("speed_in")), speed);
    // Commands must be queued before the input listener handles them in the same step. The
    // calculation of `start` below counts on it, as it takes the first step to have turned at the
    // full speed already.
    simulation->add(sender.get(), InputSignalListener::SEND_SIGNAL_PRIO);

    auto shoulderAngle = [&] {
        const auto* signal = queued("DrivenArm.shoulder.angle_output");
        // A missing signal becomes NaN, which fails EXPECT_NEAR because no comparison with NaN
        // holds. A signal without numbers makes at(0) throw.
        return signal ? numbersOf(*signal).at(0) : std::nan("");
    };
    simulation->stepForward();
    const double step = simulation->getTimeStep();
    // No output is queued until a step has run, so the starting angle is worked out backwards: at
    // -0.5 rad/s the first step took 0.5 * step off the angle, and subtracting the negative
    // product adds it back.
    const double start = shoulderAngle() - speed * step;  // the angle before the first step
    // Rounds instead of truncating, since a quotient just below a whole number would lose a step.
    // With a step of 1/60 s the count is 60; one step has been taken already, so the loop starts
    // at 1 and adds 59.
    const int count = int(std::lround(1.0 / step));
    for (int i = 1; i < count; ++i) {
        simulation->stepForward();
    }
    const double turned = shoulderAngle() - start;
    // The expected turn is about -0.5 rad, and 1 % of it allows an error of 0.005 rad. The
    // absolute value keeps the tolerance positive although the speed is negative.
    EXPECT_NEAR(turned, speed * count * step, std::abs(speed * count * step) * 0.01);
    EXPECT_NEAR(start, 0.6, 0.01) << "the example starts its arm leaning 0.6 rad";
}

}  // namespace
}  // namespace output_signal_listener_test
}  // namespace QuarnKyn
