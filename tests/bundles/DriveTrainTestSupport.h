/*
 * Supplies the expected bases and members with which the DriveTrain and Terrain tests compare
 * generated objects. Each table is built once, on first use, and returned by reference. A row
 * lists what its class declares and names its base by key; anyClassRow resolves such a key by
 * searching DriveTrain, Terrain and Physics1D before it falls back to the Physics3D lookup. A
 * check can thus climb from a derived class to bases in other bundles.
 */
#pragma once

// The class tables of the DriveTrain and Terrain bundles as the tests check them, chained onto
// the Physics1D, Physics3D, Physics and Math tables.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Physics1DTestSupport.h"
#include "Physics3DTestSupport.h"
#include "PhysicsTestSupport.h"

namespace Quarn::Testing::DriveTrainBundle {

using PhysicsBundle::ClassRow;
using PhysicsBundle::MemberRow;

// The 19 classes in the byte order of their keys, which is also their registration order.
inline const std::vector<ClassRow>& driveTrainClasses() {
    // Static like the table below and declared ahead of it, because the rows are put together from
    // these strings when the table is first built.
    static const std::string D = "DriveTrain::";
    static const std::string S = "DriveTrain::Signals::";
    // Type names of members use dots where class keys use "::", so these strings cannot serve as
    // lookup keys.
    static const std::string shaft = "DriveTrain.Shaft";
    static const std::string factor = "DriveTrain.VelocityRatioGeometryFactorPair";
    static const std::string mult = "DriveTrain.VelocityRatioTorqueMultiplicationPair";
    static const std::string converter = "DriveTrain.EmpiricalTorqueConverter";
    // The order matters, as the registration test requires sorted keys. The Signals rows stand
    // between Shaft and TorqueLimitedSlipDifferential because "Sh" sorts before "Si" and "Si"
    // before "To". Within a row the members follow their declaration, and a trailing true marks
    // one that the base already declares, such as mate_3d in HingeActuator. A list type is the
    // element type with "[]" added.
    static const std::vector<ClassRow> classes = {
        {D + "Actuator", "",
         {{"connector_1d", "Physics1D.Charges.MateConnector"}, {"mate_3d", "Physics3D.Interactions.Mate"}}},
        {D + "CombustionEngine", "Physics::Interactions::Interaction1DOF",
         {{"displacement_volume", "Real"},
          {"max_torque", "Real"},
          {"max_torque_RPM", "Real"},
          {"max_power", "Real"},
          {"max_power_RPM", "Real"},
          {"idle_RPM", "Real"},
          {"crank_shaft_inertia", "Real"},
          {"initial_throttle", "Real"}}},
        {D + "Differential", "Physics1D::Interactions::Mate",
         {{"drive_shaft", shaft}, {"left_axle_shaft", shaft}, {"right_axle_shaft", shaft}, {"gear_ratio", "Real"}}},
        {D + "EmpiricalTorqueConverter", "Physics1D::Interactions::Mate",
         {{"oil_density", "Real"},
          {"diameter", "Real"},
          {"lock_up_time", "Real"},
          {"velocity_ratio_torque_multiplier_list", mult + "[]"},
          {"velocity_ratio_geometry_factor_list", factor + "[]"},
          {"factor_pair1", factor},
          {"factor_pair2", factor},
          {"factor_pair3", factor},
          {"factor_pair4", factor},
          {"factor_pair5", factor},
          {"mult_pair1", mult},
          {"mult_pair2", mult},
          {"mult_pair3", mult},
          {"mult_pair4", mult},
          {"mult_pair5", mult},
          {"mult_pair6", mult},
          {"mult_pair7", mult}}},
        {D + "Gear", "Physics1D::Interactions::Mate", {{"ratio", "Real"}, {"damping", "Real"}, {"stiffness", "Real"}}},
        {D + "HingeActuator", D + "Actuator", {{"mate_3d", "Physics3D.Interactions.Hinge", true}}},
        {D + "PrismaticActuator", D + "Actuator", {{"mate_3d", "Physics3D.Interactions.Prismatic", true}}},
        {D + "Shaft", "Physics1D::Bodies::RotationalBody",
         {{"input", "Physics1D.Charges.MateConnector"}, {"output", "Physics1D.Charges.MateConnector"}}},
        {S + "CombustionEngineThrottleInput", "Physics::Signals::Input",
         {{"combustion_engine", "DriveTrain.CombustionEngine"}}},
        {S + "CombustionEngineTorqueOutput", "Physics::Signals::Output",
         {{"combustion_engine", "DriveTrain.CombustionEngine"}}},
        {S + "GearTorqueOutput", "Physics::Signals::Output", {{"gear", "DriveTrain.Gear"}}},
        {S + "TorqueConverterLockUpStateInput", "Physics::Signals::Input", {{"lock_up", converter}}},
        {S + "TorqueConverterPumpTorqueOutput", "Physics::Signals::Output", {{"torque_converter", converter}}},
        {S + "TorqueConverterTurbineTorqueOutput", "Physics::Signals::Output", {{"torque_converter", converter}}},
        {S + "TorqueMotorInput", "Physics::Signals::Input", {{"motor", "DriveTrain.TorqueMotor"}}},
        {D + "TorqueLimitedSlipDifferential", D + "Differential", {{"breakaway_torque", "Real"}}},
        {D + "TorqueMotor", "Physics::Interactions::Interaction1DOF", {}},
        {D + "VelocityRatioGeometryFactorPair", "", {{"velocity_ratio", "Real"}, {"geometry_factor", "Real"}}},
        {D + "VelocityRatioTorqueMultiplicationPair", "", {{"velocity_ratio", "Real"}, {"multiplier", "Real"}}},
    };
    return classes;
}

// The 2 classes of the Terrain bundle, in key order.
inline const std::vector<ClassRow>& terrainClasses() {
    // The members of Shovel stand in declaration order, not by name: body, top_edge, cutting_edge,
    // cutting_direction is also the order in which they initialise.
    static const std::vector<ClassRow> classes = {
        {"Terrain::Shovel", "",
         {{"body", "Physics3D.Bodies.RigidBody"},
          {"top_edge", "Math.Line"},
          {"cutting_edge", "Math.Line"},
          {"cutting_direction", "Math.Vec3"}}},
        {"Terrain::Terrain", "Physics3D::Bodies::Body",
         {{"num_elements_x", "Int"}, {"num_elements_y", "Int"}, {"element_size", "Real"}, {"max_depth", "Real"}}},
    };
    return classes;
}

// A row of these tables or of the tables they build on.
inline const ClassRow& anyClassRow(const std::string& key) {
    // The list holds pointers, so the tables are searched in place. Copies would be gone when the
    // function returns and leave the returned reference dangling.
    for (const auto* table : {&driveTrainClasses(), &terrainClasses(), &Physics1DBundle::physics1DClasses()}) {
        auto row = std::find_if(table->begin(), table->end(), [&](const ClassRow& r) { return r.key == key; });
        if (row != table->end()) {
            // Refers to an element of a static table and so remains valid for the caller.
            return *row;
        }
    }
    // Reached when none of the three tables has the key, for example for a base such as
    // Physics3D::Bodies::Body.
    return Physics3DBundle::anyClassRow(key);
}

using PhysicsBundle::create;
using PhysicsBundle::make;

}  // namespace Quarn::Testing::DriveTrainBundle
