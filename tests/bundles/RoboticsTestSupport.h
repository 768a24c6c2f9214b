/*
 * Holds the expected class tables of the Robotics bundle and a small loader with which tests
 * compare them against real models. A table row gives a class key, its base key and its own
 * members; the lookup helpers follow base keys from this table into the neighbouring bundles, so
 * one row can be expanded into a full inheritance chain. The loader is independent of the tables:
 * it owns a context with the standard bundles registered, keeps the root of its latest load, and
 * hands out members of that root by path. A load therefore has to come before any member is
 * fetched.
 */
#pragma once

// The class tables of the Robotics bundle as the tests check them: every class with its base and
// its own members in declaration order (narrowed ones marked), chained onto the tables of the
// bundles it derives from.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JointsTestSupport.h"
#include "Physics3DTestSupport.h"
#include "PhysicsTestSupport.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Testing::RoboticsBundle {

using PhysicsBundle::ClassRow;
using PhysicsBundle::MemberRow;

// The 43 classes in the byte order of their keys, which is also their registration order.
inline const std::vector<ClassRow>& roboticsClasses() {
    // These prefixes build both the class keys and the base keys, so they use "::" between names.
    // The member types further down are written with dots instead, as in
    // "Robotics.Joints.HingeJoint". The two forms do not compare equal as strings, so a member
    // type can't be passed as a key without converting its separators.
    static const std::string E = "Robotics::EndEffectors::";
    static const std::string J = "Robotics::Joints::";
    static const std::string L = "Robotics::Links::";
    static const std::string R = "Robotics::Robots::";
    static const std::string S = "Robotics::Signals::";
    // The three hinge types are successive narrowings of the same member. Joint declares mate as a
    // Mate, HingeJoint narrows it to Hinge, the Elastic classes to ElasticHinge and the
    // DampedElastic classes derived from them to DampedElasticHinge.
    static const std::string Hinge = "Physics3D.Interactions.Hinge";
    static const std::string ElasticHinge = "Physics3D.Interactions.ElasticHinge";
    static const std::string DampedElasticHinge = "Physics3D.Interactions.DampedElasticHinge";
    // Used for the actuators of the flexible joints, which sit in a drive train. TorqueHingeJoint
    // and VelocityHingeJoint narrow the same member to motors from Physics3D.Interactions, so
    // these two constants must not be substituted there.
    static const std::string TorqueMotor1D = "DriveTrain.TorqueMotor";
    static const std::string VelocityMotor1D = "Physics1D.Interactions.RotationalVelocityMotor";
    // Shared by the four connector members of SuctionCup. The start and end of RigidLink have the
    // type MateConnector instead and are spelled out in their row.
    static const std::string Connector = "Physics3D.Charges.RedirectedMateConnector";
    // This and the next constant fill SuctionCupElastoDynamics, four members each: along and
    // around the lip normal, and along and around the radial axis.
    static const std::string Elastic = "Physics.Interactions.Deformation.ElasticDeformation";
    static const std::string Mechanical = "Physics.Interactions.Damping.MechanicalDamping";
    // A row reads key, base key, members; a member reads name, type and an optional true when it
    // narrows an inherited member. For example, FlexibleTorqueJoint lists actuator and drive_train
    // both with true, because ActuatedJoint and FlexibleHingeJoint already declare them. A new
    // class has to go in at its sorted place, with a shorter key before a longer one that starts
    // with it (HingeJoint before HingeJointData), and its members have to keep their declaration
    // order, since initOrderOf depends on it.
    static const std::vector<ClassRow> classes = {
        {E + "ConstantVacuumSystem", E + "VacuumSystem", {{"vacuum_level", "Real"}}},
        {E + "SixDofSuctionCup", E + "SuctionCup",
         {{"geometry", "Physics3D.Charges.ExternalTriMeshGeometry"},
          {"local_geometry_axis", "Math.Vec3"},
          {"holder_relative_position", "Math.Vec3"},
          {"collapsed_elasto_dynamics", "Robotics.EndEffectors.SuctionCupElastoDynamics"},
          {"resting_elasto_dynamics", "Robotics.EndEffectors.SuctionCupElastoDynamics"},
          {"collapsed_joint", "Robotics.EndEffectors.SixDofSuctionCupJoint"},
          {"resting_joint", "Robotics.EndEffectors.SixDofSuctionCupJoint"}}},
        {E + "SixDofSuctionCupJoint", "Physics3D::Interactions::Lock",
         {{"deformation", "Physics3D.Interactions.Deformation.LockElasticityDeformation", true},
          {"damping", "Physics3D.Interactions.Damping.LockMechanicalDamping", true}}},
        {E + "SuctionCup", "Physics3D::StructuralComponent",
         {{"body", "Physics3D.Bodies.RigidBody"},
          {"lip_radius", "Real"},
          {"mounting_radius", "Real"},
          {"resting_height", "Real"},
          {"collapsed_height", "Real"},
          {"lip_normal", "Math.Vec3"},
          {"gripper_connector", Connector},
          {"resting_mounting_connector", Connector},
          {"collapsed_mounting_connector", Connector},
          {"object_connector", Connector}}},
        {E + "SuctionCupElastoDynamics", "",
         {{"lip_normal_elasticity", Elastic},
          {"radial_axis_elasticity", Elastic},
          {"around_lip_normal_elasticity", Elastic},
          {"around_radial_axis_elasticity", Elastic},
          {"lip_normal_damping", Mechanical},
          {"radial_axis_damping", Mechanical},
          {"around_lip_normal_damping", Mechanical},
          {"around_radial_axis_damping", Mechanical}}},
        {E + "VacuumGripper", "",
         {{"activated", "Bool"},
          {"suction_cups", "Robotics.EndEffectors.SuctionCup[]"},
          {"vacuum_system", "Robotics.EndEffectors.VacuumSystem"}}},
        {E + "VacuumSystem", "", {}},

        {J + "ActuatedJoint", J + "Joint", {{"actuator", "Physics.Interactions.Interaction1DOF"}}},
        {J + "AngularVelocityDriveTrain", J + "FlexibleJointDriveTrain",
         {{"actuator_input", "Physics1D.Signals.RotationalVelocityMotor1DVelocityInput", true}}},
        {J + "DampedElasticFlexibleHingeJoint", J + "ElasticFlexibleHingeJoint", {{"mate", DampedElasticHinge, true}}},
        {J + "DampedElasticFlexibleTorqueJoint", J + "DampedElasticFlexibleHingeJoint",
         {{"actuator", TorqueMotor1D, true}, {"drive_train", "Robotics.Joints.TorqueDriveTrain", true}}},
        {J + "DampedElasticFlexibleVelocityJoint", J + "DampedElasticFlexibleHingeJoint",
         {{"actuator", VelocityMotor1D, true}, {"drive_train", "Robotics.Joints.AngularVelocityDriveTrain", true}}},
        {J + "DampedElasticPositionHingeJoint", J + "ElasticPositionHingeJoint", {{"mate", DampedElasticHinge, true}}},
        {J + "ElasticFlexibleHingeJoint", J + "FlexibleHingeJoint", {{"mate", ElasticHinge, true}}},
        {J + "ElasticPositionHingeJoint", J + "PositionHingeJoint", {{"mate", ElasticHinge, true}}},
        {J + "FixedJoint", J + "Joint", {{"mate", "Physics3D.Interactions.Lock", true}}},
        {J + "FlexibleHingeJoint", J + "HingeJoint", {{"drive_train", "Robotics.Joints.FlexibleJointDriveTrain"}}},
        {J + "FlexibleJointData", J + "HingeJointData",
         {{"motor_damping", "Real"},
          {"motor_inertia", "Real"},
          {"motor_stiffness", "Real"},
          {"gear_inertia", "Real"},
          {"gear_ratio", "Real"},
          {"max_motor_torque", "Real"}}},
        {J + "FlexibleJointDriveTrain", "Physics3D::System",
         {{"motor_shaft", "DriveTrain.Shaft"},
          {"gear", "DriveTrain.Gear"},
          {"gear_shaft", "DriveTrain.Shaft"},
          {"motor_position_output", "Physics1D.Signals.RotationalBodyAngleOutput"},
          {"motor_velocity_output", "Physics1D.Signals.RotationalBodyAngularVelocityOutput"},
          {"gear_torque_output", "DriveTrain.Signals.GearTorqueOutput"},
          {"sensor", "Robotics.Signals.Sensor"},
          {"hinge_actuator", "DriveTrain.HingeActuator"},
          {"actuator_input", "Physics.Signals.Input"}}},
        {J + "FlexibleTorqueJoint", J + "FlexibleHingeJoint",
         {{"actuator", TorqueMotor1D, true}, {"drive_train", "Robotics.Joints.TorqueDriveTrain", true}}},
        {J + "FlexibleVelocityJoint", J + "FlexibleHingeJoint",
         {{"actuator", VelocityMotor1D, true}, {"drive_train", "Robotics.Joints.AngularVelocityDriveTrain", true}}},
        {J + "HingeJoint", J + "ActuatedJoint",
         {{"mate", Hinge, true},
          {"angle_output", "Physics3D.Signals.HingeAngleOutput"},
          {"angular_velocity_output", "Physics3D.Signals.HingeAngularVelocityOutput"},
          {"range", "Physics3D.Interactions.RotationalRange"}}},
        {J + "HingeJointData", J + "JointData",
         {{"stiffness_around_normal", "Real"},
          {"stiffness_around_cross", "Real"},
          {"stiffness_along_main", "Real"},
          {"stiffness_along_normal", "Real"},
          {"stiffness_along_cross", "Real"},
          {"damping_around_normal", "Real"},
          {"damping_around_cross", "Real"},
          {"damping_along_main", "Real"},
          {"damping_along_normal", "Real"},
          {"damping_along_cross", "Real"}}},
        {J + "Joint", "Physics3D::System",
         {{"mate", "Physics3D.Interactions.Mate"}, {"links", "Robotics.Links.RigidLink[]"}}},
        {J + "JointData", "", {}},
        {J + "PositionHingeJoint", J + "HingeJoint", {{"actuator", "Physics3D.Interactions.TorsionSpring", true}}},
        {J + "TorqueDriveTrain", J + "FlexibleJointDriveTrain",
         {{"actuator_input", "DriveTrain.Signals.TorqueMotorInput", true}}},
        {J + "TorqueHingeJoint", J + "HingeJoint", {{"actuator", "Physics3D.Interactions.TorqueMotor", true}}},
        {J + "VelocityHingeJoint", J + "HingeJoint",
         {{"actuator", "Physics3D.Interactions.RotationalVelocityMotor", true}}},

        {L + "LinkData", "",
         {{"inertia", "Physics3D.Bodies.Inertia"},
          {"start_position", "Math.Vec3"},
          {"start_main_axis", "Math.Vec3"},
          {"start_normal", "Math.Vec3"},
          {"end_position", "Math.Vec3"},
          {"end_main_axis", "Math.Vec3"},
          {"end_normal", "Math.Vec3"}}},
        {L + "RigidBoxLink", L + "RigidLink",
         {{"geometry", "Physics3D.Charges.Box"}, {"arrow", "Physics3D.Charges.Box"}}},
        {L + "RigidLink", "Physics3D::Bodies::RigidBody",
         {{"start", "Physics3D.Charges.MateConnector"},
          {"end", "Physics3D.Charges.MateConnector"},
          {"contact_geometry", "Physics3D.Charges.ContactGeometry"}}},
        {L + "RigidTriMeshLink", L + "RigidLink",
         {{"contact_geometry", "Physics3D.Charges.ExternalTriMeshGeometry", true}}},

        {R + "Robot", "Physics3D::System", {}},
        {R + "SerialManipulatorData", "",
         {{"link_data", "Robotics.Links.LinkData[]"}, {"hinge_data", "Robotics.Joints.HingeJointData[]"}}},
        {R + "SixAxisSerialManipulator", R + "Robot",
         {{"data", "Robotics.Robots.SerialManipulatorData"},
          {"link1", "Robotics.Links.RigidLink"},
          {"link2", "Robotics.Links.RigidLink"},
          {"link3", "Robotics.Links.RigidLink"},
          {"link4", "Robotics.Links.RigidLink"},
          {"link5", "Robotics.Links.RigidLink"},
          {"link6", "Robotics.Links.RigidLink"},
          {"joint1", "Robotics.Joints.HingeJoint"},
          {"joint2", "Robotics.Joints.HingeJoint"},
          {"joint3", "Robotics.Joints.HingeJoint"},
          {"joint4", "Robotics.Joints.HingeJoint"},
          {"joint5", "Robotics.Joints.HingeJoint"},
          {"joint6", "Robotics.Joints.HingeJoint"}}},

        {S + "RobotInput", "Physics::Signals::Input", {{"targets", "Physics.Signals.Input[]"}}},
        {S + "RobotInputSignal", "Physics::Signals::InputSignal",
         {{"values", "Physics.Signals.RealValue[]"}, {"control_events", "Bool[]"}}},
        {S + "RobotOutput", "Physics::Signals::Output",
         {{"joint_sources", "Physics.Signals.Output[]"},
          {"object_sources", "Physics.Signals.Output[]"},
          {"sensors", "Robotics.Signals.Sensor[]"}}},
        {S + "RobotOutputSignal", "Physics::Signals::OutputSignal",
         {{"sensor_values", "Robotics.Signals.SensorValues[]"},
          {"angles", "Real[]"},
          {"angular_velocities", "Real[]"},
          {"torques", "Real[]"},
          {"object_values", "Physics.Signals.Value[]"}}},
        {S + "Sensor", "", {{"outputs", "Physics.Signals.Output[]"}, {"reference_id", "String"}}},
        {S + "SensorValues", "", {{"name", "String"}, {"values", "Physics.Signals.Value[]"}}},
        {S + "VacuumGripperStateInput", "Physics::Signals::Input",
         {{"vacuum_gripper", "Robotics.EndEffectors.VacuumGripper"}}},
    };
    // The table is built once, on the first call, and lives until the program ends, so references
    // and pointers to its rows stay valid between tests.
    return classes;
}

// A row of the Robotics tables or of a class they derive from.
inline const ClassRow& anyClassRow(const std::string& key) {
    // The own table is searched first and a miss falls through to the Joints helper. That lets a
    // base such as Physics3D::System, which has no row here, still be found while a chain is being
    // followed.
    const auto& table = roboticsClasses();
    auto row = std::find_if(table.begin(), table.end(), [&](const ClassRow& r) { return r.key == key; });
    return row != table.end() ? *row : Joints::jointOrAnyClassRow(key);
}

// Looks the key up with only the Robotics table supplied, unlike anyClassRow, which goes on to the
// other bundles. It suits tests whose subject is a class of this bundle.
inline const ClassRow& classRow(const std::string& key) {
    return PhysicsBundle::classRow(key, roboticsClasses());
}

// Passes anyClassRow as the lookup, because chains leave this bundle: RigidLink, for instance, has
// Physics3D::Bodies::RigidBody as its base, and the Robotics table alone could not resolve it.
inline std::vector<MemberRow> allMembers(const ClassRow& row) {
    return PhysicsBundle::allMembers(row, anyClassRow);
}

// Needs the same cross-bundle lookup as allMembers, for the same reason.
inline std::vector<std::string> typeListOf(const ClassRow& row) {
    return PhysicsBundle::typeListOf(row, anyClassRow);
}

// The single object members of the class and its bases in the order in which a first
// triggerOnInit reaches them: each class from the most derived one down visits the object
// members it declares or narrows, in declaration order; a member reached before is not counted
// again.
inline std::vector<std::string> initOrderOf(const ClassRow& row) {
    // Worked through for FlexibleTorqueJoint: its own row gives actuator and drive_train;
    // FlexibleHingeJoint adds nothing, as drive_train is already there; HingeJoint adds mate,
    // angle_output, angular_velocity_output and range; ActuatedJoint and Joint repeat actuator and
    // mate, and links is an array. Narrowing thus moves a member forward to the place of the most
    // derived class that mentions it.
    std::vector<std::string> order;
    for (const ClassRow* link : PhysicsBundle::chainOf(row, anyClassRow)) {
        for (const MemberRow& member : link->members) {
            // Arrays are left out even when their elements are objects, so RobotOutput, whose
            // three own members are all arrays, contributes no names itself. The search through
            // the names collected so far keeps the first position of a narrowed member and drops
            // the later ones.
            if (member.isObject() && !member.isArray() &&
                std::find(order.begin(), order.end(), member.name) == order.end()) {
                order.push_back(member.name);
            }
        }
    }
    return order;
}

using PhysicsBundle::create;

// Loads of model text with the standard bundles (of this source tree) on the search path and
// registered; every error of a load fails the test.
class RoboticsLoad {
public:
    // The search path holds a single entry, the bundle directory. Registration follows in the
    // body, so it is complete before a test can call load.
    RoboticsLoad() : context_{std::vector<std::string>{bundleDirectory()}} {
        Bundles::registerStandardBundles(context_.evaluatorContext().get());
    }

    // Static, so that the constructor can call it while the members are still being initialised.
    static std::string bundleDirectory() {
        // Goes two levels up from the test data directory and then into bundles: a data directory
        // of /src/tests/data would give /src/tests/data/../../bundles, that is /src/bundles. The
        // ".." parts stay in the string, so it should not be compared with a normalised path.
        return (std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles").string();
    }

    // The root of the model (the last one of the text when none is named).
    std::shared_ptr<Core::Object> load(const std::string& text, std::optional<std::string> model = std::nullopt) {
        // Replaces the previous root, so later calls of get resolve against this load only. A root
        // returned earlier stays alive for as long as the test holds its pointer.
        root_ = Core::Api::loadModelFromString(text, std::move(model), context_);
        ErrorFormatter formatter;
        for (const auto& error : context_.getErrors()) {
            // ADD_FAILURE marks the test as failed without leaving the function, so all errors are
            // reported and the root is still returned. A caller that goes on to use the root
            // should check it first.
            ADD_FAILURE() << formatter.format(*error);
        }
        return root_;
    }

    // A member of the last root by its path, as the class expected.
    template <typename T>
    std::shared_ptr<T> get(const std::string& path) {
        // The result is null when there is no root yet, when getObject yields null, or when the
        // object found is not a T; the cast passes a null pointer through unchanged.
        auto object = std::dynamic_pointer_cast<T>(root_ ? root_->getObject(path) : nullptr);
        // The failure message carries the path, which tells apart several fetches in one test. The
        // expectation is not fatal, so the null is still returned and the caller must guard before
        // dereferencing it.
        EXPECT_NE(object, nullptr) << path;
        return object;
    }

    // Gives tests direct access to the evaluator that the bundles were registered on. It is a
    // plain reference without ownership, so it should not be kept beyond the life of this object.
    Core::EvaluatorContext& evaluator() { return *context_.evaluatorContext(); }

private:
    // Declared before root_ and therefore destroyed after it: the loader lets go of its model
    // while the context still exists. Swapping the two members would reverse that.
    Core::Api::QuarnContext context_;
    std::shared_ptr<Core::Object> root_;
};

}  // namespace Quarn::Testing::RoboticsBundle
