// Links: one rigid-link model per URDF link with its mass properties and first collision shape.
#include <string>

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
    const double c = 0.7071;
    urdf::Rotation turned;
    turned.x = ((c * q.w + c * q.x) + 0 * q.y) - 0 * q.z;
    turned.y = ((0 * q.w - 0 * q.x) + c * q.y) + c * q.z;
    turned.z = ((0 * q.w + 0 * q.x) - c * q.y) + c * q.z;
    turned.w = ((c * q.w - c * q.x) - 0 * q.y) - 0 * q.z;
    return turned;
}

}  // namespace

void UrdfConversion::mapLink(const urdf::LinkSharedPtr& link, const std::shared_ptr<ModelDeclaration>& robot,
                         const std::shared_ptr<Document>& document) {
    auto model = ModelDeclaration::create(Token::None(), identifier(link->name), Token::None(),
                                          identifiers({"Robotics", "Links", "RigidLink"}), {}, {});
    linkTable_.emplace(link->name, model);
    document->appendToMembers(model);
    model->setOwningDocument(document);

    auto member = VarAssignment::create({identifier(link->name)}, Token::Keyword(TokenType::Is),
                                        {identifier(link->name)}, {}, {}, nullptr);
    robot->appendToMembers(member);
    member->setOwningModel(robot);

    if (const auto& inertial = link->inertial) {
        mapPose(inertial->origin, "kinematics.local_cm_transform", model);
        model->appendToMembers(realAssignment("inertia.mass", inertial->mass));
        model->appendToMembers(realAssignment("inertia.tensor.e00", inertial->ixx));
        model->appendToMembers(realAssignment("inertia.tensor.e11", inertial->iyy));
        model->appendToMembers(realAssignment("inertia.tensor.e22", inertial->izz));
        model->appendToMembers(realAssignment("inertia.tensor.e01", inertial->ixy));
        model->appendToMembers(realAssignment("inertia.tensor.e10", inertial->ixy));
        model->appendToMembers(realAssignment("inertia.tensor.e02", inertial->ixz));
        model->appendToMembers(realAssignment("inertia.tensor.e20", inertial->ixz));
        model->appendToMembers(realAssignment("inertia.tensor.e12", inertial->iyz));
        model->appendToMembers(realAssignment("inertia.tensor.e21", inertial->iyz));
    }
    if (link->collision) {
        mapCollision(*link->collision, model);
    }
}

void UrdfConversion::mapCollision(const urdf::Collision& collision, const std::shared_ptr<ModelDeclaration>& model) const {
    if (!collision.geometry) {
        return;
    }
    std::vector<std::shared_ptr<VarAssignment>> members;
    auto add = [&](const std::string& path, double value) { members.push_back(realAssignment(path, value)); };
    auto addTransform = [&](const urdf::Rotation& rotation) {
        add("local_transform.position.x", collision.origin.position.x);
        add("local_transform.position.y", collision.origin.position.y);
        add("local_transform.position.z", collision.origin.position.z);
        add("local_transform.rotation.x", rotation.x);
        add("local_transform.rotation.y", rotation.y);
        add("local_transform.rotation.z", rotation.z);
        add("local_transform.rotation.w", rotation.w);
    };
    const urdf::Geometry& geometry = *collision.geometry;
    std::string kind;
    switch (geometry.type) {
    case urdf::Geometry::BOX: {
        const auto& box = static_cast<const urdf::Box&>(geometry);
        kind = "Box";
        addTransform(collision.origin.rotation);
        add("size.x", box.dim.x);
        add("size.y", box.dim.y);
        add("size.z", box.dim.z);
        break;
    }
    case urdf::Geometry::CYLINDER: {
        const auto& cylinder = static_cast<const urdf::Cylinder&>(geometry);
        kind = "Cylinder";
        addTransform(turnCylinder(collision.origin.rotation));
        add("radius", cylinder.radius);
        add("height", cylinder.length);
        break;
    }
    case urdf::Geometry::SPHERE: {
        kind = "Sphere";
        addTransform(collision.origin.rotation);
        add("radius", static_cast<const urdf::Sphere&>(geometry).radius);
        break;
    }
    case urdf::Geometry::MESH: {
        const auto& mesh = static_cast<const urdf::Mesh&>(geometry);
        kind = "ExternalTriMeshGeometry";
        // Always a quoted string: a file name starting with '@' or '"' is a name like any other.
        members.push_back(
            assignment({"path"}, Constant::create(Token(TokenType::String, "\"" + mesh.filename + "\"", 0, 0))));
        addTransform(collision.origin.rotation);
        add("scale.x", mesh.scale.x);
        add("scale.y", mesh.scale.y);
        add("scale.z", mesh.scale.z);
        break;
    }
    default:
        return;
    }
    auto member = VarAssignment::create({identifier("contact_geometry")}, Token::Keyword(TokenType::Becomes),
                                        identifiers({"Physics3D", "Charges", kind}), {}, std::move(members), nullptr);
    model->appendToMembers(member);
    member->setOwningModel(model);
}

void UrdfConversion::setNegligibleMassAndInertia(const urdf::LinkSharedPtr& link,
                                             const std::shared_ptr<ModelDeclaration>& model) const {
    // Fixed texts, whatever the precision: a lock needs its bodies' mass above zero.
    model->appendToMembers(assignment({link->name, "inertia", "mass"},
                                      Constant::create(Token(TokenType::Number, "0.00000000000001", 0, 0))));
    for (const char* entry : tensor_diag) {
        model->appendToMembers(assignment({link->name, "inertia", "tensor", entry},
                                          Constant::create(Token(TokenType::Number, "0.000000000001", 0, 0))));
    }
}

}  // namespace Quarn::Plugins::Urdf
