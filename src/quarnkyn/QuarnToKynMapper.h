#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kyn/kyn.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/InsertionOrderedMap.h"
#include "quarn/lang/Token.h"
#include "quarnkyn/KYNQuarnError.h"

namespace Quarn {
class ModelDeclaration;
class VarAssignment;
}
namespace Quarn::Core {
class Object;
}
namespace Quarn::Math {
class AffineTransform;
class Line;
class Matrix3x3;
class Quat;
class Vec3;
}  // namespace Quarn::Math
namespace Quarn::Core {
class Any;
}
namespace Quarn::Physics {
class KinematicLock;
}
namespace Quarn::Physics::Charges {
class Charge;
class Material;
}  // namespace Quarn::Physics::Charges
namespace Quarn::Physics3D {
class System;
class Transform;
}  // namespace Quarn::Physics3D
namespace Quarn::Physics3D::Bodies {
class Inertia;
class RigidBody;
class RigidBodyKinematics;
}  // namespace Quarn::Physics3D::Bodies
namespace Quarn::Physics3D::Charges {
class Box;
class Capsule;
class ContactGeometry;
class ConvexMesh;
class Cylinder;
class ExternalTriMeshGeometry;
class Sphere;
class TriMesh;
}  // namespace Quarn::Physics3D::Charges
namespace Quarn::Physics::Interactions::SurfaceContact {
class Model;
}
namespace Quarn::Physics::Interactions {
class Interaction;
class Interaction1DOF;
}  // namespace Quarn::Physics::Interactions
namespace Quarn::Physics3D::Charges {
class MateConnector;
}
namespace Quarn::Physics3D::Bodies {
class Body;
}
namespace Quarn::Physics3D::Interactions {
class Cylindrical;
class ForceMotor;
class Hinge;
class LinearSpring;
class Lock;
class Mate;
class Prismatic;
class RangeInteraction1DOF;
class TorqueMotor;
class TorsionSpring;
class VelocityMotor;
}  // namespace Quarn::Physics3D::Interactions
namespace Quarn::Simulation {
class CollisionGroup;
}
namespace Quarn::Physics1D::Bodies {
class RotationalBody;
}
namespace Quarn::Physics1D::Charges {
class MateConnector;
}
namespace Quarn::Physics1D::Interactions {
class RotationalVelocityMotor;
}
namespace Quarn::DriveTrain {
class CombustionEngine;
class Differential;
class EmpiricalTorqueConverter;
class Gear;
}  // namespace Quarn::DriveTrain
namespace Quarn::Terrain {
class Shovel;
class Terrain;
}  // namespace Quarn::Terrain
namespace Quarn::Vehicles::Tracks {
class System;
}
namespace Quarn::Robotics::EndEffectors {
class SuctionCup;
class VacuumGripper;
}  // namespace Quarn::Robotics::EndEffectors

namespace QuarnKyn {

// Where the mapping's rules place an error: a token, the source id of the document the token was
// read from, and the source id the error is reported under.
struct RuledPlace {
    Quarn::Token token = Quarn::Token::None();
    std::string tokenDocument;
    std::string reportedUnder;
};

class KynCache;

// Turns one evaluated model object tree into objects of the physics layer: an assembly per
// system, bodies, geometries, materials, joints, controllers, power-line units, tracks and
// terrain. It keeps tables from model objects (by identity) to what it made, which the signal
// exchange and the viewer query afterwards; the tables keep both sides alive as long as the
// mapper lives. What cannot be mapped is reported to the error reporter (codes of
// KYNQuarnError.h) or logged; mapping goes on after either.
//
// mapObject maps a Physics3D system in five passes, each over the whole system tree:
//   1 assemblies, frames and materials; 2 bodies, geometries, terrains, power-line units;
//   3 tracks; 4 joints, drive-train units, observer frames, kinematic locks, shovels, contact
//   materials, collision groups, vacuum grippers, motion control, actuators to map;
//   5 motors, ranges and springs on the joints of pass 4, one-dimensional velocity motors;
//   after the passes, the actuators.
// Interactions of any other kind are skipped with a debug-level log line naming them.
class QuarnToKynMapper {
public:
    // Model object -> layer object, in insertion order; the first object entered for a key stays.
    template <class Model, class Made>
    using Table = Quarn::Internal::InsertionOrderedMap<std::shared_ptr<Model>, kyn::ref_ptr<Made>>;

    // `simulation` receives the step listeners and what the mapping adds to it directly; the
    // mapper does not own it. `source_id` is the position of the mapper's own errors: the model
    // file's path, or "<unknown>" for model text.
    QuarnToKynMapper(kynSDK::Simulation* simulation, const std::string& source_id,
                     std::shared_ptr<KynCache> kyn_cache = nullptr, const std::string& debug_tnc_path = "",
                     std::shared_ptr<Quarn::ErrorReporter> error_reporter = std::make_shared<Quarn::ErrorReporter>());
    ~QuarnToKynMapper();
    QuarnToKynMapper(const QuarnToKynMapper&) = delete;
    QuarnToKynMapper& operator=(const QuarnToKynMapper&) = delete;

    // Maps the tree below `root` into a new assembly and returns it (never null); the caller adds
    // it to the simulation. A rigid body becomes the assembly's body; a Physics3D system the
    // assembly of its system tree, whose step listeners go to the simulation at priority 50 and
    // whose disabled collision pairs are set; another model is error 1 at its name; an object
    // without model (the empty object of a failed evaluation) only logs. Every assembly returned
    // holds the mapper's power line, named "QuarnPowerLine". After the layer was shut down: error 3
    // at 0:0, an empty assembly, and nothing read. A null root maps like the empty object.
    kyn::ref_ptr<kynSDK::Assembly> mapObject(std::shared_ptr<Quarn::Core::Object> root);
    // The five passes over the system tree; the assembly of the root system.
    kyn::ref_ptr<kynSDK::Assembly> mapSystem(const std::shared_ptr<Quarn::Physics3D::System>& system);

    // Reports `code` at the assignment of member `key` in the system's model, or in a model it
    // extends, under the source id of the document that declares it (mappingError with that
    // RuledPlace). A key that no assignment targets (nothing of that name, or a method) is logged
    // at error level "Invalid key {} for {}" and reported nowhere.
    void reportErrorFromKey(const std::string& key, unsigned long code, const Quarn::Physics3D::System& system);
    // Reports mappingError(code, object, members, *this, parameter), placed where the user's text
    // writes the first of `members` (else where the object was declared).
    void reportAt(unsigned long code, const Quarn::Core::Object& object, std::initializer_list<std::string_view> members,
                  const std::string& parameter = "");
    // Reports the error at `ruled` (the place the mapping's rules give it) where that stands in
    // the document it is reported under, else as reportAt places it.
    void reportAt(unsigned long code, const Quarn::Core::Object& object, const RuledPlace& ruled,
                  std::initializer_list<std::string_view> members, const std::string& parameter = "");

    // --- values out of range (QuarnToKynMapperValues.cpp) ---
    // Each reports the first value it refuses at the member as written, named by its path from
    // `object`, and says whether there was one; the caller hands no refused value to the layer.
    // A stiffness below the object's member `deformation` (`stiffness`, or a per-axis container's
    // `default_stiffness`) or a damping below `damping` (`damping`, `default_damping`) that is
    // negative or not finite: error 23 ("deformation.stiffness must be finite and not negative").
    bool refusedStiffnessOrDamping(const Quarn::Core::Object& object, const char* deformation, const char* damping);
    // A dry friction's `coefficient` or `secondary_coefficient` below the member `friction` that
    // is negative or not finite: error 21.
    bool refusedFrictionCoefficient(const Quarn::Core::Object& object, const char* friction);
    // Every row of numericMembers whose owner the object is, checked once per object and call of
    // mapObject: a value outside the row's range is reported as the row's code at the member as
    // written, named by its path from the object (memberWritten); whether there was one. The
    // caller hands no refused value to the layer.
    bool refusedNumbers(const Quarn::Core::Object& object);
    // A rotation of zero length, which names no rotation: error 25 at the rotation, named
    // `path`.rotation (`path` the transform's path from the object mapped). Mapped, it turns
    // nothing (mapQuat).
    bool refusedRotation(const std::shared_ptr<Quarn::Math::AffineTransform>& transform, const std::string& path);

    // --- conversions of model values into layer values (no units, no reordering) ---
    // A missing (null) model value reads as zero (vectors, matrices, points) or the identity
    // (rotations, transforms), with an error-level log line.
    kyn::Vec3 mapVec3(const std::shared_ptr<Quarn::Math::Vec3>& vector, double scale) const;
    // Component for component. A rotation whose length is off 1 by more than rounding is the
    // rotation it points along (normalised); one of zero length (refusedRotation) the identity.
    kyn::Quat mapQuat(const std::shared_ptr<Quarn::Math::Quat>& quat) const;
    // Element (i, j) from the model's element (i, j); not transposed.
    kyn::Matrix3x3 mapMatrix3x3(const std::shared_ptr<Quarn::Math::Matrix3x3>& matrix) const;
    // The text up to its first NUL byte.
    kyn::Name mapName(const std::string& name) const;
    kyn::AffineMatrix4x4 mapTransform(const Quarn::Math::AffineTransform& transform) const;
    // Places the frame locally: its rotation and translation from the transform.
    void mapLocalTransform(kyn::Frame& frame, const Quarn::Math::AffineTransform& transform);
    kyn::Line mapLine(const std::shared_ptr<Quarn::Math::Line>& line) const;
    // Whether the tensor counts as given: a diagonal element is not exactly 0 (NaN counts as given).
    bool inertiaTensorIsSet(const std::shared_ptr<Quarn::Math::Matrix3x3>& tensor) const;

    // --- materials and surface contacts (QuarnToKynMapperMaterials.cpp) ---
    // A new layer material named after the model material, with its density and, for an elastic
    // material, its Young's modulus (left at the layer's when not above zero, refused by
    // refusedNumbers). Touches neither the tables nor the simulation.
    kyn::ref_ptr<kyn::Material> mapMaterial(const std::shared_ptr<Quarn::Physics::Charges::Material>& material) const;
    // Enters the layer material of the geometry's material into the material table, once per
    // model material object, unless usesDefaultMaterial says the geometry keeps the layer's
    // default material. A geometry without material is logged at error level.
    void findAndMapMaterialInGeometry(std::shared_ptr<Quarn::Physics3D::Charges::ContactGeometry> geometry);
    // Configures the contact material of the model's two materials in the simulation's material
    // manager: stiffness and damping from the normal deformation, the friction model with its
    // coefficients and solve type, adhesion and restitution. A pair configured before is error 14
    // at the model, and this model's values win; an elasto-plastic deformation or a friction that
    // is not dry is error 7 at that member, and the contact gets no friction, adhesion or
    // restitution from the model; an oriented friction whose reference body or geometry is not
    // mapped is error 9 at the friction's model name, and its model has no reference frame. A
    // number of the model refused (refusedNumbers; a damping by refusedStiffnessOrDamping's rule)
    // leaves the layer's value of it, and a refused number its adhesion and restitutions too.
    void mapSurfaceContactDefinition(const std::shared_ptr<Quarn::Physics::Interactions::SurfaceContact::Model>& model);
    // The layer material a material of a geometry or a surface contact stands for: the table's
    // entry, the material manager's default material for one that usesDefaultMaterial, else null.
    kyn::ref_ptr<kyn::Material> findMappedMaterial(const std::shared_ptr<Quarn::Physics::Charges::Material>& material) const;
    const Table<Quarn::Physics::Charges::Material, kyn::Material>& getMaterials() const { return materials; }

    // --- rigid bodies ---
    // A new layer body named after the model body, with its mass properties, pose relative to its
    // system, centre-of-mass frame, initial velocities (given in the body's frame, set in the
    // world's) and geometries: cached shapes first, then the model's geometries. Null, with
    // error 11 at the body's model name, when it ends up without geometry and without an inertia
    // tensor. The caller enters it in the body table and adds it to an assembly.
    kyn::ref_ptr<kyn::RigidBody> mapBody(const Quarn::Physics3D::Bodies::RigidBody& body);
    // Mass (when positive), inertia tensor (when its diagonal is given) and auto-generate mask
    // (1 mass, 2 centre of mass, 4 tensor: what the model leaves to the layer). A negative mass is
    // error 12, a tensor that is not symmetric positive definite (or holds a NaN) error 13, both
    // at the model name of the inertia's owner; false after either, true otherwise.
    bool mapMassProperties(const kyn::ref_ptr<kyn::RigidBody>& body, const Quarn::Physics3D::Bodies::Inertia& inertia,
                           const Quarn::Physics3D::Transform& cmTransform);
    // The initial velocities, turned from the body's frame by its placement in its system (pass 2
    // turns them on by the placement of the systems around it, once the body is in its assembly).
    void mapVelocities(kyn::RigidBody* body, const Quarn::Physics3D::Bodies::RigidBodyKinematics& kinematics);
    // Makes the layer body of the model body held in `value` kinematic. A value that holds no
    // object does nothing; an object without a layer body is skipped with a warning.
    void setMotionControl(const Quarn::Core::Any& value);
    // A merged body welding the lock's bodies to its first one (a star of edges); null when the
    // lock is empty or any of its bodies has no layer body.
    kyn::ref_ptr<kyn::MergedBody> mapKinematicLock(const Quarn::Physics::KinematicLock& lock);
    // Bodies merged with a kinematic body move as one with it: every body of a merged body mapped
    // so far that holds a kinematic body is made kinematic too (the layer would otherwise weld the
    // others to it, and a weld to a body of negligible mass, such as an imported frame link with
    // a joint on it, does not hold). Runs after each system's locks and held bodies are mapped,
    // so that a body held by any system takes its merged bodies along.
    void holdMergedWithHeld();

    // --- contact geometries and shapes ---
    // The geometries held directly by `owner` that have no layer geometry yet, in kind order (box,
    // cylinder, capsule, sphere, external mesh, convex mesh, triangle mesh), then member order;
    // each is entered in the geometry table. The caller attaches them.
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> mapObjectGeometries(const Quarn::Core::Object& owner);
    // Name, local frame, collision switch and material of `geometry` from the model geometry. A
    // plain material whose density is left at its default keeps the layer's default material.
    void mapGeometry(const Quarn::Physics3D::Charges::ContactGeometry& model,
                     const kyn::ref_ptr<kynCollide::Geometry>& geometry);
    // One geometry of one shape each, never null; the box's size is its full edge lengths.
    kyn::ref_ptr<kynCollide::Geometry> mapBox(const Quarn::Physics3D::Charges::Box& box);
    kyn::ref_ptr<kynCollide::Geometry> mapCylinder(const Quarn::Physics3D::Charges::Cylinder& cylinder);
    kyn::ref_ptr<kynCollide::Geometry> mapCapsule(const Quarn::Physics3D::Charges::Capsule& capsule);
    kyn::ref_ptr<kynCollide::Geometry> mapSphere(const Quarn::Physics3D::Charges::Sphere& sphere);
    // The convex hull of the vertices; a geometry without shape (and an error-level log line) when
    // they span no volume.
    kyn::ref_ptr<kynCollide::Geometry> mapConvex(const Quarn::Physics3D::Charges::ConvexMesh& convex);
    // The inline triangle mesh; a geometry without shape and error 10 when it cannot be built.
    kyn::ref_ptr<kynCollide::Geometry> mapTriMesh(const Quarn::Physics3D::Charges::TriMesh& mesh);
    // The mesh of an OBJ file, scaled per axis. A path that is not absolute is error 5 and nothing
    // is opened; a file that is missing, no regular file, too large or no valid mesh is error 6.
    // Either way a geometry without shape takes the mesh's place.
    kyn::ref_ptr<kynCollide::Geometry> mapExternalTriMeshGeometry(
        const Quarn::Physics3D::Charges::ExternalTriMeshGeometry& mesh);
    // The one OBJ reading of model meshes, the collision meshes here and the viewer's visual
    // meshes alike: the file's mesh scaled per axis, with the options of every mesh the mapping
    // builds; null for a file that is missing, no regular file, too large or no valid mesh.
    static kyn::ref_ptr<kynCollide::Trimesh> readObjMesh(const std::string& path, const kyn::Vec3& scale);
    // A geometry of the shape cached under `key` (the cached shape itself the first time, a copy
    // afterwards), entered in the geometry table; null when the cache holds no usable shape.
    kyn::ref_ptr<kynCollide::Geometry> handleCachedShapes(std::shared_ptr<Quarn::Physics3D::Charges::ContactGeometry> geometry,
                                                          std::string key);
    // The convex wedge of a rising spiral from `startAngle` to `endAngle` (radians) that angle
    // ranges are drawn with; null (with a warning) for a span that is not positive and finite or
    // larger than 64 pi, and null when the points span no volume.
    kyn::ref_ptr<kynCollide::Convex> generateConvexSpiralCake(double startAngle, double endAngle);
    // With a debug mesh path, adds to the geometry (which must be on a rigid body) the wedges of
    // the angle range from..to (either order), one per half turn and one for the rest; a span that
    // is not finite or wider than 64 pi draws nothing, with a warning.
    void debugRenderRange(kynCollide::Geometry* geometry, double from, double to);

    // --- mate connectors and joints (QuarnToKynMapperJoints.cpp) ---
    // The frame a joint attaches with at the connector, without parent: origin at `position`, Z
    // along `main_axis`, X along the part of `normal` across it. A connector of a system comes in
    // world coordinates (through the system's assembly frame), one of a body (or redirected to a
    // body) in that body's coordinates. A connector held by anything but a system or a rigid body
    // is error 15 with its name; a normal with no part across the main axis (parallel either way)
    // is error 4, and the frame is only turned onto the main axis; a main axis or normal of zero
    // length is error 24, and the frame is not turned. All go on.
    kyn::ref_ptr<kyn::Frame> mapMateConnector(const std::shared_ptr<Quarn::Physics3D::Charges::MateConnector>& connector);
    // An observer frame named after the connector (its plain name), fixed on the layer body of
    // the connector's rigid body (or redirected parent); static, with a warning, when it has none.
    // Not turned when an axis of the connector is of zero length (error 24).
    kyn::ref_ptr<kyn::ObserverFrame> mapMateConnectorToObserverFrame(
        const std::shared_ptr<Quarn::Physics3D::Charges::MateConnector>& connector);
    // The mate mapped last with the same one or two charges as the interaction, in the same
    // order (by identity); null for none, or for an interaction of no or more than two charges.
    std::shared_ptr<Quarn::Physics3D::Interactions::Mate> findMateWithSameCharges(
        const std::shared_ptr<Quarn::Physics::Interactions::Interaction>& interaction) const;
    // Hangs the debug mesh (when the mapper has one) on the body as a sensor that does not collide:
    // at the frame, or at the body's origin.
    void debugRenderFrame(kyn::RigidBody& body, const kyn::Frame& frame, bool atBodyOrigin);
    // A joint of class T between the layer bodies of the interaction's first two charges, at
    // their connectors' frames; with two bodies the second charge's body comes first, a side
    // without body is the world, one without connector too (a mate of one charge), where the
    // body's connector stands now. Nothing places the body at a world-side frame first: the
    // joint's rows pull its connector there over the first steps (about a third of the gap a
    // step at 1/60 s). Neither side a body (nor redirected) is error 2 at `key` in the
    // system, and the joint is still made. Enabled as the interaction; `kyn_solve_type` "DIRECT",
    // "DIRECT_AND_ITERATIVE" or "ITERATIVE" (one string annotation, exactly so) sets its solve
    // type. A mate is entered under its first charge for findMateWithSameCharges. Never null.
    template <class T>
    kyn::ref_ptr<T> mapInteraction(const std::shared_ptr<Quarn::Physics::Interactions::Interaction>& interaction,
                                   const std::string& key, const Quarn::Physics3D::System& system) {
        const kyn::ref_ptr<kyn::Constraint> joint =
            mapInteraction(interaction, key, system, [](kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2,
                                                        kyn::Frame* f2) -> kyn::ref_ptr<kyn::Constraint> {
                return kyn::make_ref<T>(b1, f1, b2, f2).get();
            });
        return static_cast<T*>(joint.get());
    }
    // The same with the joint made by `make` (bodies and frames of the joint's two sides), so
    // that any joint class serves without an instance of the template for it.
    using MakeJoint = kyn::ref_ptr<kyn::Constraint> (*)(kyn::RigidBody* b1, kyn::Frame* f1, kyn::RigidBody* b2,
                                                        kyn::Frame* f2);
    kyn::ref_ptr<kyn::Constraint> mapInteraction(const std::shared_ptr<Quarn::Physics::Interactions::Interaction>& interaction,
                                                 const std::string& key, const Quarn::Physics3D::System& system,
                                                 MakeJoint make);
    // The pair's first angle of the type; null when it has none.
    static kyn::ref_ptr<kyn::Angle> findAngleOfType(kyn::AttachmentPair& pair, kyn::Angle::Type type);

    // --- motors, ranges and springs (QuarnToKynMapperControllers.cpp) ---
    // Configure one controller from its model, in the order the signal exchange relies on; each
    // ends by naming the controller after the model object; the caller refused the values out of
    // range (refusedNumbers). A velocity motor: compliance 1 / gain (at most the largest double),
    // enabled as the model, its desired speed, the
    // lock at zero speed with its spring when asked for, force range [min_effort, max_effort].
    void enableVelocityMotorInteraction(kyn::TargetSpeedController& controller,
                                        const Quarn::Physics3D::Interactions::VelocityMotor& motor) const;
    // A torque or force motor drives with its default effort held in [min_effort, max_effort]
    // (min_effort wins when the bounds cross) as a single-valued force range at speed 0, always
    // enabled, compliance 1e-16.
    void enableEffortMotorInteraction(kyn::TargetSpeedController& controller,
                                      const Quarn::Physics3D::Interactions::TorqueMotor& motor) const;
    void enableEffortMotorInteraction(kyn::TargetSpeedController& controller,
                                      const Quarn::Physics3D::Interactions::ForceMotor& motor) const;
    // The effort an effort motor drives with, here and when a signal sets it: held below
    // max_effort, then above min_effort, so that crossed bounds give min_effort.
    static double heldEffort(double effort, const Quarn::Physics::Interactions::Interaction1DOF& motor);
    // Enabled as the model, damping and compliance of its row, the range [start, end] in
    // ascending order, force range [min_effort, max_effort].
    void enableRangeInteraction(kyn::RangeController& controller,
                                const Quarn::Physics3D::Interactions::RangeInteraction1DOF& range) const;
    // Enabled as the model, damping and compliance of its row, force range [min_effort,
    // max_effort], the spring's angle or position as the lock's position.
    void enableSpringInteraction(kyn::LockController& controller,
                                 const Quarn::Physics3D::Interactions::TorsionSpring& spring) const;
    void enableSpringInteraction(kyn::LockController& controller,
                                 const Quarn::Physics3D::Interactions::LinearSpring& spring) const;
    // The built-in controllers that a model motor, range or spring configured already.
    const std::unordered_set<kyn::ElementaryConstraint*>& getElementaryConstraints() const {
        return elementaryConstraints;
    }

    // --- drive-train units and actuators (QuarnToKynMapperDriveTrain.cpp) ---
    // A shaft (for a DriveTrain shaft) or a plain rotational unit, named after the body, with the
    // body's one-dimensional inertia when it has one (else the layer's default). Never null; the
    // caller enters it in the unit table and adds it to the power line.
    kyn::ref_ptr<kynPowerLine::RotationalUnit> mapRotationalBody(
        const std::shared_ptr<Quarn::Physics1D::Bodies::RotationalBody>& body);
    // A holonomic gear of the model's ratio, viscous compliance 1 / stiffness and damping
    // damping / stiffness (as IEEE quotients: stiffness 0 transmits nothing), joined to the units
    // of its first two connectors that have one. Neither connector with a unit is error 2 at `key`
    // in the system; the gear is still named and returned. Never null.
    kyn::ref_ptr<kynDriveTrain::HolonomicGear> mapGear(const std::shared_ptr<Quarn::DriveTrain::Gear>& gear,
                                                       const std::string& key, const Quarn::Physics3D::System& system);
    // A differential of the model's gear ratio (locked with the breakaway torque as its
    // limited-slip torque for a torque-limited one), its drive shaft at its input side and the two
    // axles at its output side, each shaft joined at the side its connector is on (input
    // connector 0, any other 1). Any of the three connectors not on a mapped DriveTrain shaft is
    // one error 2 and nothing is joined. Never null.
    kyn::ref_ptr<kynDriveTrain::Differential> mapDifferential(
        const std::shared_ptr<Quarn::DriveTrain::Differential>& differential, const std::string& key,
        const Quarn::Physics3D::System& system);
    // A torque converter with the model's two tables (from the lists; the fixed pairs are not
    // read), its pump on the first connector's shaft and its turbine on the second's; a
    // connector not on a mapped shaft is one error 2 and nothing is joined. Never null.
    kyn::ref_ptr<kynDriveTrain::TorqueConverter> mapTorqueConverter(
        const std::shared_ptr<Quarn::DriveTrain::EmpiricalTorqueConverter>& converter, const std::string& key,
        const Quarn::Physics3D::System& system);
    // An enabled engine of the model's parameters and initial throttle, driving through a gear of
    // ratio 1 (unnamed, held by its links) the input side of the shaft of its first connector,
    // whichever connector of the shaft that is. No mapped shaft there is error 2, and the engine
    // drives nothing. Never null; the caller adds it to the power line.
    kyn::ref_ptr<kynDriveTrain::CombustionEngine> mapCombustionEngine(
        const std::shared_ptr<Quarn::DriveTrain::CombustionEngine>& engine, const std::string& key,
        const Quarn::Physics3D::System& system);
    // A velocity constraint on the rotational unit of the motor's first connector's body, named
    // after the motor, at its desired speed with the force range of its efforts (ascending); null
    // when there is no such unit or a number of the motor is refused (refusedNumbers). The caller adds it to the system's assembly.
    kyn::ref_ptr<kynDriveTrain::VelocityConstraint> map1DRotationalVelocityMotor(
        const std::shared_ptr<Quarn::Physics1D::Interactions::RotationalVelocityMotor>& motor);
    // The actuators pass 4 collected, in the order collected: a rotational actuator on the joint
    // of a hinge actuator's hinge, a translational one on the joint of a prismatic actuator's
    // prismatic, named after the model, added to the power line, its input shaft's inertia (or
    // rod's mass) from `kyn_actuator_internal_inertia` (exactly one numeric annotation; else
    // 0.0001), and driven by the unit of its connector's body. An actuator whose joint was not
    // mapped logs "Missing interaction for actuator: {}" with its name and the next is mapped; a
    // joint of another kind makes nothing; a body without unit logs the same line with the
    // body's name and leaves the actuator undriven.
    void mapActuators();
    const Table<Quarn::Core::Object, kynPowerLine::Unit>& getUnits() const { return units; }

    // --- collision groups (QuarnToKynMapperCollisionGroups.cpp) ---
    // Puts the group's member name on the layer geometries of its Physics3D systems (their rigid
    // bodies, those of their subsystems, and the bodies of other assemblies placed under them),
    // bodies and geometries; what has no layer body is passed over silently.
    void mapCollisionGroup(const Quarn::Simulation::CollisionGroup& group);
    void mapSystemToCollisionGroup(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                   const Quarn::Simulation::CollisionGroup& group);
    void mapBodyToCollisionGroup(const Quarn::Physics3D::Bodies::Body& body, const Quarn::Simulation::CollisionGroup& group);
    void mapGeometryToCollisionGroup(const Quarn::Physics3D::Charges::ContactGeometry& geometry,
                                     const Quarn::Simulation::CollisionGroup& group);
    // Disables contacts between the groups of every disabled pair of the tree, subsystems first,
    // in the simulation's space; a pair missing a group is skipped with an error-level line.
    void disableCollisionPairs(const Quarn::Core::Object& object);

    // --- tracks (QuarnToKynMapperTracks.cpp) ---
    // The track of a system with a fixed-link-count belt, named "<system>_track" and placed by the
    // system's transform: a wheel per sprocket, idler and roller (models 0, 1, 2) on its mapped
    // body, the nodes laid around them with the link box (rewritten per node by the belt's height
    // and width variations), material and mass properties, and the annotated settings. Null for
    // another belt (silently) and for a link count or link size the layer cannot make (an
    // error-level line). Wheels of another class or without a mapped body are left out with an
    // error-level line.
    kyn::ref_ptr<kynVehicle::Track> mapTrackSystem(const std::shared_ptr<Quarn::Vehicles::Tracks::System>& system);
    // The track settings of the system's kyn_track_* and kyn_set_* annotations; an annotation of
    // the wrong kind (or a count that is negative or not finite) leaves the layer's default.
    void mapTrackAnnotations(const std::shared_ptr<Quarn::Vehicles::Tracks::System>& system, kynVehicle::Track* track);
    // Places the layer body by the system's local transform, applied inside its own placement,
    // unless the body sits in the system's assembly (or below it), whose frame places it already.
    void placeBodyBySystem(kyn::RigidBody& body, const std::shared_ptr<Quarn::Physics3D::System>& system);

    // --- terrain and shovels (QuarnToKynMapperTerrain.cpp) ---
    // A layer terrain named after the model terrain, added to the simulation and entered in the
    // terrain table, on a kinematic body "<terrain>_RigidBody" placed by the terrain's kinematics;
    // returns that body (never null). Negative element counts reach the layer as 0, which refuses
    // them (an empty terrain, one error line).
    kyn::ref_ptr<kyn::RigidBody> mapTerrain(const std::shared_ptr<Quarn::Terrain::Terrain>& terrain);
    // A layer shovel on the shovel's mapped body, given to every terrain of the simulation; an
    // unmapped body (an error line) or a simulation without terrains (a warning) leaves it out.
    void mapShovel(const Quarn::Terrain::Shovel& shovel);

    // --- vacuum grippers (QuarnToKynMapperSuction.cpp) ---
    // One suction gripper per mapped holder body (the redirected parent of a cup's gripper
    // connector), each named after the model gripper, with its own vacuum system (the constant
    // system's level, else 0.5; the pump on when the gripper is activated) and the cups of that
    // holder whose bodies are mapped. The caller adds them to `assembly`; a holder that is not a
    // body of `assembly` gets a warning.
    std::vector<kyn::ref_ptr<kynModel::SuctionGripper>> mapVacuumGripper(
        const std::shared_ptr<Quarn::Robotics::EndEffectors::VacuumGripper>& gripper,
        const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    // The layer cup on the cup's mapped body (null without one). A six-degree-of-freedom cup whose
    // geometry is mapped with a triangle mesh also gets the mesh's deformer between its holder
    // and cup frames and, when both its joints are mapped, the toggler between them (else a
    // warning), both step listeners; its body is then placed by the cup's transform.
    kyn::ref_ptr<kynModel::SuctionCup> mapSuctionCup(const std::shared_ptr<Quarn::Robotics::EndEffectors::SuctionCup>& cup,
                                                     kynModel::VacuumSystem* vacuumSystem);

    // --- accessors ---
    std::shared_ptr<Quarn::ErrorReporter> getErrorReporter() { return errorReporter; }
    kyn::ref_ptr<kynPowerLine::PowerLine> getPowerLine() const { return powerLine; }
    kynSDK::Simulation* getSimulation() const { return simulation; }
    std::shared_ptr<KynCache> getKynCache() const { return kynCache; }
    const std::string& getSourceId() const { return sourceId; }
    // The source id an error placed in the document `documentSourceId` carries.
    const std::string& sourceIdFor(const std::string& documentSourceId) const {
        return documentSourceId.empty() || documentSourceId == rootDocumentSourceId ? sourceId : documentSourceId;
    }
    const std::string& getDebugTncPath() const { return debugTncPath; }
    const kyn::Vector<kyn::ref_ptr<kynVehicle::Track>>& getTracks() const { return tracks; }
    const kyn::Vector<kyn::ref_ptr<kynSDK::EventListener>>& getEventListeners() const { return eventListeners; }
    const Table<Quarn::Physics3D::System, kynSDK::Assembly>& getAssemblies() const { return assemblies; }
    const Table<Quarn::Core::Object, kyn::Frame>& getFrames() const { return frames; }
    const Table<Quarn::Core::Object, kyn::RigidBody>& getRigidBodies() const { return rigidBodies; }
    const Table<Quarn::Core::Object, kynCollide::Geometry>& getGeometries() const { return geometries; }
    const Table<Quarn::Core::Object, kyn::Constraint>& getConstraints() const { return constraints; }
    const Table<Quarn::Physics3D::Interactions::Mate, kyn::Constraint1DOF>& getConstraints1DOF() const {
        return constraints1DOF;
    }
    const Table<Quarn::Physics3D::Interactions::Mate, kyn::Constraint2DOF>& getConstraints2DOF() const {
        return constraints2DOF;
    }
    const auto& getMatesByCharge() const { return matesByCharge; }
    // The layer body made for the model body; null when it has none (a null argument too).
    kyn::ref_ptr<kyn::RigidBody> lookupKynRigidBody(const std::shared_ptr<Quarn::Physics3D::Bodies::RigidBody>& body) const;
    // The layer terrain made for the model terrain; null when it has none.
    kyn::ref_ptr<kynTerrain::Terrain> getKynTerrainFor(const std::shared_ptr<Quarn::Terrain::Terrain>& terrain) const;

private:
    // The passes of mapSystem, each over the system and its subsystems (subsystems first).
    kyn::ref_ptr<kynSDK::Assembly> mapSystemPass1(const std::shared_ptr<Quarn::Physics3D::System>& system);
    void mapSystemPass2(const std::shared_ptr<Quarn::Physics3D::System>& system,
                        const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    void mapSystemPass3(const std::shared_ptr<Quarn::Physics3D::System>& system,
                        const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    void mapSystemPass4(const std::shared_ptr<Quarn::Physics3D::System>& system,
                        const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    void mapSystemPass5(const std::shared_ptr<Quarn::Physics3D::System>& system,
                        const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    // Runs `pass` (subsystem, its assembly) on every subsystem whose assembly pass 1 nested in
    // the system's `assembly`.
    template <class Pass>
    void forEachMappedSubsystem(const Quarn::Physics3D::System& system, const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                                Pass pass);
    // Logs, at debug level, each member of the system whose kind pass `passNumber` maps but whose
    // mapping is not built yet.
    void skipUnmappedMembers(int passNumber, const Quarn::Physics3D::System& system) const;
    // The first number named one of `names` below the object's member `member` (the member's own
    // numbers first, then those of the objects it holds) that is negative or not finite, reported
    // as `code` where it is written; whether there was one.
    bool refusedNonNegative(unsigned long code, const Quarn::Core::Object& object, const char* member,
                            std::initializer_list<std::string_view> names);
    // Whether the connector's main axis or normal is of zero length: error 24 at that member,
    // reported once per connector.
    bool refusedConnectorAxes(const Quarn::Physics3D::Charges::MateConnector& connector);
    // Places the frame by the transform; a missing transform leaves it at the identity, with an
    // error-level log line naming what the frame belongs to.
    void placeFrame(kyn::Frame& frame, const std::shared_ptr<Quarn::Math::AffineTransform>& transform,
                    const std::string& owner);
    // The layer geometry of each cached shape named by a "uuid" annotation of each contact
    // geometry that `owner` holds, in member and annotation order; empty without a shape cache.
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> mapCachedGeometries(const Quarn::Core::Object& owner);
    // A geometry without shape standing for a mesh that could not be built: it still gets the
    // model's name, frame, collision switch and material.
    kyn::ref_ptr<kynCollide::Geometry> placeholderGeometry(const Quarn::Physics3D::Charges::ContactGeometry& model);
    // Pass 5 for one system: its motors, ranges and springs in a fixed order (rotational velocity
    // motors, torque motors, one-dimensional rotational velocity motors, linear velocity motors,
    // force motors, rotational ranges, linear ranges, torsion springs, linear springs), member
    // order within a class.
    void mapControllers(const Quarn::Physics3D::System& system, const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    // The model object on its joint (mapOnJoint), then, for a rotational range and with a debug
    // mesh path, the drawing of the range at its first connector.
    template <class Model>
    void mapController(const std::shared_ptr<Model>& model, const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                       kyn::Angle::Type angleType, const std::string& key, const Quarn::Physics3D::System& system);
    // A sensor geometry that does not collide, at the range's first connector on that
    // connector's body (or redirected parent), drawing the range; nothing without such a body.
    void debugRenderRangeAtConnector(const Quarn::Physics3D::Interactions::RangeInteraction1DOF& range);
    // The joint pass 4 made for the mate and the index of the first free degree of freedom of its
    // joint kind (JointKinds.h) that is rotational (or linear); a null joint when the mate is
    // null, of no joint kind, has no such degree of freedom or no joint.
    struct FreeDofOnJoint {
        kyn::Constraint* joint = nullptr;
        std::size_t dof = 0;
    };
    FreeDofOnJoint freeDofOnJoint(const std::shared_ptr<Quarn::Physics3D::Interactions::Mate>& mate,
                                  bool rotational) const;
    // Puts a motor, range or spring (Model) on the free degree of freedom of its motion (angle
    // type) of the joint pass 4 made for the mate between the same connectors (freeDofOnJoint):
    // the joint's built-in controller of the model's kind when no model took it yet, else an
    // extra controller on the joint's angle of `angleType`, held as a secondary constraint named
    // after the model. Without such a joint it makes one of its own, a hinge for a rotational
    // and a prismatic for a linear model object, whose rows hold nothing, named after the model
    // and driven by its built-in controller, and adds it to the assembly (entered in no table).
    template <class Model>
    void mapOnJoint(const std::shared_ptr<Model>& model, const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                    kyn::Angle::Type angleType, const std::string& key, const Quarn::Physics3D::System& system);
    // An extra controller of the model's kind on the joint's first angle of the type, added as a
    // secondary constraint named after the model; without such an angle only an error-level line.
    template <class Model>
    void appendController(kyn::Constraint& joint, kyn::Angle::Type angleType, const Model& model);
    // Whichever configuring operation fits the controller and its model.
    void configure(kyn::TargetSpeedController& controller, const Quarn::Physics3D::Interactions::VelocityMotor& motor) const {
        enableVelocityMotorInteraction(controller, motor);
    }
    void configure(kyn::TargetSpeedController& controller, const Quarn::Physics3D::Interactions::TorqueMotor& motor) const {
        enableEffortMotorInteraction(controller, motor);
    }
    void configure(kyn::TargetSpeedController& controller, const Quarn::Physics3D::Interactions::ForceMotor& motor) const {
        enableEffortMotorInteraction(controller, motor);
    }
    void configure(kyn::RangeController& controller, const Quarn::Physics3D::Interactions::RangeInteraction1DOF& range) const {
        enableRangeInteraction(controller, range);
    }
    void configure(kyn::LockController& controller, const Quarn::Physics3D::Interactions::TorsionSpring& spring) const {
        enableSpringInteraction(controller, spring);
    }
    void configure(kyn::LockController& controller, const Quarn::Physics3D::Interactions::LinearSpring& spring) const {
        enableSpringInteraction(controller, spring);
    }
    // The unit that pass 2 made for the owner of a one-dimensional connector; null for a null
    // connector, one without owner, or an owner without unit.
    kyn::ref_ptr<kynPowerLine::Unit> unitOfConnector(
        const std::shared_ptr<Quarn::Physics1D::Charges::MateConnector>& connector) const;
    // Pass 4's drive-train units of one system (gears, differentials, torque converters,
    // combustion engines, member order within a class), added to the power line.
    void mapDriveTrainUnits(const Quarn::Physics3D::System& system);
    void mapSystemToCollisionGroup(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                   const Quarn::Simulation::CollisionGroup& group,
                                   std::unordered_set<const Quarn::Core::Object*>& visited);
    void disableCollisionPairs(const Quarn::Core::Object& object, std::unordered_set<const Quarn::Core::Object*>& visited);
    // Pass 4's joints, kind by kind in the order of the joint-kind table (JointKinds.h), member
    // order within a kind: each named after its mate, entered in the table of its free degrees of
    // freedom (one or two; none for a lock) and under its mate, and added to the assembly; a
    // mate's numbers refused (refusedNumbers) are reported, and its joint made all the same.
    void mapJoints(const Quarn::Physics3D::System& system, const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    // An observer frame for the connector unless the assembly tree has one of its name.
    void addObserverFrame(const std::shared_ptr<Quarn::Physics3D::Charges::MateConnector>& connector,
                          const kyn::ref_ptr<kynSDK::Assembly>& assembly);

    kynSDK::Simulation* simulation;
    kyn::ref_ptr<kynPowerLine::PowerLine> powerLine;
    std::string sourceId;
    // The source id of the document that declares the mapped root's model: its errors carry
    // `sourceId` (the file as the caller named it) instead.
    std::string rootDocumentSourceId;
    std::shared_ptr<Quarn::ErrorReporter> errorReporter;
    std::shared_ptr<KynCache> kynCache;
    std::string debugTncPath;
    // HingeActuator and PrismaticActuator models found by pass 4, a set in insertion order.
    Quarn::Internal::InsertionOrderedMap<std::shared_ptr<Quarn::Core::Object>, bool> actuators;
    kyn::Vector<kyn::ref_ptr<kynSDK::EventListener>> eventListeners;
    Table<Quarn::Physics3D::System, kynSDK::Assembly> assemblies;
    Table<Quarn::Core::Object, kyn::RigidBody> rigidBodies;
    // The merged bodies of the kinematic locks, in the order they were mapped.
    std::vector<kyn::ref_ptr<kyn::MergedBody>> mergedBodies;
    Table<Quarn::Core::Object, kyn::Constraint> constraints;
    Table<Quarn::Core::Object, kynCollide::Geometry> geometries;
    Table<Quarn::Core::Object, kynPowerLine::Unit> units;
    Table<Quarn::Physics::Charges::Material, kyn::Material> materials;
    Table<Quarn::Core::Object, kyn::Frame> frames;
    Table<Quarn::Core::Object, kynTerrain::Terrain> terrains;
    kyn::Vector<kyn::ref_ptr<kynVehicle::Track>> tracks;
    Table<Quarn::Physics3D::Interactions::Mate, kyn::Constraint1DOF> constraints1DOF;
    Table<Quarn::Physics3D::Interactions::Mate, kyn::Constraint2DOF> constraints2DOF;
    // Built-in controllers that a model interaction configured already (not owned).
    std::unordered_set<kyn::ElementaryConstraint*> elementaryConstraints;
    // The objects whose numbers refusedNumbers checked, with whether it refused one.
    std::unordered_map<const Quarn::Core::Object*, bool> numbersChecked;
    // The connectors whose axes were refused (error 24) already.
    std::unordered_set<const Quarn::Core::Object*> refusedAxes;
    // The UUIDs of exported bodies given back to the bodies of this load (each to the first body
    // that names it).
    std::unordered_set<std::string> restoredUuids;
    // Every mapped mate under its first connector; per connector the mate mapped last first.
    Quarn::Internal::InsertionOrderedMap<std::shared_ptr<Quarn::Physics::Charges::Charge>,
                                         std::vector<std::shared_ptr<Quarn::Physics3D::Interactions::Mate>>>
        matesByCharge;
};

// A mapper error of `code` about `object` (a Quarn::StringParameterError carrying `parameter` for
// the codes that have a text with parameter, else a plain Quarn::Error).
//
// With `ruled` (the place the mapping's rules give the error): there, when its token has a
// position in the document whose errors carry `ruled.reportedUnder`. Otherwise (the token lies
// in a bundle's declaration, or has no position) and without `ruled`: placed by
// Quarn::Core::placeOf, at the first of `members` written in the user's text, else where the
// object was declared, else at its model's name, under the source id of the document holding
// that token (the mapper's source id for the document of the mapped root's model, and for a
// token of no document); a scene file's document at its import.
std::shared_ptr<Quarn::Error> mappingError(unsigned long code, const Quarn::Core::Object& object,
                                           std::initializer_list<std::string_view> members,
                                           const QuarnToKynMapper& mapper, const std::string& parameter = "",
                                           const RuledPlace* ruled = nullptr);

// The assignment that declares the object in its owner's model (or a model it extends), found by
// the last segment of the object's name; null when there is none.
std::shared_ptr<Quarn::VarAssignment> memberDeclaring(const Quarn::Core::Object& object);

// The places the mapping's rules give an error about an object (RuledPlace): the last target
// segment of the member that declares the object in its owner's model (or a model it extends),
// under `reportedUnder`; the name of the object's model declaration; the member `member` of the
// object's own model. No position (0:0) where there is no such member or declaration.
RuledPlace placeOfMemberDeclaring(const Quarn::Core::Object& object, const std::string& reportedUnder);
// The source id of the document that declares the member, else the name (with namespace) of the
// model it was looked up in, which errors about the member are reported under.
std::string sourceIdDeclaring(const Quarn::VarAssignment& member, const Quarn::ModelDeclaration& searched);
RuledPlace placeOfModelName(const Quarn::Core::Object* object, const std::string& reportedUnder);
RuledPlace placeOfMember(const Quarn::Core::Object& object, const std::string& member,
                         const std::string& reportedUnder);

// Whether the material is the plain material model itself with its density left at the default:
// a geometry with such a material keeps the layer's default material, and needs no entry in the
// material table.
bool usesDefaultMaterial(const Quarn::Physics::Charges::Material& material);

// A member an error is about: the object holding it, its name there, and its path from the object
// mapped, which the error's text names.
struct WrittenMember {
    const Quarn::Core::Object* holder = nullptr;
    std::string member;
    std::string path;
};

// Where the user wrote the value of `member`: the member itself when the user's text writes it, or
// when no bundle gives it another member's value; when a bundle's assignment gives it the value of
// another member by its bare name (a velocity motor's zero-speed spring takes `stiffness: gain`),
// that member, followed as long as such names lead, named by its path from `mapped` (by its name
// alone when it is not held below `mapped`). The tree of `mapped` must be held.
WrittenMember memberWritten(const Quarn::Core::Object& mapped, WrittenMember member);

// The values a number the mapping reads may take. An infinite range end, an effort's lower limit
// of -infinity and its upper limit of +infinity mean unbounded, as the language's defaults (the
// largest finite double) do; a lower limit of +infinity (or an upper one of -infinity) would
// demand an infinite effort.
enum class NumberRange {
    Finite,
    AboveZero,    // finite and above zero
    NotNegative,  // finite and not negative
    ZeroToOne,    // from 0 to 1
    NotNaN,       // anything but NaN
    LowerBound,   // anything but NaN and +infinity
    UpperBound,   // anything but NaN and -infinity
};
bool inRange(NumberRange range, double value);

// A number the mapping (or the snap solver before it) reads from a model object: the model that
// declares it, whether an object is of that model, its path from such an object (dotted where it
// lies in a member object, read only where that object has it), the values it may take and the
// error a value outside them is. refusedNumbers checks them; the stiffnesses, dampings and
// friction coefficients of joints and springs, which per-axis containers may hold, are checked
// by refusedStiffnessOrDamping and refusedFrictionCoefficient, geometry sizes and bodies' members
// where those are mapped.
struct NumericMember {
    const char* owner;
    bool (*isOwner)(const Quarn::Core::Object& object);
    const char* path;
    NumberRange range;
    unsigned long code;
};
// The rows, owner by owner.
std::span<const NumericMember> numericMembers();

// The transform's rotation when it is of zero length (it names no rotation), else null.
const Quarn::Math::Quat* zeroLengthRotation(const Quarn::Math::AffineTransform& transform);

// Whether the material's density is negative or not finite: error 19 at the density, reported once
// per material when a geometry's material is mapped; such a material gives its geometries no mass.
bool refusedDensity(const Quarn::Physics::Charges::Material& material);

// The layer's kind of friction model that a dry friction's class chooses (the first row of the
// table of friction classes it is of); none for the Default… classes, which choose none and
// keep the layer's cone friction, solved split. The export writes each kind back.
std::optional<kyn::FrictionModelKind> frictionKindOf(const Quarn::Core::Object& friction);

}  // namespace QuarnKyn
