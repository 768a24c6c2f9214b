/*
 * Writes down, for each joint class, its key, the key of its base and the members it declares
 * itself, for tests to compare with live objects. Inherited members are not repeated in a row;
 * they are found by following the base key from row to row, for example from DampedElasticHinge
 * over ElasticHinge and Hinge to Mate. The table is built once, on first use, and then shared by
 * reference. The lookup searches it first and passes other keys on to the Physics3D lookup, so a
 * walk up the bases can go on beyond the joints.
 */
#pragma once

// The class tables of the Physics3D joints and one-degree-of-freedom controllers (mates, elastic
// mates, motors, springs, ranges) as the tests check them, and a lookup that also knows the
// Physics and Physics3D classes they derive from or hold.

#include <algorithm>
#include <string>
#include <vector>

#include "Physics3DTestSupport.h"
#include "PhysicsTestSupport.h"

namespace Quarn::Testing::Joints {

using PhysicsBundle::ClassRow;
using PhysicsBundle::MemberRow;

// The 20 classes in the byte order of their keys.
inline const std::vector<ClassRow>& jointClasses() {
    // Class keys are joined with "::" and the kinds of members with ".", so the same namespace
    // needs two prefixes. Rows are found by exact comparison, so a base key written with dots
    // would not match its row.
    static const std::string I = "Physics3D::Interactions::";
    static const std::string P3 = "Physics3D.Interactions.";
    static const std::string P = "Physics.Interactions.";
    // The base of five rows here, but without a row of its own in this table; its key is answered
    // by the fallback of jointOrAnyClassRow.
    static const std::string Interaction1DOF = "Physics::Interactions::Interaction1DOF";
    static const std::string friction = P + "Friction.DefaultFriction";
    // A third value of true marks a member that a base already declares with a wider kind: damping
    // in Hinge narrows Mate's, damping in DampedElasticHinge narrows Hinge's, and charges in Mate
    // narrows Interaction's. Without it, as for friction, the name is new in that class. An empty
    // member list, as for LinearRange, means that the class adds nothing to its base. Object
    // members stand in the order in which triggerOnInit is expected to visit them, deformation
    // before damping in a range, for instance.
    static const std::vector<ClassRow> classes = {
        {I + "Cylindrical", I + "Mate",
         {{"initial_angle", "Real"},
          {"initial_position", "Real"},
          {"damping", P3 + "Damping.DefaultCylindricalDamping", true},
          {"deformation", P3 + "Deformation.DefaultCylindricalDeformation", true},
          {"breakableness", P3 + "Breakableness.DefaultCylindricalBreakableness", true},
          {"friction_translational", friction},
          {"friction_rotational", friction}}},
        {I + "DampedElasticHinge", I + "ElasticHinge", {{"damping", P3 + "Damping.HingeMechanicalDamping", true}}},
        {I + "DampedElasticPrismatic", I + "ElasticPrismatic",
         {{"damping", P3 + "Damping.PrismaticMechanicalDamping", true}}},
        {I + "ElasticHinge", I + "Hinge", {{"deformation", P3 + "Deformation.HingeElasticityDeformation", true}}},
        {I + "ElasticPrismatic", I + "Prismatic",
         {{"deformation", P3 + "Deformation.PrismaticElasticityDeformation", true}}},
        {I + "ForceMotor", Interaction1DOF, {{"default_force", "Real"}}},
        {I + "Hinge", I + "Mate",
         {{"initial_angle", "Real"},
          {"damping", P3 + "Damping.DefaultHingeDamping", true},
          {"deformation", P3 + "Deformation.DefaultHingeDeformation", true},
          {"breakableness", P3 + "Breakableness.DefaultHingeBreakableness", true},
          {"friction", friction}}},
        {I + "LinearRange", I + "RangeInteraction1DOF", {}},
        {I + "LinearSpring", I + "SpringInteraction1DOF", {{"position", "Real"}}},
        {I + "LinearVelocityMotor", I + "VelocityMotor", {}},
        {I + "Lock", I + "Mate",
         {{"damping", P3 + "Damping.DefaultLockDamping", true},
          {"deformation", P3 + "Deformation.DefaultLockDeformation", true},
          {"breakableness", P3 + "Breakableness.DefaultLockBreakableness", true}}},
        {I + "Mate", "Physics::Interactions::Interaction",
         {{"charges", "Physics3D.Charges.MateConnector[]", true},
          {"damping", P3 + "Damping.DefaultMateDamping"},
          {"deformation", P3 + "Deformation.DefaultMateDeformation"},
          {"breakableness", P3 + "Breakableness.DefaultMateBreakableness"},
          {"slack", P3 + "Slack.DefaultMateSlack"},
          {"enable_snap", "Bool"}}},
        {I + "Prismatic", I + "Mate",
         {{"initial_position", "Real"},
          {"damping", P3 + "Damping.DefaultPrismaticDamping", true},
          {"deformation", P3 + "Deformation.DefaultPrismaticDeformation", true},
          {"breakableness", P3 + "Breakableness.DefaultPrismaticBreakableness", true},
          {"friction", friction}}},
        {I + "RangeInteraction1DOF", Interaction1DOF,
         {{"deformation", P + "Deformation.DefaultDeformation"},
          {"damping", P + "Damping.DefaultDamping"},
          {"start", "Real"},
          {"end", "Real"}}},
        {I + "RotationalRange", I + "RangeInteraction1DOF", {}},
        {I + "RotationalVelocityMotor", I + "VelocityMotor", {}},
        {I + "SpringInteraction1DOF", Interaction1DOF,
         {{"deformation", P + "Deformation.ElasticDeformation"}, {"damping", P + "Damping.DefaultDamping"}}},
        {I + "TorqueMotor", Interaction1DOF, {{"default_torque", "Real"}}},
        {I + "TorsionSpring", I + "SpringInteraction1DOF", {{"angle", "Real"}}},
        {I + "VelocityMotor", Interaction1DOF,
         {{"gain", "Real"},
          {"desired_speed", "Real"},
          {"zero_speed_as_spring", "Bool"},
          {"zero_speed_spring_deformation", P + "Deformation.ElasticDeformation"},
          {"zero_speed_spring_damping", P + "Damping.DefaultDamping"}}},
    };
    // Returns the static table itself, so references to its rows stay valid between calls.
    return classes;
}

// A row of these classes or of the Physics and Physics3D tables.
inline const ClassRow& jointOrAnyClassRow(const std::string& key) {
    const auto& table = jointClasses();
    auto row = std::find_if(table.begin(), table.end(), [&](const ClassRow& r) { return r.key == key; });
    // The end iterator means that the key is no joint and must not be dereferenced.
    // Physics3D::Interactions::Hinge is answered from this table,
    // Physics::Interactions::Interaction1DOF by the wider lookup.
    return row != table.end() ? *row : Physics3DBundle::anyClassRow(key);
}

}  // namespace Quarn::Testing::Joints
