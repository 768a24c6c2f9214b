/*
 * Holds the expected shape of the generated classes as data, and gives the tests the means to look
 * rows up, create objects and load models. A row states only its direct base and its own members,
 * so anything about a whole class is found by climbing from row to row through anyClassRow. That
 * lookup searches the tables from allTables first and then passes the key on, which lets a chain
 * continue into the physics classes. The tables are function-local statics, built on first use and
 * handed out by reference or pointer, so rows stay valid for the whole run. Model loading stands
 * apart from the tables and turns load errors into test failures.
 */
#pragma once

// The class tables of the Simulation, Visuals, Vehicles and Urdf bundles as the tests check them,
// chained onto the Physics3D and Physics tables (road wheels and track systems are Physics3D
// systems, the wheel body a rigid body).

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Physics3DTestSupport.h"
#include "PhysicsTestSupport.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorFormatter.h"

namespace Quarn::Testing::VehiclesBundles {

using PhysicsBundle::ClassRow;

// Each bundle's classes in the byte order of their keys, which is also their registration order.
inline const std::vector<ClassRow>& simulationClasses() {
    // A row is the key, the key of the direct base and the members with their types. An empty base
    // means that the class names no other table class as its base, and [] marks a list. Keys are
    // written with "::", member types with dots.
    static const std::vector<ClassRow> classes = {
        {"Simulation::CollisionGroup", "",
         {{"systems", "Physics.System[]"},
          {"bodies", "Physics.Bodies.Body[]"},
          {"geometries", "Physics.Charges.ContactGeometry[]"}}},
        {"Simulation::DisableCollisionPair", "",
         {{"group1", "Simulation.CollisionGroup"}, {"group2", "Simulation.CollisionGroup"}}},
    };
    return classes;
}

inline const std::vector<ClassRow>& visualsClasses() {
    // The prefix has to be declared before the table, whose initialiser uses it.
    static const std::string G = "Visuals::Geometries::";
    // Rows may come before the row of their base, as Box does before Geometry, because bases are
    // found by key and not by position. Material and TriMeshGeometry add no members, but still
    // need rows so that lookups find them.
    static const std::vector<ClassRow> classes = {
        {G + "Box", G + "Geometry", {{"size", "Math.Vec3"}}},
        {G + "ConvexMesh", G + "TriMeshGeometry", {{"vertices", "Math.Vec3[]"}}},
        {G + "Cylinder", G + "Geometry", {{"radius", "Real"}, {"height", "Real"}}},
        {G + "ExternalTriMeshGeometry", G + "TriMeshGeometry", {{"path", "String"}, {"scale", "Math.Vec3"}}},
        {G + "Geometry", "", {{"local_transform", "Math.AffineTransform"}, {"material", "Visuals.Materials.Material"}}},
        {G + "Sphere", G + "Geometry", {{"radius", "Real"}}},
        {G + "TriMeshGeometry", G + "Geometry", {}},
        {"Visuals::Materials::Material", "", {}},
    };
    return classes;
}

inline const std::vector<ClassRow>& vehiclesClasses() {
    static const std::string T = "Vehicles::Tracks::";
    // The trailing true marks a member that a base already declares and that this class narrows,
    // such as body in RigidCylindricalIdler, first declared in IntertialRoadWheel. It must be
    // counted as the same member, not as a second one. Members stand in an order of their own, so
    // sorted entry lists cannot be read straight from a row.
    static const std::vector<ClassRow> classes = {
        {T + "Belt", "", {{"link_description", "Vehicles.Tracks.DefaultLinkDescription"}}},
        {T + "BoxLinkDescription", T + "ContactGeometryLinkDescription",
         {{"width", "Real"},
          {"height", "Real"},
          {"contact_geometry", "Physics3D.Charges.Box", true},
          {"variation", "Vehicles.Tracks.BoxLinkVariation", true}}},
        {T + "BoxLinkVariation", T + "DefaultLinkVariation",
         {{"height_variation", "Vehicles.Tracks.CyclicVariation"},
          {"width_variation", "Vehicles.Tracks.CyclicVariation"}}},
        {T + "ContactGeometryLinkDescription", T + "DefaultLinkDescription",
         {{"contact_geometry", "Physics3D.Charges.ContactGeometry"}}},
        {T + "CyclicVariation", "", {}},
        {T + "CylindricalIdler", T + "CylindricalRoadWheel", {}},
        {T + "CylindricalRoadWheel", T + "IntertialRoadWheel", {{"radius", "Real"}, {"width", "Real"}}},
        {T + "CylindricalRoller", T + "CylindricalRoadWheel", {}},
        {T + "CylindricalSprocket", T + "CylindricalRoadWheel", {}},
        {T + "DefaultLinkDescription", "",
         {{"inertia", "Physics3D.Bodies.Inertia"},
          {"local_cm_transform", "Physics3D.Transform"},
          {"variation", "Vehicles.Tracks.DefaultLinkVariation"}}},
        {T + "DefaultLinkVariation", "", {}},
        {T + "DiscretePulseVariation", T + "CyclicVariation",
         {{"additional_amplitude", "Real"}, {"discrete_period", "Int"}}},
        {T + "FixedLinkCountBelt", T + "Belt",
         {{"link_count", "Int"}, {"link_description", "Vehicles.Tracks.ContactGeometryLinkDescription", true}}},
        {T + "IntertialRoadWheel", T + "RoadWheel", {{"body", "Physics3D.Bodies.Body"}}},
        {T + "RigidCylindricalIdler", T + "CylindricalIdler",
         {{"body", "Vehicles.Tracks.RigidCylindricalRoadWheelBody", true}}},
        {T + "RigidCylindricalRoadWheelBody", "Physics3D::Bodies::RigidBody",
         {{"geometry", "Physics3D.Charges.Cylinder"}}},
        {T + "RigidCylindricalRoller", T + "CylindricalRoller",
         {{"body", "Vehicles.Tracks.RigidCylindricalRoadWheelBody", true}}},
        {T + "RigidCylindricalSprocket", T + "CylindricalSprocket",
         {{"body", "Vehicles.Tracks.RigidCylindricalRoadWheelBody", true}}},
        {T + "RoadWheel", "Physics3D::System",
         {{"local_center_axis", "Math.Vec3"}, {"center_connector", "Physics3D.Charges.RedirectedMateConnector"}}},
        {T + "SinusoidalVariation", T + "CyclicVariation", {{"additional_amplitude", "Real"}, {"period", "Real"}}},
        {T + "System", "Physics3D::StructuralPlane",
         {{"belt", "Vehicles.Tracks.Belt"},
          {"road_wheels", "Vehicles.Tracks.RoadWheel[]"},
          {"initial_distance_tension", "Real"}}},
    };
    return classes;
}

inline const std::vector<ClassRow>& urdfClasses() {
    // Both members are strings, so this class has entries but no object fields.
    static const std::vector<ClassRow> classes = {
        {"Urdf::PackagePath", "", {{"name", "String"}, {"path", "String"}}},
    };
    return classes;
}

// The four tables, in the order the bundles register.
inline std::vector<const std::vector<ClassRow>*> allTables() {
    // The pointers lead to the static tables, so they outlive the vector, which is built anew on
    // each call.
    return {&simulationClasses(), &vehiclesClasses(), &visualsClasses(), &urdfClasses()};
}

// A row of these tables, or of the Physics3D, Physics and Math tables their classes derive from.
inline const ClassRow& anyClassRow(const std::string& key) {
    for (const auto* table : allTables()) {
        // Keys are compared whole, including the namespace: Visuals::Geometries::Box is not
        // mistaken for Physics3D::Charges::Box.
        auto row = std::find_if(table->begin(), table->end(), [&](const ClassRow& r) { return r.key == key; });
        if (row != table->end()) {
            return *row;
        }
    }
    // Reached when a chain leaves these bundles, as when RoadWheel asks for Physics3D::System.
    // What happens to a key that is in no table is decided there.
    return Physics3DBundle::anyClassRow(key);
}

inline std::vector<std::string> typeListOf(const ClassRow& row) {
    // The lookup passed in is the one above, since the climb starts in these tables:
    // RigidCylindricalIdler goes through four wheel classes here before it reaches
    // Physics3D::System.
    return PhysicsBundle::typeListOf(row, anyClassRow);
}

using PhysicsBundle::create;
using PhysicsBundle::make;

// The repository's bundles.
inline std::filesystem::path bundlesDir() {
    // The data directory is a macro that has to be defined for the build. The path keeps its ".."
    // parts, so compare it with other paths only after normalising.
    return std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
}

// Loads the last model of the text, or of the file at `path`, as the command line does: the
// repository's bundles with every standard bundle registered. Each error of the load fails the
// test.
inline std::shared_ptr<Core::Object> loadReportingErrors(const std::string& text,
                                                         const std::optional<std::filesystem::path>& path = {}) {
    Core::Api::QuarnContext context{std::vector<std::string>{bundlesDir().string()}};
    // The bundles are registered before the load, so that their classes are known to the evaluator
    // when the model is built.
    Bundles::registerStandardBundles(context.evaluatorContext().get());
    // A given path wins, and the text is then ignored; callers with a file can pass an empty text.
    auto root = path ? Core::Api::loadModelFromFile(*path, std::nullopt, context)
                     : Core::Api::loadModelFromString(text, std::nullopt, context);
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) {
        // ADD_FAILURE does not end the function, so every error is reported and root is still
        // returned. A caller has to check the pointer before using it.
        ADD_FAILURE() << formatter.format(*error);
    }
    return root;
}

}  // namespace Quarn::Testing::VehiclesBundles
