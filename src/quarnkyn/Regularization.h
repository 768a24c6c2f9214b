#pragma once

// How stiff, damped and frictional the rows of a layer constraint are, from the deformation,
// damping and friction models of a model joint (and of a surface contact, for its damping).
//
// A row's compliance comes from its deformation: a rigid one gets the machine epsilon, an elastic
// one 1 / stiffness; a stiffness of 0 (or one so small that its inverse overflows) gives the row
// no force at all (force range [0, 0]) instead of a compliance. A row's damping is its relaxation
// time (see findRelaxationTime). None of these report errors or log: a missing model, another
// model class or a row outside the constraint sets nothing, and the layer's defaults stay.

#include <memory>
#include <optional>

#include "kyn/kyn.h"

namespace Quarn::Physics::Interactions::Deformation {
class DefaultDeformation;
}
namespace Quarn::Physics::Interactions::Damping {
class DefaultDamping;
}
namespace Quarn::Physics::Interactions::Friction {
class DefaultFriction;
}
namespace Quarn::Core {
class Object;
}

namespace QuarnKyn {

using DeformationModel = std::shared_ptr<Quarn::Physics::Interactions::Deformation::DefaultDeformation>;
using DampingModel = std::shared_ptr<Quarn::Physics::Interactions::Damping::DefaultDamping>;
using FrictionModel = std::shared_ptr<Quarn::Physics::Interactions::Friction::DefaultFriction>;

// The compliance of a rigid row: the double-precision machine epsilon.
inline constexpr double kRigidCompliance = 2.220446049250313e-16;

// Row `row` of the elementary constraint, from the deformation model.
void setCompliance(kyn::ElementaryConstraint& constraint, unsigned row, const DeformationModel& deformation);
// The same for a joint row: the rows of the joint's elementary constraints counted in order.
void setCompliance(kyn::Constraint& constraint, unsigned jointRow, const DeformationModel& deformation);

// The relaxation time that damps a row, by the first rule that applies: a relaxation-time damping
// gives its time (whatever the deformation); a deformation that is not elastic, or an elastic one
// of stiffness 0, gives none; a mechanical damping gives damping / stiffness; any other damping
// gives the number of its one `kyn_relaxation_time` annotation (none with zero or several, or a
// value that is no number).
std::optional<double> findRelaxationTime(DampingModel damping, DeformationModel deformation);
// Sets the relaxation time, when there is one, as the damping of the row.
void setRelaxationTime(kyn::ElementaryConstraint& constraint, unsigned row, const DampingModel& damping,
                       const DeformationModel& deformation);
void setRelaxationTime(kyn::Constraint& constraint, unsigned jointRow, const DampingModel& damping,
                       const DeformationModel& deformation);

// The joint's held rows from the per-axis members of the mate's deformation and damping
// containers (either may be null): row i from the member named after its row axis (see
// rowMemberName in JointKinds.h), first the compliance of every row, then its relaxation time
// (damping and deformation of the same axis). The free degrees of freedom get nothing.
void setRowRegularization(kyn::Constraint& constraint, const Quarn::Core::Object* deformations,
                          const Quarn::Core::Object* dampings);

// Enables the friction controller and sets it from the friction model: a dry friction its
// coefficient; an asymmetric limit the minimum static force range (negative_limit,
// positive_limit), a constant limit (-limit, limit), each ordered lower bound first. Any other
// friction, or none, disables the controller again.
void mapConstraintFriction(kyn::FrictionController& controller, const FrictionModel& friction);
}  // namespace QuarnKyn
