/*
 * Supplies the expected shape of the Physics1D classes as one table: a row holds the factory key,
 * the key of the base class and the members with their types. Keys are written with "::" and
 * member types with dots, so a check that compares the two has to convert. A base may be a Physics
 * class or another row here.
 */
#pragma once

// The class tables of the Physics1D bundle as the tests check them, chained onto the Physics
// tables.

#include <string>
#include <vector>

#include "PhysicsTestSupport.h"

namespace Quarn::Testing::Physics1DBundle {

using PhysicsBundle::ClassRow;

// The bundle's classes in the order of their factory keys (the order of registration).
inline const std::vector<ClassRow>& physics1DClasses() {
    // The four prefixes must stand before the table, whose initialiser reads them on the first
    // call.
    static const std::string B = "Physics1D::Bodies::";
    static const std::string C = "Physics1D::Charges::";
    static const std::string I = "Physics1D::Interactions::";
    static const std::string S = "Physics1D::Signals::";
    // Rows follow key order, so a base can come after its derived class, as MateConnector comes
    // after LinearConnector. The flagged kinematics of LinearBody repeats a member of Body with a
    // narrower class.
    static const std::vector<ClassRow> classes = {
        {B + "Body", "Physics::Bodies::Body",
         {{"inertia", "Physics1D.Bodies.Inertia", true}, {"kinematics", "Physics1D.Bodies.Kinematics", true}}},
        {B + "Inertia", "Physics::Bodies::Inertia", {{"inertia", "Real"}}},
        {B + "Kinematics", "Physics::Bodies::Kinematics", {{"velocity", "Real"}}},
        {B + "LinearBody", B + "Body", {{"kinematics", "Physics1D.Bodies.LinearKinematics", true}}},
        {B + "LinearKinematics", B + "Kinematics", {{"position", "Real"}}},
        {B + "RotationalBody", B + "Body", {{"kinematics", "Physics1D.Bodies.RotationalKinematics", true}}},
        {B + "RotationalKinematics", B + "Kinematics", {{"angle", "Real"}}},
        {C + "LinearConnector", C + "MateConnector", {{"position", "Real"}}},
        {C + "MateConnector", "Physics::Charges::Charge", {{"value", "Real"}}},
        {C + "RotationalConnector", C + "MateConnector", {{"angle", "Real"}}},
        {I + "Mate", "Physics::Interactions::Interaction", {{"charges", "Physics1D.Charges.MateConnector[]", true}}},
        {I + "RotationalVelocityMotor", I + "VelocityMotor", {}},
        {I + "VelocityMotor", "Physics::Interactions::Interaction1DOF",
         {{"desired_speed", "Real"}, {"charges", "Physics1D.Charges.MateConnector[]", true}}},
        {S + "RotationalBodyAngleOutput", "Physics::Signals::Output", {{"body", "Physics1D.Bodies.RotationalBody"}}},
        {S + "RotationalBodyAngularVelocityOutput", "Physics::Signals::Output",
         {{"body", "Physics1D.Bodies.RotationalBody"}}},
        {S + "RotationalVelocityMotor1DTorqueOutput", "Physics::Signals::Output",
         {{"motor", "Physics1D.Interactions.RotationalVelocityMotor"}}},
        {S + "RotationalVelocityMotor1DVelocityInput", "Physics::Signals::Input",
         {{"motor", "Physics1D.Interactions.RotationalVelocityMotor"}}},
    };
    // The table is a function-local static, so the reference stays valid between calls.
    return classes;
}

}  // namespace Quarn::Testing::Physics1DBundle
