// The joint-kind table (see JointKinds.h) and what its rows do on the load: the layer joint of a
// mate, its slack, the rows from the mate's deformation and damping, the friction of its free
// degrees of freedom.
#include "quarnkyn/JointKinds.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "bundles/Physics/Interactions/Friction/DefaultFriction.h"
#include "bundles/Physics/Interactions/Slack/ConstantAngleSlack.h"
#include "bundles/Physics/Interactions/Slack/ConstantDistanceSlack.h"
#include "bundles/Physics3D/Interactions/Cylindrical.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultCylindricalDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultHingeDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultLockDamping.h"
#include "bundles/Physics3D/Interactions/Damping/DefaultPrismaticDamping.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultCylindricalDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultHingeDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultLockDeformation.h"
#include "bundles/Physics3D/Interactions/Deformation/DefaultPrismaticDeformation.h"
#include "bundles/Physics3D/Interactions/Hinge.h"
#include "bundles/Physics3D/Interactions/Lock.h"
#include "bundles/Physics3D/Interactions/Prismatic.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantCylindricalSlack.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantHingeSlack.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantLockSlack.h"
#include "bundles/Physics3D/Interactions/Slack/ConstantPrismaticSlack.h"
#include "bundles/Physics3D/MateKinds.h"
#include "bundles/Physics3D/System.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/Regularization.h"

namespace QuarnKyn {
namespace {

namespace Model = Quarn::Physics3D::Interactions;

// A distance or angle of a slack model; an unset one is no slack.
double distanceOf(const std::shared_ptr<Quarn::Physics::Interactions::Slack::ConstantDistanceSlack>& slack) {
    return slack ? slack->distance() : 0.0;
}
double angleOf(const std::shared_ptr<Quarn::Physics::Interactions::Slack::ConstantAngleSlack>& slack) {
    return slack ? slack->angle() : 0.0;
}

// Sets the slack joint's free play from the constant slack model: distances along normal, cross
// and (for hinge and lock) main, and the angle about all axes.
template <class Joint, class Slack>
void setSlackParameters(Joint& joint, const Slack& slack) {
    // Read before the branch because every slack model handled here has these three members; only
    // the distance along main depends on the model's class.
    const double normal = distanceOf(slack.along_normal());
    const double cross = distanceOf(slack.along_cross());
    const double angle = angleOf(slack.around_all_axes());
    // Tested at compile time: for a slack model without along_main the first branch is discarded
    // and never instantiated, so the missing member is no error. Such a joint then has to accept a
    // Vec2, and one whose slack has the member a Vec3.
    if constexpr (requires { slack.along_main(); }) {
        joint.setSlackParameters(kyn::Vec3(normal, cross, distanceOf(slack.along_main())), angle);
    } else {
        joint.setSlackParameters(kyn::Vec2(normal, cross), angle);
    }
}

// Takes the mate as a plain Object so that the instances for all mate classes share one signature
// and fit the `regularize` pointer of JointKind.
template <class Mate>
void regularizeAs(kyn::Constraint& joint, const Quarn::Core::Object& mate) {
    // The cast is unchecked, so the mate must really be a Mate: call this through the row that
    // jointKindOf finds for the same object, or from mapMate of the same class.
    const auto& typed = static_cast<const Mate&>(mate);
    setRowRegularization(joint, typed.deformation().get(), typed.damping().get());
}

// Walks the free degrees of freedom of the mate's row and pairs each by index with the joint's
// built-in controllers. It works only if the row's order is the joint's order. A mate without a
// row, or a lock with its empty list, leaves the joint untouched.
void mapFreeFriction(kyn::Constraint& joint, const Quarn::Core::Object& mate) {
    const JointKind* kind = jointKindOf(mate);
    for (std::size_t dof = 0; kind != nullptr && dof < kind->free.size(); ++dof) {
        kyn::FrictionController* controller = builtInsOf(joint, dof).friction;
        // The member is looked up by the name in the row, for example "friction_rotational" for
        // index 1 of a cylindrical mate. A value that is no object, or an object of another
        // friction class, reaches mapConstraintFriction as null.
        const Quarn::Core::Any friction = mate.getDynamic(kind->free[dof].friction);
        if (controller != nullptr) {
            mapConstraintFriction(*controller, friction.isObject() ? std::dynamic_pointer_cast<
                                                                         Quarn::Physics::Interactions::Friction::DefaultFriction>(
                                                                         friction.asObject())
                                                                   : nullptr);
        }
    }
}

// The class of the mate's slack decides which layer joint is made. The row regularization then
// follows for either joint, while friction is mapped for the plain one only.
template <class Mate, class Layer, class Slack, class SlackLayer>
kyn::ref_ptr<kyn::Constraint> mapMate(QuarnToKynMapper& mapper, const std::shared_ptr<Model::Mate>& base,
                                      const std::string& key, const Quarn::Physics3D::System& system) {
    // Unchecked like the cast in regularizeAs: the mate has to come from the `entries` of the same
    // row, which yields only members of this class.
    const auto mate = std::static_pointer_cast<Mate>(base);
    kyn::ref_ptr<kyn::Constraint> joint;
    // The cast gives null both for a mate without slack and for slack of another class, so both
    // cases end in the plain joint.
    if (const auto slack = std::dynamic_pointer_cast<Slack>(mate->slack())) {
        const kyn::ref_ptr<SlackLayer> slackJoint = mapper.mapInteraction<SlackLayer>(mate, key, system);
        setSlackParameters(*slackJoint, *slack);
        joint = slackJoint.get();
    } else {
        joint = mapper.mapInteraction<Layer>(mate, key, system).get();
        // A refused friction coefficient leaves the joint without friction.
        bool refusedFriction = false;
        for (const FreeDof& dof : jointKindOf(*mate)->free) {
            // The call stands to the left of ||, so it is made for each degree of freedom even
            // after one was refused; with the operands swapped, the later ones would be skipped.
            // One refusal is enough to drop the friction of all: if a cylindrical mate's
            // "friction_translational" is refused, its "friction_rotational" is not mapped either.
            refusedFriction = mapper.refusedFrictionCoefficient(*mate, dof.friction) || refusedFriction;
        }
        if (!refusedFriction) {
            mapFreeFriction(*joint, *mate);
        }
    }
    // A refused stiffness or damping leaves the rows at the layer's defaults.
    if (!mapper.refusedStiffnessOrDamping(*mate, "deformation", "damping")) {
        regularizeAs<Mate>(*joint, *mate);
    }
    return joint;
}

// The members of the controllers and the friction of a free degree of freedom.
struct FreeDofMembers {
    // The table fills these four by position, so their order here must stay in step with the
    // initializers in jointKinds().
    const char* motor;
    const char* spring;
    const char* range;
    const char* friction;
};

// The row of the table of mate kinds for the model class `model`; a joint kind maps a mate kind.
const Quarn::Physics3D::MateKind& mateKindNamed(const char* model) {
    const auto kinds = Quarn::Physics3D::mateKinds();
    // The string_view makes this a comparison of the characters; two const char* would be compared
    // by address.
    const auto found = std::ranges::find_if(
        kinds, [&](const Quarn::Physics3D::MateKind& kind) { return std::string_view(kind.model) == model; });
    if (found == kinds.end()) {
        // Thrown while the static table in jointKinds() is being built, so it surfaces at the
        // first use of the table. The table then stays unbuilt and the next call tries again.
        throw std::logic_error(std::string("No mate kind for the joint kind ") + model);
    }
    return *found;
}

// A row of the table: the functions of the model class Mate, the layer class Layer and their
// slack variants; the members of each free degree of freedom of the mate kind, in its order.
template <class Mate, class Layer, class Slack, class SlackLayer>
JointKind row(const char* model, const char* damping, const char* deformation,
              const std::vector<FreeDofMembers>& members, kyn::ConstraintKind layer,
              kyn::ConstraintKind slackLayer) {
    const Quarn::Physics3D::MateKind& mate = mateKindNamed(model);
    // Checked before the loop indexes mate.free with the positions of `members`. Only the count is
    // compared: the names must also be listed in the mate kind's order, or a linear degree of
    // freedom would get the names of a rotational one.
    if (mate.free.size() != members.size()) {
        throw std::logic_error(std::string("The joint kind ") + model +
                               " names members for another count of free degrees of freedom than its mate kind");
    }
    std::vector<FreeDof> free;
    for (std::size_t dof = 0; dof < members.size(); ++dof) {
        const FreeDofMembers& names = members[dof];
        free.push_back({mate.free[dof] == Quarn::Physics3D::MateFreedom::Rotational, names.motor, names.spring,
                        names.range, names.friction});
    }
    // Filled by position in the field order of JointKind. The address of the mate kind is stored,
    // not a copy, because jointKindOf recognizes a row by that address.
    return {&mate,
            mate.model,
            damping,
            deformation,
            std::move(free),
            layer,
            slackLayer,
            [](const Quarn::Physics3D::System& system) {
                // The lambda captures nothing, which lets it convert to the plain function pointer
                // of the row; each shared_ptr is widened to the base class Mate as it is added.
                MateEntries entries;
                for (auto& [name, mate] : system.getEntries<Mate>()) {
                    entries.emplace_back(name, mate);
                }
                return entries;
            },
            &mapMate<Mate, Layer, Slack, SlackLayer>,
            &regularizeAs<Mate>,
            &mapFreeFriction};
}

}  // namespace

// The table is built once, at the first call, and not changed afterwards, so the row pointers that
// jointKindOf hands out stay valid.
const std::vector<JointKind>& jointKinds() {
    namespace Slack = Model::Slack;
    // Shared by the hinge and the prismatic row, which have a single free degree of freedom and so
    // need no prefix to tell members apart.
    static const FreeDofMembers plain{"motor", "spring", "range", "friction"};
    // In the cylindrical row the linear names come first, which makes the translation index 0 and
    // the rotation index 1 wherever a `dof` is passed. The lock row passes an empty list, so its
    // mate kind must have no free degree of freedom.
    static const std::vector<JointKind> kinds = {
        row<Model::Hinge, kyn::Hinge, Slack::ConstantHingeSlack, kyn::SlackHingeJoint>(
            "Hinge", "HingeMechanicalDamping", "HingeElasticityDeformation", {plain}, kyn::ConstraintKind::Hinge, kyn::ConstraintKind::SlackHinge),
        row<Model::Cylindrical, kyn::CylindricalJoint, Slack::ConstantCylindricalSlack, kyn::SlackCylindricalJoint>(
            "Cylindrical", "CylindricalMechanicalDamping", "CylindricalElasticityDeformation",
            {{"linear_motor", "linear_spring", "linear_range", "friction_translational"},
             {"rotational_motor", "torsion_spring", "rotational_range", "friction_rotational"}}, kyn::ConstraintKind::Cylindrical, kyn::ConstraintKind::SlackCylindrical),
        row<Model::Prismatic, kyn::Prismatic, Slack::ConstantPrismaticSlack, kyn::SlackPrismaticJoint>(
            "Prismatic", "PrismaticMechanicalDamping", "PrismaticElasticityDeformation", {plain}, kyn::ConstraintKind::Prismatic, kyn::ConstraintKind::SlackPrismatic),
        row<Model::Lock, kyn::LockJoint, Slack::ConstantLockSlack, kyn::SlackLockJoint>(
            "Lock", "LockMechanicalDamping", "LockElasticityDeformation", {}, kyn::ConstraintKind::Lock, kyn::ConstraintKind::SlackLock),
    };
    return kinds;
}

// Goes through the mate kind: the model-level table classifies the object, and the row pointing to
// that same kind is the answer.
const JointKind* jointKindOf(const Quarn::Core::Object& object) {
    const Quarn::Physics3D::MateKind* mate = Quarn::Physics3D::mateKindOf(object);
    if (mate == nullptr) {
        return nullptr;
    }
    const auto& kinds = jointKinds();
    const auto found = std::ranges::find_if(kinds, [&](const JointKind& kind) { return kind.mate == mate; });
    return found == kinds.end() ? nullptr : &*found;
}

// A plain joint and its slack variant lead to the same row: SlackHinge matches the hinge row by
// its slackLayer, Hinge by its layer.
const JointKind* jointKindOf(const kyn::Constraint& joint) {
    const kyn::ConstraintKind layer = joint.getKind();
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind added later but not listed here.
    switch (layer) {
    case kyn::ConstraintKind::Hinge:
    case kyn::ConstraintKind::Prismatic:
    case kyn::ConstraintKind::Cylindrical:
    case kyn::ConstraintKind::Lock:
    case kyn::ConstraintKind::SlackHinge:
    case kyn::ConstraintKind::SlackPrismatic:
    case kyn::ConstraintKind::SlackCylindrical:
    case kyn::ConstraintKind::SlackLock:
        break;  // the layer or slack joint of a row
    case kyn::ConstraintKind::PowerLineVelocity:
        return nullptr;  // a power line's drive: no mate
    }
    const auto& kinds = jointKinds();
    const auto found = std::ranges::find_if(
        kinds, [&](const JointKind& kind) { return kind.layer == layer || kind.slackLayer == layer; });
    return found == kinds.end() ? nullptr : &*found;
}

// The axis number indexes the names and must be 0, 1 or 2; it is not checked. A rotational row
// with axis 2 gives "around_main", a translational one with axis 0 "along_normal".
std::string rowMemberName(const kyn::Constraint::RowAxis& axis) {
    static const char* const axes[] = {"normal", "cross", "main"};
    return std::string(axis.rotational ? "around_" : "along_") + axes[axis.axis];
}

// The joint is const, but the controllers returned are not: mapFreeFriction sets the friction
// through them.
BuiltIns builtInsOf(const kyn::Constraint& joint, std::size_t dof) {
    if (const auto* one = dynamic_cast<const kyn::Constraint1DOF*>(&joint); one != nullptr && dof == 0) {
        return {one->getMotor1D(), one->getLock1D(), one->getRange1D(), one->getFrictionController()};
    }
    if (const auto* two = dynamic_cast<const kyn::Constraint2DOF*>(&joint); two != nullptr && dof < 2) {
        // The test above admits only 0 and 1, so no other index is ever cast to the enum.
        const auto which = static_cast<kyn::Constraint2DOF::DOF>(dof);
        return {two->getMotor1D(which), two->getLock1D(which), two->getRange1D(which),
                two->getFrictionController(which)};
    }
    // Reached for a joint of neither class and for an index beyond its degrees of freedom; all
    // four pointers keep their null defaults, so callers must test them before use.
    return {};
}

}  // namespace QuarnKyn
