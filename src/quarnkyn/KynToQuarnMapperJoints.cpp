// The export of joints: the mate connectors at their attachment frames, the joint member with its
// charges, the built-in motor, spring and range of each free degree of freedom, and the
// compliance and damping of the held ones.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "quarn/lang/Array.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/Keywords.h"
#include "quarnkyn/KynToQuarnMapper.h"
#include "quarnkyn/KynToQuarnNodes.h"

namespace QuarnKyn {

using Quarn::Token;
using Quarn::TokenType;
using namespace Nodes;

namespace {

using Members = std::vector<std::shared_ptr<Quarn::VarAssignment>>;

// The stiffness (or a motor's gain) a model writes for a row of compliance c: its inverse, and for
// a rigid row (c = 0, or so small that the inverse overflows) the largest finite number, which
// loads back as a rigid row; an infinite one is not a stiffness a model may hold.
double stiffnessOf(double c)
{
    // Floating-point division of 1 by 0 gives infinity, which std::min then replaces with the
    // largest finite double. A compliance of 0.001 gives 1000 and passes through unchanged.
    return std::min(1 / c, std::numeric_limits<double>::max());
}

// One token per path segment, so typeName must be a single name without dots.
std::vector<Token> interactionType(const std::string& typeName)
{
    return {identifier("Physics3D"), identifier("Interactions"), identifier(typeName)};
}

// `charges: <joint>.charges`: a controller acts on its joint's connectors.
std::shared_ptr<Quarn::VarAssignment> sharedCharges(const std::shared_ptr<Quarn::VarAssignment>& jointMember)
{
    // The first target segment is the joint member's own name. Its text is copied into a new
    // string, so the token built here does not lean on the view of the old lexeme.
    const Token& joint = jointMember->getTargetSegments().front();
    return assignment({identifier("charges")},
                      Quarn::MemberAccess::create(Quarn::Constant::create(identifier(std::string(joint.lexeme.view()))),
                                                  identifier("charges")));
}

std::vector<Token> mechanicalDamping() { return identifiers({"Physics", "Interactions", "Damping", "MechanicalDamping"}); }

}  // namespace

// Looks the root system model up by name on each call. A miss is logged and gives null, so callers
// must test the result before they append to it.
std::shared_ptr<Quarn::ModelDeclaration> KynToQuarnMapper::rootModel()
{
    auto found = export_.models.find(export_.rootName);
    if (found == export_.models.end()) {
        SPDLOG_ERROR("Root system model not found, {}", export_.rootName);
        return nullptr;
    }
    return found->second;
}

// Writes a mate connector into the model of the body, or into the root system model when there is
// no body, and returns the expression through which the joint's charges refer to it. Position and
// axes are thus relative to the model that holds the connector.
std::shared_ptr<Quarn::Expression> KynToQuarnMapper::mapInteractionFrame(const std::string& name,
                                                                        const kyn::Frame& frame,
                                                                        const kyn::ref_ptr<kyn::RigidBody>& body)
{
    // A null body stands for the world, and its connector goes to the root system model.
    const std::string modelName = body ? export_.uniqueIds.lookupId(body->getUuid()) : export_.rootName;
    kyn::Vec3 t = frame.getLocalTranslate();
    kyn::Quat q = frame.getLocalRotate();
    if (!body && export_.rootFrame) {
        // A frame of no body stands in the world; the root system model places its connectors.
        kyn::AffineMatrix4x4 relative = frame.getMatrix() * export_.rootFrame->getMatrix().inverse();
        // The world matrix times the inverse of the root frame's matrix gives the transform
        // relative to the root. With no rotation, a frame at x = 5 under a root at x = 2 is
        // written at x = 3. Without a root frame the local values above are kept.
        t = relative.getTranslate();
        q = relative.getRotate();
    }
    // The main axis is the frame's z axis and the normal its x axis, as a connector places them.
    const kyn::Vec3 main = q.rotate(kyn::Vec3(0, 0, 1));
    // Both axes are turned by the same rotation and so stay perpendicular. An unrotated frame
    // gives the main axis (0, 0, 1) and the normal (1, 0, 0).
    const kyn::Vec3 normal = q.rotate(kyn::Vec3(1, 0, 0));
    Members members = {realAssignment("position.x", t.x()),     realAssignment("position.y", t.y()),
                       realAssignment("position.z", t.z()),     realAssignment("main_axis.x", main.x()),
                       realAssignment("main_axis.y", main.y()), realAssignment("main_axis.z", main.z()),
                       realAssignment("normal.x", normal.x()),  realAssignment("normal.y", normal.y()),
                       realAssignment("normal.z", normal.z())};
    auto connector =
        typedMember(name, TokenType::Is, identifiers({"Physics3D", "Charges", "MateConnector"}), std::move(members));
    // The connector is placed in its owner here, as a side effect. If the owner is not found, that
    // is logged and the expression below is still returned.
    auto owner = export_.models.find(modelName);
    if (owner != export_.models.end()) {
        owner->second->appendToMembers(connector);
        // Appending and setting the owner go together: the model lists the connector and the
        // connector points back to its model.
        connector->setOwningModel(owner->second);
    } else {
        SPDLOG_ERROR("Cannot find model for interaction {} with identifier {}", name, modelName);
    }
    // A connector of the world sits in the same root model as the joint member, hence `this`. One
    // on a body is reached through the body's name.
    return Quarn::MemberAccess::create(Quarn::Constant::create(identifier(body ? modelName : "this")),
                                       identifier(name));
}

// Writes what all kinds of joints share: the two connectors, the charges and the member in the
// root system model. The returned member is what the controllers later take their charges from,
// and its type is the joint model, which must already have its final name.
std::shared_ptr<Quarn::VarAssignment> KynToQuarnMapper::mapInteraction(
    const kyn::ref_ptr<kyn::Constraint>& joint, const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
    const std::shared_ptr<Quarn::Document>&)
{
    // Either body may be null for a joint to the world; mapInteractionFrame handles that case.
    kyn::ref_ptr<kyn::RigidBody> bodyA = joint->getBodyAt(0), bodyB = joint->getBodyAt(1);
    kyn::AttachmentPair* pair = joint->getAttachmentPair();
    kyn::ref_ptr<kyn::Frame> frameA = pair->getAttachment(0)->getFrame(), frameB = pair->getAttachment(1)->getFrame();
    // Both connectors get the same name, `hinge_mc` for a joint model `hinge`. What tells them
    // apart is the model each is placed in.
    const std::string connector = jointModel->getName() + "_mc";
    auto a = mapInteractionFrame(connector, *frameA, bodyA);
    auto b = mapInteractionFrame(connector, *frameB, bodyB);
    // The array runs against the joint's own order: the connector of attachment 1 comes first,
    // then that of attachment 0. Swapping them would exchange the two sides of the joint in the
    // text.
    auto charges = assignment({identifier("charges")},
                              Quarn::Array::create({std::move(b), std::move(a)}, Token::None(), Token::None()));
    // The bodies are written where they are: the snap solver must not place them again when
    // the text loads (it would turn a hinge back to its initial angle).
    Members members = {charges, boolAssignment("enable_snap", false)};
    // A disabled joint loads disabled.
    if (!joint->getEnable())
        members.push_back(boolAssignment("enabled", false));
    // The member bears the same name as its type, so a joint model `hinge` gives a member `hinge`
    // of type `hinge`.
    auto member = typedMember(jointModel->getName(), TokenType::Is, {identifier(jointModel->getName())},
                              std::move(members));
    // The members vector has been moved away, but `charges` is a shared pointer to the same node,
    // so its owner can still be set here. Without a root model the joint member is left out of the
    // text, yet it is still returned.
    if (auto root = rootModel()) {
        root->appendToMembers(member);
        member->setOwningModel(root);
        charges->setOwningModel(root);
    }
    // The solve type goes on the joint's model as an annotation, not on the member, because it is
    // a setting of the solver rather than a value of the interaction.
    auto annotation = stringAnnotation("kyn_solve_type", keywordName(kSolveTypes, joint->getSolveType()));
    jointModel->appendToAnnotations(annotation);
    annotation->setOwningModel(jointModel);
    return member;
}

// Writes a whole joint. The interaction member has to come first, since the controllers name its
// charges. The compliance and damping of the held rows come last and touch the joint's model
// alone.
void KynToQuarnMapper::mapJoint(const JointKind& kind, const kyn::ref_ptr<kyn::Constraint>& joint,
                                const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                                const std::shared_ptr<Quarn::Document>& document)
{
    auto member = mapInteraction(joint, jointModel, document);
    // Motors, then springs, then ranges, each over the free degrees of freedom in order.
    for (std::size_t dof = 0; dof < kind.free.size(); ++dof) {
        // The index into kind.free is also the index builtInsOf takes, so `kind` must be the kind
        // of this very joint, with its degrees of freedom in the same order.
        const FreeDof& free = kind.free[dof];
        // A degree of freedom without a built-in motor gives a null pointer and is skipped;
        // springs and ranges are handled the same way below.
        if (const auto* motor = builtInsOf(*joint, dof).motor)
            mapMotor1D(*motor, jointModel, member, document,
                       free.rotational ? "RotationalVelocityMotor" : "LinearVelocityMotor", free.motor);
    }
    for (std::size_t dof = 0; dof < kind.free.size(); ++dof) {
        const FreeDof& free = kind.free[dof];
        // The lock of a free degree of freedom is written as a spring. The value it holds is
        // called `angle` for a torsion spring and `position` for a linear one.
        if (const auto* lock = builtInsOf(*joint, dof).lock)
            mapLock1D(*lock, jointModel, member, document, free.rotational ? "angle" : "position",
                      free.rotational ? "TorsionSpring" : "LinearSpring", free.spring);
    }
    for (std::size_t dof = 0; dof < kind.free.size(); ++dof) {
        const FreeDof& free = kind.free[dof];
        if (const auto* range = builtInsOf(*joint, dof).range)
            mapRange1D(*range, jointModel, member, document, free.rotational ? "RotationalRange" : "LinearRange",
                       free.range);
    }
    mapInteractionRegularization(kind, *joint, jointModel);
}

// ------------------------------------------------------------------------- controllers

namespace {

// The name of a controller's member (and of its own model where it has one): "<joint>_<suffix>".
std::string controllerName(const Quarn::ModelDeclaration& jointModel, const std::string& suffix)
{
    return jointModel.getName() + "_" + suffix;
}

// The own model of a lock or range controller: of the interaction class, with the controller's
// damping (`damping`, the assignment of its value) as mechanical damping.
std::shared_ptr<Quarn::ModelDeclaration> dampedControllerModel(const std::string& name, const std::string& typeName,
                                                               std::shared_ptr<Quarn::VarAssignment> damping)
{
    // The model holds just what concerns the damping. The controller's other values are set on its
    // member in the root system model, or added to this model by the caller.
    auto declaration = model(name, interactionType(typeName));
    declaration->appendToMembers(typedMember("damping", TokenType::Becomes, mechanicalDamping(), {std::move(damping)}));
    return declaration;
}

// The damping of a controller as its model writes it: relaxation time over compliance.
double dampingOf(const kyn::BasicControllerConstraint& controller)
{
    // This equals relaxation time times stiffness. A relaxation time of 0.02 with a compliance of
    // 0.0001 gives 200, which is 0.02 times the stiffness 10000.
    return controller.getDamping(0) / controller.getCompliance(0);
}

}  // namespace

// Shared last step of the lock, range and motor mappings: builds the controller's member and adds
// it to the root system model. Members are written as `values`, the effort limits, `after`, then
// the charges, so `after` lets a caller place assignments behind the limits.
void KynToQuarnMapper::appendController1D(const kyn::BasicControllerConstraint& controller, const std::string& name,
                                          std::vector<Token> type, std::vector<std::shared_ptr<Quarn::VarAssignment>> values,
                                          std::vector<std::shared_ptr<Quarn::VarAssignment>> after,
                                          const std::shared_ptr<Quarn::VarAssignment>& jointMember)
{
    // A one-dimensional controller has a single row, so force range, compliance and damping are
    // read at index 0 throughout.
    const kyn::RangeReal force = controller.getForceRange(0);
    Members members = std::move(values);
    members.push_back(realAssignment("min_effort", force.lower()));
    members.push_back(realAssignment("max_effort", force.upper()));
    std::move(after.begin(), after.end(), std::back_inserter(members));
    // The controller refers to the joint's charges instead of listing connectors again, so it
    // follows the joint if those change.
    members.push_back(sharedCharges(jointMember));
    auto member = typedMember(name, TokenType::Is, std::move(type), std::move(members));
    if (auto root = rootModel())
        root->appendToMembers(member);
}

// Splits a spring in two: a model in the document for the damping, and a member in the root system
// model for rest position, effort limits and stiffness.
void KynToQuarnMapper::mapLock1D(const kyn::LockController& controller,
                                 const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                                 const std::shared_ptr<Quarn::VarAssignment>& jointMember,
                                 const std::shared_ptr<Quarn::Document>& document, const std::string& positionMember,
                                 const std::string& typeName, const std::string& suffix)
{
    // A disabled controller is left out of the text altogether, unlike a disabled joint, which is
    // written with `enabled` set to false.
    if (!controller.getEnable())
        return;
    const std::string name = controllerName(*jointModel, suffix);
    // Model and member share one name, and the member's type is that name. Both must be written,
    // or the member would refer to a type that is not declared.
    document->appendToMembers(dampedControllerModel(name, typeName, realAssignment("damping", dampingOf(controller))));
    appendController1D(controller, name, {identifier(name)}, {realAssignment(positionMember, controller.getPosition())},
                       {realAssignment("deformation.stiffness", stiffnessOf(controller.getCompliance(0)))}, jointMember);
}

// Works like mapLock1D, but the stiffness belongs to the range's own model, so the member carries
// just the two ends, the effort limits and the charges.
void KynToQuarnMapper::mapRange1D(const kyn::RangeController& controller,
                                  const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                                  const std::shared_ptr<Quarn::VarAssignment>& jointMember,
                                  const std::shared_ptr<Quarn::Document>& document, const std::string& typeName,
                                  const std::string& suffix)
{
    if (!controller.getEnable())
        return;
    const std::string name = controllerName(*jointModel, suffix);
    auto declaration = dampedControllerModel(name, typeName, realAssignment("damping", dampingOf(controller)));
    // The deformation is given its elastic type together with its stiffness, where the lock sets
    // `deformation.stiffness` on its member.
    declaration->appendToMembers(
        typedMember("deformation", TokenType::Becomes,
                    identifiers({"Physics", "Interactions", "Deformation", "ElasticDeformation"}),
                    {realAssignment("stiffness", stiffnessOf(controller.getCompliance(0)))}));
    document->appendToMembers(declaration);
    appendController1D(controller, name, {identifier(name)},
                       {realAssignment("start", controller.getRange().lower()),
                        realAssignment("end", controller.getRange().upper())},
                       {}, jointMember);
}

// A plain motor uses the built-in interaction type directly and needs no model of its own. One
// that locks at zero speed gets a model, because the lock's settings are written there.
void KynToQuarnMapper::mapMotor1D(const kyn::TargetSpeedController& controller,
                                  const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                                  const std::shared_ptr<Quarn::VarAssignment>& jointMember,
                                  const std::shared_ptr<Quarn::Document>& document, const std::string& typeName,
                                  const std::string& suffix)
{
    if (!controller.getEnable())
        return;
    const std::string name = controllerName(*jointModel, suffix);
    const double c = controller.getCompliance(0);
    std::vector<Token> type = interactionType(typeName);
    // `type` is moved into the new model and then set to that model's name. The new value must be
    // assigned before appendController1D uses it, as the moved-from vector no longer holds the
    // path.
    if (controller.getLockedAtZeroSpeed()) {
        auto declaration = model(name, std::move(type));
        declaration->appendToMembers(boolAssignment("zero_speed_as_spring", true));
        declaration->appendToMembers(typedMember("zero_speed_spring_damping", TokenType::Becomes,
                                                 mechanicalDamping(),
                                                 {realAssignment("damping", controller.getDamping(0) / c)}));
        document->appendToMembers(declaration);
        type = {identifier(name)};
    }
    // The gain is the inverse of the compliance: 0.01 gives a gain of 100, and a rigid motor gets
    // the largest finite number.
    appendController1D(controller, name, std::move(type),
                       {realAssignment("gain", stiffnessOf(c)), realAssignment("desired_speed", controller.getSpeed())}, {},
                       jointMember);
}

// ------------------------------------------------------------------------- rows

void KynToQuarnMapper::mapInteractionRegularization(const JointKind& kind, const kyn::Constraint& joint,
                                                    const std::shared_ptr<Quarn::ModelDeclaration>& jointModel)
{
    // Writes damping and stiffness for the joint's constraint rows into its model, under the
    // member name that rowMemberName gives for the row's axis.
    const auto& axes = joint.getRowAxes();
    // Row indices are sorted, not the axes themselves, because the same index is needed below to
    // read damping and compliance from the joint.
    std::vector<int> rows(axes.size());
    std::iota(rows.begin(), rows.end(), 0);
    // False sorts before true, so translational rows come before rotational ones, each group by
    // axis. If rows 0, 1 and 2 are rotational, translational on a higher axis and translational on
    // a lower axis, the order becomes 2, 1, 0.
    std::ranges::stable_sort(rows, [&](int a, int b) {
        return std::pair(axes[a].rotational, axes[a].axis) < std::pair(axes[b].rotational, axes[b].axis);
    });
    Members dampings, stiffnesses;
    for (const int row : rows) {
        const std::string axis = rowMemberName(axes[row]);
        // `d` is the row's relaxation time and `k`, below, its compliance, not its stiffness.
        const double d = joint.getDamping(row);
        const double k = joint.getCompliance(row);
        // The same conversion as for controllers: a relaxation time of 0.04 and a compliance of
        // 0.00000001 give a damping of 4000000.
        dampings.push_back(realAssignment(axis + ".damping", d / k));
        stiffnesses.push_back(realAssignment(axis + ".stiffness", stiffnessOf(k)));
    }
    // The damping and deformation types come from the joint kind, and they must have members with
    // the row names used above.
    jointModel->appendToMembers(typedMember(
        "damping", TokenType::Becomes,
        {identifier("Physics3D"), identifier("Interactions"), identifier("Damping"), identifier(kind.damping)},
        std::move(dampings)));
    jointModel->appendToMembers(typedMember(
        "deformation", TokenType::Becomes,
        {identifier("Physics3D"), identifier("Interactions"), identifier("Deformation"), identifier(kind.deformation)},
        std::move(stiffnesses)));
}

}  // namespace QuarnKyn
