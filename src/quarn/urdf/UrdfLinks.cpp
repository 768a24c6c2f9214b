// Links: one rigid-link model per URDF link with its mass properties and first collision shape.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/VarAssignment.h"
#include "quarn/urdf/UrdfNames.h"
#include "quarn/urdf/UrdfConversion.h"

namespace Quarn::Plugins::Urdf {
namespace {

// The diagonal entries that a negligible inertia sets.
const char* const tensor_diag[] = {"e00", "e11", "e22"};

// A quarter turn about the local x axis, which brings a cylinder geometry's y axis (its length)
// onto the z axis along which URDF lays its cylinders; the decimal constant is kept as written.
urdf::Rotation turnCylinder(const urdf::Rotation& q) {
    // The product q * (c, 0, 0, c) written out, so the quarter turn acts in the shape's own frame
    // before q does; swapping the factors would turn about the link's x axis instead. The identity
    // (0, 0, 0, 1) comes out as (0.7071, 0, 0, 0.7071).
    const double c = 0.7071;
    urdf::Rotation turned;
    turned.x = ((c * q.w + c * q.x) + 0 * q.y) - 0 * q.z;
    turned.y = ((0 * q.w - 0 * q.x) + c * q.y) + c * q.z;
    turned.z = ((0 * q.w + 0 * q.x) - c * q.y) + c * q.z;
    turned.w = ((c * q.w - c * q.x) - 0 * q.y) - 0 * q.z;
    return turned;
}

// Exact comparison: one entry that is not zero, however small, makes the tensor count as given,
// and settleInertials then leaves the link alone.
bool zeroTensor(const urdf::Inertial& inertial) {
    return inertial.ixx == 0 && inertial.iyy == 0 && inertial.izz == 0 && inertial.ixy == 0 && inertial.ixz == 0 &&
           inertial.iyz == 0;
}

// Whether the joint to the link's parent holds it in place: a fixed joint, or one of a kind that
// is not imported (it welds the link to its parent).
bool heldByItsParent(const urdf::Link& link) {
    // A root link has no parent joint and so is not held. The separate test for FIXED is needed
    // because isWelded is true just for the kinds without a model of their own: PRISMATIC gives
    // true, REVOLUTE false.
    const auto& joint = link.parent_joint;
    return joint && (joint->type == urdf::Joint::FIXED || UrdfConversion::isWelded(*joint));
}

}  // namespace

// Changes the links in place, so it has to run before the conversion: mapLink, traverse and
// mapKinematicLocks all decide by whether a link has an inertial. Links with a zero tensor that
// fit neither case below, such as one with a negative mass or with a collision geometry, keep
// their values.
void settleInertials(urdf::ModelInterface& model) {
    for (auto& [name, link] : model.links_) {
        if (!link->inertial || !zeroTensor(*link->inertial)) {
            continue;
        }
        urdf::Inertial& inertial = *link->inertial;
        if (inertial.mass == 0) {
            // With no mass and no tensor the link becomes one without an inertial, which is what
            // joinsGroup asks of a link before traverse may take it into a lock group.
            link->inertial.reset();
        } else if (inertial.mass > 0 && !(link->collision && link->collision->geometry) && heldByItsParent(*link)) {
            // A solid sphere of radius r = 1 mm: 2/5 m r^2 = m * 4e-7 m^2, negligible beside the
            // lock group the link joins. On a joint that moves, the zero tensor is the body's to
            // refuse: nothing would hold it still about its own axes.
            const double moment = inertial.mass * 4e-7;
            // A mass of 2 gives 8e-7 on each diagonal entry. The entries off the diagonal stay at
            // the zero that zeroTensor has just established.
            inertial.ixx = moment;
            inertial.iyy = moment;
            inertial.izz = moment;
            SPDLOG_WARN("Link {} has mass {} but no inertia tensor and no geometry: given the tensor of a 1 mm sphere "
                        "of its mass",
                        name, inertial.mass);
        }
    }
}

// Collects the values that mapLink and mapCollision take from the link, so a number newly written
// there belongs here too. The three values off the diagonal are listed once, though mapLink writes
// each of them twice.
void UrdfConversion::listLinkNumbers(const urdf::Link& link, std::vector<double>& numbers) {
    auto pose = [&](const urdf::Vector3& position, const urdf::Rotation& rotation) {
        numbers.insert(numbers.end(), {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z,
                                       rotation.w});
    };
    if (const auto& inertial = link.inertial) {
        pose(inertial->origin.position, inertial->origin.rotation);
        numbers.insert(numbers.end(), {inertial->mass, inertial->ixx, inertial->iyy, inertial->izz, inertial->ixy,
                                       inertial->ixz, inertial->iyz});
    }
    // The same condition under which mapCollision writes nothing; the numbers of the inertial are
    // already in the list by then.
    if (!link.collision || !link.collision->geometry) {
        return;
    }
    const urdf::Collision& collision = *link.collision;
    const urdf::Geometry& geometry = *collision.geometry;
    // The turned rotation is listed because that is what gets written: for an unrotated cylinder
    // the numbers are 0.7071 and 0, not the 1 and 0 of the description.
    pose(collision.origin.position, geometry.type == urdf::Geometry::CYLINDER ? turnCylinder(collision.origin.rotation)
                                                                             : collision.origin.rotation);
    switch (geometry.type) {
    case urdf::Geometry::BOX: {
        const auto& box = static_cast<const urdf::Box&>(geometry);
        numbers.insert(numbers.end(), {box.dim.x, box.dim.y, box.dim.z});
        break;
    }
    case urdf::Geometry::CYLINDER: {
        const auto& cylinder = static_cast<const urdf::Cylinder&>(geometry);
        numbers.insert(numbers.end(), {cylinder.radius, cylinder.length});
        break;
    }
    case urdf::Geometry::SPHERE:
        numbers.push_back(static_cast<const urdf::Sphere&>(geometry).radius);
        break;
    case urdf::Geometry::MESH: {
        const auto& mesh = static_cast<const urdf::Mesh&>(geometry);
        numbers.insert(numbers.end(), {mesh.scale.x, mesh.scale.y, mesh.scale.z});
        break;
    }
    default:
        break;
    }
}

void UrdfConversion::mapLink(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                         const std::shared_ptr<Document>& document) {
    at(false, link->name);
    const Token name = nameToken(link->name);
    auto model = ModelDeclaration::create(Token::None(), name, Token::None(),
                                          fixedNames({"Robotics", "Links", "RigidLink"}), {}, {});
    // mapJoint depends on this entry twice: linkModel finds the model through it to add connector
    // frames, and a joint whose name is in the table is renamed. Links therefore have to be mapped
    // before the joints that refer to them.
    linkTable_.emplace(link->name, model);
    document->appendToMembers(model);
    model->setOwningDocument(document);

    // Member and type share one name, so a link `arm` becomes a member `arm` of type `arm`. Paths
    // that start with the link's name, as in setNegligibleMassAndInertia, go through this member.
    auto member = VarAssignment::create({name}, Token::Keyword(TokenType::Is), {name}, {}, {}, nullptr);
    robot->appendToMembers(member);
    member->setOwningModel(robot);

    // A link without an inertial gets no mass here; setUnitMassAndInertia and
    // setNegligibleMassAndInertia write substitutes.
    if (const auto& inertial = link->inertial) {
        mapPose(inertial->origin, {fixedAt("kinematics"), fixedAt("local_cm_transform")}, model);
        model->appendToMembers(realAssignment(std::move(segments({}, {"inertia", "mass"})), inertial->mass));
        // URDF gives six values of a symmetric tensor, while the model takes all nine entries: an
        // ixy of 0.2 is written to both e01 and e10.
        const std::pair<const char*, double> tensor[] = {
            {"e00", inertial->ixx}, {"e11", inertial->iyy}, {"e22", inertial->izz},
            {"e01", inertial->ixy}, {"e10", inertial->ixy}, {"e02", inertial->ixz},
            {"e20", inertial->ixz}, {"e12", inertial->iyz}, {"e21", inertial->iyz},
        };
        for (const auto& [entry, value] : tensor) {
            model->appendToMembers(realAssignment(std::move(segments({}, {"inertia", "tensor", entry})), value));
        }
    }
    if (link->collision) {
        mapCollision(*link->collision, model);
    }
}

// The assignments are gathered in a list first and become the body of a single `contact_geometry`
// member at the end, so a geometry type without a case leaves the model untouched.
void UrdfConversion::mapCollision(const urdf::Collision& collision, const std::shared_ptr<ModelDeclaration>& model) const {
    if (!collision.geometry) {
        return;
    }
    std::vector<std::shared_ptr<VarAssignment>> members;
    auto add = [&](std::initializer_list<std::string_view> path, double value) {
        members.push_back(realAssignment(std::move(segments({}, path)), value));
    };
    // The rotation is a parameter because a cylinder needs its turned one. The position is the
    // same for every shape, since the turn is about the shape's own origin.
    auto addTransform = [&](const urdf::Rotation& rotation) {
        add({"local_transform", "position", "x"}, collision.origin.position.x);
        add({"local_transform", "position", "y"}, collision.origin.position.y);
        add({"local_transform", "position", "z"}, collision.origin.position.z);
        add({"local_transform", "rotation", "x"}, rotation.x);
        add({"local_transform", "rotation", "y"}, rotation.y);
        add({"local_transform", "rotation", "z"}, rotation.z);
        add({"local_transform", "rotation", "w"}, rotation.w);
    };
    const urdf::Geometry& geometry = *collision.geometry;
    // Must only ever refer to string literals: fixedNames makes tokens that point at the text, and
    // these outlive this call.
    std::string_view kind;
    switch (geometry.type) {
    case urdf::Geometry::BOX: {
        const auto& box = static_cast<const urdf::Box&>(geometry);
        kind = "Box";
        addTransform(collision.origin.rotation);
        add({"size", "x"}, box.dim.x);
        add({"size", "y"}, box.dim.y);
        add({"size", "z"}, box.dim.z);
        break;
    }
    case urdf::Geometry::CYLINDER: {
        const auto& cylinder = static_cast<const urdf::Cylinder&>(geometry);
        kind = "Cylinder";
        addTransform(turnCylinder(collision.origin.rotation));
        add({"radius"}, cylinder.radius);
        add({"height"}, cylinder.length);
        break;
    }
    case urdf::Geometry::SPHERE: {
        kind = "Sphere";
        addTransform(collision.origin.rotation);
        add({"radius"}, static_cast<const urdf::Sphere&>(geometry).radius);
        break;
    }
    case urdf::Geometry::MESH: {
        const auto& mesh = static_cast<const urdf::Mesh&>(geometry);
        kind = "ExternalTriMeshGeometry";
        // Always a quoted string: a file name starting with '@' or '"' is a name like any other.
        members.push_back(assignment({fixedAt("path")}, Constant::create(Token(TokenType::String,
                                                                                 "\"" + mesh.filename + "\"", 0, 0))));
        addTransform(collision.origin.rotation);
        add({"scale", "x"}, mesh.scale.x);
        add({"scale", "y"}, mesh.scale.y);
        add({"scale", "z"}, mesh.scale.z);
        break;
    }
    default:
        return;
    }
    auto member = VarAssignment::create({fixedAt("contact_geometry")}, Token::Keyword(TokenType::Becomes),
                                        fixedNames({"Physics3D", "Charges", kind}), {}, std::move(members), nullptr);
    model->appendToMembers(member);
    member->setOwningModel(model);
}

// Writes into the link's own model, so mapLink must have run for it; for a name missing from the
// table nothing happens. Only the mass and the diagonal are set.
void UrdfConversion::setUnitMassAndInertia(const urdf::Link& link) const {
    const auto model = linkModel(link.name);
    if (!model) {
        return;
    }
    model->appendToMembers(realAssignment(std::move(segments({}, {"inertia", "mass"})), 1.0));
    for (const char* entry : tensor_diag) {
        model->appendToMembers(realAssignment(std::move(segments({}, {"inertia", "tensor", entry})), 1.0));
    }
}

// Unlike setUnitMassAndInertia, this writes to the model passed in, with paths that begin at the
// link's member. mapKinematicLocks passes the robot, and calls this just for links without an
// inertial, whose mass mapLink has not written.
void UrdfConversion::setNegligibleMassAndInertia(const urdf::LinkSharedPtr& link,
                                             const std::shared_ptr<ModelDeclaration>& model) const {
    // Fixed texts, whatever the precision: a lock needs its bodies' mass above zero.
    const Token name = nameToken(link->name);
    // The mass is 1e-14 and the diagonal entries below are 1e-12. Token::view is possible because
    // both texts are literals.
    model->appendToMembers(assignment({name, fixedAt("inertia"), fixedAt("mass")},
                                      Constant::create(Token::view(TokenType::Number, "0.00000000000001", 0, 0))));
    for (const char* entry : tensor_diag) {
        model->appendToMembers(
            assignment({name, fixedAt("inertia"), fixedAt("tensor"), fixedAt(entry)},
                       Constant::create(Token::view(TokenType::Number, "0.000000000001", 0, 0))));
    }
}

}  // namespace Quarn::Plugins::Urdf
