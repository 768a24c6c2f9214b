// Rigid bodies: a model body becomes a layer body with its mass properties, pose, centre-of-mass
// frame, initial velocities and geometries; kinematic locks weld mapped bodies together, and
// motion control makes a mapped body kinematic.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "bundles/Math/Matrix3x3.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Bodies/Body.h"
#include "bundles/Physics/Charges/Material.h"
#include "bundles/Physics/KinematicLock.h"
#include "bundles/Physics3D/Bodies/Inertia.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Bodies/RigidBodyKinematics.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/Transform.h"
#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

// How deep the members of a body's kinematics are looked into for non-finite values: a
// transform's vectors are two objects below the kinematics.
constexpr int kMemberDepth = 4;

// Whether the model assigned any component of the transform (rather than leaving all seven at
// their declared defaults): where the value came from counts, not the value.
bool transformIsAssigned(const Quarn::Physics3D::Transform& transform) {
    const auto position = transform.position();
    const auto rotation = transform.rotation();
    for (const char* member : {"x", "y", "z"}) {
        if (position && !position->isDefault(member)) {
            return true;
        }
    }
    for (const char* member : {"x", "y", "z", "w"}) {
        if (rotation && !rotation->isDefault(member)) {
            return true;
        }
    }
    return false;
}

// The symmetric matrix of the upper triangle, when it holds no NaN or infinity and is positive
// definite by its leading principal minors.
bool symmetricPositiveDefinite(const kyn::Matrix3x3& m, kyn::SPDMatrix3x3& out) {
    const double a = m(0, 0), b = m(0, 1), c = m(0, 2), d = m(1, 1), e = m(1, 2), f = m(2, 2);
    for (const double element : {a, b, c, d, e, f}) {
        if (!std::isfinite(element)) {
            return false;
        }
    }
    const bool definite =
        a > 0 && a * d - b * b > 0 && a * d * f + 2 * b * c * e - a * e * e - d * c * c - f * b * b > 0;
    if (!definite) {
        return false;
    }
    out = kyn::SPDMatrix3x3(kyn::Matrix3x3(a, b, c, b, d, e, c, e, f));
    return true;
}

// The first Real member below an object that is NaN or infinite: the object that holds it, the
// member's name there, and its dotted path from the object looked into.
struct NonFiniteValue {
    const Quarn::Core::Object* holder = nullptr;
    std::string member;
    std::vector<std::string> path;
};

// Looked for depth first in member order, at most `depth` objects deep; no holder when every one
// is finite.
NonFiniteValue nonFiniteValue(const Quarn::Core::Object& object, int depth) {
    std::vector<std::pair<std::string, Quarn::Core::Any>> entries;
    object.extractEntriesTo(entries);
    for (const auto& [name, value] : entries) {
        if (value.isReal() && !std::isfinite(value.asReal())) {
            return {&object, name, {name}};
        }
        if (value.isObject() && depth > 1 && value.asObject()) {
            auto found = nonFiniteValue(*value.asObject(), depth - 1);
            if (found.holder) {
                found.path.insert(found.path.begin(), name);
                return found;
            }
        }
    }
    return {};
}

}  // namespace

kyn::ref_ptr<kyn::RigidBody> QuarnToKynMapper::mapBody(const Quarn::Physics3D::Bodies::RigidBody& body) {
    kyn::ref_ptr<kyn::RigidBody> kynBody = kyn::make_ref<kyn::RigidBody>(kyn::Name());
    kynBody->setName(mapName(body.getName()));
    // A body written by the export keeps its UUID when the text loads again, so that exporting the
    // load writes it as before; a second body of this load that names the same UUID gets its own.
    for (const auto& annotation : body.findAnnotations("uuid")) {
        const auto uuid = annotation->isString() ? kyn::Uuid::fromString(annotation->asString()) : std::nullopt;
        if (uuid && restoredUuids.insert(uuid->str()).second) {
            kynBody->setUuid(*uuid);
        }
        break;
    }

    const auto inertia = body.inertia();
    const auto kinematics = body.kinematics();
    const auto cmTransform = kinematics ? kinematics->local_cm_transform() : nullptr;
    // A NaN mass, or a NaN or infinite placement or velocity, would only make NaN poses. An
    // infinite mass stays: the export writes one for a layer body that has it (a tensor that is
    // not finite is error 13, below).
    NonFiniteValue nonFinite;
    if (inertia && std::isnan(inertia->mass())) {
        nonFinite = {inertia.get(), "mass", {"inertia", "mass"}};
    } else if (kinematics) {
        nonFinite = nonFiniteValue(*kinematics, kMemberDepth);
        nonFinite.path.insert(nonFinite.path.begin(), "kinematics");
    }
    if (nonFinite.holder) {
        // Placed where the value was written.
        reportAt(NonFiniteMember, *nonFinite.holder, {nonFinite.member},
                 fmt::format("{} of {}", fmt::join(nonFinite.path, "."), body.getName()));
        return nullptr;
    }
    const bool tensorIsSet = inertia && inertiaTensorIsSet(inertia->tensor());
    if (!inertia) {
        SPDLOG_ERROR("Rigid body {} has no inertia: its mass properties are left to the layer", body.getName());
    } else if (!cmTransform) {
        SPDLOG_ERROR("Rigid body {} has no local_cm_transform: its mass properties are left to the layer",
                     body.getName());
    } else {
        mapMassProperties(kynBody, *inertia, *cmTransform);
    }

    if (kinematics) {
        refusedRotation(kinematics->local_transform(), "kinematics.local_transform");
        refusedRotation(cmTransform, "kinematics.local_cm_transform");
        placeFrame(*kynBody->getFrame(), kinematics->local_transform(), body.getName());
        placeFrame(*kynBody->getCmFrame(), cmTransform, body.getName());
        mapVelocities(kynBody.get(), *kinematics);
    } else {
        SPDLOG_ERROR("Rigid body {} has no kinematics: placed at its system's origin, at rest", body.getName());
    }

    const std::size_t errorsBefore = errorReporter->getErrors().size();
    for (const auto& geometry : mapCachedGeometries(body)) {
        kynBody->add(geometry, false);
    }
    for (const auto& geometry : mapObjectGeometries(body)) {
        kynBody->add(geometry, false);
    }

    if (kynBody->getGeometries().empty() && !tensorIsSet) {
        reportAt(MissingMassProperties, body, placeOfModelName(&body, sourceId), {});
        return nullptr;
    }
    // Geometries without volume (a flat mesh) or density give no mass or tensor to take or to
    // scale; a geometry already reported as an error (a mesh that could not be read, a size or a
    // material's density refused) needs no warning too.
    constexpr unsigned kFromGeometries = kyn::MassProperties::MASS | kyn::MassProperties::INERTIA;
    const double generated = kynBody->generateMassProperties().mass;
    const auto refusedMaterial = [&body] {
        for (const auto& geometry : body.getValues<Quarn::Physics3D::Charges::ContactGeometry>()) {
            if (const auto material = geometry->material(); material && refusedDensity(*material)) {
                return true;
            }
        }
        return false;
    };
    if (!kynBody->getGeometries().empty() && (kynBody->getMassProperties()->getAutoGenerateMask() & kFromGeometries) &&
        !(generated > 0 && std::isfinite(generated)) && errorReporter->getErrors().size() == errorsBefore &&
        !refusedMaterial()) {
        SPDLOG_WARN("Rigid body {} gets no mass from its geometries (they enclose no volume or have no density): "
                    "give it a mass and an inertia tensor, or it moves with mass 1 and unit inertia",
                    body.getName());
    }
    debugRenderFrame(*kynBody, *kynBody->getFrame(), true);
    return kynBody;
}

bool QuarnToKynMapper::mapMassProperties(const kyn::ref_ptr<kyn::RigidBody>& body,
                                         const Quarn::Physics3D::Bodies::Inertia& inertia,
                                         const Quarn::Physics3D::Transform& cmTransform) {
    kyn::MassProperties& properties = *body->getMassProperties();
    const double mass = inertia.mass();
    if (mass > 0) {
        properties.setMass(mass, false);
    } else if (mass < 0) {
        reportAt(NegativeMass, inertia, placeOfModelName(inertia.getOwner().get(), sourceId), {"mass"});
        return false;
    }

    const bool tensorIsSet = inertiaTensorIsSet(inertia.tensor());
    const bool cmIsSet = transformIsAssigned(cmTransform);
    if (tensorIsSet) {
        kyn::SPDMatrix3x3 tensor;
        if (!symmetricPositiveDefinite(mapMatrix3x3(inertia.tensor()), tensor)) {
            reportAt(InertiaNotPositiveDefinite, inertia, placeOfModelName(inertia.getOwner().get(), sourceId),
                     {"tensor"});
            return false;
        }
        properties.setInertiaTensor(tensor, false);
    }

    unsigned mask = 0;
    if (!(mass > 0)) {
        mask |= kyn::MassProperties::MASS;
    }
    if (!cmIsSet) {
        mask |= kyn::MassProperties::CM_OFFSET;
    }
    if (!tensorIsSet) {
        mask |= kyn::MassProperties::INERTIA;
    }
    properties.setAutoGenerateMask(mask);
    return true;
}

void QuarnToKynMapper::mapVelocities(kyn::RigidBody* body,
                                     const Quarn::Physics3D::Bodies::RigidBodyKinematics& kinematics) {
    // The body's frame to the world: outside any assembly yet, its own placement.
    const kyn::AffineMatrix4x4 toWorld = body->getFrame()->getMatrix();
    body->setVelocity(toWorld.transform3x3(mapVec3(kinematics.linear_velocity(), 1.0)));
    body->setAngularVelocity(toWorld.transform3x3(mapVec3(kinematics.angular_velocity(), 1.0)));
}

void QuarnToKynMapper::setMotionControl(const Quarn::Core::Any& value) {
    if (!value.isObject()) {
        return;
    }
    const auto object = value.asObject();
    const auto* body = rigidBodies.find(object);
    if (body == nullptr) {
        SPDLOG_WARN("Kinematically controlled {} has no rigid body in the simulation: skipped",
                    object ? object->getName() : "(nothing)");
        return;
    }
    (*body)->setMotionControl(kyn::RigidBody::KINEMATICS);
}

kyn::ref_ptr<kyn::MergedBody> QuarnToKynMapper::mapKinematicLock(const Quarn::Physics::KinematicLock& lock) {
    const auto bodies = lock.bodies();
    if (bodies.empty()) {
        return nullptr;
    }
    const auto* hub = rigidBodies.find(bodies.front());
    if (hub == nullptr) {
        return nullptr;
    }
    kyn::ref_ptr<kyn::MergedBody> merged = kyn::make_ref<kyn::MergedBody>();
    for (std::size_t i = 1; i < bodies.size(); ++i) {
        const auto* other = rigidBodies.find(bodies[i]);
        if (other == nullptr) {
            return nullptr;
        }
        merged->add(new kyn::MergedBody::EmptyEdgeInteraction(*hub, *other));
    }
    return merged;
}

void QuarnToKynMapper::holdMergedWithHeld() {
    // Until nothing changes: a body made kinematic may join two merged bodies.
    for (bool changed = !mergedBodies.empty(); changed;) {
        changed = false;
        for (const auto& merged : mergedBodies) {
            const auto& edges = merged->getEdgeInteractions();
            const bool held = std::any_of(edges.begin(), edges.end(), [](const auto& edge) {
                for (const int side : {0, 1}) {
                    const kyn::RigidBody* body = edge->getRigidBody(side);
                    if (body != nullptr && body->getMotionControl() == kyn::RigidBody::KINEMATICS) {
                        return true;
                    }
                }
                return false;
            });
            if (!held) {
                continue;
            }
            for (const auto& edge : edges) {
                for (const int side : {0, 1}) {
                    kyn::RigidBody* body = edge->getRigidBody(side);
                    if (body != nullptr && body->getMotionControl() != kyn::RigidBody::KINEMATICS) {
                        body->setMotionControl(kyn::RigidBody::KINEMATICS);
                        changed = true;
                    }
                }
            }
        }
    }
}

void QuarnToKynMapper::placeFrame(kyn::Frame& frame, const std::shared_ptr<Quarn::Math::AffineTransform>& transform,
                                  const std::string& owner) {
    if (!transform) {
        SPDLOG_ERROR("{} has no transform: placed at the identity", owner);
        return;
    }
    mapLocalTransform(frame, *transform);
}

}  // namespace QuarnKyn
