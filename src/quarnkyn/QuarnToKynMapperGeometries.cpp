// Contact geometries: the boxes, cylinders, capsules, spheres and meshes that a body or a system
// holds become layer geometries with their names, local frames, collision switches and materials.
#include <cmath>
#include <initializer_list>

#include <spdlog/spdlog.h>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics3D/Charges/Box.h"
#include "bundles/Physics3D/Charges/Capsule.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/Charges/ConvexMesh.h"
#include "bundles/Physics3D/Charges/Cylinder.h"
#include "bundles/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "bundles/Physics3D/Charges/Sphere.h"
#include "bundles/Physics3D/Charges/TriMesh.h"
#include "bundles/Physics3D/Transform.h"
#include "quarn/core/Object.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

using namespace Quarn::Physics3D::Charges;

// The name of the plain material model: a geometry whose material is one of these with the
// density left at its default keeps the layer's default material.
constexpr const char* kPlainMaterial = "Physics.Charges.Material";

// One geometry of the shape.
kyn::ref_ptr<kynCollide::Geometry> geometryOf(kynCollide::Shape* shape) {
    return new kynCollide::Geometry(shape);
}

// A size member of a geometry: the object that holds the value, the member's name there, its path
// from the geometry as the error names it, its value, and whether 0 builds a shape too (a capsule
// of height 0 is a sphere).
struct SizeMember {
    const Quarn::Core::Object& holder;
    const char* member;
    const char* path;
    double value;
    bool zeroBuilds = false;
};

// Reports the first size of the geometry that builds no shape (negative, zero unless it builds
// one, or not finite) as error 20 at its member as written (at the member it was derived from, for
// a size a bundle takes from another member); true when there was one. Such a geometry holds no shape
// then, as one whose mesh could not be made: a negative size has no meaning, a zero one no volume,
// and either would leave its body to fall through what it lies on.
bool refusedSize(QuarnToKynMapper& mapper, const Quarn::Core::Object& geometry,
                 std::initializer_list<SizeMember> sizes) {
    for (const SizeMember& size : sizes) {
        const bool builds = std::isfinite(size.value) && (size.value > 0 || (size.zeroBuilds && size.value == 0));
        if (!builds) {
            const WrittenMember written = memberWritten(geometry, {&size.holder, size.member, size.path});
            mapper.reportAt(RefusedGeometrySize, *written.holder, {written.member}, written.path);
            return true;
        }
    }
    return false;
}

}  // namespace

// Whether the geometry's material is the plain material model left at its default density.
bool usesDefaultMaterial(const Quarn::Physics::Charges::Material& material) {
    const auto model = material.getType();
    return model && model->getNameWithNamespace(".") == kPlainMaterial && material.isDefault("density");
}

std::vector<kyn::ref_ptr<kynCollide::Geometry>> QuarnToKynMapper::mapObjectGeometries(const Quarn::Core::Object& owner) {
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> mapped;
    // Maps each not yet mapped geometry of kind T with `map`, in member order.
    auto mapKind = [&]<class T>(kyn::ref_ptr<kynCollide::Geometry> (QuarnToKynMapper::*map)(const T&)) {
        for (const auto& geometry : owner.getValues<T>()) {
            if (geometries.contains(geometry)) {
                continue;
            }
            auto made = (this->*map)(*geometry);
            geometries.insert(geometry, made);
            mapped.push_back(std::move(made));
        }
    };
    mapKind(&QuarnToKynMapper::mapBox);
    mapKind(&QuarnToKynMapper::mapCylinder);
    mapKind(&QuarnToKynMapper::mapCapsule);
    mapKind(&QuarnToKynMapper::mapSphere);
    mapKind(&QuarnToKynMapper::mapExternalTriMeshGeometry);
    mapKind(&QuarnToKynMapper::mapConvex);
    mapKind(&QuarnToKynMapper::mapTriMesh);
    return mapped;
}

void QuarnToKynMapper::mapGeometry(const ContactGeometry& model, const kyn::ref_ptr<kynCollide::Geometry>& geometry) {
    geometry->setName(mapName(model.getName()));
    refusedRotation(model.local_transform(), "local_transform");
    placeFrame(*geometry->getFrame(), model.local_transform(), model.getName());
    geometry->setEnableCollisions(model.enable_collisions());

    const auto material = model.material();
    if (!material) {
        SPDLOG_ERROR("Contact geometry {} has no material: it keeps the default one", model.getName());
        return;
    }
    if (usesDefaultMaterial(*material)) {
        return;
    }
    const auto* found = materials.find(material);
    if (found == nullptr) {
        SPDLOG_ERROR("Material not found for {}", model.getName());
        return;
    }
    if (simulation != nullptr) {
        simulation->getMaterialManager()->add(*found);
    }
    geometry->setMaterial(*found);
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapBox(const Box& box) {
    const auto size = box.size();
    if (size && refusedSize(*this, box, {{*size, "x", "size.x", size->x()},
                                    {*size, "y", "size.y", size->y()},
                                    {*size, "z", "size.z", size->z()}})) {
        return placeholderGeometry(box);
    }
    auto geometry = geometryOf(new kynCollide::Box(mapVec3(size, 0.5)));
    mapGeometry(box, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapCylinder(const Cylinder& cylinder) {
    if (refusedSize(*this, cylinder, {{cylinder, "radius", "radius", cylinder.radius()},
                            {cylinder, "height", "height", cylinder.height()}})) {
        return placeholderGeometry(cylinder);
    }
    auto geometry = geometryOf(new kynCollide::Cylinder(cylinder.radius(), cylinder.height()));
    mapGeometry(cylinder, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapCapsule(const Capsule& capsule) {
    if (refusedSize(*this, capsule, {{capsule, "radius", "radius", capsule.radius()},
                            {capsule, "height", "height", capsule.height(), true}})) {
        return placeholderGeometry(capsule);
    }
    auto geometry = geometryOf(new kynCollide::Capsule(capsule.radius(), capsule.height()));
    mapGeometry(capsule, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToKynMapper::mapSphere(const Sphere& sphere) {
    if (refusedSize(*this, sphere, {{sphere, "radius", "radius", sphere.radius()}})) {
        return placeholderGeometry(sphere);
    }
    auto geometry = geometryOf(new kynCollide::Sphere(sphere.radius()));
    mapGeometry(sphere, geometry);
    return geometry;
}

}  // namespace QuarnKyn
