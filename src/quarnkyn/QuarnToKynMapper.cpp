/*
 * Drives the mapping of one evaluated model tree into a physics assembly and decides where its
 * errors are placed. mapObject chooses by the root's class: a lone rigid body is mapped directly,
 * a system runs through five ordered passes, and another root is reported or logged. These steps
 * share the mapper's tables, step listeners and power line, so what one enters a later one finds.
 * Errors about an object go through mappingError, which weighs the place a rule gives against the
 * place where the user's text writes the member.
 */
#include "quarnkyn/QuarnToKynMapper.h"

#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Terrain/Terrain.h"
#include "quarn/core/Object.h"
#include "quarn/core/ObjectPlace.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/KynCache.h"

namespace QuarnKyn {
namespace {

// Priority of the mapper's step listeners in the simulation.
constexpr int kListenerPriority = 50;
// Name of the power line that every mapped assembly holds.
constexpr const char* kPowerLineName = "QuarnPowerLine";

// The assignment of the member `name` in the model or a model it extends; null when the first
// member of that name is no assignment, or there is none.
std::shared_ptr<Quarn::VarAssignment> findAssignment(const Quarn::ModelDeclaration& model, const std::string& name) {
    const auto member = model.findFirstMember(name);
    return member && member->isVarAssignment() ? member->asVarAssignment() : nullptr;
}

// The last target segment of the assignment, under the source id of its document.
RuledPlace placeOfAssignment(const std::shared_ptr<Quarn::VarAssignment>& assignment,
                             const std::string& reportedUnder) {
    if (!assignment || assignment->getTargetSegments().empty()) {
        return {Quarn::Token::None(), "", reportedUnder};
    }
    return {assignment->getTargetSegments().back(), assignment->getSourceIdOrDefault(), reportedUnder};
}

}  // namespace

// The member may be inherited, so the model that owns it is asked for its document first;
// `searched` only lends its name when there is no such document.
std::string sourceIdDeclaring(const Quarn::VarAssignment& member, const Quarn::ModelDeclaration& searched) {
    const auto model = member.getOwningModel();
    const auto document = model ? model->getOwningDocument() : nullptr;
    return document ? document->getSourceId() : searched.getNameWithNamespace(".");
}

std::shared_ptr<Quarn::VarAssignment> memberDeclaring(const Quarn::Core::Object& object) {
    const auto owner = object.getOwner();
    const auto model = owner ? owner->getType() : nullptr;
    // Members are looked up by their plain name, while the object's name may be a path:
    // "robot.arm.hinge" is searched as "hinge". A root has no owner and so gives null.
    return model ? findAssignment(*model, Quarn::Internal::split(object.getName(), ".").back()) : nullptr;
}

RuledPlace placeOfMemberDeclaring(const Quarn::Core::Object& object, const std::string& reportedUnder) {
    return placeOfAssignment(memberDeclaring(object), reportedUnder);
}

RuledPlace placeOfModelName(const Quarn::Core::Object* object, const std::string& reportedUnder) {
    const auto model = object ? object->getType() : nullptr;
    if (!model) {
        return {Quarn::Token::None(), "", reportedUnder};
    }
    return {model->getNameToken(), model->getSourceIdOrDefault(), reportedUnder};
}

RuledPlace placeOfMember(const Quarn::Core::Object& object, const std::string& member,
                         const std::string& reportedUnder) {
    // Searches the object's own model, whereas placeOfMemberDeclaring searches the model of its
    // owner.
    const auto model = object.getType();
    return placeOfAssignment(model ? findAssignment(*model, member) : nullptr, reportedUnder);
}

std::shared_ptr<Quarn::Error> mappingError(unsigned long code, const Quarn::Core::Object& object,
                                           std::initializer_list<std::string_view> members,
                                           const QuarnToKynMapper& mapper, const std::string& parameter,
                                           const RuledPlace* ruled) {
    std::string sourceId;
    Quarn::Token token = Quarn::Token::None();
    // The rule's place holds where its token has a position in the document whose errors carry
    // the rule's source id: the loaded file's under the mapper's source id, or a document's own.
    if (ruled && ruled->token.line != 0 &&
        mapper.sourceIdFor(ruled->tokenDocument) == mapper.sourceIdFor(ruled->reportedUnder)) {
        // sourceIdFor served only the comparison; the error carries `reportedUnder` as given.
        // Example: with mapper id "a" and root document "/m/a", a token from "/m/a" reported under
        // "a" compares as "a" on both sides and is used, while a token from a bundle document
        // "/b/c" stays "/b/c" and takes the other branch.
        sourceId = ruled->reportedUnder;
        token = ruled->token;
    } else {
        const Quarn::Core::ObjectPlace place = Quarn::Core::placeOf(object, members, "");
        sourceId = mapper.sourceIdFor(place.sourceId);
        token = place.token;
    }
    // Codes that have a text with parameter carry it.
    if (kynQuarnErrorTexts(code).withParameter != nullptr) {
        return Quarn::StringParameterError::create(code, token.line, token.column, sourceId, parameter);
    }
    // `parameter` is dropped for these codes.
    return Quarn::Error::create(code, token.line, token.column, sourceId);
}

void QuarnToKynMapper::reportAt(unsigned long code, const Quarn::Core::Object& object,
                                std::initializer_list<std::string_view> members, const std::string& parameter) {
    errorReporter->reportError(mappingError(code, object, members, *this, parameter));
}

void QuarnToKynMapper::reportAt(unsigned long code, const Quarn::Core::Object& object, const RuledPlace& ruled,
                                std::initializer_list<std::string_view> members, const std::string& parameter) {
    errorReporter->reportError(mappingError(code, object, members, *this, parameter, &ruled));
}

// A null reporter is replaced by a new one, because the reporting methods dereference
// errorReporter without a check. The power line is not made here but by each mapObject call.
QuarnToKynMapper::QuarnToKynMapper(kynSDK::Simulation* simulation, const std::string& source_id,
                                   std::shared_ptr<KynCache> kyn_cache, const std::string& debug_tnc_path,
                                   std::shared_ptr<Quarn::ErrorReporter> error_reporter)
    : simulation(simulation),
      sourceId(source_id),
      errorReporter(error_reporter ? std::move(error_reporter) : std::make_shared<Quarn::ErrorReporter>()),
      kynCache(std::move(kyn_cache)),
      debugTncPath(debug_tnc_path) {}

QuarnToKynMapper::~QuarnToKynMapper() = default;

kyn::ref_ptr<kynSDK::Assembly> QuarnToKynMapper::mapObject(std::shared_ptr<Quarn::Core::Object> root) {
    kyn::ref_ptr<kynSDK::Assembly> result = kyn::make_ref<kynSDK::Assembly>();
    // Made before the passes, since they add drive-train units to it, and anew for each call, so
    // that units of an earlier tree are not carried into this assembly.
    powerLine = new kynPowerLine::PowerLine;
    // Must be set before anything is reported: sourceIdFor compares against it to give errors in
    // the root's document the caller's file name. When it is empty, only empty ids are replaced.
    rootDocumentSourceId = root && root->getType() ? root->getType()->getSourceIdOrDefault() : std::string();
    // Checked once per object in this tree: an object of an earlier tree may have left its address.
    numbersChecked.clear();
    if (kyn::isShutdown()) {
        // Returns before the power line is added, so this assembly stays empty.
        errorReporter->reportError(Quarn::Error::create(KynNotInitialized, 0, 0, ""));
        return result;
    }

    if (auto body = std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(root)) {
        // No system pass runs for a lone body, so the materials of its geometries are made here.
        for (const auto& geometry : body->getValues<Quarn::Physics3D::Charges::ContactGeometry>()) {
            findAndMapMaterialInGeometry(geometry);
        }
        // mapBody gives null for a body it refuses; the assembly then holds only the power line,
        // and the body table has no entry for the root.
        if (auto kynBody = mapBody(*body)) {
            result->add(kynBody);
            rigidBodies.insert(root, kynBody);
        }
    } else if (auto system = std::dynamic_pointer_cast<Quarn::Physics3D::System>(root)) {
        // Replaces the empty assembly made at the start with the root system's own.
        result = mapSystem(system);
        // The passes only collect listeners; they reach the simulation here, once the whole tree
        // is mapped.
        for (const auto& listener : eventListeners) {
            if (simulation == nullptr) {
                SPDLOG_ERROR("No simulation to add the step listener {} to", listener->getName().str());
                continue;
            }
            simulation->add(listener, kListenerPriority);
        }
        // Called once with the root, because it walks the subsystems itself.
        disableCollisionPairs(*system);
    } else if (root && root->getType()) {
        // The root's own document is rootDocumentSourceId, so both ids compare as `sourceId` in
        // mappingError and the model's name is used whenever its token has a position.
        reportAt(UnexpectedModelType, *root, placeOfModelName(root.get(), sourceId), {});
    } else {
        // The empty object of a failed evaluation: its errors were reported already.
        SPDLOG_DEBUG("Runtime Object {} was missing type", fmt::ptr(root.get()));
    }

    powerLine->setName(kyn::Name(kPowerLineName));
    // Has to follow the passes: it needs the actuators and joints of pass 4 and the units of pass
    // 2. For other roots the passes have collected nothing.
    mapActuators();
    result->add(static_cast<kynSDK::Assembly*>(powerLine.get()));
    return result;
}

// Each pass covers the whole tree before the next starts, so a joint in one system can attach to a
// body of another, and the motors of pass 5 find the joints of pass 4 wherever they were made.
// Changing the order would leave such lookups empty.
kyn::ref_ptr<kynSDK::Assembly> QuarnToKynMapper::mapSystem(const std::shared_ptr<Quarn::Physics3D::System>& system) {
    const kyn::ref_ptr<kynSDK::Assembly> assembly = mapSystemPass1(system);
    mapSystemPass2(system, assembly);
    mapSystemPass3(system, assembly);
    mapSystemPass4(system, assembly);
    mapSystemPass5(system, assembly);
    return assembly;
}

void QuarnToKynMapper::reportErrorFromKey(const std::string& key, unsigned long code,
                                          const Quarn::Physics3D::System& system) {
    const auto model = system.getType();
    const auto assignment = model ? findAssignment(*model, key) : nullptr;
    if (!assignment) {
        // Without an assignment there is no token to point at, so the key is logged and the error
        // reporter gets nothing.
        SPDLOG_ERROR("Invalid key {} for {}", key, model ? model->getNameWithNamespace(".") : system.getName());
        return;
    }
    const std::string source = sourceIdDeclaring(*assignment, *model);
    RuledPlace ruled = placeOfAssignment(assignment, source);
    // Overwrites the document id that placeOfAssignment filled in, so that both ids are equal and
    // mappingError keeps this place even in a bundle's document, as long as the token has a
    // position.
    ruled.tokenDocument = source;
    reportAt(code, system, ruled, {key});
}

kyn::ref_ptr<kyn::RigidBody> QuarnToKynMapper::lookupKynRigidBody(
    const std::shared_ptr<Quarn::Physics3D::Bodies::RigidBody>& body) const {
    const auto* found = rigidBodies.find(body);
    // find gives a pointer into the table; the returned reference is a copy that shares ownership
    // of the body.
    return found ? *found : nullptr;
}

kyn::ref_ptr<kynTerrain::Terrain> QuarnToKynMapper::getKynTerrainFor(
    const std::shared_ptr<Quarn::Terrain::Terrain>& terrain) const {
    // Filled by mapTerrain, so a terrain is not found before pass 2 has reached it.
    const auto* found = terrains.find(terrain);
    return found ? *found : nullptr;
}

}  // namespace QuarnKyn
