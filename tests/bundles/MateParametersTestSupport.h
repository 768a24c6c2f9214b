#pragma once

// The class tables of the Physics3D mate parameter models (damping, deformation, breakableness,
// slack) as the tests check them: per mate type the axes it holds in declaration order, and per
// family its root, its default models, its variants with their default member and narrowed
// setting class.

#include <memory>
#include <string>
#include <vector>

#include "PhysicsTestSupport.h"
#include "bundles/Physics.h"
#include "bundles/Physics3D.h"
#include "quarn/core/Object.h"

namespace Quarn::Testing::MateParameters {

using PhysicsBundle::ClassRow;
using PhysicsBundle::MemberRow;

struct MateType {
    std::string name;               // "Hinge"
    std::vector<std::string> axes;  // the degrees of freedom it holds, in declaration order
};

inline const std::vector<MateType>& mateTypes() {
    static const std::vector<MateType> types = {
        {"Hinge", {"along_main", "along_normal", "along_cross", "around_normal", "around_cross"}},
        {"Prismatic", {"along_normal", "along_cross", "around_main", "around_normal", "around_cross"}},
        {"Lock", {"along_main", "along_normal", "along_cross", "around_main", "around_normal", "around_cross"}},
        {"Cylindrical", {"along_normal", "along_cross", "around_normal", "around_cross"}},
    };
    return types;
}

// A family with default models per mate type and one variant per mate type that narrows every
// axis and adds a default member.
struct Family {
    std::string name;             // "Damping"
    std::string root;             // "DefaultMateDamping"
    std::string setting;          // the Physics setting class of a default model's axes (model text)
    std::string narrowedSetting;  // the variants' axis class
    std::string defaultMember;    // "default_damping"
    double defaultValue = 0;      // the bundle default of the default member
    std::string valueMember;      // the narrowed setting's member that takes the default
    std::vector<std::string> variants;  // per mate type, in the order of mateTypes(); names verbatim
    // A setting of the default models' class that the variants refuse, and a subclass of the
    // narrowed setting that they keep (empty when the family has none).
    std::string refused;
    std::string acceptedSubclass;
};

inline const std::vector<Family>& families() {
    static const std::string P = "Physics.Interactions.";
    static const std::vector<Family> list = {
        {"Damping", "DefaultMateDamping", P + "Damping.DefaultDamping", P + "Damping.MechanicalDamping",
         "default_damping", 5e8, "damping",
         {"HingeMechanicalDamping", "PrismaticMechanicalDamping", "LockMechanicalDamping",
          "CylindricalMechanicalDamping"},
         P + "Damping.ConstraintRelaxationTimeDamping", ""},
        {"Deformation", "DefaultMateDeformation", P + "Deformation.DefaultDeformation",
         P + "Deformation.ElasticDeformation", "default_stiffness", 1e10, "stiffness",
         {"HingeElasticityDeformation", "PrismaticElasticityDeformation", "LockElasticityDeformation",
          "CylindricalElasticityDeformation"},
         P + "Deformation.RigidDeformation", P + "Deformation.ElastoPlasticDeformation"},
        {"Breakableness", "DefaultMateBreakableness", P + "Breakableness.DefaultBreakableness",
         P + "Breakableness.LimitStressBreakableness", "default_limit", 1.7976931348623157e308, "limit",
         {"HingeLimitStressBreakablenessBreakableness", "PrismaticLimitStressBreakablenessBreakableness",
          "LockLimitStressBreakableness", "CylindricalLimitStressBreakablenessBreakableness"},
         P + "Breakableness.Unbreakable", ""},
    };
    return list;
}

inline std::string familyKey(const std::string& family, const std::string& name) {
    return "Physics3D::Interactions::" + family + "::" + name;
}

// The slack models: no narrowing, translations of the axes held plus one angle.
inline const std::vector<std::pair<std::string, std::vector<std::string>>>& slackModels() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> models = {
        {"ConstantHingeSlack", {"along_main", "along_normal", "along_cross"}},
        {"ConstantLockSlack", {"along_main", "along_normal", "along_cross"}},
        {"ConstantPrismaticSlack", {"along_normal", "along_cross"}},
        {"ConstantCylindricalSlack", {"along_normal", "along_cross"}},
    };
    return models;
}

// All 32 classes with their bases and own members.
inline const std::vector<ClassRow>& mateParameterClasses() {
    static const std::vector<ClassRow> classes = [] {
        std::vector<ClassRow> rows;
        for (const auto& family : families()) {
            const std::string root = familyKey(family.name, family.root);
            rows.push_back({root, "", {}});
            for (const auto& type : mateTypes()) {
                ClassRow row{familyKey(family.name, "Default" + type.name + family.name), root, {}};
                for (const auto& axis : type.axes) {
                    row.members.push_back({axis, family.setting});
                }
                rows.push_back(row);
            }
            for (size_t i = 0; i < mateTypes().size(); ++i) {
                const auto& type = mateTypes()[i];
                ClassRow row{familyKey(family.name, family.variants[i]),
                             familyKey(family.name, "Default" + type.name + family.name),
                             {{family.defaultMember, "Real"}}};
                for (const auto& axis : type.axes) {
                    row.members.push_back({axis, family.narrowedSetting, true});
                }
                rows.push_back(row);
            }
        }
        const std::string root = familyKey("Slack", "DefaultMateSlack");
        rows.push_back({root, "", {}});
        for (const auto& [name, translations] : slackModels()) {
            ClassRow row{familyKey("Slack", name), root, {}};
            for (const auto& axis : translations) {
                row.members.push_back({axis, "Physics.Interactions.Slack.ConstantDistanceSlack"});
            }
            row.members.push_back({"around_all_axes", "Physics.Interactions.Slack.ConstantAngleSlack"});
            rows.push_back(row);
        }
        return rows;
    }();
    return classes;
}

// Every member of the class and its bases, once, as the nearest class declares it; byte order.
inline const ClassRow& mateParameterRow(const std::string& key) {
    return PhysicsBundle::classRow(key, mateParameterClasses());
}

inline std::vector<MemberRow> membersOf(const ClassRow& row) {
    return PhysicsBundle::allMembers(row, mateParameterRow);
}

// The type-name list of a new object of the class.
inline std::vector<std::string> typeNamesOf(const ClassRow& row) {
    return PhysicsBundle::typeListOf(row, mateParameterRow);
}

// A new object of the class with the factory key, from a context with the Physics and Physics3D
// bundles registered; null for a key without a factory.
inline std::shared_ptr<Core::Object> create(const std::string& key) {
    static const bool registered = [] {
        Physics3D_register_factories(&PhysicsBundle::registeredContext());
        return true;
    }();
    (void)registered;
    return PhysicsBundle::create(key);
}

}  // namespace Quarn::Testing::MateParameters
