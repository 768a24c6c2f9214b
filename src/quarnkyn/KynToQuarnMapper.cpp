/*
 * Turns an assembly and its sub-assemblies into one model document, or into the text of it.
 * assemblyToDocument starts a fresh export record, flattens the tree into assemblies with their
 * placements, and writes the parts group by group. The groups share that record: names, member
 * paths and models entered by one are looked up by the next, so their order matters. For
 * geometries, mapShapes splits containers, mapShape picks names and the model class, and
 * mapGeometry creates the model together with the member in its owner. Number and transform
 * helpers at the top serve all of these.
 */
#include "quarnkyn/KynToQuarnMapper.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/Call.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MemberAccess.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeBuilder.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/NumberText.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/KynToQuarnNodes.h"

namespace QuarnKyn {

using Quarn::Token;
using Quarn::TokenType;
using namespace Nodes;

namespace {

constexpr const char* kSourceId = "quarn_from_kyn";

std::shared_ptr<Quarn::Annotation> uuidAnnotation(const kyn::Uuid& uuid,
                                                  const std::shared_ptr<Quarn::ModelDeclaration>& owner)
{
    auto annotation = stringAnnotation("uuid", uuid.str());
    owner->appendToAnnotations(annotation);
    annotation->setOwningModel(owner);
    return annotation;
}

// A file name part: letters, digits, "_" and "-" kept, everything else (separators, dots) "_".
std::string fileNamePart(const std::string& text)
{
    std::string out = text;
    // The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can
    // be. As an example, "arm.v1/left" becomes "arm_v1_left", and an empty text becomes "_".
    for (char& c : out)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            c = '_';
    return out.empty() ? std::string("_") : out;
}

}  // namespace

// ------------------------------------------------------------------------- unique names

std::string EnsureUniqueId::ensureUniqueId(const std::string& name, const kyn::Uuid& uuid,
                                           std::unordered_set<std::string>& names)
{
    const std::string id = uuid.str();
    // A nameless object goes by its UUID text. That text is not entered in names, and asking again
    // for the same UUID gives the same answer instead of the exception below.
    if (name.empty()) {
        SPDLOG_TRACE("Adding name {} to UUID {}", id, id);
        ids_.emplace(id, id);
        return id;
    }
    // A named object may be registered once per export; a second call with its UUID means the same
    // part was visited twice.
    if (ids_.contains(id))
        throw std::runtime_error(fmt::format("UUID {} used twice", id));
    std::string candidate = undotted(name);
    std::string result;
    // A taken name is told apart by the UUID, so "arm" becomes "arm_" followed by the UUID text.
    // uniqueMemberName passes names that freeName has already found free in the same set, so its
    // parts get numbers instead.
    if (names.contains(candidate)) {
        result = candidate + "_" + id;
    } else {
        result = candidate;
        names.insert(candidate);
    }
    SPDLOG_TRACE("Adding name {} to UUID {}", result, id);
    ids_.emplace(id, result);
    return result;
}

std::string EnsureUniqueId::lookupId(const kyn::Uuid& uuid)
{
    const std::string id = uuid.str();
    SPDLOG_TRACE("Lookup up UUID {}", id);
    auto it = ids_.find(id);
    // Works just for UUIDs that went through ensureUniqueId before; a miss is an error in the
    // order of mapping, so it throws instead of making up a name.
    if (it == ids_.end())
        throw std::runtime_error(fmt::format("UUID {} not found in names map", id));
    return it->second;
}

// ------------------------------------------------------------------------- construction

KynToQuarnMapper::KynToQuarnMapper(kynSDK::Simulation* simulation, KynToQuarnTrimeshMode trimesh_mode,
                                   std::uint32_t precision, bool discard_rigid_body_positions,
                                   bool regenerate_shape_uuids)
    : simulation_(simulation),
      trimeshMode_(trimesh_mode),
      objRelativePath_(false),
      precision_(precision),
      discardRigidBodyPositions_(discard_rigid_body_positions),
      regenerateShapeUuids_(regenerate_shape_uuids)
{
}

// Sets up export with mesh files in a folder. There is no simulation here, so materials, contact
// materials and collision groups, which are reached through it, are left out of the document.
KynToQuarnMapper::KynToQuarnMapper(const std::string& export_folder, bool obj_relative_path, std::uint32_t precision,
                                   bool discard_rigid_body_positions, bool regenerate_shape_uuids)
    : simulation_(nullptr),
      trimeshMode_(KynToQuarnTrimeshMode::OBJ_EXPORT),
      objRelativePath_(obj_relative_path),
      exportFolder_(export_folder),
      precision_(precision),
      discardRigidBodyPositions_(discard_rigid_body_positions),
      regenerateShapeUuids_(regenerate_shape_uuids)
{
}

// ------------------------------------------------------------------------- helpers

Token KynToQuarnMapper::realToken(double value) const
{
    // Model text has no number for NaN, so 0 takes its place and the export goes on with a
    // warning.
    if (std::isnan(value)) {
        spdlog::warn("Not a number written as 0");
        value = 0;
    }
    std::ostringstream out;
    // The classic locale keeps "." as the decimal point and leaves out digit grouping, whatever
    // global locale the program has set.
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(precision_);
    out << value;
    std::string text = out.str();
    // Fixed text that loses digits (5.7e-7 at six digits is 0.000001) gives way to the shortest
    // text that reads back to the same value, so that a reload holds what was exported. Large
    // values read back in full (the largest double, the bundles' unbounded effort, is 309 digits).
    if (std::isfinite(value) && !Quarn::readsBack(text, value)) {
        // At ten digits 0.5 is written as 0.5000000000 and stays so, since it reads back exactly.
        // One third gives 0.3333333333, which is a different double, so the shortest exact text
        // replaces it.
        std::array<char, 32> room;
        text = std::string(Quarn::shortestNumberText(value, room));
    }
    return Token(TokenType::Number, std::move(text), 0, 0);
}

namespace {
// Infinities as Math.INF and Math.NEG_INF, which model text can hold; other values as numbers.
std::shared_ptr<Quarn::Expression> realValue(const KynToQuarnMapper& mapper, double value)
{
    if (std::isinf(value))
        return Quarn::MemberAccess::create(Quarn::Constant::create(identifier("Math")),
                                           identifier(value > 0 ? "INF" : "NEG_INF"));
    return Quarn::Constant::create(mapper.realToken(value));
}
}  // namespace

std::shared_ptr<Quarn::VarAssignment> KynToQuarnMapper::boolAssignment(const std::string& name, bool value)
{
    return assignment(dotted(name), Quarn::Constant::create(value ? Token(TokenType::True, "true", 0, 0)
                                                                  : Token(TokenType::False, "false", 0, 0)));
}

// The name may be a dotted path, but the symbol goes into a single identifier token as it stands.
std::shared_ptr<Quarn::VarAssignment> KynToQuarnMapper::symbolAssignment(const std::string& name, std::string symbol)
{
    return assignment(dotted(name), Quarn::Constant::create(Token(TokenType::Identifier, std::move(symbol), 0, 0)));
}

std::shared_ptr<Quarn::VarAssignment> KynToQuarnMapper::realAssignment(const std::string& name, double value)
{
    // Goes through realValue and not straight to realToken, so that an infinity comes out as a
    // Math member instead of the stream's "inf".
    return assignment(dotted(name), realValue(*this, value));
}

std::shared_ptr<Quarn::VarAssignment> KynToQuarnMapper::realAssignmentIn(const std::vector<Token>& prefix,
                                                                         const std::string& name, double value)
{
    // The prefix is copied and the name's tokens follow it: the prefix inertia, tensor with the
    // name "e00" assigns inertia.tensor.e00.
    std::vector<Token> target = prefix;
    for (Token& t : dotted(name))
        target.push_back(std::move(t));
    return assignment(std::move(target), realValue(*this, value));
}

namespace {
// The one place that lays out a transform: three position members, then the quaternion with w
// last. mapFrame, mapLocalTransform and mapPlacedFrame all end here, so a change of layout reaches
// frames and geometries alike.
std::vector<std::shared_ptr<Quarn::VarAssignment>> transformMembers(KynToQuarnMapper& mapper,
                                                                    const std::string& prefix, const kyn::Vec3& t,
                                                                    const kyn::Quat& q)
{
    return {mapper.realAssignment(prefix + ".position.x", t.x()), mapper.realAssignment(prefix + ".position.y", t.y()),
            mapper.realAssignment(prefix + ".position.z", t.z()), mapper.realAssignment(prefix + ".rotation.x", q.x()),
            mapper.realAssignment(prefix + ".rotation.y", q.y()), mapper.realAssignment(prefix + ".rotation.z", q.z()),
            mapper.realAssignment(prefix + ".rotation.w", q.w())};
}

}  // namespace

std::vector<std::shared_ptr<Quarn::VarAssignment>> KynToQuarnMapper::mapFrame(const kyn::ref_ptr<kyn::Frame>& frame,
                                                                              const std::string& prefix)
{
    return transformMembers(*this, prefix, frame->getLocalTranslate(), frame->getLocalRotate());
}

std::vector<std::shared_ptr<Quarn::VarAssignment>> KynToQuarnMapper::mapLocalTransform(
    const kyn::AffineMatrix4x4& transform)
{
    return transformMembers(*this, "local_transform", transform.getTranslate(), transform.getRotate());
}

std::vector<std::shared_ptr<Quarn::VarAssignment>> KynToQuarnMapper::mapSPDMatrix3x3(
    const std::vector<Token>& prefix, const kyn::SPDMatrix3x3& matrix) const
{
    // Lists all nine elements, so both halves of the symmetric matrix are written: e10 and e01
    // each get a member. The order of the pairs is the order of the members in the text.
    static constexpr int order[9][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 1}, {0, 2}, {2, 2}, {1, 2}, {2, 1}};
    // realAssignmentIn is not declared const, although it just builds nodes and changes nothing in
    // the mapper, so the cast does not modify a const object.
    auto* self = const_cast<KynToQuarnMapper*>(this);
    std::vector<std::shared_ptr<Quarn::VarAssignment>> out;
    for (const auto& [i, j] : order)
        out.push_back(self->realAssignmentIn(prefix, fmt::format("e{}{}", i, j), matrix(i, j)));
    return out;
}

std::string KynToQuarnMapper::nameOrUuid(const kyn::Name& name, const kyn::Uuid& uuid)
{
    // Names the root system model: the assembly's whole name made into one identifier, not just
    // its last part as ownName would take.
    return name.empty() ? uuid.str() : undotted(name.str());
}

std::string KynToQuarnMapper::nameWithIndexOrUuid(const kyn::Name& name, std::size_t index, const kyn::Uuid& uuid)
{
    // The index goes after the name, so "arm" with index 2 gives "arm_2"; a UUID needs no index to
    // be distinct.
    return name.empty() ? uuid.str() : undotted(name.str()) + "_" + std::to_string(index);
}

std::string KynToQuarnMapper::ownName(const kyn::Name& name, const kyn::Uuid& uuid)
{
    if (name.empty())
        return uuid.str();
    // Takes the last part of a dotted name, so "Robot.arm" gives "arm". The search starts at the
    // second character from the end, which ignores a trailing dot: "a.b." gives "b." before
    // undotted. Texts shorter than two characters skip the search, because size() - 2 would wrap
    // around for them.
    const std::string text = name.str();
    // After the last "." that has a character after it.
    const std::size_t dot = text.size() >= 2 ? text.rfind('.', text.size() - 2) : std::string::npos;
    return undotted(dot == std::string::npos ? text : text.substr(dot + 1));
}

std::string KynToQuarnMapper::freeName(const std::string& candidate) const
{
    // find is used because operator[] would add an entry and cannot be called in a const method.
    // The root may have no member names yet, hence the check against end() in the lambda.
    const auto root = export_.memberNames.find(export_.rootName);
    // A name must be free in three places: among the names given to bodies, observer frames and
    // constraints, among the document's models, and among the members of the root system model.
    // Missing one of them would let two parts share an identifier.
    const auto taken = [&](const std::string& name) {
        return export_.usedNames.contains(name) || export_.models.contains(name) ||
               (root != export_.memberNames.end() && root->second.contains(name));
    };
    if (!taken(candidate))
        return candidate;
    // Counting starts at 2, the unnumbered name being the first: "arm", "arm_2", "arm_3". The loop
    // ends because the sets it asks are finite.
    for (std::size_t n = 2;; ++n) {
        std::string next = candidate + "_" + std::to_string(n);
        if (!taken(next))
            return next;
    }
}

std::string KynToQuarnMapper::uniqueModelName(const kyn::Name& name, const kyn::Uuid& uuid)
{
    if (name.empty())
        return uuid.str();
    std::string candidate = undotted(name.str());
    if (!export_.models.contains(candidate))
        return candidate;
    // Asks the models map alone, unlike freeName, and tells duplicates apart by UUID instead of by
    // number.
    std::string fallback = candidate + "_" + uuid.str();
    spdlog::warn("Duplicate model name detected for {}, falling back to {}", candidate, fallback);
    return fallback;
}

// ------------------------------------------------------------------------- the driver

namespace {

// The root and its sub-assemblies, depth first.
void collectAssemblies(kynSDK::Assembly* assembly, const kyn::AffineMatrix4x4& placement,
                       std::vector<PlacedAssembly>& out)
{
    // The root goes in first and so has index 0, which mapRigidBodies relies on to tell the root's
    // own bodies from those of sub-assemblies. Its placement is the identity given by the caller:
    // the root's own frame is written on the system model and must not be counted twice.
    out.push_back({assembly, placement});
    // The child's local matrix stands on the left, so it applies before its parent's. Without
    // rotations, a sub-assembly at (1, 0, 0) holding another at (0, 2, 0) places the inner one at
    // (1, 2, 0).
    for (const auto& sub : assembly->getAssemblies())
        collectAssemblies(sub.get(), sub->getFrame()->getLocalMatrix() * placement, out);
}

// The parts that `get` gives of each assembly of the tree, each with its assembly's index, in
// the order of their names (parts of one name keep their order). The order in which a model's
// parts reach the layer follows the model text, so export, load and export again would write them
// in another order; by name they come back in the same.
template <class Get>
auto partsByName(const std::vector<PlacedAssembly>& tree, Get get)
{
    using Part = std::remove_pointer_t<decltype(get(*tree.front().assembly).front().get())>;
    // The element type above comes from decltype, which does not evaluate its operand, so empty
    // lists are fine. The entries are plain pointers; the assemblies or the material manager must
    // keep the parts alive while the result is in use.
    std::vector<std::pair<Part*, std::size_t>> parts;
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& part : get(*tree[i].assembly))
            parts.emplace_back(part.get(), i);
    // Names are compared as plain text, so nameless parts come first and "a10" comes before "a2".
    // The stable sort is what keeps parts of equal name in their tree order, and with it the
    // numbers that freeName gives them.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.first->getName().str() < b.first->getName().str(); });
    return parts;
}

}  // namespace

std::vector<std::shared_ptr<Quarn::VarAssignment>> KynToQuarnMapper::mapPlacedFrame(
    const kyn::Frame& frame, const std::string& prefix, const kyn::AffineMatrix4x4* placement) const
{
    auto* self = const_cast<KynToQuarnMapper*>(this);
    // Null stands for the root assembly's own parts. Their translation and rotation are written as
    // stored, without the rounding that a trip through a matrix product could bring.
    if (placement == nullptr)
        return transformMembers(*self, prefix, frame.getLocalTranslate(), frame.getLocalRotate());
    // Gives the frame relative to the root: first the part within its assembly, then the assembly
    // within the root.
    const kyn::AffineMatrix4x4 relative = frame.getLocalMatrix() * *placement;
    return transformMembers(*self, prefix, relative.getTranslate(), relative.getRotate());
}

std::string KynToQuarnMapper::uniqueMemberName(const kyn::Object& object)
{
    // A nameless object passes an empty name on, which makes ensureUniqueId fall back to the UUID.
    // Of two bodies called "arm", the first keeps its name and enters it in usedNames; the second
    // finds it taken and becomes "arm_2".
    const std::string own = object.getName().empty() ? std::string()
                                                     : freeName(ownName(object.getName(), object.getUuid()));
    return export_.uniqueIds.ensureUniqueId(own, object.getUuid(), export_.usedNames);
}

void KynToQuarnMapper::mapMaterials(const kyn::ref_ptr<kynSDK::Assembly>& assembly, const std::shared_ptr<Quarn::Document>& document)
{
    // Materials belong to the simulation and not to an assembly, so without a simulation there is
    // nothing to write.
    kynSDK::MaterialManager* materials = simulation_ ? simulation_->getMaterialManager() : nullptr;
    if (!materials)
        return;
    // A tree of one entry, there just so that partsByName can do the sorting; the getter ignores
    // the assembly it is handed. Passing the real tree would list the materials once per assembly.
    const std::vector<PlacedAssembly> holder = {{assembly.get(), kyn::AffineMatrix4x4()}};
    for (const auto& [material, at] : partsByName(holder, [materials](const kynSDK::Assembly&) -> const auto& {
             return materials->getMaterials();
         }))
        mapMaterial(material, document);
}

void KynToQuarnMapper::mapBodylessGeometries(const std::vector<PlacedAssembly>& tree,
                                             const std::shared_ptr<Quarn::ModelDeclaration>& root,
                                             const std::shared_ptr<Quarn::Document>& document)
{
    std::size_t counter = 0;
    for (const auto& [geometry, at] : partsByName(tree, [](const kynSDK::Assembly& a) -> const auto& {
             return a.getGeometries();
         })) {
        // A geometry that has a body is written by mapRigidBody as a member of that body; without
        // this test it would appear a second time under the root.
        if (!geometry->getRigidBody())
            mapShapes(geometry, root, document, counter, tree[at].placement);
    }
}

std::vector<std::string> KynToQuarnMapper::mapRigidBodies(const std::vector<PlacedAssembly>& tree,
                                                          const std::shared_ptr<Quarn::ModelDeclaration>& root,
                                                          const std::shared_ptr<Quarn::Document>& document)
{
    std::vector<std::string> kinematic;
    for (const auto& [body, at] : partsByName(tree, [](const kynSDK::Assembly& a) -> const auto& {
             return a.getRigidBodies();
         })) {
        std::string name = uniqueMemberName(*body);
        // Entered under the root before the body's shapes are mapped, so that freeName does not
        // give the body's name to one of them.
        export_.memberNames[export_.rootName].insert(name);
        auto bodyModel = model(name, identifiers({"Physics3D", "Bodies", "RigidBody"}));
        // Kept with the root's name in front, as in "Robot.arm", while the models map uses the
        // bare name.
        export_.bodyNames.emplace(body, export_.rootName + "." + name);
        export_.models.emplace(name, bodyModel);
        document->appendToMembers(bodyModel);
        uuidAnnotation(body->getUuid(), bodyModel);
        // The body appears twice: its model stands in the document, and this member makes it part
        // of the root system model. Both carry the same name.
        auto member = typedMember(name);
        root->appendToMembers(member);
        member->setOwningModel(root);
        // While the body is mapped, its name leads the member path, so its geometries are recorded
        // as "arm.plate" and not "plate". The pop below must match this push, or the parts that
        // follow would be recorded under the wrong body.
        export_.memberPath.push_back(identifier(name));
        // The placement a part of tree[at] is written with: none for the root assembly's own.
        mapRigidBody(body, bodyModel, document, at > 0 ? &tree[at].placement : nullptr);
        export_.memberPath.pop_back();
        // Takes in bodies of any motion control other than DYNAMICS, not just one kind of them.
        // Their names end up in the root's kinematically_controlled list.
        if (body->getMotionControl() != kyn::RigidBody::DYNAMICS)
            kinematic.push_back(name);
    }
    return kinematic;
}

void KynToQuarnMapper::mapContactMaterials(const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                                           const std::shared_ptr<Quarn::ModelDeclaration>& root,
                                           const std::shared_ptr<Quarn::Document>& document)
{
    kynSDK::MaterialManager* materials = simulation_ ? simulation_->getMaterialManager() : nullptr;
    if (!materials)
        return;
    // Built once for all contact materials:
    // appendReferenceGeometryIdentifierAndRotatePrimaryDirection uses it to get from a friction
    // frame to the geometry that has this frame.
    FrameGeometryMap frames;
    appendAssemblyFrameGeometryMap(assembly, frames);
    const std::vector<PlacedAssembly> holder = {{assembly.get(), kyn::AffineMatrix4x4()}};
    for (const auto& [contactMaterial, at] : partsByName(holder, [materials](const kynSDK::Assembly&) -> const auto& {
             return materials->getContactMaterials();
         }))
        mapContactMaterial(contactMaterial, root, document, frames);
}

void KynToQuarnMapper::mapObserverFrames(const std::vector<PlacedAssembly>& tree)
{
    for (const auto& [frame, at] : partsByName(tree, [](const kynSDK::Assembly& a) -> const auto& {
             return a.getObserverFrames();
         })) {
        std::string name = uniqueMemberName(*frame);
        // Compares with the name the frame would have had without a clash. A nameless frame is
        // left out of the warning, as its UUID name is expected.
        if (!frame->getName().empty() && name != ownName(frame->getName(), frame->getUuid()))
            spdlog::warn("Observer frame {} renamed to {}", frame->getName().str(), name);
        mapInteractionFrame(name, *frame->getFrame(), frame->getRigidBody());
    }
}

void KynToQuarnMapper::mapConstraints(const std::vector<PlacedAssembly>& tree, const std::shared_ptr<Quarn::Document>& document)
{
    for (const auto& [constraint, at] : partsByName(tree, [](const kynSDK::Assembly& a) -> const auto& {
             return a.getConstraints();
         })) {
        std::string name = uniqueMemberName(*constraint);
        // The name is entered before the kind is known, so a constraint that is not exported still
        // holds it. If the first of two constraints called "hinge" is skipped, the second is still
        // "hinge_2".
        export_.memberNames[export_.rootName].insert(name);
        const JointKind* kind = jointKindOf(*constraint);
        if (kind == nullptr) {
            SPDLOG_DEBUG("Not exported: constraint {}", name);
            continue;
        }
        auto jointModel = model(name, identifiers({"Physics3D", "Interactions", kind->model}));
        // Registered before mapJoint runs, so names asked for while the joint is being written
        // already avoid this model's name.
        export_.models.emplace(name, jointModel);
        mapJoint(*kind, constraint, jointModel, document);
        document->appendToMembers(jointModel);
    }
}

std::shared_ptr<Quarn::Document> KynToQuarnMapper::assemblyToDocument(const kyn::ref_ptr<kynSDK::Assembly>& assembly)
{
    // Names, paths and models of an earlier export are dropped, so one mapper can export several
    // assemblies without their names clashing.
    export_ = Export{};
    // Kept for mapRigidBody, which needs the root's own rotation to turn velocities into a body's
    // axes.
    export_.rootFrame = assembly->getFrame();

    auto document = Quarn::Document::create(kSourceId, {});
    export_.rootName = nameOrUuid(assembly->getName(), assembly->getUuid());
    auto root = model(export_.rootName, identifiers({"Physics3D", "System"}));
    // The root is registered as a model at once, so that freeName refuses its name to the
    // geometries written below, before usedNames holds it.
    export_.models.emplace(export_.rootName, root);
    root->extendMembers(asNodes(mapFrame(assembly->getFrame(), "local_transform")));

    // The parts of sub-assemblies become members of the root system model too, placed relative
    // to it: references between parts (a joint's bodies, a group's geometries) then resolve in it.
    std::vector<PlacedAssembly> tree;
    // From here on the parts are read through this flat list; the identity start keeps the
    // placements relative to the root.
    collectAssemblies(assembly.get(), kyn::AffineMatrix4x4(), tree);

    // Comes ahead of the geometries, because mapGeometry writes a material member only for a
    // material whose name the export already holds.
    mapMaterials(assembly, document);
    mapBodylessGeometries(tree, root, document);
    // The root system model's name is taken: a body named like the assembly must not share it.
    // Bodies, observer frames and constraints are named after their own member names, made
    // unique; a nameless one after its UUID.
    export_.usedNames.insert(export_.rootName);
    // Must come after the root's name has been put into usedNames and before the contact
    // materials, which look for shapes recorded while the bodies are written.
    const std::vector<std::string> kinematic = mapRigidBodies(tree, root, document);
    // Needs the geometries of bodies and body-less ones alike to be written already: a reference
    // geometry is found through shapeIds, which mapShape fills.
    mapContactMaterials(assembly, root, document);
    mapObserverFrames(tree);
    mapConstraints(tree, document);
    if (simulation_)
        mapCollisionGroups(root);

    // The list is left out altogether when all bodies are dynamic. Bare names are enough in it,
    // because the bodies are members of this same root system model.
    if (!kinematic.empty()) {
        std::vector<std::shared_ptr<Quarn::Expression>> names;
        for (const auto& n : kinematic)
            names.push_back(Quarn::Constant::create(identifier(n)));
        root->appendToMembers(
            assignment({identifier("kinematically_controlled")},
                       Quarn::Array::create(std::move(names), Token::None(), Token::None())));
    }
    // The root is appended last, after the models that its members refer to.
    document->appendToMembers(root);
    return document;
}

std::string KynToQuarnMapper::assemblyToQuarn(const kyn::ref_ptr<kynSDK::Assembly>& assembly)
{
    std::ostringstream out;
    // AsStored prints members in the order they were appended, which keeps the order by name that
    // partsByName set up.
    Quarn::NodeToStringVisitor printer(out, "    ", 0, Quarn::NodeToStringVisitor::MemberOrder::AsStored);
    auto document = assemblyToDocument(assembly);
    // The text is complete in the stream after this call, so the tree may be taken apart before
    // the text is returned.
    document->accept(printer);
    // The tree's nodes link back to their models and document; nothing else holds this one, so
    // those links are released here or the whole tree would outlive the call.
    document->unbind();
    return out.str();
}

// ------------------------------------------------------------------------- bodies

void KynToQuarnMapper::mapRigidBody(const kyn::ref_ptr<kyn::RigidBody>& body,
                                    const std::shared_ptr<Quarn::ModelDeclaration>& bodyModel,
                                    const std::shared_ptr<Quarn::Document>& document,
                                    const kyn::AffineMatrix4x4* placement)
{
    // Discarding positions drops the whole kinematics member: placement, centre of mass frame and
    // velocities. Inertia and geometries below are written in either case.
    if (!discardRigidBodyPositions_) {
        std::vector<std::shared_ptr<Quarn::VarAssignment>> members = mapPlacedFrame(*body->getFrame(), "local_transform", placement);
        for (auto& m : mapFrame(body->getCmFrame(), "local_cm_transform"))
            members.push_back(m);
        // A moving body goes on moving: its velocities in its own frame, as a model gives them
        // (the frame as placed in the root system, turned by the root's own placement).
        const kyn::AffineMatrix4x4 inRoot =
            placement ? body->getFrame()->getLocalMatrix() * *placement : body->getFrame()->getLocalMatrix();
        // The velocities are stated in world axes, so they are turned back by the body's full
        // rotation: body, then placement, then root. The conjugate of a unit quaternion is its
        // inverse. For a body turned by 90 degrees about z, a world velocity of (1, 0, 0) becomes
        // (0, -1, 0) in its own axes.
        const kyn::Quat toBody =
            (export_.rootFrame ? inRoot * export_.rootFrame->getLocalMatrix() : inRoot).getRotate().conj();
        const std::pair<const char*, kyn::Vec3> velocities[] = {
            {"linear_velocity", body->getVelocity()}, {"angular_velocity", body->getAngularVelocity()}};
        for (const auto& [name, velocity] : velocities) {
            // A velocity of exactly zero is left out, so a body at rest gets no velocity members;
            // the linear and the angular one are tested separately.
            if (velocity == kyn::Vec3(0, 0, 0))
                continue;
            const kyn::Vec3 local = toBody.rotate(velocity);
            members.push_back(realAssignment(std::string(name) + ".x", local.x()));
            members.push_back(realAssignment(std::string(name) + ".y", local.y()));
            members.push_back(realAssignment(std::string(name) + ".z", local.z()));
        }
        // Transforms and velocities are gathered first and go in as the members of a single
        // kinematics assignment, which is why their names carry no such prefix.
        bodyModel->appendToMembers(Quarn::VarAssignment::create({identifier("kinematics")}, Token::None(), {}, {},
                                                                std::move(members), nullptr));
    }
    for (auto& m : mapSPDMatrix3x3(identifiers({"inertia", "tensor"}), body->getMassProperties()->getInertiaTensor()))
        bodyModel->appendToMembers(m);
    bodyModel->appendToMembers(realAssignment("inertia.mass", body->getMassProperties()->getMass()));
    std::size_t counter = 0;
    // Sorting a list of pointers leaves the body's own order of geometries alone. It follows the
    // same rule as partsByName, by name and stable, so that repeated exports agree.
    std::vector<kynCollide::Geometry*> geometries;
    for (const auto& geometry : body->getGeometries())
        geometries.push_back(geometry.get());
    std::stable_sort(geometries.begin(), geometries.end(),
                     [](const auto* a, const auto* b) { return a->getName().str() < b->getName().str(); });
    for (kynCollide::Geometry* geometry : geometries)
        mapShapes(geometry, bodyModel, document, counter, placement ? *placement : kyn::AffineMatrix4x4());
}

// ------------------------------------------------------------------------- shapes

void KynToQuarnMapper::appendAssemblyFrameGeometryMap(const kyn::ref_ptr<kynSDK::Assembly>& assembly,
                                                      FrameGeometryMap& map)
{
    // Collects geometries of the assembly, of its bodies and of its sub-assemblies under the
    // address of their frame. The addresses serve as keys, so the map is of use just as long as
    // the assembly exists.
    for (const auto& geometry : assembly->getGeometries())
        map.emplace(geometry->getFrame(), geometry.get());
    for (const auto& body : assembly->getRigidBodies())
        for (const auto& geometry : body->getGeometries())
            map.emplace(geometry->getFrame(), geometry.get());
    for (const auto& sub : assembly->getAssemblies())
        appendAssemblyFrameGeometryMap(sub, map);
}

bool KynToQuarnMapper::appendReferenceGeometryIdentifierAndRotatePrimaryDirection(
    std::vector<std::shared_ptr<Quarn::VarAssignment>>& members, const FrameGeometryMap& map, const kyn::Frame* frame,
    kyn::Vec3& direction)
{
    // An unknown frame, a geometry without shapes and a shape that was not exported all return
    // false with members and direction untouched, so the caller can tell that no reference was
    // written.
    auto found = map.find(frame);
    if (found == map.end()) {
        SPDLOG_ERROR("Can't map oriented friction model, could not find matching body or geometry");
        return false;
    }
    const auto& shapes = found->second->getShapes();
    // The names are recorded by shape and not by geometry, so the geometry's first shape stands
    // for it. If that one was skipped, as a height field is, the lookup fails even when later
    // shapes were exported.
    auto id = shapes.empty() ? export_.shapeIds.end() : export_.shapeIds.find(shapes.front().get());
    if (id == export_.shapeIds.end()) {
        SPDLOG_ERROR("Can't find mapped body for oriented friction model");
        return false;
    }
    direction = shapes.front()->getLocalTransform().transform3x3(direction);
    // The geometry's member path, which resolves inside the root system model.
    members.push_back(assignment({identifier("reference_geometry")}, Quarn::NodeBuilder::reference(dotted(id->second))));
    return true;
}

void KynToQuarnMapper::mapShapes(const kyn::ref_ptr<kynCollide::Geometry>& geometry,
                                 const std::shared_ptr<Quarn::ModelDeclaration>& owner,
                                 const std::shared_ptr<Quarn::Document>& document, std::size_t& index,
                                 const kyn::AffineMatrix4x4& placement)
{
    // A geometry without a shape is passed over without a message and leaves the counter as it
    // was.
    kynCollide::Shape* shape = geometry->getShape();
    if (!shape)
        return;
    // A container's children are exported one by one (their children are not expanded).
    std::vector<kyn::ref_ptr<kynCollide::Shape>> shapes;
    if (auto* container = dynamic_cast<kynCollide::Container*>(shape))
        shapes = container->getShapes();
    else
        shapes.push_back(shape);
    // k counts the skipped shapes too, so numbers match places in the container: with a height
    // field in the middle of three, the others become "plate_0" and "plate_2".
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        const auto& s = shapes[k];
        if (s->getKind() == kynCollide::ShapeKind::HeightField) {
            spdlog::warn("Height field of geometry {} is not exported", geometry->getName().str());
            continue;
        }
        // The geometry's own name; the shapes of a container numbered after it.
        std::string own = ownName(geometry->getName(), s->getUuid());
        // A container with a single child keeps the plain name. A nameless geometry takes the UUID
        // of the shape itself, which is distinct already and needs no number.
        if (shapes.size() > 1 && !geometry->getName().empty())
            own += "_" + std::to_string(k);
        // Caching is a matter of the mode alone here; whether the shape is a mesh is weighed in
        // mapShape.
        mapShape(s, trimeshMode_ == KynToQuarnTrimeshMode::CACHED, geometry, owner, document, own, placement);
        ++index;
    }
}

void KynToQuarnMapper::mapShape(const kyn::ref_ptr<kynCollide::Shape>& shape, bool cached,
                                const kyn::ref_ptr<kynCollide::Geometry>& geometry,
                                const std::shared_ptr<Quarn::ModelDeclaration>& owner,
                                const std::shared_ptr<Quarn::Document>& document, const std::string& own,
                                const kyn::AffineMatrix4x4& placement)
{
    // The new UUID is set on the shape itself, before the annotation is written. KynPlugin fills
    // the cache after the export, so the shape is stored under the same new UUID that the document
    // names.
    if (cached && regenerateShapeUuids_)
        shape->setUuid(kyn::UuidGenerator::shared().generate());
    // Convex hulls have no model class of their own: they are written as the mesh of the hull.
    bool mesh = shape->getKind() == kynCollide::ShapeKind::Trimesh || shape->getKind() == kynCollide::ShapeKind::Convex;
    // The member keeps the geometry's own name within its owner; its model is named so too where
    // the document has no model of that name, else after its owner and itself.
    auto& members = export_.memberNames[owner->getName()];
    // Looks just at the owner's own members, so two bodies may both have a "plate"; a second one
    // within the same body becomes "plate_2".
    const auto memberIn = [&members](const std::string& candidate) {
        std::string member = candidate;
        for (std::size_t n = 2; members.contains(member); ++n)
            member = candidate + "_" + std::to_string(n);
        return member;
    };
    // Prefers the member's name for the model too. If "plate" is taken in the document, a plate of
    // the body "arm" gets the model "arm_plate", and "arm_plate_2" if that is taken as well.
    const auto modelFor = [&](const std::string& member) {
        const std::string name = freeName(member);
        return name == member ? name : freeName(owner->getName() + "_" + member);
    };
    const std::string member = memberIn(own);
    // Has to be asked before the member is inserted below. For a shape of the root, freeName looks
    // into that same set and would find the member's own name taken, giving the model a needlessly
    // different one.
    const std::string name = modelFor(member);
    members.insert(member);
    // Other shapes use the layer's type name as their model class. For a mesh the class depends on
    // where its data goes: into the shape cache, into the model text, or into a file beside it.
    std::string typeName = shape->getTypeName();
    if (mesh)
        typeName = cached ? "ContactGeometry"
                          : (trimeshMode_ == KynToQuarnTrimeshMode::INLINE ? "TriMesh" : "ExternalTriMeshGeometry");
    // A body-less geometry of a sub-assembly is placed relative to the root.
    const kyn::AffineMatrix4x4 transform = shape->getLocalTransform() * geometry->getLocalTransform() *
                                           (geometry->getRigidBody() ? kyn::AffineMatrix4x4() : placement);
    // The UUID goes in just for a cached mesh, whose data is fetched by it later; a box or sphere
    // is described in full by its members.
    auto contact = mapGeometry(member, name, identifiers({"Physics3D", "Charges", typeName.c_str()}), document,
                               owner, geometry, shape, transform, cached && mesh, false);
    // Written just when collisions are off; a geometry that has them on gets no such member.
    if (!geometry->getEnableCollisions())
        contact->appendToMembers(boolAssignment("enable_collisions", false));
    // A cached mesh gets no data members, because the shape itself travels in the cache.
    if (!cached || !mesh)
        mapShapeMembers(shape, contact);
    // The identifier of the geometry member, relative to the root system model.
    std::string identifierText =
        export_.memberPath.empty() ? member : std::string(export_.memberPath.front().lexeme.view()) + "." + member;
    // Remembered for references from friction: "arm.plate" for a shape of the body "arm", plain
    // "plate" for one without a body.
    export_.shapeIds.emplace(shape.get(), identifierText);
    // A shape with render data yields a second, purely visual geometry beside the collision one,
    // such as "plate_visual" next to "plate".
    if (shape->getRenderData()) {
        const std::string visual = memberIn(member + "_visual");
        // As above, the model's name is chosen before the visual member's name is entered among
        // the members.
        const std::string visualModel = modelFor(visual);
        members.insert(visual);
        mapGeometry(visual, visualModel, identifiers({"Visuals", "Geometries", "Geometry"}), document, owner,
                    geometry, shape, geometry->getLocalTransform() * placement, cached, true);
    }
}

std::shared_ptr<Quarn::ModelDeclaration> KynToQuarnMapper::mapGeometry(
    const std::string& memberName, const std::string& name, std::vector<Token> base,
    const std::shared_ptr<Quarn::Document>& document,
    const std::shared_ptr<Quarn::ModelDeclaration>& owner, const kyn::ref_ptr<kynCollide::Geometry>& geometry,
    const kyn::ref_ptr<kynCollide::Shape>& shape, const kyn::AffineMatrix4x4& transform, bool write_uuid, bool visual)
{
    auto geometryModel = model(name, std::move(base));
    // Registered at once, so that the next freeName sees the name as taken.
    export_.models.emplace(name, geometryModel);
    document->appendToMembers(geometryModel);
    geometryModel->extendMembers(asNodes(mapLocalTransform(transform)));
    // The member may be called differently from the model, so its type names the model explicitly:
    // member "plate" of "arm" may be an "arm_plate".
    auto member = typedMember(memberName, TokenType::Is, {identifier(name)});
    owner->appendToMembers(member);
    member->setOwningModel(owner);
    // Visual geometries stay out of geometryPaths, so the paths in it lead to collision
    // geometries.
    if (!visual) {
        // The current member path is copied, not extended, because further geometries of the same
        // body still need it as it is.
        std::vector<Token> path = export_.memberPath;
        path.push_back(identifier(memberName));
        export_.geometryPaths.emplace(geometry, std::move(path));
    }
    if (write_uuid)
        uuidAnnotation(shape->getUuid(), geometryModel);
    if (!visual && geometry->getMaterial()) {
        // Materials are matched by UUID, so equal names do not matter. A material the export has
        // no name for leaves the member out instead of producing a reference that leads nowhere.
        auto it = export_.materialNames.find(geometry->getMaterial()->getUuid().str());
        if (it != export_.materialNames.end())
            geometryModel->appendToMembers(symbolAssignment("material", it->second));
    }
    return geometryModel;
}

void KynToQuarnMapper::mapShapeMembers(const kyn::ref_ptr<kynCollide::Shape>& shape,
                                       const std::shared_ptr<Quarn::ModelDeclaration>& geometryModel)
{
    // The casts below are static and trust getKind(), so a new kind needs a case that casts to its
    // own class. The mesh kinds break out of the switch to the block after it, which they share.
    switch (shape->getKind()) {
    case kynCollide::ShapeKind::Box: {
        const auto* box = static_cast<const kynCollide::Box*>(shape.get());
        // The layer stores half extents while the model wants full edge lengths: a half extent of
        // 0.5 is written as a size of 1.
        geometryModel->appendToMembers(realAssignment("size.x", 2 * box->getHalfExtents().x()));
        geometryModel->appendToMembers(realAssignment("size.y", 2 * box->getHalfExtents().y()));
        geometryModel->appendToMembers(realAssignment("size.z", 2 * box->getHalfExtents().z()));
        return;
    }
    case kynCollide::ShapeKind::Sphere:
        geometryModel->appendToMembers(realAssignment("radius", static_cast<const kynCollide::Sphere&>(*shape).getRadius()));
        return;
    case kynCollide::ShapeKind::Cylinder:
    case kynCollide::ShapeKind::Capsule: {
        // Cylinder and capsule share a base class that holds both values, so one branch serves the
        // two.
        const auto* axial = static_cast<const kynCollide::AxialShape*>(shape.get());
        geometryModel->appendToMembers(realAssignment("radius", axial->getRadius()));
        geometryModel->appendToMembers(realAssignment("height", axial->getHeight()));
        return;
    }
    case kynCollide::ShapeKind::HeightField:
    case kynCollide::ShapeKind::Container:
        return;  // a height field is not exported; a container's children are written one by one
    case kynCollide::ShapeKind::Trimesh:
    case kynCollide::ShapeKind::Convex:
        break;
    }
    {
        // A triangle mesh and a convex hull are both read through the common mesh base. In cached
        // mode nothing is written here, and mapShape does not call this method for a cached mesh.
        const auto* mesh = static_cast<const kynCollide::Mesh*>(shape.get());
        if (trimeshMode_ == KynToQuarnTrimeshMode::INLINE) {
            std::vector<std::shared_ptr<Quarn::Expression>> indices, vertices;
            // Indices are written as whole numbers and bypass realToken, which would give them
            // decimal places.
            for (std::uint32_t i : mesh->getIndices())
                indices.push_back(Quarn::Constant::create(Token(TokenType::Number, std::to_string(i), 0, 0)));
            for (const kyn::Vec3& v : mesh->getVertices()) {
                // Each vertex becomes a call Math.Vec3.fromXYZ(x, y, z), built from the inside
                // out: Math, then Vec3, then fromXYZ, then the arguments.
                auto callee = Quarn::MemberAccess::create(
                    Quarn::MemberAccess::create(Quarn::Constant::create(identifier("Math")), identifier("Vec3")),
                    identifier("fromXYZ"));
                vertices.push_back(Quarn::Call::create(
                    callee, {Quarn::Constant::create(realToken(v.x())), Quarn::Constant::create(realToken(v.y())),
                             Quarn::Constant::create(realToken(v.z()))}));
            }
            geometryModel->appendToMembers(
                assignment({identifier("indices")}, Quarn::Array::create(std::move(indices), Token::None(), Token::None())));
            geometryModel->appendToMembers(assignment(
                {identifier("vertices")}, Quarn::Array::create(std::move(vertices), Token::None(), Token::None())));
        } else if (trimeshMode_ == KynToQuarnTrimeshMode::OBJ_EXPORT) {
            // The file name is made of name parts only, so the file stays inside the folder.
            std::string fileName = fileNamePart(geometryModel->getName()) + ".obj";
            std::filesystem::path file = exportFolder_ / fileName;
            // The writer takes a triangle mesh, so one is made from the vertices and indices; this
            // lets a convex hull be written the same way.
            kyn::ref_ptr<kynCollide::Trimesh> trimesh = kyn::make_ref<kynCollide::Trimesh>(mesh->getVertices(), mesh->getIndices());
            if (!kynUtil::TrimeshReaderWriter::exportTrimesh(trimesh.get(), file.string()))
                spdlog::error("Could not write mesh file {}", file.string());
            export_.writtenFiles.push_back(file);
            // The quotes belong to the token's text. A relative path is written as @"plate.obj"
            // with the bare file name, otherwise the absolute path stands in ordinary quotes; the
            // token type below has to match the form chosen here.
            std::string text = objRelativePath_ ? "@\"" + fileName + "\""
                                                : "\"" + std::filesystem::absolute(file).string() + "\"";
            geometryModel->appendToMembers(assignment(
                {identifier("path")},
                Quarn::Constant::create(Token(objRelativePath_ ? TokenType::AtString : TokenType::String, text, 0, 0))));
        }
    }
}

}  // namespace QuarnKyn
