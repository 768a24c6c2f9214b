#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kyn/kyn.h"
#include "quarn/lang/Token.h"

namespace Quarn {
class Document;
class Expression;
class ModelDeclaration;
class VarAssignment;
}  // namespace Quarn

namespace QuarnKyn {

struct JointKind;

// How triangle meshes are written: to OBJ files the model names, inline as vertex and index
// lists, or only named by their UUID (the shape itself stays in the shape cache).
enum class KynToQuarnTrimeshMode : std::int32_t { OBJ_EXPORT = 0, INLINE = 1, CACHED = 2 };

// The names given to UUIDs within one exported document: a UUID keeps the name it got first,
// and a name taken by another UUID gets "_" and the UUID text appended.
class EnsureUniqueId {
public:
    // Throws std::runtime_error "UUID {} used twice" for a named UUID given a name before.
    std::string ensureUniqueId(const std::string& name, const kyn::Uuid& uuid, std::unordered_set<std::string>& names);
    // Throws std::runtime_error "UUID {} not found in names map" for a UUID given no name.
    std::string lookupId(const kyn::Uuid& uuid);
    void clear() { ids_.clear(); }

private:
    std::unordered_map<std::string, std::string> ids_;
};

// An assembly of an exported tree and its placement relative to the root assembly.
struct PlacedAssembly {
    kynSDK::Assembly* assembly;
    kyn::AffineMatrix4x4 placement;
};

// Turns an assembly of the physics layer back into a model document (and model text) that
// loads again: a root system model named after the assembly, last in the document, placing one
// body model per rigid body and one geometry model per collision shape.
class KynToQuarnMapper {
public:
    KynToQuarnMapper(kynSDK::Simulation* simulation, KynToQuarnTrimeshMode trimesh_mode, std::uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false);
    KynToQuarnMapper(const std::string& export_folder, bool obj_relative_path, std::uint32_t precision = 6,
                     bool discard_rigid_body_positions = false, bool regenerate_shape_uuids = false);

    std::shared_ptr<Quarn::Document> assemblyToDocument(const kyn::ref_ptr<kynSDK::Assembly>& assembly);
    // The document's text, four blanks per level, members in the order built.
    std::string assemblyToQuarn(const kyn::ref_ptr<kynSDK::Assembly>& assembly);

    // Source-building helpers.
    Quarn::Token realToken(double value) const;
    std::shared_ptr<Quarn::VarAssignment> boolAssignment(const std::string& name, bool value);
    std::shared_ptr<Quarn::VarAssignment> symbolAssignment(const std::string& name, std::string symbol);
    std::shared_ptr<Quarn::VarAssignment> realAssignment(const std::string& name, double value);
    std::shared_ptr<Quarn::VarAssignment> realAssignmentIn(const std::vector<Quarn::Token>& prefix,
                                                           const std::string& name, double value);
    std::vector<std::shared_ptr<Quarn::VarAssignment>> mapFrame(const kyn::ref_ptr<kyn::Frame>& frame,
                                                                const std::string& prefix);
    std::vector<std::shared_ptr<Quarn::VarAssignment>> mapLocalTransform(const kyn::AffineMatrix4x4& transform);
    std::vector<std::shared_ptr<Quarn::VarAssignment>> mapSPDMatrix3x3(const std::vector<Quarn::Token>& prefix,
                                                                       const kyn::SPDMatrix3x3& matrix) const;
    static std::string nameOrUuid(const kyn::Name& name, const kyn::Uuid& uuid);
    static std::string nameWithIndexOrUuid(const kyn::Name& name, std::size_t index, const kyn::Uuid& uuid);
    std::string uniqueModelName(const kyn::Name& name, const kyn::Uuid& uuid);

    // The parts of a sub-assembly all become members of the root system model: `placement` is
    // the sub-assembly's placement relative to the root assembly, null for the root's own parts
    // (whose frames are written as they are).
    void mapRigidBody(const kyn::ref_ptr<kyn::RigidBody>& body, const std::shared_ptr<Quarn::ModelDeclaration>& model,
                      const std::shared_ptr<Quarn::Document>& document, const kyn::AffineMatrix4x4* placement);
    // A body-less geometry is placed by `placement` (the identity for the root's own).
    void mapShapes(const kyn::ref_ptr<kynCollide::Geometry>& geometry,
                   const std::shared_ptr<Quarn::ModelDeclaration>& owner,
                   const std::shared_ptr<Quarn::Document>& document, std::size_t& index,
                   const kyn::AffineMatrix4x4& placement);

    // A joint of the kind: a connector "<joint>_mc" into the model of each side (the root system
    // model for the world), the joint member with its charges into the root system model, the
    // enabled controllers of its free degrees of freedom and the compliance and damping of its
    // rows into the joint model, as its kind's row says (JointKinds.h).
    void mapJoint(const JointKind& kind, const kyn::ref_ptr<kyn::Constraint>& joint,
                  const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                  const std::shared_ptr<Quarn::Document>& document);
    // The connectors, the joint member (returned) and the solve-type annotation of a joint.
    std::shared_ptr<Quarn::VarAssignment> mapInteraction(const kyn::ref_ptr<kyn::Constraint>& joint,
                                                         const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                                                         const std::shared_ptr<Quarn::Document>& document);
    // A mate connector `name` at the frame in the model of the body (the root system model when
    // there is none, the frame then placed relative to the root); returns the reference to it.
    std::shared_ptr<Quarn::Expression> mapInteractionFrame(const std::string& name, const kyn::Frame& frame,
                                                           const kyn::ref_ptr<kyn::RigidBody>& body);
    // Enabled controllers of a joint's free degree of freedom as members of the root system model
    // named "<joint>_<suffix>" that share the joint's charges.
    void mapMotor1D(const kyn::TargetSpeedController& controller,
                    const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                    const std::shared_ptr<Quarn::VarAssignment>& jointMember,
                    const std::shared_ptr<Quarn::Document>& document, const std::string& typeName,
                    const std::string& suffix);
    void mapLock1D(const kyn::LockController& controller, const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                   const std::shared_ptr<Quarn::VarAssignment>& jointMember,
                   const std::shared_ptr<Quarn::Document>& document, const std::string& positionMember,
                   const std::string& typeName, const std::string& suffix);
    void mapRange1D(const kyn::RangeController& controller, const std::shared_ptr<Quarn::ModelDeclaration>& jointModel,
                    const std::shared_ptr<Quarn::VarAssignment>& jointMember,
                    const std::shared_ptr<Quarn::Document>& document, const std::string& typeName,
                    const std::string& suffix);
    // What the three write alike: the controller's member `name` of `type` in the root system
    // model, its own `values`, then its effort range, `after`, and the joint's charges.
    void appendController1D(const kyn::BasicControllerConstraint& controller, const std::string& name,
                            std::vector<Quarn::Token> type, std::vector<std::shared_ptr<Quarn::VarAssignment>> values,
                            std::vector<std::shared_ptr<Quarn::VarAssignment>> after,
                            const std::shared_ptr<Quarn::VarAssignment>& jointMember);
    // The joint model's `damping` and `deformation` members of the kind's classes, one entry per
    // held row named after its row axis: the translations before the rotations, each in the
    // order normal, cross, main.
    void mapInteractionRegularization(const JointKind& kind, const kyn::Constraint& joint,
                                      const std::shared_ptr<Quarn::ModelDeclaration>& jointModel);

    // Materials and contact materials of the simulation's material manager.
    void mapMaterial(const kyn::Material* material, const std::shared_ptr<Quarn::Document>& document);
    using FrameGeometryMap = std::unordered_map<const kyn::Frame*, kynCollide::Geometry*>;
    // A contact material as a `Physics.Interactions.SurfaceContact.Model` with its friction model,
    // both declared in the document, and a member of the root system model; nothing (an error
    // logged) when a material or an oriented friction's reference was not exported.
    void mapContactMaterial(const kyn::ContactMaterial* contactMaterial,
                            const std::shared_ptr<Quarn::ModelDeclaration>& root,
                            const std::shared_ptr<Quarn::Document>& document, const FrameGeometryMap& frames);
    // Its steps. The material model of each side, left empty for the simulation's default
    // material; false (an error logged per side) when a side's material was not exported.
    bool contactMaterialModels(const kyn::ContactMaterial& contactMaterial, std::string (&models)[2]) const;
    // The contact model's materials, restitution, adhesion, slack, deformation and damping.
    std::vector<std::shared_ptr<Quarn::VarAssignment>> contactSurfaceMembers(const kyn::ContactMaterial& contactMaterial,
                                                                             const std::string (&materialModels)[2]);
    // The friction model: its class by the layer's friction model kind, its annotations, its
    // members and, for an oriented one, the reference body or geometry (a member path from the
    // root system model, set where the contact material is a member).
    struct ContactFriction {
        std::string solveType = "DIRECT";
        bool approximateCone = false;
        std::string type = "DefaultDryFriction";
        bool oriented = false;
        std::vector<std::shared_ptr<Quarn::VarAssignment>> members;
        std::shared_ptr<Quarn::VarAssignment> reference;
    };
    // False (an error logged) when an oriented friction's reference body or geometry was not
    // exported.
    bool mapContactFriction(const kyn::ContactMaterial& contactMaterial, const FrameGeometryMap& frames,
                            ContactFriction& friction);
    // The disabled group pairs of the simulation's collision space and the groups they name.
    void mapCollisionGroups(const std::shared_ptr<Quarn::ModelDeclaration>& root);

    // Every geometry of the assembly, of its bodies and of its sub-assemblies, by its frame (the
    // first geometry of a frame kept).
    static void appendAssemblyFrameGeometryMap(const kyn::ref_ptr<kynSDK::Assembly>& assembly, FrameGeometryMap& map);
    // For an oriented friction model whose reference frame is a geometry's: appends
    // `reference_geometry` naming that geometry's exported member and turns the direction from
    // the shape's axes into the geometry's. False (nothing changed, an error logged) when the
    // frame is no geometry's or its shape was not exported.
    bool appendReferenceGeometryIdentifierAndRotatePrimaryDirection(
        std::vector<std::shared_ptr<Quarn::VarAssignment>>& members, const FrameGeometryMap& map,
        const kyn::Frame* frame, kyn::Vec3& direction);

    // The identifier of each exported shape's geometry member (root.body.geometry).
    const std::unordered_map<kynCollide::Shape*, std::string>& getShapeIdentifiers() const { return export_.shapeIds; }
    // The member path of each exported contact geometry model, relative to the root system model.
    const std::multimap<kyn::ref_ptr<kynCollide::Geometry>, std::vector<Quarn::Token>>& getGeometryPaths() const
    {
        return export_.geometryPaths;
    }
    // The OBJ files written by the last document (mode OBJ_EXPORT).
    const std::vector<std::filesystem::path>& getWrittenFiles() const { return export_.writtenFiles; }

    // The name an exported object is written under: its own member name (the last segment of its
    // layer name, "Scene.arm.base" → "base"), or the UUID text when it has no name. A model
    // loaded from the export gives its objects names with that last segment again, so a second
    // export writes the same names.
    static std::string ownName(const kyn::Name& name, const kyn::Uuid& uuid);

private:
    // The steps of assemblyToDocument, in its order, over the root assembly and its
    // sub-assemblies (`tree`, depth first); each writes its parts in the order of their names.
    // The simulation's materials, declared in the document.
    void mapMaterials(const kyn::ref_ptr<kynSDK::Assembly>& assembly, const std::shared_ptr<Quarn::Document>& document);
    // The shapes of geometries without body, members of the root system model.
    void mapBodylessGeometries(const std::vector<PlacedAssembly>& tree, const std::shared_ptr<Quarn::ModelDeclaration>& root,
                               const std::shared_ptr<Quarn::Document>& document);
    // A body model per rigid body, declared in the document and a member of the root system
    // model; returns the member names of the bodies that are not moved by the dynamics.
    std::vector<std::string> mapRigidBodies(const std::vector<PlacedAssembly>& tree,
                                            const std::shared_ptr<Quarn::ModelDeclaration>& root,
                                            const std::shared_ptr<Quarn::Document>& document);
    // The simulation's contact materials (mapContactMaterial).
    void mapContactMaterials(const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                             const std::shared_ptr<Quarn::ModelDeclaration>& root,
                             const std::shared_ptr<Quarn::Document>& document);
    // A mate connector per observer frame, named after the frame (a warning when renamed).
    void mapObserverFrames(const std::vector<PlacedAssembly>& tree);
    // A joint model per constraint of a joint kind (mapJoint); others are passed over, their
    // names still taken.
    void mapConstraints(const std::vector<PlacedAssembly>& tree, const std::shared_ptr<Quarn::Document>& document);
    // The member name of a body, observer frame or constraint: its own name made free, the UUID
    // text for a nameless one, and one name per UUID.
    std::string uniqueMemberName(const kyn::Object& object);
    // The candidate when no model of the document, no member of the root system model and no name
    // given to a UUID has it, else the first free one of candidate_2, candidate_3, ...
    std::string freeName(const std::string& candidate) const;
    void mapShape(const kyn::ref_ptr<kynCollide::Shape>& shape, bool cached,
                  const kyn::ref_ptr<kynCollide::Geometry>& geometry,
                  const std::shared_ptr<Quarn::ModelDeclaration>& owner,
                  const std::shared_ptr<Quarn::Document>& document, const std::string& own,
                  const kyn::AffineMatrix4x4& placement);
    std::shared_ptr<Quarn::ModelDeclaration> mapGeometry(const std::string& member, const std::string& name,
                                                         std::vector<Quarn::Token> base,
                                                         const std::shared_ptr<Quarn::Document>& document,
                                                         const std::shared_ptr<Quarn::ModelDeclaration>& owner,
                                                         const kyn::ref_ptr<kynCollide::Geometry>& geometry,
                                                         const kyn::ref_ptr<kynCollide::Shape>& shape,
                                                         const kyn::AffineMatrix4x4& transform, bool write_uuid,
                                                         bool visual);
    void mapShapeMembers(const kyn::ref_ptr<kynCollide::Shape>& shape,
                         const std::shared_ptr<Quarn::ModelDeclaration>& model);
    // A frame's members under prefix, placed relative to the root system model by the placement
    // of its sub-assembly (none: as it is).
    std::vector<std::shared_ptr<Quarn::VarAssignment>> mapPlacedFrame(const kyn::Frame& frame, const std::string& prefix,
                                                                      const kyn::AffineMatrix4x4* placement) const;
    std::shared_ptr<Quarn::ModelDeclaration> rootModel();

    // The settings, fixed for the mapper's life.
    kynSDK::Simulation* simulation_;
    KynToQuarnTrimeshMode trimeshMode_;
    bool objRelativePath_;
    std::filesystem::path exportFolder_;
    std::uint32_t precision_;
    bool discardRigidBodyPositions_;
    bool regenerateShapeUuids_;

    // What one export builds up: reset at the start of each (assemblyToDocument), since entries
    // of an earlier export would name models that the new document does not hold; read by the
    // getters above after it.
    struct Export {
        std::string rootName;
        // The root assembly's frame: what a world-side connector is placed relative to.
        const kyn::Frame* rootFrame = nullptr;
        std::unordered_map<std::string, std::shared_ptr<Quarn::ModelDeclaration>> models;
        std::unordered_map<const kyn::RigidBody*, std::string> bodyNames;
        std::unordered_map<kynCollide::Shape*, std::string> shapeIds;
        std::unordered_map<std::string, std::string> materialNames;
        // The member names given in each model of the document, by model name, and the names
        // given to bodies, observer frames and constraints.
        std::unordered_map<std::string, std::unordered_set<std::string>> memberNames;
        std::unordered_set<std::string> usedNames;
        EnsureUniqueId uniqueIds;
        // The member path of the body being written, for the geometry paths.
        std::vector<Quarn::Token> memberPath;
        std::multimap<kyn::ref_ptr<kynCollide::Geometry>, std::vector<Quarn::Token>> geometryPaths;
        std::vector<std::filesystem::path> writtenFiles;
    };
    Export export_;
};

}  // namespace QuarnKyn
