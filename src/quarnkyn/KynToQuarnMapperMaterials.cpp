// The export of materials, contact materials with their friction, and the disabled pairs of
// collision groups with the geometries of each group.
#include <spdlog/spdlog.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quarn/lang/Array.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NodeBuilder.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/Keywords.h"
#include "quarnkyn/KynToQuarnMapper.h"
#include "quarnkyn/KynToQuarnNodes.h"

namespace QuarnKyn {

using Quarn::Token;
using Quarn::TokenType;
using namespace Nodes;

namespace {

using Members = std::vector<std::shared_ptr<Quarn::VarAssignment>>;

// "group: <group member>".
std::shared_ptr<Quarn::VarAssignment> groupReference(const char* side, const std::string& group)
{
    // The value is an identifier, not a string, so it refers to the group's member in the root
    // system model. That member must be written under exactly this name.
    return assignment({identifier(side)}, Quarn::Constant::create(identifier(group)));
}

}  // namespace

// Declares a material and records its name under its UUID. Contact materials find their materials
// through that record, so materials have to be mapped before them.
void KynToQuarnMapper::mapMaterial(const kyn::Material* material, const std::shared_ptr<Quarn::Document>& document)
{
    const std::string name = uniqueModelName(material->getName(), material->getUuid());
    auto declaration = Quarn::ModelDeclaration::create(
        Token::Keyword(TokenType::Const), identifier(name), Token::None(),
        identifiers({"Physics", "Charges", "ElasticMaterial"}), {},
        asNodes({realAssignment("density", material->getBulkMaterial()->getDensity()),
                 realAssignment("youngs_modulus", material->getBulkMaterial()->getYoungsModulus())}));
    // The declaration is kept under its name for later lookups. emplace leaves an existing entry
    // as it is, so this relies on the name being unique.
    export_.models.emplace(name, declaration);
    export_.materialNames.emplace(material->getUuid().str(), name);
    document->appendToMembers(declaration);
}

// Finds the model names of the two materials. An entry left empty means the default material, and
// contactSurfaceMembers then writes no member for it. Entries are not cleared here, so the caller
// must pass empty strings.
bool KynToQuarnMapper::contactMaterialModels(const kyn::ContactMaterial& contactMaterial, std::string (&models)[2]) const
{
    const kyn::Material* materials[] = {contactMaterial.getMaterial1(), contactMaterial.getMaterial2()};
    // Without a simulation or a material manager there is no default material, and both materials
    // must then be found by UUID.
    const kyn::Material* defaultMaterial =
        simulation_ && simulation_->getMaterialManager() ? simulation_->getMaterialManager()->getDefaultMaterial()
                                                         : nullptr;
    // The loop goes on after a miss, so that both materials are reported if both are unknown.
    bool missing = false;
    for (int i = 0; i < 2; ++i) {
        // The default material is the one a contact model that leaves its material unset names.
        if (materials[i] && materials[i] == defaultMaterial)
            continue;
        // A null material skips the lookup and counts as not found. The default test above also
        // asks for a non-null material, so that null does not match an absent default.
        auto found = materials[i] ? export_.materialNames.find(materials[i]->getUuid().str()) : export_.materialNames.end();
        if (found == export_.materialNames.end()) {
            SPDLOG_ERROR("Cannot find material {} {}", materials[i] ? materials[i]->getName().str() : std::string(),
                         materials[i] ? materials[i]->getUuid().str() : std::string());
            missing = true;
        } else {
            models[i] = found->second;
        }
    }
    return !missing;
}

// Builds the members of a contact model that describe the surface; friction is added by the
// caller.
std::vector<std::shared_ptr<Quarn::VarAssignment>> KynToQuarnMapper::contactSurfaceMembers(
    const kyn::ContactMaterial& contactMaterial, const std::string (&materialModels)[2])
{
    Members members;
    // Index 0 is `material_1` and index 1 is `material_2`. The order is that of the contact
    // material, and an empty name leaves its member out.
    for (int i = 0; i < 2; ++i)
        if (!materialModels[i].empty())
            members.push_back(symbolAssignment(i == 0 ? "material_1" : "material_2", materialModels[i]));
    // Tangential restitution is read for the first direction, index 0, and written as one value.
    members.push_back(realAssignment("tangential_restitution", contactMaterial.getTangentialRestitution(0)));
    members.push_back(realAssignment("normal_restitution", contactMaterial.getRestitution()));
    // Adhesion and slack are written when positive. At zero the member is left out and the contact
    // model keeps what it has by default.
    if (contactMaterial.getAdhesion() > 0)
        members.push_back(typedMember("adhesion", TokenType::Becomes,
                                      identifiers({"Physics", "Interactions", "Adhesion", "ConstantForceAdhesion"}),
                                      {realAssignment("force", contactMaterial.getAdhesion())}));
    if (contactMaterial.getAdhesiveOverlap() > 0)
        members.push_back(typedMember("slack", TokenType::Becomes,
                                      identifiers({"Physics", "Interactions", "Slack", "ConstantDistanceSlack"}),
                                      {realAssignment("distance", contactMaterial.getAdhesiveOverlap())}));
    // The contact area approach selects the type of elasticity; the stiffness is Young's modulus
    // in both cases.
    members.push_back(typedMember(
        "normal_deformation", TokenType::Becomes,
        identifiers({"Physics", "Interactions", "SurfaceContact",
                     contactMaterial.getUseContactAreaApproach() ? "PatchElasticity" : "PointwiseElasticity"}),
        {realAssignment("stiffness", contactMaterial.getYoungsModulus())}));
    // Damping is relaxation time times stiffness, the counterpart of dividing by compliance for
    // joints. A damping of 0.01 with a modulus of 100000000 is written as 1000000.
    members.push_back(typedMember(
        "damping", TokenType::Becomes, identifiers({"Physics", "Interactions", "Damping", "MechanicalDamping"}),
        {realAssignment("damping", contactMaterial.getDamping() * contactMaterial.getYoungsModulus())}));
    return members;
}

// Fills `friction` with the type, coefficients, solve type and, for oriented models, the reference
// and primary direction. False means that the reference could not be named, and the caller then
// drops the whole contact material.
bool KynToQuarnMapper::mapContactFriction(const kyn::ContactMaterial& contactMaterial, const FrameGeometryMap& frames,
                                          ContactFriction& friction)
{
    friction.members = {realAssignment("coefficient", contactMaterial.getFrictionCoefficient(0))};
    // With no friction model the coefficient alone is written, and the other fields keep the
    // values that ContactFriction starts with.
    const kyn::FrictionModel* model = contactMaterial.getFrictionModel();
    if (!model)
        return true;
    friction.solveType = keywordName(kFrictionSolveTypes, model->getSolveType());
    // These stay null unless the kind is an oriented one. A non-null `orientation` is what later
    // selects the oriented path, so an oriented case must set all three.
    const kyn::FrictionOrientation* orientation = nullptr;
    const char* bodyType = nullptr;
    const char* geometryType = nullptr;
    // The casts below are static and rely on getKind telling the model's real class. Plain
    // friction changes nothing and keeps the initial type.
    switch (model->getKind()) {
    case kyn::FrictionModelKind::Plain:
        break;
    case kyn::FrictionModelKind::OrientedCone: {
        auto& orientedCone = static_cast<const kyn::OrientedIterativeProjectedConeFrictionModel&>(*model);
        // The flag has the opposite sense of the model's setting: exact projection enabled means
        // not approximate.
        friction.approximateCone = !orientedCone.getEnableDirectExactConeProjection();
        orientation = &orientedCone;
        bodyType = "BodyOrientedDryConeFriction";
        geometryType = "GeometryOrientedDryConeFriction";
        break;
    }
    case kyn::FrictionModelKind::Cone:
        friction.approximateCone =
            !static_cast<const kyn::IterativeProjectedConeFriction&>(*model).getEnableDirectExactConeProjection();
        // For the cone, the type depends on the solve type as well: a direct solve gives the dry
        // cone, any other the default dry friction.
        friction.type = model->getSolveType() == kyn::FrictionModel::DIRECT ? "DryConeFriction" : "DefaultDryFriction";
        break;
    case kyn::FrictionModelKind::OrientedScaleBox:
        // The cast converts to the FrictionOrientation base, through which both oriented kinds are
        // handled alike from here on.
        orientation = &static_cast<const kyn::OrientedScaleBoxFrictionModel&>(*model);
        bodyType = "BodyOrientedDryScaleBoxFriction";
        geometryType = "GeometryOrientedDryScaleBoxFriction";
        break;
    case kyn::FrictionModelKind::ScaleBox:
        friction.type = "DryScaleBoxFriction";
        break;
    case kyn::FrictionModelKind::Box:
        friction.type = "DryBoxFriction";
        break;
    }
    // The type of a model without orientation is already settled, and it needs neither a second
    // coefficient nor a reference.
    if (!orientation)
        return true;
    friction.oriented = true;
    // An oriented model tells its two directions apart, so coefficient 1 is written beside
    // coefficient 0.
    friction.members.push_back(realAssignment("secondary_coefficient", contactMaterial.getFrictionCoefficient(1)));
    // The reference frame may be null. There is then no body either, and the geometry branch below
    // deals with it.
    const kyn::Frame* frame = orientation->getReferenceFrame();
    kyn::Vec3 direction = orientation->getPrimaryDirection();
    const kyn::RigidBody* body = frame ? frame->getRigidBody() : nullptr;
    // The body is the reference only when the frame is the body's own. Another frame on the same
    // body, such as a geometry's, goes to the geometry branch.
    if (body && frame == body->getFrame()) {
        auto found = export_.bodyNames.find(body);
        if (found == export_.bodyNames.end()) {
            SPDLOG_ERROR("Can't find mapped body for oriented friction model");
            return false;
        }
        // Body names are stored with the root's name and a separator in front, and the reference
        // is set inside the root, so that prefix is cut off. With the root `scene`, `scene.box`
        // loses 5 + 1 characters and becomes `box`. An entry without the prefix would be cut
        // wrongly.
        friction.reference = assignment({identifier("friction"), identifier("reference_body")},
                                        Quarn::Constant::create(identifier(found->second.substr(export_.rootName.size() + 1))));
        friction.type = bodyType;
    } else {
        Members geometry;
        // The helper is handed the direction along with the frame, so it must run before the
        // direction is written below. If it fails, so does the whole friction mapping.
        if (!appendReferenceGeometryIdentifierAndRotatePrimaryDirection(geometry, frames, frame, direction))
            return false;
        // The helper's first assignment serves just to carry the geometry's path. The path is
        // taken out and the old assignment emptied, so that the node hangs under the new
        // `friction.reference_geometry` assignment alone.
        auto path = geometry.front()->getValue();
        geometry.front()->setValue(nullptr);
        friction.reference = assignment({identifier("friction"), identifier("reference_geometry")}, std::move(path));
        friction.type = geometryType;
    }
    // Written after both branches, since the direction has to be the one that belongs to the
    // chosen reference.
    friction.members.push_back(realAssignment("primary_direction.x", direction.x()));
    friction.members.push_back(realAssignment("primary_direction.y", direction.y()));
    friction.members.push_back(realAssignment("primary_direction.z", direction.z()));
    return true;
}

// Writes a contact material as two models in the document, friction and contact, and a member of
// the root system model. Materials, bodies and geometries must have been mapped before, as they
// are referred to by name.
void KynToQuarnMapper::mapContactMaterial(const kyn::ContactMaterial* contactMaterial,
                                          const std::shared_ptr<Quarn::ModelDeclaration>& root,
                                          const std::shared_ptr<Quarn::Document>& document,
                                          const FrameGeometryMap& frames)
{
    // Named after the contact model it was loaded from, else after its UUID.
    const std::string contactName = freeName(ownName(contactMaterial->getName(), contactMaterial->getUuid()));
    std::string materialModels[2];
    // This check and the friction check below both come before the first append, so a contact
    // material that cannot be mapped leaves neither a half-written model in the document nor a
    // member in the root.
    if (!contactMaterialModels(*contactMaterial, materialModels))
        return;
    Members members = contactSurfaceMembers(*contactMaterial, materialModels);
    ContactFriction friction;
    if (!mapContactFriction(*contactMaterial, frames, friction))
        return;

    // The friction model, declared beside the contact model and set as its `friction` member.
    const std::string frictionName = freeName(contactName + "_friction");
    // The solve type is annotated for each contact material, also when it has no friction model;
    // the approximate cone is annotated just when it applies.
    std::vector<std::shared_ptr<Quarn::Annotation>> annotations = {
        stringAnnotation("kyn_friction_solve_type", friction.solveType)};
    if (friction.approximateCone)
        annotations.push_back(Quarn::Annotation::create(identifier("kyn_approximate_cone_friction"),
                                                        Quarn::Constant::create(Token(TokenType::True, "true", 0, 0))));
    // Oriented friction types live under Physics3D and the others under Physics. The declaration
    // has no members, because the coefficients are set where the contact model uses it.
    auto frictionDeclaration = Quarn::ModelDeclaration::create(
        Token::None(), identifier(frictionName), Token::None(),
        {identifier(friction.oriented ? "Physics3D" : "Physics"), identifier("Interactions"), identifier("Friction"),
         identifier(friction.type)},
        std::move(annotations), {});
    // The friction member's type is the model declared above, referred to by the name that
    // freeName gave, which need not be exactly the contact name plus `_friction`.
    members.push_back(
        typedMember("friction", TokenType::Becomes, {identifier(frictionName)}, std::move(friction.members)));

    // The contact model, declared in the document and made a member of the root system model
    // (which sets an oriented friction's reference there).
    auto contact = Quarn::ModelDeclaration::create(Token::None(), identifier(contactName), Token::None(),
                                                   identifiers({"Physics", "Interactions", "SurfaceContact", "Model"}),
                                                   {}, asNodes(members));
    // Both models are recorded by name, as materials are, so that later steps can find them.
    export_.models.emplace(frictionName, frictionDeclaration);
    export_.models.emplace(contactName, contact);
    // The contact will also be a member of the root, so its name is marked as taken among the
    // root's members.
    export_.memberNames[export_.rootName].insert(contactName);
    // The friction model goes in ahead of the contact model that refers to it.
    document->appendToMembers(frictionDeclaration);
    document->appendToMembers(contact);
    auto member = typedMember(contactName);
    // The reference names a body or geometry by its path in the root system model, which is why it
    // sits on this member and not in the contact model. It is null for friction without
    // orientation.
    if (friction.reference)
        member->appendToMembers(friction.reference);
    root->appendToMembers(member);
    member->setOwningModel(root);
}

// Writes the disabled pairs first and collects the groups they mention, then writes those groups
// with their geometries. Groups in no disabled pair are not written. The simulation must be set,
// and export_.geometryPaths filled, before this is called.
void KynToQuarnMapper::mapCollisionGroups(const std::shared_ptr<Quarn::ModelDeclaration>& root)
{
    const kynCollide::DisabledCollisionsState state = simulation_->getSpace()->findDisabledCollisionsState();
    // A set, so that a group found in several pairs is written once, in ascending order of id.
    std::set<std::uint32_t> ids;
    // Group member name -> the group names (as the layer has them) that it stands for.
    std::map<std::string, std::vector<kyn::Name>> names;
    std::set<std::string> written;
    // Adds one disabled pair to the root system model, unless a pair of that member name is
    // already there.
    const auto pair = [&](const std::string& member, const std::string& group1, const std::string& group2) {
        // Insertion fails for a name already written. This can happen when different group names
        // become alike once their dots are gone; a second member of that name is skipped with a
        // warning.
        if (!written.insert(member).second) {
            spdlog::warn("Disabled collision pair {} is written once", member);
            return;
        }
        root->appendToMembers(typedMember(member, TokenType::Is, identifiers({"Simulation", "DisableCollisionPair"}),
                                          {groupReference("group1", group1), groupReference("group2", group2)}));
    };
    // The ids 3 and 7 give the member `disable_collisions_id_pair_3_7`, which refers to
    // `collision_group_id_3` and `collision_group_id_7`.
    for (const auto& [a, b] : state.getDisabledIds()) {
        pair(fmt::format("disable_collisions_id_pair_{}_{}", a, b), fmt::format("collision_group_id_{}", a),
             fmt::format("collision_group_id_{}", b));
        ids.insert(a);
        ids.insert(b);
    }
    for (const auto& [m, n] : state.getDisabledNames()) {
        // A dot would split a member name into a path, so group names are written without dots.
        const std::string cleanM = undotted(m.str()), cleanN = undotted(n.str());
        pair("disable_collisions_name_pair_" + cleanM + "_" + cleanN, "collision_group_name_" + cleanM,
             "collision_group_name_" + cleanN);
        for (const kyn::Name& name : {m, n}) {
            // The key must be built just as in the pair above, or the pair would refer to a group
            // that is never written.
            auto& group = names["collision_group_name_" + undotted(name.str())];
            // Keeps one entry per distinct name, as a name comes up again with each pair it is in,
            // and twice when a group is disabled against itself.
            bool known = false;
            for (const kyn::Name& other : group)
                known = known || other == name;
            if (!known)
                group.push_back(name);
        }
    }

    // A group's geometries, sorted by their path so that one scene always gives one text.
    const auto group = [&](const std::string& member, auto contains) {
        // Keyed by the dotted text of the path: the tokens `box` and `geometry` become
        // `box.geometry`. The map sorts the texts, whatever the order in export_.geometryPaths.
        std::map<std::string, std::vector<Token>> paths;
        for (const auto& [geometry, path] : export_.geometryPaths) {
            // `contains` is given the geometry's group set and decides membership, which lets ids
            // and names share this code.
            if (!contains(geometry->getGroupSet()))
                continue;
            std::string text;
            for (const Token& t : path)
                text += (text.empty() ? "" : ".") + std::string(t.lexeme.view());
            paths.emplace(text, path);
        }
        // References are built from the tokens, not from the joined text, which serves for sorting
        // alone.
        std::vector<std::shared_ptr<Quarn::Expression>> references;
        for (const auto& [text, path] : paths)
            references.push_back(Quarn::NodeBuilder::reference(path));
        // The group is written even when no geometry is in it, with an empty array, so that the
        // pairs that refer to it still find a member.
        root->appendToMembers(
            typedMember(member, TokenType::Is, identifiers({"Simulation", "CollisionGroup"}),
                        {assignment({identifier("geometries")},
                                    Quarn::Array::create(std::move(references), Token::None(), Token::None()))}));
    };
    // Groups by id come first, then those by name.
    for (std::uint32_t id : ids)
        group(fmt::format("collision_group_id_{}", id), [id](const kynCollide::CollisionGroupSet* set) {
            return kynCollide::CollisionGroupManager::hasGroup(set, id);
        });
    for (const auto& entry : names) {
        const auto& member = entry.first;
        const auto& groupNames = entry.second;
        // More than one name here means that they differ in the scene but are the same without
        // dots. The warning shows the first two, even if there are more.
        if (groupNames.size() > 1)
            spdlog::warn("Collision groups {} and {} are written as one group {}", groupNames[0].str(),
                         groupNames[1].str(), member);
        // A geometry belongs to the merged group if it is in at least one of the original ones.
        // The lookup uses the original names, dots included, because those are what the group sets
        // hold.
        group(member, [&groupNames](const kynCollide::CollisionGroupSet* set) {
            for (const kyn::Name& name : groupNames)
                if (kynCollide::CollisionGroupManager::hasGroup(set, name))
                    return true;
            return false;
        });
    }
}

}  // namespace QuarnKyn
