/*
 * Builds the visible side of a model that a QuarnToKynMapper has already mapped. mapObject leads
 * to mapSystem, which walks the system tree and hands bodies to mapBody and terrains to
 * mapTerrain. For a body, each visual geometry becomes a layer geometry, from the shape cache or
 * from the builder of its kind, is finished by mapGeometry and is joined to body and scene by
 * attach. The table visuals_ links the two ways: what the cache pass has entered, the kind passes
 * skip. The mapper's tables must be filled before, since bodies and terrains are looked up there.
 */
#include "quarnkyn/viewer/QuarnToOsgMapper.h"

#include <filesystem>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "bundles/Math/Quat.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Terrain/Terrain.h"
#include "bundles/Visuals/Geometries/Box.h"
#include "bundles/Visuals/Geometries/ConvexMesh.h"
#include "bundles/Visuals/Geometries/Cylinder.h"
#include "bundles/Visuals/Geometries/ExternalTriMeshGeometry.h"
#include "bundles/Visuals/Geometries/Geometry.h"
#include "bundles/Visuals/Geometries/Sphere.h"
#include "kynOSG/Visual.h"
#include "quarn/core/Object.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/KynCache.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

namespace Visual = Quarn::Visuals::Geometries;

// Priority of the terrain renderers among the simulation's step listeners.
constexpr int kRendererPriority = 50;

// The source id of the document that declares the object, else the name (with namespace) of the
// owner's model; `fallback` (the model file) when no member of the owner's model declares it,
// as for a member added in an inline extension of a bundle model.
std::string sourceIdOf(const Quarn::Core::Object& object, const std::string& fallback) {
    const auto member = memberDeclaring(object);
    if (!member) {
        return fallback;
    }
    // Reached only with a declaring member, which this line relies on to mean that the object has
    // an owner.
    return sourceIdDeclaring(*member, *object.getOwner()->getType());
}

// The model's fields of class T in field order.
template <class T>
std::vector<std::shared_ptr<T>> fieldsOf(const Quarn::Core::Object& object) {
    return object.getValues<T>();
}

}  // namespace

QuarnToOsgMapper::QuarnToOsgMapper(std::shared_ptr<QuarnToKynMapper> mapper, osg::Group* root,
                                   std::shared_ptr<Quarn::ErrorReporter> reporter)
    : mapper_(std::move(mapper)), root_(root), reporter_(std::move(reporter)) {
    // With a reporter of its own the mapper can report without null checks; errors collected in it
    // do not reach the caller.
    if (!reporter_) {
        reporter_ = std::make_shared<Quarn::ErrorReporter>();
    }
}

bool QuarnToOsgMapper::mapObject(std::shared_ptr<Quarn::Core::Object> object) {
    // The cast of a null object gives null as well, so null ends in the same false as an object of
    // another type.
    if (auto system = std::dynamic_pointer_cast<Quarn::Physics3D::System>(object)) {
        return mapSystem(system);
    }
    return false;
}

bool QuarnToOsgMapper::mapSystem(const std::shared_ptr<Quarn::Physics3D::System>& system) {
    // The mapper is checked here for the whole walk. mapBody and mapTerrain use it unchecked, so a
    // direct call to them needs a non-null mapper.
    if (!system || !mapper_) {
        return false;
    }
    bool mapped = false;
    for (const auto& subsystem : fieldsOf<Quarn::Physics3D::System>(*system)) {
        // The call stands left of the || so that it runs for each subsystem. Written the other way
        // round, a first subsystem that returned true would keep the second from being mapped.
        mapped = mapSystem(subsystem) || mapped;
    }
    for (const auto& body : fieldsOf<Quarn::Physics3D::Bodies::RigidBody>(*system)) {
        mapped = mapBody(body) || mapped;
    }
    for (const auto& terrain : fieldsOf<Quarn::Terrain::Terrain>(*system)) {
        // Gives no result to collect: a system that holds nothing but terrains gets its renderers
        // and still returns false, which addVisuals passes on as no visual made.
        mapTerrain(terrain);
    }
    return mapped;
}

void QuarnToOsgMapper::attach(const std::shared_ptr<Quarn::Core::Object>& model,
                              const kyn::ref_ptr<kynCollide::Geometry>& geometry, kyn::RigidBody& body) {
    body.add(geometry.get(), false);
    kynOSG::createVisual(geometry.get(), root_, 1.0, false, true);
    // The entry is keyed by the model object, not by its name, and is what makes the kind passes
    // of mapBody leave the model out.
    visuals_.emplace(model, geometry);
}

bool QuarnToOsgMapper::mapBody(const std::shared_ptr<Quarn::Physics3D::Bodies::RigidBody>& body) {
    if (!body) {
        return false;
    }
    const auto cache = mapper_->getKynCache();
    const kyn::ref_ptr<kyn::RigidBody> kynBody = mapper_->lookupKynRigidBody(body);
    if (!kynBody) {
        SPDLOG_ERROR("Missing KYN rigid body for {}", body->getName());
        return false;
    }
    bool mapped = false;
    // Without a cache the kind passes below do all the work.
    if (cache) {
        for (const auto& model : fieldsOf<Visual::Geometry>(*body)) {
            // The first annotation with a usable cache entry wins. With the values 7, "a" (not
            // cached) and "b" (cached with render data), 7 is passed over as no string, "a" for
            // want of an entry, and "b" gives the geometry.
            for (const auto& annotation : model->findAnnotations("uuid")) {
                if (!annotation->isString()) {
                    continue;
                }
                const std::string uuid = annotation->asString();
                const auto entry = cache->readCollisionShapeAndTransform(uuid);
                if (!entry || !entry->first || !entry->first->getRenderData()) {
                    continue;
                }
                // The body gets a shape of its own, so the cached one is not attached to it. The
                // render data is then set by hand, so that nothing depends on clone() carrying it
                // over.
                const kyn::ref_ptr<kynCollide::Shape> shape = entry->first->clone();
                if (!shape) {
                    // The geometry is left to the kind passes below.
                    SPDLOG_ERROR("Failed to load shape from cache");
                    break;
                }
                shape->setRenderData(entry->first->getRenderData());
                // The cached transform goes in with the shape; the model's own local_transform is
                // handled afterwards by mapGeometry.
                kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(shape.get(), entry->second);
                mapGeometry(*model, geometry);
                // Reached only once the clone has succeeded, so an entry whose shape could not be
                // cloned is not flagged here.
                cache->flagAsConsumed(uuid);
                attach(model, geometry, *kynBody);
                mapped = true;
                // Ends the annotation loop only: one geometry per model, even if a further uuid is
                // cached too.
                break;
            }
        }
    }
    // T is deduced from the parameter of the builder passed in, so pass(&mapBox) collects the
    // body's Box fields. The builders return a geometry even when a mesh gave no shape, hence
    // mapped becomes true for such a model as well. A new kind of geometry needs its builder and a
    // pass line below.
    const auto pass = [&]<class T>(kyn::ref_ptr<kynCollide::Geometry> (QuarnToOsgMapper::*build)(const T&)) {
        for (const auto& model : fieldsOf<T>(*body)) {
            if (visuals_.contains(model)) {
                continue;
            }
            attach(model, (this->*build)(*model), *kynBody);
            mapped = true;
        }
    };
    pass(&QuarnToOsgMapper::mapBox);
    pass(&QuarnToOsgMapper::mapCylinder);
    pass(&QuarnToOsgMapper::mapSphere);
    pass(&QuarnToOsgMapper::mapExternalTriMeshGeometry);
    pass(&QuarnToOsgMapper::mapConvexMesh);
    return mapped;
}

void QuarnToOsgMapper::mapTerrain(const std::shared_ptr<Quarn::Terrain::Terrain>& terrain) {
    if (!terrain) {
        return;
    }
    // Finds only terrains that the QuarnToKynMapper has mapped; one without a counterpart is
    // logged and the walk goes on.
    const kyn::ref_ptr<kynTerrain::Terrain> kynTerrain = mapper_->getKynTerrainFor(terrain);
    if (!kynTerrain) {
        SPDLOG_ERROR("kynTerrain not found for quarn terrain named {}", terrain->getName());
        return;
    }
    kyn::ref_ptr<kynOSG::TerrainVoxelRenderer> renderer = kyn::make_ref<kynOSG::TerrainVoxelRenderer>(kynTerrain.get(), root_);
    renderer->setRenderHeights(false, kyn::RangeReal(-1.25, 1.25));
    renderer->setRenderSoilParticlesMesh(true);
    // Without a simulation the renderer is not added anywhere here, and this function's own
    // reference to it ends on return.
    if (mapper_->getSimulation()) {
        mapper_->getSimulation()->add(renderer.get(), kRendererPriority);
    }
}

void QuarnToOsgMapper::mapGeometry(const Visual::Geometry& model, const kyn::ref_ptr<kynCollide::Geometry>& geometry) {
    geometry->setName(mapper_->mapName(model.getName()));
    if (const auto transform = model.local_transform()) {
        // A rotation of zero length names none: an error at it, and the visual is not turned.
        if (const auto* zero = zeroLengthRotation(*transform)) {
            reporter_->reportError(
                mappingError(ZeroLengthRotation, *zero, {"w", "x", "y", "z"}, *mapper_, "local_transform.rotation"));
        }
        // Runs after a reported zero-length rotation too, so that error does not end the mapping
        // of the geometry.
        mapper_->mapLocalTransform(*geometry->getFrame(), *transform);
    }
    // A visual only shows its body: it neither collides nor changes the body's mass properties.
    geometry->setEnableCollisions(false);
    geometry->setEnableMassProperties(false);
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToOsgMapper::mapBox(const Visual::Box& model) {
    // The factor 0.5 turns the model's full size into half extents: a size of 2, 4, 6 gives 1, 2,
    // 3.
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(new kynCollide::Box(mapper_->mapVec3(model.size(), 0.5)));
    mapGeometry(model, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToOsgMapper::mapCylinder(const Visual::Cylinder& model) {
    // Radius and height are passed on as they stand, without the halving that the box needs.
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(new kynCollide::Cylinder(model.radius(), model.height()));
    mapGeometry(model, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToOsgMapper::mapSphere(const Visual::Sphere& model) {
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(new kynCollide::Sphere(model.radius()));
    mapGeometry(model, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToOsgMapper::mapConvexMesh(const Visual::ConvexMesh& model) {
    kyn::VectorPOD<kyn::Vec3> points;
    for (const auto& vertex : model.vertices()) {
        points.push_back(mapper_->mapVec3(vertex, 1.0));
    }
    const auto shape = kynUtil::ConvexReaderWriter::createConvex(points, kyn::Matrix3x3(), kyn::Vec3());
    // A null shape gives a geometry without shape instead of a null pointer, because mapGeometry
    // and attach dereference what they are given.
    kyn::ref_ptr<kynCollide::Geometry> geometry = shape ? new kynCollide::Geometry(shape.get()) : new kynCollide::Geometry;
    mapGeometry(model, geometry);
    return geometry;
}

kyn::ref_ptr<kynCollide::Geometry> QuarnToOsgMapper::mapExternalTriMeshGeometry(const Visual::ExternalTriMeshGeometry& model) {
    const std::string path = model.path();
    SPDLOG_DEBUG("External obj file path: {}", path);
    kyn::ref_ptr<kynCollide::Geometry> geometry;
    // Asks for a root directory: "/meshes/a.obj" passes and "meshes/a.obj" does not. On Windows
    // "C:a.obj" fails as well, since it has a drive but no root directory. The test comes first,
    // so a relative path is never read against the working directory.
    if (!std::filesystem::path(path).has_root_directory()) {
        reportAt(model, PathNotAbsolute, &path);
        geometry = new kynCollide::Geometry;
    } else if (const auto shape = QuarnToKynMapper::readObjMesh(path, mapper_->mapVec3(model.scale(), 1.0))) {
        geometry = new kynCollide::Geometry(shape.get());
    } else {
        // Each failure still leaves a geometry without shape, so the mapping goes on and the
        // caller gets its errors together at the end.
        reportAt(model, InvalidObjFile, nullptr);
        geometry = new kynCollide::Geometry;
    }
    mapGeometry(model, geometry);
    return geometry;
}

void QuarnToOsgMapper::reportAt(const Visual::Geometry& model, unsigned long code, const std::string* parameter) {
    // At the member that declares the geometry, under the source id of the document declaring it.
    RuledPlace ruled = placeOfMemberDeclaring(model, sourceIdOf(model, mapper_->getSourceId()));
    // Ties the token to the same document that the error is reported under.
    ruled.tokenDocument = ruled.reportedUnder;
    // A null parameter becomes an empty text; only the path error passes one.
    reporter_->reportError(mappingError(code, model, {}, *mapper_, parameter ? *parameter : "", &ruled));
}

}  // namespace QuarnKyn
