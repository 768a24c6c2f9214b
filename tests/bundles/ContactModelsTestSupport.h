/*
 * Holds the expected shape of the contact classes as data and finds a row by its key. A lookup
 * scans the local table first and hands a key it does not find there to the Physics3D lookup, so a
 * check can follow a base key out of this table, for example from the patch model to its Physics
 * base. The table is built on first use and shared from then on.
 */
#pragma once

// The class tables of the Physics3D oriented dry frictions and surface-contact models as the
// tests check them, chained onto the Physics3D and Physics tables.

#include <string>
#include <vector>

#include "Physics3DTestSupport.h"

namespace Quarn::Testing::ContactModels {

using PhysicsBundle::ClassRow;

// The prefixes fit keys and bases, which are written with "::"; the member types in the table use
// dots instead.
inline const std::string F = "Physics3D::Interactions::Friction::";
inline const std::string S = "Physics3D::Interactions::SurfaceContact::";
// Built from S, so it has to stay below it: these constants are initialised in the order they are
// written.
inline const std::string kPatchModel = S + "PatchElasticityDryFrictionModel";
inline const std::string kPointwiseModel = S + "PointwiseElasticityDryFrictionModel";

// The nine classes with their bases and own members in declaration order, re-declared ones marked.
inline const std::vector<ClassRow>& contactClasses() {
    static const std::vector<ClassRow> classes = {
        {F + "BodyOrientedDryConeFriction", F + "DefaultBodyOrientedDryFriction", {}},
        {F + "BodyOrientedDryScaleBoxFriction", F + "DefaultBodyOrientedDryFriction", {}},
        {F + "DefaultBodyOrientedDryFriction", F + "DefaultOrientedDryFriction",
         {{"reference_body", "Physics3D.Bodies.Body"}}},
        {F + "DefaultGeometryOrientedDryFriction", F + "DefaultOrientedDryFriction",
         {{"reference_geometry", "Physics3D.Charges.ContactGeometry"}}},
        {F + "DefaultOrientedDryFriction", "Physics::Interactions::Friction::DefaultDryFriction",
         {{"primary_direction", "Math.Vec3"}, {"secondary_coefficient", "Real"}}},
        {F + "GeometryOrientedDryConeFriction", F + "DefaultGeometryOrientedDryFriction", {}},
        {F + "GeometryOrientedDryScaleBoxFriction", F + "DefaultGeometryOrientedDryFriction", {}},
        {kPatchModel, "Physics::Interactions::SurfaceContact::Model",
         {{"normal_deformation", "Physics.Interactions.SurfaceContact.PatchElasticity", true},
          {"friction", "Physics.Interactions.Friction.DefaultDryFriction", true}}},
        {kPointwiseModel, "Physics::Interactions::SurfaceContact::Model",
         {{"normal_deformation", "Physics.Interactions.SurfaceContact.PointwiseElasticity", true},
          {"friction", "Physics.Interactions.Friction.DefaultDryFriction", true}}},
    };
    return classes;
}

// The result refers to a row of a static table, so a caller may keep the reference without copying
// the row.
inline const ClassRow& classRow(const std::string& key) {
    for (const auto& row : contactClasses()) {
        if (row.key == key) {
            return row;
        }
    }
    return Physics3DBundle::anyClassRow(key);
}

}  // namespace Quarn::Testing::ContactModels
