/*
 * Puts a common prefix before a table of relative class names and hands out the resulting list by
 * reference. The list is assembled on the first call and shared from then on, so callers see the
 * same strings in the same order and cannot alter them. Because the order is part of what the list
 * states, a change to the table has to keep it sorted.
 */
#pragma once

// The factory keys of the Physics3D interactions (mates, motors, springs, ranges, friction,
// surface contact and the mate parameter models) in registration order, byte order of the keys.

#include <string>
#include <vector>

namespace Quarn::Testing::Interactions {

// Ends in "::" so that names can be appended directly. Being inline, it is one object shared by
// all sources that include the header.
inline const std::string kPrefix = "Physics3D::Interactions::";

// The 61 interaction classes in registration order.
inline const std::vector<std::string>& interactionKeys() {
    // The lambda runs once, when the function is first called, and the static then lives until the
    // program ends, so the returned reference stays valid.
    static const std::vector<std::string> keys = [] {
        // A shared prefix does not affect sorting, so it is enough to keep these short names in
        // byte order. "DampedElasticHinge" comes before "Damping::" because 'e' is lower than 'i'.
        // A new name goes in at its sorted place, not at the end.
        const std::vector<std::string> names = {
            "Breakableness::CylindricalLimitStressBreakablenessBreakableness",
            "Breakableness::DefaultCylindricalBreakableness",
            "Breakableness::DefaultHingeBreakableness",
            "Breakableness::DefaultLockBreakableness",
            "Breakableness::DefaultMateBreakableness",
            "Breakableness::DefaultPrismaticBreakableness",
            "Breakableness::HingeLimitStressBreakablenessBreakableness",
            "Breakableness::LockLimitStressBreakableness",
            "Breakableness::PrismaticLimitStressBreakablenessBreakableness",
            "Cylindrical",
            "DampedElasticHinge",
            "DampedElasticPrismatic",
            "Damping::CylindricalMechanicalDamping",
            "Damping::DefaultCylindricalDamping",
            "Damping::DefaultHingeDamping",
            "Damping::DefaultLockDamping",
            "Damping::DefaultMateDamping",
            "Damping::DefaultPrismaticDamping",
            "Damping::HingeMechanicalDamping",
            "Damping::LockMechanicalDamping",
            "Damping::PrismaticMechanicalDamping",
            "Deformation::CylindricalElasticityDeformation",
            "Deformation::DefaultCylindricalDeformation",
            "Deformation::DefaultHingeDeformation",
            "Deformation::DefaultLockDeformation",
            "Deformation::DefaultMateDeformation",
            "Deformation::DefaultPrismaticDeformation",
            "Deformation::HingeElasticityDeformation",
            "Deformation::LockElasticityDeformation",
            "Deformation::PrismaticElasticityDeformation",
            "ElasticHinge",
            "ElasticPrismatic",
            "ForceMotor",
            "Friction::BodyOrientedDryConeFriction",
            "Friction::BodyOrientedDryScaleBoxFriction",
            "Friction::DefaultBodyOrientedDryFriction",
            "Friction::DefaultGeometryOrientedDryFriction",
            "Friction::DefaultOrientedDryFriction",
            "Friction::GeometryOrientedDryConeFriction",
            "Friction::GeometryOrientedDryScaleBoxFriction",
            "Hinge",
            "LinearRange",
            "LinearSpring",
            "LinearVelocityMotor",
            "Lock",
            "Mate",
            "Prismatic",
            "RangeInteraction1DOF",
            "RotationalRange",
            "RotationalVelocityMotor",
            "Slack::ConstantCylindricalSlack",
            "Slack::ConstantHingeSlack",
            "Slack::ConstantLockSlack",
            "Slack::ConstantPrismaticSlack",
            "Slack::DefaultMateSlack",
            "SpringInteraction1DOF",
            "SurfaceContact::PatchElasticityDryFrictionModel",
            "SurfaceContact::PointwiseElasticityDryFrictionModel",
            "TorqueMotor",
            "TorsionSpring",
            "VelocityMotor",
        };
        std::vector<std::string> full;
        for (const auto& name : names) {
            // "Hinge" becomes "Physics3D::Interactions::Hinge", and a name with a family, such as
            // "Slack::ConstantHingeSlack", keeps its inner "::".
            full.push_back(kPrefix + name);
        }
        return full;
    }();
    return keys;
}

}  // namespace Quarn::Testing::Interactions
