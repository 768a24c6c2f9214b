#pragma once

// The joint kinds, one row each, read in both directions: the load (pass 4 builds a layer joint
// for each mate of a row's model class, isJoint asks whether a member is one) and the export
// (a layer joint of a row's class is written as a mate of the row's model class). A new joint
// kind is one row here plus its layer class.
//
// What a row does not list it derives from the layer joint: the held rows are the joint's row
// axes (kyn::Constraint::getRowAxes), each set from and written to the member of the mate's
// deformation and damping containers named "along_" or "around_" and the axis ("normal", "cross",
// "main"); the free degrees of freedom have their built-in motor, spring, range and friction
// controllers (kyn::Constraint1DOF, or kyn::Constraint2DOF in the rows' order).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kyn/kyn.h"

namespace Quarn::Core {
class Object;
}
namespace Quarn::Physics3D {
class System;
struct MateKind;
}
namespace Quarn::Physics3D::Interactions {
class Mate;
}

namespace QuarnKyn {

class QuarnToKynMapper;

// One free degree of freedom of a joint kind, as the mate kind has it: rotational (its controllers are a rotational
// velocity motor, a torsion spring at `angle` and a rotational range) or linear (a linear
// velocity motor, a linear spring at `position` and a linear range). The export names the member
// of each enabled controller "<joint>_<suffix>"; the load reads the friction of the degree of
// freedom from the mate's member `friction`.
struct FreeDof {
    bool rotational;
    const char* motor;
    const char* spring;
    const char* range;
    const char* friction;
};

using MateEntries = std::vector<std::pair<std::string, std::shared_ptr<Quarn::Physics3D::Interactions::Mate>>>;

struct JointKind {
    // The row of the model-level table of mate kinds that this joint kind maps: its model class,
    // which model objects are of it, and its free degrees of freedom.
    const Quarn::Physics3D::MateKind* mate;
    // The model class under Physics3D.Interactions (the mate kind's), and the classes of its
    // damping and deformation containers under Physics3D.Interactions.Damping and .Deformation as
    // written.
    const char* model;
    const char* damping;
    const char* deformation;
    // In the order of the layer joint's free degrees of freedom, which is the mate kind's.
    std::vector<FreeDof> free;

    // The kinds of the layer joint and of its slack variant.
    kyn::ConstraintKind layer;
    kyn::ConstraintKind slackLayer;

    // The system's members of the model class, in member order.
    MateEntries (*entries)(const Quarn::Physics3D::System& system);
    // The layer joint of a mate of this kind: the slack joint for a constant slack of the mate's
    // own kind (without friction), else the plain one with the friction of its free degrees of
    // freedom; either with the rows set from the mate's deformation and damping. Never null.
    kyn::ref_ptr<kyn::Constraint> (*map)(QuarnToKynMapper& mapper,
                                         const std::shared_ptr<Quarn::Physics3D::Interactions::Mate>& mate,
                                         const std::string& key, const Quarn::Physics3D::System& system);
    // The rows' compliance and relaxation time from the mate's deformation and damping (what
    // `map` does for them), and the friction of the free degrees of freedom.
    void (*regularize)(kyn::Constraint& joint, const Quarn::Core::Object& mate);
    void (*mapFriction)(kyn::Constraint& joint, const Quarn::Core::Object& mate);
};

// The rows in the order pass 4 maps them: hinge, cylindrical, prismatic, lock; one for each mate
// kind.
const std::vector<JointKind>& jointKinds();
// The row of a model object or a layer joint; null for none.
const JointKind* jointKindOf(const Quarn::Core::Object& object);
const JointKind* jointKindOf(const kyn::Constraint& joint);

// The deformation and damping member of a held row: "along_normal" .. "around_main".
std::string rowMemberName(const kyn::Constraint::RowAxis& axis);

// The built-in controllers of a joint's free degree of freedom `dof`; null ones where the joint
// has none (no free degree of freedom of that index).
struct BuiltIns {
    kyn::TargetSpeedController* motor = nullptr;
    kyn::LockController* lock = nullptr;
    kyn::RangeController* range = nullptr;
    kyn::FrictionController* friction = nullptr;
};
BuiltIns builtInsOf(const kyn::Constraint& joint, std::size_t dof);

}  // namespace QuarnKyn
