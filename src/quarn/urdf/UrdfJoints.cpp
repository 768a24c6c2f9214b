// Joints: hinge and fixed joints as members of the robot with connector frames on their links,
// and the kinematic locks that hold massless links welded by fixed joints together.
#include <cmath>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "quarn/lang/Array.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeBuilder.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfNames.h"
#include "quarn/urdf/UrdfConversion.h"

namespace Quarn::Plugins::Urdf {
namespace {

// What a URDF joint type becomes: the model written for it (Robotics.Joints.MODEL), or null and
// the word of the message with which it is skipped.
struct JointKind {
    int type;
    const char* model;
    const char* skipWord;
};

const JointKind kJointKinds[] = {
    {urdf::Joint::REVOLUTE, "HingeJoint", nullptr},
    {urdf::Joint::CONTINUOUS, "HingeJoint", nullptr},
    {urdf::Joint::FIXED, "FixedJoint", nullptr},
    {urdf::Joint::PRISMATIC, nullptr, "PrismaticJoint"},
    {urdf::Joint::FLOATING, nullptr, "FloatingJoint"},
    {urdf::Joint::PLANAR, nullptr, "PlanarJoint"},
    {urdf::Joint::UNKNOWN, nullptr, "Unknown"},
};

const JointKind& kindOf(const urdf::Joint& joint) {
    for (const auto& kind : kJointKinds) {
        if (kind.type == joint.type) {
            return kind;
        }
    }
    return kJointKinds[std::size(kJointKinds) - 1];
}

bool isFixed(const urdf::JointSharedPtr& joint) {
    return joint && joint->type == urdf::Joint::FIXED;
}

// The frame axes a fixed connector takes by default: main axis z, normal x.
const urdf::Vector3 kMainAxis(0, 0, 1);
const urdf::Vector3 kNormal(1, 0, 0);


}  // namespace

urdf::Vector3 orthogonalUnitVector(const urdf::Vector3& v) {
    const double ax = std::fabs(v.x);
    const double ay = std::fabs(v.y);
    const double az = std::fabs(v.z);
    urdf::Vector3 axis(0, 0, 1);
    if (ay > ax) {
        if (az > ax) {
            axis = urdf::Vector3(1, 0, 0);
        }
    } else if (az > ay) {
        axis = urdf::Vector3(0, 1, 0);
    }
    const double x = v.y * axis.z - v.z * axis.y;
    const double y = v.z * axis.x - v.x * axis.z;
    const double z = v.x * axis.y - v.y * axis.x;
    const double length = std::sqrt((x * x + y * y) + z * z);
    if (length == 0) {
        return urdf::Vector3(x, y, z);
    }
    const double reciprocal = 1 / length;
    return urdf::Vector3(x * reciprocal, y * reciprocal, z * reciprocal);
}

std::shared_ptr<ModelDeclaration> UrdfConversion::linkModel(const std::string& name) const {
    auto found = linkTable_.find(name);
    return found == linkTable_.end() ? nullptr : found->second;
}

std::string UrdfConversion::parentConnector(const std::string& parentLink, const std::string& joint,
                                        const std::shared_ptr<ModelDeclaration>& parent) {
    // A link holds one `end`: the first joint hung on it takes that, every further one gets a
    // connector of its own, named after the joint's member name (those differ from joint to
    // joint, and no member of a rigid link starts with "end_").
    if (linksWithEnd_.insert(parentLink).second) {
        return "end";
    }
    std::string connector = "end_" + joint;
    if (parent) {
        auto member = VarAssignment::create({nameToken(connector)}, Token::Keyword(TokenType::Is),
                                            fixedNames({"Physics3D", "Charges", "MateConnector"}), {}, {}, nullptr);
        parent->appendToMembers(member);
        member->setOwningModel(parent);
    }
    return connector;
}

void UrdfConversion::mapChildJointsOf(const urdf::LinkSharedPtr& link,
                                      const std::shared_ptr<ModelDeclaration>& robot) {
    for (const auto& joint : link->child_joints) {
        mapJoint(joint, robot);
    }
}

void UrdfConversion::listJointNumbers(const urdf::Joint& joint, std::vector<double>& numbers) {
    auto vector = [&](const urdf::Vector3& v) { numbers.insert(numbers.end(), {v.x, v.y, v.z}); };
    const urdf::Pose& origin = joint.parent_to_joint_origin_transform;
    vector(origin.position);
    const urdf::Vector3 normal = orthogonalUnitVector(joint.axis);
    vector(origin.rotation * joint.axis);
    vector(origin.rotation * normal);
    vector(joint.axis);
    vector(normal);
    vector(origin.rotation * kMainAxis);
    vector(origin.rotation * kNormal);
    if (const auto& limits = joint.limits) {
        numbers.insert(numbers.end(), {limits->lower, limits->upper, -limits->effort, limits->effort});
    }
}

bool UrdfConversion::isWelded(const urdf::Joint& joint) {
    return kindOf(joint).model == nullptr;
}

void UrdfConversion::mapJoint(const urdf::JointSharedPtr& joint, const std::shared_ptr<ModelDeclaration>& robot) {
    const JointKind& kind = kindOf(*joint);
    // A joint of a kind not taken holds its child where the description places it, welded to the
    // parent: a fixed joint (which places it) and the parent's lock group (which welds it), so
    // that the robot does not come apart.
    const bool welded = kind.model == nullptr;
    if (welded) {
        SPDLOG_ERROR("Skipping unsupported joint type {} for joint {}", kind.skipWord, joint->name);
        SPDLOG_WARN("Link {} is welded to link {}: joint {} ({}) is not imported", joint->child_link_name,
                    joint->parent_link_name, joint->name, kind.skipWord);
        skippedJoints_.emplace_back(joint->name, kind.skipWord);
    }
    at(true, joint->name);
    // The member name stays one segment wherever it is used, dots included.
    std::string name = joint->name;
    if (linkTable_.count(name) != 0) {
        SPDLOG_WARN("Joint name {} has same name as link -> renaming to `Joint {}`", joint->name, joint->name);
        name = "Joint " + joint->name;
    }
    const Token member = nameToken(name);
    const Token parentLink = nameToken(joint->parent_link_name);
    const Token childLink = nameToken(joint->child_link_name);
    // The robot's members that name the links.
    robot->appendToMembers(assignment({member, fixedAt("links")},
                                      Array::create({Constant::create(parentLink), Constant::create(childLink)},
                                                    Token::None(), Token::None())));
    robot->appendToMembers(VarAssignment::create({member}, Token::Keyword(TokenType::Is),
                                                 fixedNames({"Robotics", "Joints", welded ? "FixedJoint" : kind.model}), {}, {},
                                                 nullptr));

    const auto parent = linkModel(joint->parent_link_name);
    const Token end = nameToken(parentConnector(joint->parent_link_name, name, parent));
    // The joint's mate connects the parent's connector to the child's start, each reference
    // LINK.CONNECTOR with each name one segment.
    robot->appendToMembers(assignment({member, fixedAt("mate"), fixedAt("charges")},
                                      Array::create({NodeBuilder::reference({parentLink, end}),
                                                     NodeBuilder::reference({childLink, fixedAt("start")})},
                                                    Token::None(), Token::None())));

    const urdf::Pose& origin = joint->parent_to_joint_origin_transform;
    if (parent) {
        mapVector(origin.position, {end, fixedAt("position")}, parent);
    }
    if (welded || joint->type == urdf::Joint::FIXED) {
        // The child's `start` keeps its default frame, so the parent's connector carries the
        // whole turn of the origin.
        if (parent) {
            mapVector(origin.rotation * kMainAxis, {end, fixedAt("main_axis")}, parent);
            mapVector(origin.rotation * kNormal, {end, fixedAt("normal")}, parent);
        }
        return;
    }

    const urdf::Vector3& axis = joint->axis;
    const urdf::Vector3 normal = orthogonalUnitVector(axis);
    if (parent) {
        // The joint frame's axes as seen from the parent link.
        mapVector(origin.rotation * axis, {end, fixedAt("main_axis")}, parent);
        mapVector(origin.rotation * normal, {end, fixedAt("normal")}, parent);
    }
    if (const auto child = linkModel(joint->child_link_name)) {
        // The child link's frame is the joint frame: no position.
        mapVector(axis, {fixedAt("start"), fixedAt("main_axis")}, child);
        mapVector(normal, {fixedAt("start"), fixedAt("normal")}, child);
    }
    const auto& limits = joint->limits;
    if (joint->type == urdf::Joint::CONTINUOUS) {
        // A continuous joint turns freely: its range is switched off rather than closed to [0, 0].
        robot->appendToMembers(assignment({member, fixedAt("range"), fixedAt("enabled")},
                                          Constant::create(Token::Keyword(TokenType::False))));
    } else if (limits) {
        robot->appendToMembers(realAssignment(std::move(segments({&member, 1}, {"range", "start"})), limits->lower));
        robot->appendToMembers(realAssignment(std::move(segments({&member, 1}, {"range", "end"})), limits->upper));
    }
    if (limits) {
        robot->appendToMembers(
            realAssignment(std::move(segments({&member, 1}, {"actuator", "min_effort"})), -limits->effort));
        robot->appendToMembers(
            realAssignment(std::move(segments({&member, 1}, {"actuator", "max_effort"})), limits->effort));
    }
}

void UrdfConversion::addToGroup(const urdf::LinkSharedPtr& member, const urdf::LinkSharedPtr& root) {
    lockRoots_.emplace(member, root);
    lockGroups_.emplace(root, member);
    // A root with members belongs to its own group, so that no walk comes back into it.
    lockRoots_.emplace(root, root);
}

void UrdfConversion::traverse(const urdf::LinkSharedPtr& link, const urdf::LinkSharedPtr& root) {
    // Depth first, in the order a recursive walk would take: a link's qualifying children in
    // list order, each followed by everything reached from it, then its parent.
    struct Frame {
        urdf::LinkSharedPtr link;
        size_t nextChild = 0;
    };
    auto joinsGroup = [&](const urdf::LinkSharedPtr& candidate) {
        return candidate && !candidate->inertial && lockRoots_.count(candidate) == 0;
    };
    std::vector<Frame> stack{{link}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const auto& children = frame.link->child_links;
        if (frame.nextChild < children.size()) {
            const auto child = children[frame.nextChild++];
            if (isFixed(child->parent_joint) && joinsGroup(child)) {
                addToGroup(child, root);
                stack.push_back({child});
            }
            continue;
        }
        const urdf::LinkSharedPtr current = frame.link;
        stack.pop_back();
        if (isFixed(current->parent_joint)) {
            if (auto parent = current->getParent(); joinsGroup(parent)) {
                addToGroup(parent, root);
                stack.push_back({parent});
            }
        }
    }
}

void UrdfConversion::weld(const urdf::LinkSharedPtr& parent, const urdf::LinkSharedPtr& child) {
    auto rootOf = [&](const urdf::LinkSharedPtr& link) {
        const auto found = lockRoots_.find(link);
        return found == lockRoots_.end() ? link : found->second;
    };
    const urdf::LinkSharedPtr root = rootOf(parent);
    const urdf::LinkSharedPtr joining = rootOf(child);
    if (root == joining) {
        return;
    }
    // The child's group (or the child alone) moves into the parent's, its root first.
    std::vector<urdf::LinkSharedPtr> moved{joining};
    const auto members = lockGroups_.equal_range(joining);
    for (auto entry = members.first; entry != members.second; ++entry) {
        moved.push_back(entry->second);
    }
    lockGroups_.erase(members.first, members.second);
    for (const auto& link : moved) {
        lockRoots_.erase(link);
        addToGroup(link, root);
    }
}

void UrdfConversion::mapKinematicLocks(const std::shared_ptr<ModelDeclaration>& robot) {
    for (auto group = lockGroups_.begin(); group != lockGroups_.end();) {
        const urdf::LinkSharedPtr& root = group->first;
        at(false, root->name);
        std::string lockName = root->name;
        std::vector<std::shared_ptr<Expression>> bodies{Constant::create(nameToken(root->name))};
        if (!root->inertial) {
            setNegligibleMassAndInertia(root, robot);
        }
        const auto members = lockGroups_.equal_range(root);
        for (auto entry = members.first; entry != members.second; ++entry) {
            const urdf::LinkSharedPtr& member = entry->second;
            lockName += "_" + member->name;
            bodies.push_back(Constant::create(nameToken(member->name)));
            if (!member->inertial) {
                at(false, member->name);
                setNegligibleMassAndInertia(member, robot);
                at(false, root->name);
            }
        }
        lockName += "_kinematic_lock";
        auto bodiesAssignment =
            assignment({fixedAt("bodies")}, Array::create(std::move(bodies), Token::None(), Token::None()));
        robot->appendToMembers(VarAssignment::create({nameToken(lockName)}, Token::Keyword(TokenType::Is),
                                                     fixedNames({"Physics", "KinematicLock"}), {},
                                                     {bodiesAssignment}, nullptr));
        group = members.second;
    }
}

}  // namespace Quarn::Plugins::Urdf
