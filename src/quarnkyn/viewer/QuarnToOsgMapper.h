#pragma once

#include <memory>
#include <unordered_map>

#include "kyn/kyn.h"
#include "quarn/lang/ErrorReporter.h"

namespace osg {
class Group;
}
namespace Quarn::Core {
class Object;
}
namespace Quarn::Physics3D {
class System;
}
namespace Quarn::Physics3D::Bodies {
class RigidBody;
}
namespace Quarn::Terrain {
class Terrain;
}
namespace Quarn::Visuals::Geometries {
class Box;
class ConvexMesh;
class Cylinder;
class ExternalTriMeshGeometry;
class Geometry;
class Sphere;
}  // namespace Quarn::Visuals::Geometries

namespace QuarnKyn {

class QuarnToKynMapper;

// Gives a model that a QuarnToKynMapper has mapped its visuals: for every visual geometry of
// every rigid body of the system tree, a layer geometry on the body's layer body that neither
// collides nor adds mass (it only shows the body), and a visual of it below the scene root;
// terrains get a renderer of their heights. Visual meshes cached by UUID in the mapper's shape
// cache are taken from there. Reads the QuarnToKynMapper's tables and never changes them; made
// for one mapObject call.
class QuarnToOsgMapper {
public:
    QuarnToOsgMapper(std::shared_ptr<QuarnToKynMapper> mapper, osg::Group* root, std::shared_ptr<Quarn::ErrorReporter> reporter);

    // Maps a Physics3D system (mapSystem); false, reporting and mapping nothing, for anything
    // else or null.
    bool mapObject(std::shared_ptr<Quarn::Core::Object> object);
    // Subsystems (depth first), then bodies, then terrains, each in member order. True when a
    // subsystem or body at any depth got a visual; terrains do not count.
    bool mapSystem(const std::shared_ptr<Quarn::Physics3D::System>& system);
    // The body's visual geometries: those cached by a "uuid" annotation first, then by kind (box,
    // cylinder, sphere, external mesh, convex mesh), each once. False, with an error-level log
    // line, for a body without layer body.
    bool mapBody(const std::shared_ptr<Quarn::Physics3D::Bodies::RigidBody>& body);
    // A renderer of the terrain's layer terrain, added to the simulation at priority 50.
    void mapTerrain(const std::shared_ptr<Quarn::Terrain::Terrain>& terrain);

    // One layer geometry per visual geometry, finished by mapGeometry. A mesh whose path is not
    // absolute (error 5) or that cannot be read (error 6) gives a geometry without shape; so does
    // a convex mesh that spans no volume (nothing reported).
    kyn::ref_ptr<kynCollide::Geometry> mapBox(const Quarn::Visuals::Geometries::Box& model);
    kyn::ref_ptr<kynCollide::Geometry> mapCylinder(const Quarn::Visuals::Geometries::Cylinder& model);
    kyn::ref_ptr<kynCollide::Geometry> mapSphere(const Quarn::Visuals::Geometries::Sphere& model);
    kyn::ref_ptr<kynCollide::Geometry> mapConvexMesh(const Quarn::Visuals::Geometries::ConvexMesh& model);
    kyn::ref_ptr<kynCollide::Geometry> mapExternalTriMeshGeometry(const Quarn::Visuals::Geometries::ExternalTriMeshGeometry& model);
    // Name and local frame from the model; collisions and mass contribution off.
    void mapGeometry(const Quarn::Visuals::Geometries::Geometry& model, const kyn::ref_ptr<kynCollide::Geometry>& geometry);

private:
    // Reports `error` at the member that declares the geometry.
    void reportAt(const Quarn::Visuals::Geometries::Geometry& model, unsigned long code, const std::string* parameter);
    // Attaches the geometry to the body and creates its visual; enters it in the table.
    void attach(const std::shared_ptr<Quarn::Core::Object>& model, const kyn::ref_ptr<kynCollide::Geometry>& geometry,
                kyn::RigidBody& body);

    std::shared_ptr<QuarnToKynMapper> mapper_;
    osg::Group* root_;
    std::shared_ptr<Quarn::ErrorReporter> reporter_;
    std::unordered_map<std::shared_ptr<Quarn::Core::Object>, kyn::ref_ptr<kynCollide::Geometry>> visuals_;
};

}  // namespace QuarnKyn
