#pragma once

// The class tables of the Physics bundle as the tests check them: every class with its base and
// its own members, and what follows from them (type-name lists, entry names, object fields).

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bundles/Physics.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Object.h"

namespace Quarn::Testing::PhysicsBundle {

struct MemberRow {
    std::string name;
    // As in model text: "Real", "Int", "Bool", "String", a dotted model name, with "[]" for arrays.
    std::string type;
    bool narrowed = false;

    bool isArray() const { return type.ends_with("[]"); }
    bool isObject() const { return type.find('.') != std::string::npos; }
    // The factory key of the member's (element) class: "Physics.Bodies.Body[]" -> "Physics::Bodies::Body".
    std::string classKey() const {
        std::string key = isArray() ? type.substr(0, type.size() - 2) : type;
        for (size_t at = key.find('.'); at != std::string::npos; at = key.find('.', at + 2)) {
            key.replace(at, 1, "::");
        }
        return key;
    }
};

struct ClassRow {
    std::string key;   // factory key, "Physics::Charges::Material"
    std::string base;  // the base class's factory key; empty for Quarn::Core::Object
    std::vector<MemberRow> members;  // own members, declaration order
};

inline const std::vector<ClassRow>& physicsClasses() {
    static const std::string I = "Physics::Interactions::";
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
        {"Physics::System", "", {}},
    };
    return classes;
}

inline const ClassRow& classRow(const std::string& key) {
    const auto& classes = physicsClasses();
    return *std::find_if(classes.begin(), classes.end(), [&](const ClassRow& row) { return row.key == key; });
}

// Finds the row of a factory key; the bundles that derive from Physics pass one that also knows
// their own classes.
using ClassLookup = const ClassRow& (*)(const std::string& key);

// The class and its bases, the class first.
inline std::vector<const ClassRow*> chainOf(const ClassRow& row, ClassLookup lookup = classRow) {
    std::vector<const ClassRow*> chain{&row};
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
            if (seen.insert(member.name).second) {
                members.push_back(member);
            }
        }
    }
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return members;
}

// "Quarn::Core::Object", then "Quarn::" and the key of each class from the root down.
inline std::vector<std::string> typeListOf(const ClassRow& row, ClassLookup lookup = classRow) {
    std::vector<std::string> list{"Quarn::Core::Object"};
    auto chain = chainOf(row, lookup);
    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        list.push_back("Quarn::" + (*link)->key);
    }
    return list;
}

// A context with the standard bundles registered (Physics and the bundles that derive from it).
inline Core::EvaluatorContext& registeredContext() {
    static Core::EvaluatorContext context;
    static const bool registered = [] {
        Bundles::registerStandardBundles(&context);
        return true;
    }();
    (void)registered;
    return context;
}

inline std::shared_ptr<Core::Object> create(const std::string& key) {
    auto factory = registeredContext().findFactory(key);
    return factory ? factory() : nullptr;
}

template <typename T>
std::shared_ptr<T> make(const std::string& key) {
    return std::dynamic_pointer_cast<T>(create(key));
}

}  // namespace Quarn::Testing::PhysicsBundle
