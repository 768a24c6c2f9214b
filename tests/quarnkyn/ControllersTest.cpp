// Motors, ranges and springs on the joints of their connectors: which controller each one takes,
// how it is configured, the joint of its own when no joint fits, and what they do to a moving body.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QuarnKynTestSupport.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "quarnkyn/JointKinds.h"

namespace QuarnKyn {
namespace controllers_test {
namespace {

using namespace QuarnKyn::Testing;

// A body `a` with a connector `c` and a connector `w` of the system at the same place, both about
// z; the members given follow.
std::string withMembers(const std::string& members) {
    // The text ends inside the body of Top, after a newline, so members must come indented by four
    // spaces to belong to that system. An empty string still leaves a complete model. The names
    // Top, a, c and w are relied on below, both in charges such as [a.c, w] and in mapped names
    // such as Top.a.
    return "Part is Physics3D.Bodies.RigidBody:\n"
           "    ball is Physics3D.Charges.Sphere:\n"
           "        radius: 0.1\n"
           "    c is Physics3D.Charges.MateConnector:\n"
           "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
           "\n"
           "Top is Physics3D.System:\n"
           "    a is Part\n"
           "    w is Physics3D.Charges.MateConnector:\n"
           "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n" +
           members;
}

// A member of class `model` between the two connectors, with further lines of its own.
std::string member(const std::string& name, const std::string& model, const std::string& lines = "") {
    // The body's connector always comes first here; the models that need the world connector first
    // spell their member out by hand. The extra lines go in unchanged, so they must already be
    // indented by eight spaces and end in a newline, or the next member appended would run into
    // them.
    return fmt::format("    {} is Physics3D.Interactions.{}:\n        charges: [a.c, w]\n{}", name, model, lines);
}

// Shared by the cases that map a model once with the inherited mapper and then look into its
// tables. Both helpers read what mapping left behind, so they say something useful only after
// mapObject has run.
class QuarnKynControllersTest : public MapperTest {
protected:
    // The table is keyed by the evaluated object, not by name, so the root must be the one that
    // was mapped. A path that was not mapped gives null, and since dynamic_cast passes null on,
    // the callers' single ASSERT_NE catches both a missing joint and one of the wrong type. The
    // pointer is borrowed from the table's entry.
    kyn::Constraint* joint(const std::shared_ptr<Quarn::Core::Object>& root, const std::string& path) {
        const auto* found = mapper.getConstraints().find(root->getObject(path));
        return found ? found->get() : nullptr;
    }
    // A non-fatal check: the case goes on after a reported error, with the messages printed, so
    // that the later expectations still show how far the mapping got.
    void expectNoErrors() {
        EXPECT_TRUE(mapper.getErrorReporter()->getErrors().empty())
            << ::testing::PrintToString(lines(mapper.getErrorReporter()->getErrors()));
    }
};

// Five controllers compete for one hinge, which has one motor, one range and one lock built in.
// Two motors and two ranges therefore leave one of each over, and these must turn up as
// secondaries under their own names.
TEST_F(QuarnKynControllersTest, TheFirstOfAKindTakesTheBuiltInControllerAndLaterOnesAreNamedSecondaries) {
    // Member order differs from the mapping order: velocity motors come before torque motors,
    // ranges before springs.
    const auto root = evaluate(withMembers(member("hinge", "Hinge") +
                                           member("spring", "TorsionSpring", "        angle: 0.25\n") +
                                           member("push", "TorqueMotor", "        default_torque: 3\n") +
                                           member("second_stop", "RotationalRange", "        end: 2\n") +
                                           member("drive", "RotationalVelocityMotor", "        desired_speed: 0.5\n") +
                                           member("stop", "RotationalRange", "        end: 1\n")));
    const auto assembly = mapper.mapObject(root);
    expectNoErrors();
    auto* hinge = dynamic_cast<kyn::Hinge*>(joint(root, "hinge"));
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(assembly->getConstraints().size(), 1u) << "no joint of its own for any of them";

    EXPECT_EQ(hinge->getMotor1D()->getName().str(), "Top.drive");
    EXPECT_EQ(hinge->getMotor1D()->getSpeed(), 0.5);
    EXPECT_TRUE(hinge->getMotor1D()->isEnabled());
    // The range with end 2 is declared before the one with end 1, so the built-in range must
    // report 2 and the secondary 1. Different ends are what tell the two apart here.
    EXPECT_EQ(hinge->getRange1D()->getName().str(), "Top.second_stop") << "first in member order";
    EXPECT_EQ(hinge->getRange1D()->getRange().upper(), 2);
    EXPECT_EQ(hinge->getLock1D()->getName().str(), "Top.spring");
    EXPECT_EQ(hinge->getLock1D()->getPosition(), 0.25);
    // One entry each for the motor, the range and the lock that were taken. The two secondaries
    // are not counted, which the last expectation of this case confirms for the torque motor.
    EXPECT_EQ(mapper.getElementaryConstraints().size(), 3u);

    auto* push = dynamic_cast<kyn::TargetSpeedController*>(hinge->getSecondaryConstraint(kyn::Name("Top.push")));
    ASSERT_NE(push, nullptr);
    // A torque motor is a speed controller whose force range is shrunk to its torque, so the
    // default torque of 3 appears as the bound of the range and not as a speed.
    EXPECT_EQ(push->getForceRange(0).lower(), 3);
    EXPECT_EQ(push->getData().getAngle()->getType(), kyn::Angle::ROTATIONAL);
    // The secondary has to work on the hinge's own attachment pair and a rotational angle. With a
    // pair of its own it would measure and drive something other than the hinge that the built-in
    // controllers act on.
    EXPECT_EQ(push->getData().getAttachmentPair(), hinge->getAttachmentPair());
    auto* stop = dynamic_cast<kyn::RangeController*>(hinge->getSecondaryConstraint(kyn::Name("Top.stop")));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->getRange().upper(), 1);
    EXPECT_FALSE(mapper.getElementaryConstraints().contains(push));
}

// One controller on a joint of one mate kind, and what its built-in controller holds afterwards.
struct ConfigureCase {
    // Goes into the trace, so a failure inside a check names its row of the table.
    const char* what;
    std::string mate;
    std::string controller;
    // Takes the common base of the hinge and the prismatic, so rows for rotational and linear
    // controllers can share one signature and one loop.
    std::function<void(const kyn::Constraint1DOF&)> check;
};

// Each row builds one mate and one controller named ctl between the same connectors, maps them,
// and hands the joint to the row's check. Values that the model gives in other terms than the
// joint, such as gain or stiffness, are compared after conversion.
TEST_F(QuarnKynControllersTest, EachKindConfiguresItsControllerFromTheModel) {
    const std::vector<ConfigureCase> cases = {
        {"velocity motor", "Hinge",
         member("ctl", "RotationalVelocityMotor",
                "        gain: 4\n        desired_speed: -2\n        min_effort: -3\n        max_effort: 5\n"
                "        enabled: false\n"),
         [](const kyn::Constraint1DOF& joint) {
             const auto* motor = joint.getMotor1D();
             // Compliance is the inverse of the gain: 1 / 4 = 0.25. The effort bounds below are
             // carried over as they are, with no symmetry required of them.
             EXPECT_EQ(motor->getCompliance(0), 0.25);
             EXPECT_EQ(motor->getSpeed(), -2);
             EXPECT_FALSE(motor->isEnabled());
             EXPECT_FALSE(motor->getLockedAtZeroSpeed());
             EXPECT_EQ(motor->getForceRange(0).lower(), -3);
             EXPECT_EQ(motor->getForceRange(0).upper(), 5);
         }},
        {"velocity motor of a gain whose inverse overflows, held at zero speed", "Prismatic",
         member("ctl", "LinearVelocityMotor",
                "        gain: 1e-300 * 1e-20\n        zero_speed_as_spring: true\n"
                "        zero_speed_spring_damping becomes Physics.Interactions.Damping.ConstraintRelaxationTimeDamping:\n"
                "            time: 0.3\n"),
         [](const kyn::Constraint1DOF& joint) {
             const auto* motor = joint.getMotor1D();
             // The gain works out at about 1e-320, tiny but not zero, and its inverse of about
             // 1e320 is beyond the largest double of roughly 1.8e308. The compliance must then be
             // capped at DBL_MAX, because a plain division would give infinity.
             EXPECT_EQ(motor->getCompliance(0), DBL_MAX);
             EXPECT_TRUE(motor->getLockedAtZeroSpeed());
             // A relaxation time goes into the joint's damping unchanged, unlike the mechanical
             // damping of the torsion spring further down, which is divided by the stiffness.
             EXPECT_EQ(motor->getDamping(0), 0.3);
         }},
        {"torque motor beyond its upper bound, disabled", "Hinge",
         member("ctl", "TorqueMotor",
                "        default_torque: 50\n        min_effort: -20\n        max_effort: 20\n        enabled: false\n"),
         [](const kyn::Constraint1DOF& joint) {
             const auto* motor = joint.getMotor1D();
             // The torque is clamped into its bounds first: 50 with bounds -20 and 20 becomes 20.
             // Both ends of the force range then take that one value, which leaves the solver no
             // choice of effort.
             EXPECT_EQ(motor->getForceRange(0).lower(), 20);
             EXPECT_EQ(motor->getForceRange(0).upper(), 20);
             EXPECT_EQ(motor->getCompliance(0), 1e-16);
             // The target speed is zero, so the effort comes from the collapsed force range and
             // not from chasing a speed.
             EXPECT_EQ(motor->getSpeed(), 0);
             EXPECT_TRUE(motor->isEnabled()) << "effort motors are always on";
         }},
        {"torque motor with crossed bounds", "Hinge",
         member("ctl", "TorqueMotor", "        default_torque: 3\n        min_effort: 5\n        max_effort: 1\n"),
         [](const kyn::Constraint1DOF& joint) {
             // With bounds that cross, the lower one wins: 3 is first cut to the maximum of 1 and
             // then raised to the minimum of 5. Clamping in the other order would end at 1, so
             // this row pins the order down.
             EXPECT_EQ(joint.getMotor1D()->getForceRange(0).lower(), 5);
             EXPECT_EQ(joint.getMotor1D()->getForceRange(0).upper(), 5);
         }},
        {"force motor below its lower bound", "Prismatic",
         member("ctl", "ForceMotor", "        default_force: -7\n        min_effort: -5\n        max_effort: 5\n"),
         [](const kyn::Constraint1DOF& joint) {
             // The counterpart at the lower end, on a linear motor: -7 is raised to -5, and both
             // ends of the force range hold it.
             EXPECT_EQ(joint.getMotor1D()->getForceRange(0).lower(), -5);
             EXPECT_EQ(joint.getMotor1D()->getForceRange(0).upper(), -5);
         }},
        {"range given backwards", "Hinge",
         member("ctl", "RotationalRange",
                "        start: 1\n        end: -1\n        min_effort: -9\n        max_effort: 8\n"),
         [](const kyn::Constraint1DOF& joint) {
             const auto* range = joint.getRange1D();
             // Start 1 and end -1 are put in order as [-1, 1]. The effort bounds are separate from
             // this and stay at -9 and 8.
             EXPECT_EQ(range->getRange().lower(), -1);
             EXPECT_EQ(range->getRange().upper(), 1);
             EXPECT_EQ(range->getForceRange(0).lower(), -9);
             EXPECT_EQ(range->getForceRange(0).upper(), 8);
             EXPECT_TRUE(range->isEnabled());
         }},
        {"linear range, disabled", "Prismatic",
         member("ctl", "LinearRange", "        start: -0.5\n        end: 0.5\n        enabled: false\n"),
         [](const kyn::Constraint1DOF& joint) {
             EXPECT_EQ(joint.getRange1D()->getRange().upper(), 0.5);
             EXPECT_FALSE(joint.getRange1D()->isEnabled());
         }},
        {"torsion spring", "Hinge",
         member("ctl", "TorsionSpring",
                "        angle: 0.7\n        deformation.stiffness: 20\n"
                "        damping becomes Physics.Interactions.Damping.MechanicalDamping:\n"
                "            damping: 2\n"),
         [](const kyn::Constraint1DOF& joint) {
             const auto* lock = joint.getLock1D();
             EXPECT_EQ(lock->getPosition(), 0.7);
             // Stiffness becomes its inverse, 1 / 20 = 0.05, and mechanical damping is divided by
             // the stiffness, 2 / 20 = 0.1. A change of stiffness alone therefore changes both
             // numbers.
             EXPECT_EQ(lock->getCompliance(0), 1.0 / 20);
             EXPECT_EQ(lock->getDamping(0), 2.0 / 20);
             EXPECT_TRUE(lock->isEnabled());
         }},
        {"linear spring", "Prismatic", member("ctl", "LinearSpring", "        position: 0.2\n"),
         [](const kyn::Constraint1DOF& joint) { EXPECT_EQ(joint.getLock1D()->getPosition(), 0.2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto root = evaluate(withMembers(member("joint", c.mate) + c.controller));
        // Each row gets a mapper of its own, though the simulation is shared. With the fixture's
        // mapper the tables would add up over the rows, and the count at the end of the loop would
        // no longer speak for one controller.
        QuarnToKynMapper local(simulation, "mapped.quarn");
        local.mapObject(root);
        EXPECT_TRUE(local.getErrorReporter()->getErrors().empty());
        const auto* found = local.getConstraints().find(root->getObject("joint"));
        ASSERT_NE(found, nullptr);
        // Found by object and then narrowed to the one-degree base, so a row that named a mate
        // with two degrees of freedom would stop here.
        const auto* joint = dynamic_cast<const kyn::Constraint1DOF*>(found->get());
        ASSERT_NE(joint, nullptr);
        c.check(*joint);
        // The single controller must have been entered as taken, and this holds for the disabled
        // rows too: being switched off does not keep a controller from occupying its place on the
        // joint.
        EXPECT_EQ(local.getElementaryConstraints().size(), 1u);
    }
}

// The fit depends on the kind of motion as well as on the connectors. The rotational motor shares
// its connectors with the prismatic but finds no rotation there to drive, so it needs a hinge of
// its own.
TEST_F(QuarnKynControllersTest, AControllerWithoutAFittingJointDrivesAJointOfItsOwnThatHoldsNothing) {
    // Neither motor has a hinge: one has no mate at all, the other only a prismatic. A velocity
    // motor that is neither rotational nor linear is passed over.
    const auto root = evaluate(withMembers(
        member("slide", "Prismatic") + member("turn", "RotationalVelocityMotor", "        desired_speed: 1\n") +
        "    alone is Physics3D.Interactions.TorqueMotor:\n"
        "        charges: [w, a.c]\n"
        "        default_torque: 2\n"
        "    pull is Physics3D.Interactions.LinearSpring:\n"
        "        charges: [w, a.c]\n" +
        member("neither", "VelocityMotor", "        desired_speed: 1\n")));
    const auto assembly = mapper.mapObject(root);
    expectNoErrors();
    std::vector<std::string> names;
    for (const auto& constraint : assembly->getConstraints()) {
        names.push_back(constraint->getName().str());
    }
    // The mate comes first, then one joint for each controller that found none, each named after
    // its controller. The plain VelocityMotor leaves neither a joint nor an error.
    EXPECT_THAT(names, ::testing::ElementsAre("Top.slide", "Top.turn", "Top.alone", "Top.pull"));

    const auto* turn = dynamic_cast<kyn::Hinge*>(assembly->getConstraints()[1].get());
    ASSERT_NE(turn, nullptr);
    // The rotational motor lists the body's connector first, so the body is the first one of the
    // new hinge as well.
    EXPECT_EQ(turn->getBodyAt(0)->getName().str(), "Top.a");
    // Each row must have the force range [0, 0], which lets it exert no force at all. Were a
    // single row left with its usual range, adding a motor would also pin the body to the world in
    // that direction.
    for (int i = 0; i < turn->getNumElementaryConstraints(); ++i) {
        const auto* rows = turn->getElementaryConstraint(i);
        for (int row = 0; row < rows->getNumRows(); ++row) {
            EXPECT_EQ(rows->getForceRange(row).lower(), 0) << i << " " << row;
            EXPECT_EQ(rows->getForceRange(row).upper(), 0) << i << " " << row;
        }
    }
    EXPECT_EQ(turn->getMotor1D()->getName().str(), "Top.turn");
    EXPECT_EQ(turn->getMotor1D()->getSpeed(), 1);
    // The joint made matches the motion of the controller: a hinge for the torque motor, a
    // prismatic for the linear spring.
    EXPECT_NE(dynamic_cast<kyn::Hinge*>(assembly->getConstraints()[2].get()), nullptr);
    const auto* pull = dynamic_cast<kyn::Prismatic*>(assembly->getConstraints()[3].get());
    ASSERT_NE(pull, nullptr);
    EXPECT_EQ(pull->getLock1D()->getName().str(), "Top.pull");
    // In no table: the slide is the only joint there, and no built-in controller is taken.
    EXPECT_EQ(mapper.getConstraints1DOF().size(), 1u);
    EXPECT_EQ(mapper.getConstraints().size(), 1u);
    EXPECT_TRUE(mapper.getElementaryConstraints().empty());
}

TEST_F(QuarnKynControllersTest, OnACylindricalLinearKindsTakeTheTranslationalAndRotationalKindsTheRotationalController) {
    // A cylindrical both slides and turns, so it has one motor and one range for each motion. The
    // two motors do not compete, and with speeds of 2 and 3 a mix-up of the two motions would
    // show.
    const auto root = evaluate(withMembers(member("joint", "Cylindrical") +
                                           member("slide", "LinearVelocityMotor", "        desired_speed: 2\n") +
                                           member("turn", "RotationalVelocityMotor", "        desired_speed: 3\n") +
                                           member("stop", "LinearRange", "        end: 4\n")));
    const auto assembly = mapper.mapObject(root);
    expectNoErrors();
    EXPECT_EQ(assembly->getConstraints().size(), 1u);
    // The qualification with this is needed: the new variable is already in scope in its own
    // initialiser and hides the fixture's method of the same name.
    const auto* joint = dynamic_cast<kyn::Constraint2DOF*>(this->joint(root, "joint"));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->getMotor1D(kyn::Constraint2DOF::TRANSLATIONAL)->getName().str(), "Top.slide");
    EXPECT_EQ(joint->getMotor1D(kyn::Constraint2DOF::TRANSLATIONAL)->getSpeed(), 2);
    EXPECT_EQ(joint->getMotor1D(kyn::Constraint2DOF::ROTATIONAL)->getName().str(), "Top.turn");
    EXPECT_EQ(joint->getMotor1D(kyn::Constraint2DOF::ROTATIONAL)->getSpeed(), 3);
    EXPECT_EQ(joint->getRange1D(kyn::Constraint2DOF::TRANSLATIONAL)->getRange().upper(), 4);
    // The model has no rotational range, so the built-in one must still be off. This shows that
    // the linear range did not spill over to the other motion.
    EXPECT_FALSE(joint->getRange1D(kyn::Constraint2DOF::ROTATIONAL)->isEnabled());
}

// Over the joint-kind table: a rotational and a linear motor between a joint's connectors take
// the built-in motor on the layer joint's first angle of their motion, and drive a joint of their
// own where the layer joint has no such angle; so on the slack variant of each kind. A row whose
// free degrees of freedom are listed wrongly or in another order than its layer joint's shows
// here.
TEST(QuarnKynControllersByKind, EachMotorTakesTheBuiltInMotorOnTheJointsAngleOfItsMotion) {
    // An ASSERT that fails in this loop leaves the whole test, so the kinds after it go unchecked
    // in that run. The traces name the kind, the slack variant and the motor at which it stopped.
    for (const JointKind& kind : jointKinds()) {
        for (const bool slack : {false, true}) {
            SCOPED_TRACE(std::string(kind.model) + (slack ? " with slack" : ""));
            // The slack class is put together from the model's name, for instance
            // ConstantHingeSlack for Hinge. A kind added to the table needs a class named by this
            // pattern, or evaluating the model reports errors and the run stops just below.
            const std::string slackLines =
                slack ? fmt::format("        slack becomes Physics3D.Interactions.Slack.Constant{}Slack:\n"
                                    "            around_all_axes.angle: 0.01\n",
                                    kind.model)
                      : "";
            // Simulation and mapper are new for each combination, because the same object names
            // are used every time and leftovers of an earlier kind could be mistaken for results
            // of this one.
            kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
            QuarnToKynMapper mapper{simulation, "mapped.quarn"};
            auto [root, errors] = parse_and_evaluate_string(
                standardBundles(),
                withMembers(member("joint", kind.model, slackLines) +
                            member("turn", "RotationalVelocityMotor", "        desired_speed: 1\n") +
                            member("slide", "LinearVelocityMotor", "        desired_speed: 2\n")),
                "");
            ASSERT_TRUE(errors.empty()) << ::testing::PrintToString(lines(errors));
            const auto assembly = mapper.mapObject(root);
            ASSERT_TRUE(mapper.getErrorReporter()->getErrors().empty());
            const auto* found = mapper.getConstraints().find(root->getObject("joint"));
            ASSERT_TRUE(found != nullptr && *found);
            const kyn::Constraint& joint = **found;
            EXPECT_EQ(joint.getKind(), slack ? kind.slackLayer : kind.layer);
            for (const auto& entry :
                 {std::pair{"Top.turn", kyn::Angle::ROTATIONAL}, std::pair{"Top.slide", kyn::Angle::TRANSLATIONAL}}) {
                const std::string motor = entry.first;
                const kyn::Angle::Type type = entry.second;
                SCOPED_TRACE(motor);
                // The expectation is taken from the layer joint itself and not from the table: the
                // first angle of the motor's motion is the one to be driven, and finding none
                // means that the motor must have a joint of its own.
                const auto& angles = joint.getAttachmentPair()->getAngles();
                const auto angle = std::ranges::find_if(angles, [&](const auto& a) { return a->getType() == type; });
                const auto* own = assembly->getConstraint(kyn::Name(motor), false);
                if (angle == angles.end()) {
                    ASSERT_NE(own, nullptr) << "a joint of its own";
                    // The joint made for a motor carries the motor's name and so does its built-in
                    // motor. It has one free motion, hence index 0.
                    EXPECT_EQ(builtInsOf(*own, 0).motor->getName().str(), motor);
                    continue;
                }
                EXPECT_EQ(own, nullptr);
                const kyn::TargetSpeedController* taken = nullptr;
                // Two is enough for the joints with one or two free motions. An index without a
                // motor gives null and is skipped, and the name tells whether the motor found
                // there is the one being looked for.
                for (std::size_t dof = 0; dof < 2; ++dof) {
                    const BuiltIns builtIns = builtInsOf(joint, dof);
                    if (builtIns.motor != nullptr && builtIns.motor->getName().str() == motor) {
                        taken = builtIns.motor;
                    }
                }
                ASSERT_NE(taken, nullptr);
                // Compares the angle objects themselves. On a joint with two angles of the same
                // motion, a check of the type alone would also accept the second one.
                EXPECT_EQ(taken->getData().getAngle(), angle->get());
            }
        }
    }
}

TEST_F(QuarnKynControllersTest, AMotorOfAParentSystemDrivesTheHingeOfItsSubsystem) {
    // The outer members refer to inner.hinge.charges, that is, to the very connectors of the inner
    // hinge. This is how a controller declared one level up can be matched with a joint that
    // belongs to the subsystem.
    const auto root = evaluate(
        "Part is Physics3D.Bodies.RigidBody:\n"
        "    ball is Physics3D.Charges.Sphere\n"
        "    c is Physics3D.Charges.MateConnector\n"
        "\n"
        "Inner is Physics3D.System:\n"
        "    a is Part\n"
        "    w is Physics3D.Charges.MateConnector\n"
        "    hinge is Physics3D.Interactions.Hinge:\n"
        "        charges: [a.c, w]\n"
        "    stop is Physics3D.Interactions.RotationalRange:\n"
        "        charges: hinge.charges\n"
        "\n"
        "Top is Physics3D.System:\n"
        "    inner is Inner\n"
        "    drive is Physics3D.Interactions.RotationalVelocityMotor:\n"
        "        charges: inner.hinge.charges\n"
        "    stop is Physics3D.Interactions.RotationalRange:\n"
        "        charges: inner.hinge.charges\n");
    const auto assembly = mapper.mapObject(root);
    expectNoErrors();
    // The hinge belongs to the assembly of the inner system. An entry here would mean that the
    // outer motor or range had failed to find it and made a joint of its own.
    EXPECT_TRUE(assembly->getConstraints().empty());
    const auto* hinge = dynamic_cast<kyn::Hinge*>(joint(root, "inner.hinge"));
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->getMotor1D()->getName().str(), "Top.drive");
    // The subsystem's own range is mapped first: the parent's becomes the secondary.
    EXPECT_EQ(hinge->getRange1D()->getName().str(), "Top.inner.stop");
    EXPECT_NE(hinge->getSecondaryConstraint(kyn::Name("Top.stop")), nullptr);
}

// --- drawing ranges ---

TEST(QuarnKynRangeDrawing, ARangeIsDrawnOneWedgePerHalfTurnAndNotAtAllWhenUnbounded) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // Passing a path is what turns the drawing on. The file named does not have to exist for the
    // shapes to be added.
    QuarnToKynMapper mapper(simulation, "mapped.quarn", nullptr, "/no/such/debug/mesh.obj");
    kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
    const double pi = std::numbers::pi;
    // The count is the span in half turns, rounded up: 7 / pi is about 2.23 and gives 3, exactly
    // pi gives 1, and 63.5 half turns give 64. The order of the ends does not matter. A span of 65
    // half turns is drawn no more, nor is one that is empty, infinite or not a number; from
    // -DBL_MAX to DBL_MAX the difference itself overflows.
    const struct {
        double from, to;
        std::size_t wedges;
    } cases[] = {
        {0, 7, 3}, {7, 0, 3}, {0, pi, 1}, {-1, 1, 1}, {0, 63.5 * pi, 64}, {0, 65 * pi, 0},
        {-DBL_MAX, DBL_MAX, 0}, {0, std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0}, {1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("from {} to {}", c.from, c.to));
        // A new geometry for each row keeps the shape counts apart. It has to be on a body before
        // the call, since a loose one is left without shapes, as checked after the loop.
        kyn::ref_ptr<kynCollide::Geometry> geometry = new kynCollide::Geometry;
        body->add(geometry, false);
        mapper.debugRenderRange(geometry.get(), c.from, c.to);
        EXPECT_EQ(geometry->getShapes().size(), c.wedges);
    }
    kyn::ref_ptr<kynCollide::Geometry> loose = new kynCollide::Geometry;
    mapper.debugRenderRange(loose.get(), 0, 1);
    EXPECT_TRUE(loose->getShapes().empty()) << "a geometry on no body is not drawn on";
    // Nothing is expected afterwards: it is enough that the call returns when there is no
    // geometry.
    mapper.debugRenderRange(nullptr, 0, 1);
}

TEST(QuarnKynRangeDrawing, OnlyRotationalRangesOnABodyConnectorAreDrawnAndOnlyWithADebugPath) {
    // The model is evaluated once and mapped twice, so the two runs differ in the debug path
    // alone. The lambda returns a value, and the fatal ASSERT macros need a void function, hence
    // the EXPECT inside.
    const auto root = [] {
        auto [root, errors] = parse_and_evaluate_string(
            standardBundles(),
            withMembers(member("hinge", "Hinge") + member("turn", "RotationalRange", "        start: 0\n        end: 7\n") +
                        member("slide", "LinearRange", "        start: 0\n        end: 7\n") +
                        "    backwards is Physics3D.Interactions.RotationalRange:\n"
                        "        charges: [w, a.c]\n"),
            "");
        EXPECT_TRUE(errors.empty());
        return root;
    }();
    for (const bool withPath : {true, false}) {
        SCOPED_TRACE(withPath);
        kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
        QuarnToKynMapper mapper(simulation, "mapped.quarn", nullptr, withPath ? "/no/such/debug/mesh.obj" : "");
        mapper.mapObject(root);
        // The world connector first: the backwards range has no body to be drawn on.
        std::vector<std::size_t> drawn;
        for (const auto& geometry : simulation->getGeometries()) {
            // Drawn ranges are told from the body's own ball by being sensors with collisions
            // disabled, so they can be seen without touching anything.
            if (geometry->isSensor() && !geometry->getEnableCollisions()) {
                drawn.push_back(geometry->getShapes().size());
            }
        }
        // One geometry with three wedges, for the 7 radians of turn. The linear range has the same
        // bounds on purpose of comparison: if it were drawn too, a second entry would appear.
        EXPECT_EQ(drawn, withPath ? std::vector<std::size_t>{3} : std::vector<std::size_t>{});
    }
}

// --- through the whole road ---

// A rod of length 1 hinged to the world at its end about the vertical: gravity exerts no torque
// about the hinge, so only the motor and the range act.
std::string turntable(const std::string& controllers) {
    // The rod's centre lies at x = 0.5 and its pivot at -0.5 from there, so the pivot starts
    // exactly at the ground connector in the origin. The hinge thus begins at angle 0 with nothing
    // to correct. Controllers are appended inside Table and can refer to hinge.charges.
    return "Rod is Physics3D.Bodies.RigidBody:\n"
           "    kinematics.local_transform.position: Math.Vec3.fromXYZ(0.5, 0, 0)\n"
           "    inertia.mass: 2\n"
           "    bar is Physics3D.Charges.Box:\n"
           "        size: Math.Vec3.fromXYZ(1, 0.1, 0.1)\n"
           "    pivot is Physics3D.Charges.MateConnector:\n"
           "        position: Math.Vec3.fromXYZ(-0.5, 0, 0)\n"
           "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
           "\n"
           "Table is Physics3D.System:\n"
           "    rod is Rod\n"
           "    ground is Physics3D.Charges.MateConnector:\n"
           "        main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
           "    hinge is Physics3D.Interactions.Hinge:\n"
           "        charges: [rod.pivot, ground]\n" +
           controllers;
}

// Runs in two phases: one second of free turning, to see the motor reach and keep its speed, then
// three seconds in which the range has to win against it.
TEST(QuarnKynControllersRoad, AVelocityMotorTurnsAHingedRodAtItsSpeedUntilItsRangeStopsIt) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const auto result = loadQuietly(simulation, ModelText{turntable("    drive is Physics3D.Interactions.RotationalVelocityMotor:\n"
                                                                    "        charges: hinge.charges\n"
                                                                    "        desired_speed: 0.5\n"
                                                                    "        min_effort: -40\n"
                                                                    "        max_effort: 40\n"
                                                                    "    stop is Physics3D.Interactions.RotationalRange:\n"
                                                                    "        charges: hinge.charges\n"
                                                                    "        start: -0.1\n"
                                                                    "        end: 1\n")});
    ASSERT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
    simulation->add(result.assembly());
    auto* hinge = dynamic_cast<kyn::Hinge*>(result.assembly()->getConstraint(kyn::Name("Table.hinge")));
    ASSERT_NE(hinge, nullptr);

    const double step = simulation->getTimeStep();
    // The number of steps is cut to a whole number, so the time simulated may fall short of a
    // second by up to one step. The tolerance on the angle has room for that: at 0.5 radians a
    // second, a step of 1/60 s is worth about 0.008.
    for (int i = 0; i < int(1.0 / step); ++i) {
        simulation->stepForward();
    }
    EXPECT_NEAR(hinge->getCurrentSpeed(), 0.5, 0.005) << "at its speed after a second";
    EXPECT_NEAR(hinge->getAngle(), 0.5, 0.02);
    double largest = 0;
    // Unhindered, the rod would reach about 2 radians after four seconds in all. It meets the end
    // at 1 after about two, which leaves some two seconds of the motor pushing against the range.
    // The largest angle is kept because an overshoot that swings back would not show in the final
    // one.
    for (int i = 0; i < int(3.0 / step); ++i) {
        simulation->stepForward();
        largest = std::max(largest, hinge->getAngle());
    }
    EXPECT_NEAR(hinge->getAngle(), 1, 0.01) << "held at the end of its range";
    EXPECT_LT(largest, 1.02);
    EXPECT_NEAR(hinge->getCurrentSpeed(), 0, 0.01);
}

TEST(QuarnKynControllersRoad, TheHingeExamplesDoorStartsAtItsInitialAngleOpensAtItsMotorsSpeedAndStopsAtARightAngle) {
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    const auto result = loadQuietly(simulation, ModelFile{QUARN_TEST_DATA_DIR "/../../examples/hinge.quarn"});
    ASSERT_TRUE(result.errors().empty()) << ::testing::PrintToString(lines(result.errors()));
    simulation->add(result.assembly());
    auto* hinge = dynamic_cast<kyn::Hinge*>(result.assembly()->getConstraint(kyn::Name("Doorway.hinge")));
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(hinge->getMotor1D()->getName().str(), "Doorway.opener");
    EXPECT_EQ(hinge->getRange1D()->getName().str(), "Doorway.stop");
    EXPECT_EQ(hinge->getLock1D()->getName().str(), "Doorway.closer");
    const auto* frame = result.assembly()->getRigidBody(kyn::Name("Doorway.frame"), true);
    ASSERT_NE(frame, nullptr);
    // A copy taken before the first step, to be compared once the door has moved.
    const kyn::Vec3 held = frame->getPosition();
    // The snap solver hung the door open by the hinge's initial angle.
    EXPECT_NEAR(hinge->getAngle(), 0.1, 1e-9);

    const double step = simulation->getTimeStep();
    // After one second the door is at about 0.1 + 0.5 = 0.6 radians, well short of the right
    // angle, so the speed read here is still the motor's own.
    for (int i = 0; i < int(1.0 / step); ++i) {
        simulation->stepForward();
    }
    EXPECT_NEAR(hinge->getCurrentSpeed(), 0.5, 0.01);
    // Five seconds at 0.5 would carry the door to about 2.6 radians. The stop at pi / 2, about
    // 1.57, is reached after roughly three, so the door has time to settle there.
    for (int i = 0; i < int(4.0 / step); ++i) {
        simulation->stepForward();
    }
    EXPECT_NEAR(hinge->getAngle(), std::numbers::pi / 2, 0.02);
    // Compared exactly, with no tolerance: even a small drift of the frame under the door's load
    // counts as a failure.
    EXPECT_EQ(frame->getPosition(), held) << "the frame is held in place";
}

TEST(QuarnKynControllersRoad, TheRobotExamplesShoulderStaysWithinItsRange) {
    std::ifstream file(QUARN_TEST_DATA_DIR "/../../examples/robot.quarn");
    std::stringstream text;
    text << file.rdbuf();
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    // Declared empty and filled inside the lambda, because the loading runs within printedBy.
    // Reading the result below relies on the lambda having been called by then.
    std::optional<Result> result;
    printedBy([&] { result = load_quarn_string(simulation, text.str(), standardBundles()); });
    ASSERT_TRUE(result->errors().empty()) << ::testing::PrintToString(lines(result->errors()));
    simulation->add(result->assembly());
    auto* shoulder = dynamic_cast<kyn::Hinge*>(result->assembly()->getConstraint(kyn::Name("Arm.shoulder.mate")));
    ASSERT_NE(shoulder, nullptr);
    EXPECT_EQ(shoulder->getRange1D()->getName().str(), "Arm.shoulder.range");
    double largest = 0;
    // Tracks the angle over all the steps and by its size, so that leaving the range on either
    // side, even for a moment, is noticed.
    for (int i = 0; i < 600; ++i) {
        simulation->stepForward();
        largest = std::max(largest, std::abs(shoulder->getAngle()));
    }
    // The lower bound gives the upper one its meaning: an arm that never moved would stay within
    // the range as well. Together they demand that it comes close to the limit of 1.5 and passes
    // it by less than 0.02.
    EXPECT_GT(largest, 1.4) << "the arm falls against its range";
    EXPECT_LT(largest, 1.5 + 0.02);
}

}  // namespace
}  // namespace controllers_test
}  // namespace QuarnKyn
