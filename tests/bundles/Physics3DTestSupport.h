/*
 * Describes the expected shape of the Physics3D classes as rows, each naming its base by key and
 * listing the members the class declares itself. Whatever a class inherits is reached by looking
 * up the base key, which anyClassRow resolves across the Physics3D rows, the Physics rows and one
 * Math row. allMembers and typeListOf pass that lookup to the shared PhysicsBundle functions. The
 * tables are function-local statics, built on first use, so references to their rows stay valid
 * between calls. The port tests search their own rows first and then fall back to anyClassRow.
 */
#pragma once

// The class tables of the Physics3D bundle as the tests check them, chained onto the Physics
// tables (and Math's AffineTransform, the base of Transform), and a context with the bundles the
// Physics3D classes need registered.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PhysicsTestSupport.h"
#include "bundles/Math.h"
#include "bundles/Physics.h"
#include "bundles/Physics3D.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Testing::Physics3DBundle {

using PhysicsBundle::ClassRow;
using PhysicsBundle::MemberRow;

// The 23 classes in the byte order of their keys, which is also their registration order.
inline const std::vector<ClassRow>& physics3dClasses() {
    // The prefixes serve class and base keys, which are spelled with "::"; member types use dotted
    // model names instead, with [] at the end for arrays.
    static const std::string B = "Physics3D::Bodies::";
    static const std::string C = "Physics3D::Charges::";
    // A new row must go at its place in byte order, even if that puts it before its base, as with
    // Box and ContactGeometry; bases are found by key, not by position. RigidBody lists kinematics
    // again because it narrows the type from Kinematics to RigidBodyKinematics.
    static const std::vector<ClassRow> classes = {
        {B + "Body", "Physics::Bodies::Body", {{"kinematics", "Physics3D.Bodies.Kinematics", true}}},
        {B + "Inertia", "Physics::Bodies::Inertia", {{"mass", "Real"}, {"tensor", "Math.Matrix3x3"}}},
        {B + "Kinematics", "Physics::Bodies::Kinematics",
         {{"local_transform", "Physics3D.Transform"},
          {"linear_velocity", "Math.Vec3"},
          {"angular_velocity", "Math.Vec3"}}},
        {B + "RigidBody", B + "Body",
         {{"inertia", "Physics3D.Bodies.Inertia", true}, {"kinematics", "Physics3D.Bodies.RigidBodyKinematics", true}}},
        {B + "RigidBodyKinematics", B + "Kinematics", {{"local_cm_transform", "Physics3D.Transform"}}},
        {C + "AdaptiveMateConnector", C + "MateConnector", {}},
        {C + "Box", C + "ContactGeometry", {{"size", "Math.Vec3"}}},
        {C + "Capsule", C + "ContactGeometry", {{"radius", "Real"}, {"height", "Real"}}},
        {C + "ContactGeometry", "Physics::Charges::ContactGeometry",
         {{"local_transform", "Physics3D.Transform"}, {"enable_collisions", "Bool"}}},
        {C + "ConvexMesh", C + "TriMeshGeometry", {{"vertices", "Math.Vec3[]"}}},
        {C + "Cylinder", C + "ContactGeometry", {{"radius", "Real"}, {"height", "Real"}}},
        {C + "ExternalTriMeshGeometry", C + "TriMeshGeometry", {{"path", "String"}, {"scale", "Math.Vec3"}}},
        {C + "MateConnector", "Physics::Charges::Charge",
         {{"position", "Math.Vec3"}, {"main_axis", "Math.Vec3"}, {"normal", "Math.Vec3"}}},
        {C + "RedirectedMateConnector", C + "MateConnector", {{"redirected_parent", "Physics3D.Bodies.Body"}}},
        {C + "Sphere", C + "ContactGeometry", {{"radius", "Real"}}},
        {C + "StructuralPlanarConnector", C + "RedirectedMateConnector",
         {{"angle", "Real"}, {"x", "Real"}, {"y", "Real"}}},
        {C + "TriMesh", C + "TriMeshGeometry", {{"vertices", "Math.Vec3[]"}, {"indices", "Int[]"}}},
        {C + "TriMeshGeometry", C + "ContactGeometry", {}},
        {C + "World", C + "MateConnector", {}},
        {"Physics3D::StructuralComponent", "Physics3D::System", {}},
        {"Physics3D::StructuralPlane", "Physics3D::StructuralComponent", {}},
        {"Physics3D::System", "Physics::System",
         {{"local_transform", "Physics3D.Transform"}, {"kinematically_controlled", "Physics3D.Bodies.RigidBody[]"}}},
        {"Physics3D::Transform", "Math::AffineTransform", {}},
    };
    return classes;
}

// A row of the Physics3D or Physics tables, or Math's AffineTransform.
inline const ClassRow& anyClassRow(const std::string& key) {
    // Transform derives from this Math class, which belongs to neither of the tables searched
    // below, so its row is kept here.
    static const ClassRow affineTransform{"Math::AffineTransform", "",
                                          {{"position", "Math.Vec3"}, {"rotation", "Math.Quat"}}};
    if (key == affineTransform.key) {
        return affineTransform;
    }
    // For Sphere, the base Physics3D::Charges::ContactGeometry is found in the first table, and
    // that row's own base, Physics::Charges::ContactGeometry, is left to the second.
    for (const auto* table : {&physics3dClasses(), &PhysicsBundle::physicsClasses()}) {
        auto row = std::find_if(table->begin(), table->end(), [&](const ClassRow& r) { return r.key == key; });
        if (row != table->end()) {
            return *row;
        }
    }
    // A mistyped base or a forgotten row stops the test here with the key in the message, instead
    // of passing as a class without members.
    throw std::logic_error("no class row for " + key);
}

// The wider lookup is needed because base chains cross bundles; Sphere, for one, declares only
// radius and has local_transform and enable_collisions from ContactGeometry.
inline std::vector<MemberRow> allMembers(const ClassRow& row) {
    return PhysicsBundle::allMembers(row, anyClassRow);
}

// StructuralPlane, for example, leads through StructuralComponent and Physics3D::System to
// Physics::System, so this too needs the lookup over all the tables.
inline std::vector<std::string> typeListOf(const ClassRow& row) {
    return PhysicsBundle::typeListOf(row, anyClassRow);
}

using PhysicsBundle::create;
using PhysicsBundle::make;
using PhysicsBundle::registeredContext;

}  // namespace Quarn::Testing::Physics3DBundle
