/*
 * Describes the expected Physics classes as static tables and derives from them what a test
 * compares with the registered classes. A row names its base by factory key, so chainOf climbs a
 * hierarchy by repeated lookups, and allMembers and typeListOf both build on its nearest-first
 * order. The lookup is a function pointer, which lets a caller bring in rows from another table.
 * Separately from the tables, create and make produce real objects through factories of one shared
 * context, which is filled on first use.
 */
#pragma once

// The class tables of the Physics bundle as the tests check them: every class with its base and
// its own members, and what follows from them (type-name lists, entry names, object fields).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bundles/Math.h"
#include "bundles/Physics.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Testing::PhysicsBundle {

struct MemberRow {
    std::string name;
    // As in model text: "Real", "Int", "Bool", "String", a dotted model name, with "[]" for arrays.
    std::string type;
    // Set where a class redeclares an inherited member with a more derived type, as
    // ElastoPlasticDeformationMaterial does with elasticity. allMembers does not depend on the
    // flag: it settles such duplicates by name and by distance in the chain.
    bool narrowed = false;

    bool isArray() const { return type.ends_with("[]"); }
    // The dot is what tells a class from a primitive, so this holds for arrays of objects too:
    // "Physics.Charges.Charge[]" is both an array and an object. Code that needs a single object
    // has to test isArray as well.
    bool isObject() const { return type.find('.') != std::string::npos; }
    // The factory key of the member's (element) class: "Physics.Bodies.Body[]" -> "Physics::Bodies::Body".
    std::string classKey() const {
        std::string key = isArray() ? type.substr(0, type.size() - 2) : type;
        // The search resumes behind the two colons just written. In "Physics.Bodies.Body" the dot
        // at 7 is replaced first, then the scan goes on from 9 and finds the next one at 15. A
        // primitive such as "Real" has no dot and comes back unchanged.
        for (size_t at = key.find('.'); at != std::string::npos; at = key.find('.', at + 2)) {
            key.replace(at, 1, "::");
        }
        return key;
    }
};

// Rows are linked by text alone: base has to equal the key of a row that the lookup in use can
// find, since chainOf follows it.
struct ClassRow {
    std::string key;   // factory key, "Physics::Charges::Material"
    std::string base;  // the base class's factory key; empty for Quarn::Core::Object
    // An inherited member appears here only if the class declares it again with another type.
    std::vector<MemberRow> members;  // own members, declaration order
};

// The seventeen signal kinds with their codes, in code order.
inline const std::vector<std::pair<std::string, std::int64_t>>& signalKinds() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The codes run from 1 without gaps: the kind at index n has code n + 1.
    static const std::vector<std::pair<std::string, std::int64_t>> kinds = {
        {"Position1D", 1},
        {"Position3D", 2},
        {"RPY", 3},
        {"Angle", 4},
        {"Velocity1D", 5},
        {"Velocity3D", 6},
        {"AngularVelocity1D", 7},
        {"AngularVelocity3D", 8},
        {"Torque1D", 9},
        {"Torque3D", 10},
        {"Force1D", 11},
        {"Force3D", 12},
        {"Acceleration3D", 13},
        {"AngularAcceleration3D", 14},
        {"ControlEvent", 15},
        {"Percentage", 16},
        {"Composite", 17},
    };
    return kinds;
}

inline std::vector<MemberRow> inputOutputTypeMembers() {
    std::vector<MemberRow> members;
    for (const auto& kind : signalKinds()) {
        // Taking the names from signalKinds keeps the InputOutputType row in step with that table.
        // Only the name is carried over, so a test of the values has to read the codes there.
        members.push_back({kind.first, "Int"});
    }
    return members;
}

// Every class of the bundle, in the order of the factory keys (the order of registration).
inline const std::vector<ClassRow>& physicsClasses() {
    // The prefixes have to be initialised before the table below, which concatenates them. They
    // serve keys and bases only, since member types are written in the dotted form.
    static const std::string I = "Physics::Interactions::";
    static const std::string S = "Physics::Signals::";
    // The order is by bytes, not alphabetical without regard to case: RPYvalue stands before
    // RealInputSignal because 'P' sorts before 'e'. A base may therefore come after a class
    // derived from it, as DefaultAdhesion comes after ConstantForceAdhesion, and a chain can be
    // followed only once the whole table exists.
    static const std::vector<ClassRow> classes = {
        {"Physics::Bodies::Body", "",
         {{"inertia", "Physics.Bodies.Inertia"}, {"kinematics", "Physics.Bodies.Kinematics"}}},
        {"Physics::Bodies::Inertia", "", {}},
        {"Physics::Bodies::Kinematics", "", {}},
        {"Physics::Charges::Charge", "", {}},
        {"Physics::Charges::ContactGeometry", "Physics::Charges::Charge",
         {{"material", "Physics.Charges.Material"}}},
        {"Physics::Charges::ElasticMaterial", "Physics::Charges::Material",
         {{"youngs_modulus", "Real"},
          {"elasticity", "Physics.Interactions.Deformation.ElasticDeformation"},
          {"damping", "Physics.Interactions.Damping.DefaultDamping"}}},
        {"Physics::Charges::ElastoPlasticDeformationMaterial", "Physics::Charges::ElasticMaterial",
         {{"elasticity", "Physics.Interactions.Deformation.ElastoPlasticDeformation", true}}},
        {"Physics::Charges::Material", "",
         {{"density", "Real"}, {"breakableness", "Physics.Interactions.Breakableness.DefaultBreakableness"}}},
        {I + "Adhesion::ConstantForceAdhesion", I + "Adhesion::DefaultAdhesion", {{"force", "Real"}}},
        {I + "Adhesion::DefaultAdhesion", "", {}},
        {I + "Breakableness::DefaultBreakableness", "", {}},
        {I + "Breakableness::LimitStressBreakableness", I + "Breakableness::DefaultBreakableness",
         {{"limit", "Real"}}},
        {I + "Breakableness::Unbreakable", I + "Breakableness::DefaultBreakableness", {}},
        {I + "Damping::ConstraintRelaxationTimeDamping", I + "Damping::DefaultDamping", {{"time", "Real"}}},
        {I + "Damping::DefaultDamping", "", {}},
        {I + "Damping::MechanicalDamping", I + "Damping::DefaultDamping", {{"damping", "Real"}}},
        {I + "Deformation::DefaultDeformation", "", {}},
        {I + "Deformation::ElasticDeformation", I + "Deformation::DefaultDeformation", {{"stiffness", "Real"}}},
        {I + "Deformation::ElastoPlasticDeformation", I + "Deformation::ElasticDeformation",
         {{"elastic_limit", "Real"}}},
        {I + "Deformation::RigidDeformation", I + "Deformation::DefaultDeformation", {}},
        {I + "Friction::AsymmetricLimitFriction", I + "Friction::DefaultFriction",
         {{"positive_limit", "Real"}, {"negative_limit", "Real"}}},
        {I + "Friction::ConstantLimitFriction", I + "Friction::DefaultFriction", {{"limit", "Real"}}},
        {I + "Friction::DefaultDryFriction", I + "Friction::DefaultFriction", {{"coefficient", "Real"}}},
        {I + "Friction::DefaultFriction", "", {}},
        {I + "Friction::DefaultViscous", I + "Friction::DefaultFriction", {{"viscosity", "Real"}}},
        {I + "Friction::DryBoxFriction", I + "Friction::DefaultDryFriction", {}},
        {I + "Friction::DryConeFriction", I + "Friction::DefaultDryFriction", {}},
        {I + "Friction::DryScaleBoxFriction", I + "Friction::DefaultDryFriction", {}},
        {I + "Interaction", "", {{"enabled", "Bool"}, {"charges", "Physics.Charges.Charge[]"}}},
        {I + "Interaction1DOF", I + "Interaction", {{"min_effort", "Real"}, {"max_effort", "Real"}}},
        {I + "Slack::ConstantAngleSlack", I + "Slack::DefaultSlack", {{"angle", "Real"}}},
        {I + "Slack::ConstantDistanceSlack", I + "Slack::DefaultSlack", {{"distance", "Real"}}},
        {I + "Slack::DefaultSlack", "", {}},
        {I + "SurfaceContact::Model", "",
         {{"material_1", "Physics.Charges.Material"},
          {"material_2", "Physics.Charges.Material"},
          {"friction", "Physics.Interactions.Friction.DefaultFriction"},
          {"adhesion", "Physics.Interactions.Adhesion.DefaultAdhesion"},
          {"normal_deformation", "Physics.Interactions.Deformation.DefaultDeformation"},
          {"damping", "Physics.Interactions.Damping.DefaultDamping"},
          {"slack", "Physics.Interactions.Slack.DefaultSlack"},
          {"tangential_restitution", "Real"},
          {"normal_restitution", "Real"}}},
        {I + "SurfaceContact::PatchElasticity", I + "Deformation::ElasticDeformation", {}},
        {I + "SurfaceContact::PointwiseElasticity", I + "Deformation::ElasticDeformation", {}},
        {"Physics::KinematicLock", "", {{"bodies", "Physics.Bodies.Body[]"}}},
        {S + "Acceleration3DValue", S + "Vec3Value", {}},
        {S + "AngleValue", S + "RealValue", {}},
        {S + "AngularAcceleration3DValue", S + "Vec3Value", {}},
        {S + "AngularVelocity1DValue", S + "RealValue", {}},
        {S + "AngularVelocity3DValue", S + "Vec3Value", {}},
        {S + "BoolInputSignal", S + "InputSignal", {{"value", "Bool"}}},
        {S + "DistanceValue", S + "RealValue", {}},
        {S + "Force1DValue", S + "RealValue", {}},
        {S + "Force3DValue", S + "Vec3Value", {}},
        {S + "Input", "", {{"type", "Int"}, {"reference_id", "String"}}},
        {S + "InputOutputType", "", inputOutputTypeMembers()},
        {S + "InputSignal", "", {{"target", "Physics.Signals.Input"}}},
        {S + "Output", "", {{"type", "Int"}}},
        {S + "OutputSignal", "", {{"source", "Physics.Signals.Output"}}},
        {S + "Position3DValue", S + "Vec3Value", {}},
        {S + "RPYvalue", S + "Vec3Value", {}},
        {S + "RealInputSignal", S + "InputSignal", {{"value", "Real"}}},
        {S + "RealValue", S + "Value", {{"value", "Real"}}},
        {S + "Torque1DValue", S + "RealValue", {}},
        {S + "Torque3DValue", S + "Vec3Value", {}},
        {S + "Value", "", {}},
        {S + "ValueOutputSignal", S + "OutputSignal", {{"value", "Physics.Signals.Value"}}},
        {S + "Vec3Value", S + "Value", {{"value", "Math.Vec3"}}},
        {S + "Velocity1DValue", S + "RealValue", {}},
        {S + "Velocity3DValue", S + "Vec3Value", {}},
        {"Physics::System", "", {}},
    };
    return classes;
}

// Precondition: the table has a row for the key, as there is no result for "not found". The
// reference points into the table, which therefore has to outlive it.
inline const ClassRow& classRow(const std::string& key, const std::vector<ClassRow>& table) {
    return *std::find_if(table.begin(), table.end(), [&](const ClassRow& row) { return row.key == key; });
}

// This overload has the exact signature of ClassLookup, so the default arguments below select it
// when they name classRow.
inline const ClassRow& classRow(const std::string& key) {
    return classRow(key, physicsClasses());
}

// Finds the row of a factory key; the bundles that derive from Physics pass one that also knows
// their own classes.
using ClassLookup = const ClassRow& (*)(const std::string& key);

// The class and its bases, the class first.
inline std::vector<const ClassRow*> chainOf(const ClassRow& row, ClassLookup lookup = classRow) {
    // The chain holds pointers, not copies: the given row and the tables behind the lookup have to
    // outlive it.
    std::vector<const ClassRow*> chain{&row};
    // An empty base ends the walk, so the result has at least the class itself.
    // ElastoPlasticDeformationMaterial gives three links: itself, ElasticMaterial, Material. The
    // bases must not form a cycle, or the loop would not end.
    while (!chain.back()->base.empty()) {
        chain.push_back(&lookup(chain.back()->base));
    }
    return chain;
}

// Every member of the class and its bases, once, as the nearest class declares it; byte order.
inline std::vector<MemberRow> allMembers(const ClassRow& row, ClassLookup lookup = classRow) {
    std::vector<MemberRow> members;
    std::set<std::string> seen;
    for (const ClassRow* link : chainOf(row, lookup)) {
        for (const MemberRow& member : link->members) {
            // The chain starts at the class itself, so the first declaration of a name wins and
            // those further up are dropped. For ElastoPlasticDeformationMaterial, elasticity keeps
            // the type ElastoPlasticDeformation, and the one from ElasticMaterial is skipped.
            if (seen.insert(member.name).second) {
                members.push_back(member);
            }
        }
    }
    // Names are unique by now, so the result does not depend on the sort being stable. The example
    // above ends as breakableness, damping, density, elasticity, youngs_modulus.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return members;
}

// "Quarn::Core::Object", then "Quarn::" and the key of each class from the root down.
inline std::vector<std::string> typeListOf(const ClassRow& row, ClassLookup lookup = classRow) {
    std::vector<std::string> list{"Quarn::Core::Object"};
    auto chain = chainOf(row, lookup);
    // chainOf puts the class first, while this list needs the root first, hence the reverse walk.
    // AngleValue yields the Object entry, then Value, RealValue and AngleValue, the last three
    // with their full keys.
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        list.push_back("Quarn::" + (*link)->key);
    }
    return list;
}

// A context with the standard bundles registered (Physics and the bundles that derive from it).
inline Core::EvaluatorContext& registeredContext() {
    static Core::EvaluatorContext context;
    // Registration runs as the initialiser of a static, so it happens once even if several threads
    // arrive together. The context is declared before it because the lambda uses it. Callers share
    // this one context, so a change made to it by one test is visible to later ones in the same
    // process.
    static const bool registered = [] {
        Bundles::registerStandardBundles(&context);
        return true;
    }();
    (void)registered;
    return context;
}

// A key without a factory gives null instead of an error, so a test can also check that a class is
// absent.
inline std::shared_ptr<Core::Object> create(const std::string& key) {
    auto factory = registeredContext().findFactory(key);
    return factory ? factory() : nullptr;
}

// Null has two causes here: no factory for the key, or an object that is not a T. Call create
// where a test has to tell them apart.
template <typename T>
std::shared_ptr<T> make(const std::string& key) {
    return std::dynamic_pointer_cast<T>(create(key));
}

}  // namespace Quarn::Testing::PhysicsBundle
