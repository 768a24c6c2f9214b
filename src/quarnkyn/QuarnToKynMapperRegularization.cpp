// Compliance, damping and friction of layer constraint rows from the model's deformation,
// damping and friction models (see Regularization.h).
#include <limits>
#include <stdexcept>
#include <string>

#include "bundles/Physics/Interactions/Damping/ConstraintRelaxationTimeDamping.h"
#include "bundles/Physics/Interactions/Damping/DefaultDamping.h"
#include "bundles/Physics/Interactions/Damping/MechanicalDamping.h"
#include "bundles/Physics/Interactions/Deformation/DefaultDeformation.h"
#include "bundles/Physics/Interactions/Deformation/ElasticDeformation.h"
#include "bundles/Physics/Interactions/Deformation/RigidDeformation.h"
#include "bundles/Physics/Interactions/Friction/AsymmetricLimitFriction.h"
#include "bundles/Physics/Interactions/Friction/ConstantLimitFriction.h"
#include "bundles/Physics/Interactions/Friction/DefaultDryFriction.h"
#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "quarn/lang/Annotation.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/Regularization.h"

namespace QuarnKyn {
namespace {

using Quarn::Physics::Interactions::Damping::ConstraintRelaxationTimeDamping;
using Quarn::Physics::Interactions::Damping::MechanicalDamping;
using Quarn::Physics::Interactions::Deformation::ElasticDeformation;
using Quarn::Physics::Interactions::Deformation::RigidDeformation;
namespace Friction = Quarn::Physics::Interactions::Friction;

// The compliance that stands for "no stiffness at all".
constexpr double kInfiniteCompliance = std::numeric_limits<double>::max();

// The elementary constraint that holds the joint row, and the row within it; null past the rows.
std::pair<kyn::ElementaryConstraint*, unsigned> locateJointRow(const kyn::Constraint& constraint, unsigned jointRow) {
    // Rows are numbered through the whole joint, so each elementary constraint passed takes its
    // own rows off the count. With elementaries of 3 and 2 rows, joint row 4 becomes 4 - 3 = 1,
    // which is row 1 of the second; joint row 5 falls past the end and gives null.
    for (int i = 0; i < constraint.getNumElementaryConstraints(); ++i) {
        kyn::ElementaryConstraint* elementary = constraint.getElementaryConstraint(i);
        if (elementary == nullptr) {
            // A null elementary counts as no rows, so the numbering of those after it does not
            // shift.
            continue;
        }
        const auto rows = static_cast<unsigned>(elementary->getNumRows());
        if (jointRow < rows) {
            return {elementary, jointRow};
        }
        // Cannot wrap below zero: the test above has returned for every jointRow smaller than
        // rows.
        jointRow -= rows;
    }
    return {nullptr, 0};
}

// Guards the overloads that take an elementary constraint directly, where the row comes from the
// caller and not from locateJointRow.
bool holdsRow(const kyn::ElementaryConstraint& constraint, unsigned row) {
    return row < static_cast<unsigned>(constraint.getNumRows());
}

// The member `name` of a per-axis container as a T, or null (no container, no such member, another
// class).
template <class T>
std::shared_ptr<T> axisMember(const Quarn::Core::Object* container, const std::string& name) {
    if (container == nullptr) {
        return nullptr;
    }
    const Quarn::Core::Any value = container->getDynamic(name);
    return value.isObject() ? std::dynamic_pointer_cast<T>(value.asObject()) : nullptr;
}

// Swapped when needed so that the lower bound comes first.
kyn::RangeReal ordered(double a, double b) {
    // For example, (5, -2) becomes the range -2 to 5.
    return a <= b ? kyn::RangeReal(a, b) : kyn::RangeReal(b, a);
}

}  // namespace

// Turns the deformation into a compliance, the inverse of stiffness: a stiffness of 1e6 gives
// 1e-6. Without a rigid or elastic model, or with a row the constraint does not have, the
// constraint keeps its values.
void setCompliance(kyn::ElementaryConstraint& constraint, unsigned row, const DeformationModel& deformation) {
    double compliance = 0;
    if (dynamic_cast<const RigidDeformation*>(deformation.get()) != nullptr) {
        compliance = kRigidCompliance;
    } else if (const auto* elastic = dynamic_cast<const ElasticDeformation*>(deformation.get())) {
        // Zero stiffness is caught before the division and marked with the sentinel that the
        // branch at the end tests for.
        compliance = elastic->stiffness() == 0 ? kInfiniteCompliance : 1 / elastic->stiffness();
    } else {
        return;  // no deformation, or the plain base class
    }
    if (!holdsRow(constraint, row)) {
        return;
    }
    if (compliance < kInfiniteCompliance) {
        constraint.setCompliance(compliance, static_cast<int>(row));
    } else {
        // No stiffness means that the row may not push or pull at all, so its force range is
        // closed to zero and its compliance stays as it was. A stiffness so small that its inverse
        // overflows to infinity ends here too.
        constraint.setForceRange(kyn::RangeReal(0, 0), static_cast<int>(row));
    }
}

// Takes a row counted over the whole joint; one past the last row changes nothing.
void setCompliance(kyn::Constraint& constraint, unsigned jointRow, const DeformationModel& deformation) {
    if (const auto [elementary, row] = locateJointRow(constraint, jointRow); elementary != nullptr) {
        setCompliance(*elementary, row, deformation);
    }
}

// The damping model decides the source of the time. A relaxation-time damping states it outright
// and needs no deformation; the other sources count only beside an elastic deformation of nonzero
// stiffness.
std::optional<double> findRelaxationTime(DampingModel damping, DeformationModel deformation) {
    if (const auto* relaxation = dynamic_cast<const ConstraintRelaxationTimeDamping*>(damping.get())) {
        return relaxation->time();
    }
    const auto* elastic = dynamic_cast<const ElasticDeformation*>(deformation.get());
    if (elastic == nullptr || elastic->stiffness() == 0) {
        return std::nullopt;
    }
    if (const auto* mechanical = dynamic_cast<const MechanicalDamping*>(damping.get())) {
        // Damping over stiffness is a time: 200 over 1e5 gives 0.002. The check above keeps the
        // divisor from being zero.
        return mechanical->damping() / elastic->stiffness();
    }
    // A null damping passes both casts as null and gets this far, so it must be stopped before the
    // annotations are read through it.
    if (!damping) {
        return std::nullopt;
    }
    const auto annotations = damping->findAnnotations("kyn_relaxation_time");
    // Exactly one numeric annotation is accepted; with two there is no telling which is meant.
    if (annotations.size() != 1 || !annotations.front()->isNumber()) {
        return std::nullopt;
    }
    try {
        return annotations.front()->asReal();
    } catch (const std::exception&) {
        return std::nullopt;  // a number the lexeme cannot hold as a double (1e999)
    }
}

void setRelaxationTime(kyn::ElementaryConstraint& constraint, unsigned row, const DampingModel& damping,
                       const DeformationModel& deformation) {
    const auto time = findRelaxationTime(damping, deformation);
    // Tests whether there is a time, not its value: a time of 0 is still set, while no time leaves
    // the row's damping alone.
    if (time && holdsRow(constraint, row)) {
        constraint.setDamping(*time, static_cast<int>(row));
    }
}

void setRelaxationTime(kyn::Constraint& constraint, unsigned jointRow, const DampingModel& damping,
                       const DeformationModel& deformation) {
    if (const auto [elementary, row] = locateJointRow(constraint, jointRow); elementary != nullptr) {
        setRelaxationTime(*elementary, row, damping, deformation);
    }
}

void setRowRegularization(kyn::Constraint& constraint, const Quarn::Core::Object* deformations,
                          const Quarn::Core::Object* dampings) {
    using Quarn::Physics::Interactions::Damping::DefaultDamping;
    using Quarn::Physics::Interactions::Deformation::DefaultDeformation;
    // The index into the axes is also the joint row, so their order must match the row count that
    // locateJointRow makes over the elementaries.
    const auto& axes = constraint.getRowAxes();
    for (unsigned row = 0; row < axes.size(); ++row) {
        // A null container or a missing member gives a null model here, and the row keeps its
        // compliance.
        setCompliance(constraint, row, axisMember<DefaultDeformation>(deformations, rowMemberName(axes[row])));
    }
    for (unsigned row = 0; row < axes.size(); ++row) {
        const std::string axis = rowMemberName(axes[row]);
        // The deformation is looked up again because a mechanical damping becomes a time only
        // through the stiffness of the same axis.
        setRelaxationTime(constraint, row, axisMember<DefaultDamping>(dampings, axis),
                          axisMember<DefaultDeformation>(deformations, axis));
    }
}

void mapConstraintFriction(kyn::FrictionController& controller, const FrictionModel& friction) {
    // Enabled up front for the three known models; the last branch takes it back for a null or any
    // other model.
    controller.setEnable(true);
    if (const auto* dry = dynamic_cast<const Friction::DefaultDryFriction*>(friction.get())) {
        controller.setFrictionCoefficient(dry->coefficient());
    } else if (const auto* asymmetric = dynamic_cast<const Friction::AsymmetricLimitFriction*>(friction.get())) {
        controller.setMinimumStaticFrictionForceRange(ordered(asymmetric->negative_limit(), asymmetric->positive_limit()));
    } else if (const auto* constant = dynamic_cast<const Friction::ConstantLimitFriction*>(friction.get())) {
        // A limit of 10 gives -10 to 10, and so does -10, since the bounds are put in order.
        controller.setMinimumStaticFrictionForceRange(ordered(-constant->limit(), constant->limit()));
    } else {
        controller.setEnable(false);
    }
}

}  // namespace QuarnKyn
