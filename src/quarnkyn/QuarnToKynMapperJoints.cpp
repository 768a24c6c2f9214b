// Mate connectors and the joints between them: the frame a connector attaches a joint with, the
// observer frames that outputs measure at, and the construction of a joint from its two
// connectors (the joint kinds themselves are the rows of JointKinds.cpp).
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics/Interactions/Interaction.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/System.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Error.h"
#include "quarnkyn/KYNQuarnError.h"
#include "quarnkyn/Keywords.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

using Quarn::Physics3D::Charges::MateConnector;
using Quarn::Physics3D::Charges::RedirectedMateConnector;
using MathVec3 = std::shared_ptr<Quarn::Math::Vec3>;

// The double-precision machine epsilon: a normal this close to the main axis is parallel to it.
constexpr double kParallelTolerance = 2.220446049250313e-16;
// A normal whose part across the main axis is shorter than this is parallel to it too (whichever
// way it points): it gives the frame no X direction.
constexpr double kShortestCrossPart = 1e-12;

// The connector's vector member, zero (with an error-level line) when it is unset.
MathVec3 vectorOf(const MathVec3& vector, const MateConnector& connector, const char* member) {
    if (vector) {
        return vector;
    }
    SPDLOG_ERROR("MateConnector {} has no {}: taken as zero", connector.getName(), member);
    return Quarn::Math::Vec3::fromXYZ(0, 0, 0);
}

// A frame without parent where the frame stands in the world.
kyn::ref_ptr<kyn::Frame> placedAt(const kyn::Frame& frame) {
    kyn::ref_ptr<kyn::Frame> placed = kyn::make_ref<kyn::Frame>();
    placed->setLocalTranslate(frame.getMatrix().getTranslate());
    placed->setLocalRotate(frame.getRotate());
    return placed;
}

// The world side of a joint that has no connector there (a mate of one charge): where the body's
// connector stands now, so that the joint holds the body where it is.
kyn::ref_ptr<kyn::Frame> worldFrameAt(kyn::RigidBody& body, const kyn::Frame& connector) {
    kyn::ref_ptr<kyn::Frame> world = kyn::make_ref<kyn::Frame>();
    world->setLocalMatrix(connector.getLocalMatrix() * body.getFrame()->getMatrix());
    return world;
}

// The solve type that the interaction's one string annotation `kyn_solve_type` names exactly:
// DIRECT, DIRECT_AND_ITERATIVE or ITERATIVE; none for anything else.
std::optional<int> solveTypeOf(const Quarn::Core::Object& interaction) {
    const auto annotations = interaction.findAnnotations("kyn_solve_type");
    if (annotations.size() != 1 || !annotations.front()->isString()) {
        return std::nullopt;
    }
    return keywordValue(kSolveTypes, annotations.front()->asString());
}

}  // namespace

bool QuarnToKynMapper::refusedConnectorAxes(const MateConnector& connector) {
    for (const auto& [axis, member] : {std::pair{connector.main_axis(), "main_axis"}, {connector.normal(), "normal"}}) {
        if (axis && axis->length() == 0) {
            if (refusedAxes.insert(&connector).second) {
                reportAt(ZeroLengthConnectorAxis, connector, {member}, member);
            }
            return true;
        }
    }
    return false;
}

kyn::ref_ptr<kyn::Frame> QuarnToKynMapper::mapMateConnector(const std::shared_ptr<MateConnector>& connector) {
    kyn::ref_ptr<kyn::Frame> working = kyn::make_ref<kyn::Frame>();
    std::shared_ptr<Quarn::Core::Object> owner = connector->getOwner();
    if (owner && !std::dynamic_pointer_cast<Quarn::Physics3D::System>(owner) &&
        !std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(owner)) {
        reportAt(MisplacedMateConnector, *connector, placeOfMemberDeclaring(*connector, sourceId), {},
                 connector->getName());
    }
    if (const auto redirected = std::dynamic_pointer_cast<RedirectedMateConnector>(connector)) {
        owner = redirected->redirected_parent();
    }
    if (const auto* frame = owner ? frames.find(owner) : nullptr) {
        working->setParent(frame->get());
    }
    working->setLocalTranslate(mapVec3(connector->position(), 1.0));
    // An axis of zero length points nowhere: the frame is not turned.
    if (refusedConnectorAxes(*connector)) {
        return placedAt(*working);
    }

    const MathVec3 mainAxis = vectorOf(connector->main_axis(), *connector, "main_axis");
    const MathVec3 normal = vectorOf(connector->normal(), *connector, "normal");
    const MathVec3 m = mainAxis->normal();
    MathVec3 across = normal - m * normal->dot(m);
    const bool parallel = std::fabs(normal->normal()->dot(m) - 1.0) < kParallelTolerance ||
                          across->length() < kShortestCrossPart;
    if (parallel) {
        reportAt(ParallelMateConnectorAxes, *connector, placeOfMemberDeclaring(*connector, sourceId), {});
        across = Quarn::Math::Vec3::fromXYZ(0, 0, 0);
    }
    const MathVec3 p = across->normal();
    const auto q1 = Quarn::Math::Quat::fromTo(Quarn::Math::Vec3::Z_AXIS(), m);
    const MathVec3 x1 = q1->rotate(Quarn::Math::Vec3::X_AXIS());
    const double angle = Quarn::Math::Vec3::angleBetweenVectors(x1, p, m);
    const auto rotation = parallel ? q1 : Quarn::Math::Quat::angleAxis(angle, m) * q1;
    working->setLocalRotate(mapQuat(rotation));
    return placedAt(*working);
}

kyn::ref_ptr<kyn::ObserverFrame> QuarnToKynMapper::mapMateConnectorToObserverFrame(
    const std::shared_ptr<MateConnector>& connector) {
    auto body = std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(connector->getOwner());
    if (const auto redirected = std::dynamic_pointer_cast<RedirectedMateConnector>(connector)) {
        body = std::dynamic_pointer_cast<Quarn::Physics3D::Bodies::RigidBody>(redirected->redirected_parent());
    }
    const kyn::ref_ptr<kyn::RigidBody> kynBody = lookupKynRigidBody(body);
    if (!kynBody) {
        SPDLOG_WARN("Could not find KYN rigid body for mate connector {}, creating a static ObserverFrame",
                    connector->getName());
    }
    const MathVec3 position = vectorOf(connector->position(), *connector, "position");
    // An axis of zero length points nowhere: the frame is not turned.
    const kyn::AffineMatrix4x4 placement =
        refusedConnectorAxes(*connector)
            ? kyn::AffineMatrix4x4(kyn::Quat(), mapVec3(position, 1.0))
            : mapTransform(*Quarn::Math::AffineTransform::fromAxes(vectorOf(connector->main_axis(), *connector, "main_axis"),
                                                                  vectorOf(connector->normal(), *connector, "normal"),
                                                                  position));
    kyn::ref_ptr<kyn::ObserverFrame> frame = kyn::make_ref<kyn::ObserverFrame>(kynBody.get(), placement);
    frame->setName(kyn::Name(connector->getName()));
    return frame;
}

std::shared_ptr<Quarn::Physics3D::Interactions::Mate> QuarnToKynMapper::findMateWithSameCharges(
    const std::shared_ptr<Quarn::Physics::Interactions::Interaction>& interaction) const {
    const auto charges = interaction->charges();
    if (charges.empty() || charges.size() > 2) {
        return nullptr;
    }
    const auto* candidates = matesByCharge.find(charges[0]);
    if (candidates == nullptr) {
        return nullptr;
    }
    for (const auto& mate : *candidates) {
        if (mate.get() == interaction.get()) {
            continue;
        }
        const auto mateCharges = mate->Quarn::Physics::Interactions::Interaction::charges();
        if (mateCharges.size() != charges.size()) {
            continue;
        }
        if (charges.size() == 1 || mateCharges[1].get() == charges[1].get()) {
            return mate;
        }
    }
    return nullptr;
}

void QuarnToKynMapper::debugRenderFrame(kyn::RigidBody& body, const kyn::Frame& frame, bool atBodyOrigin) {
    if (debugTncPath.empty()) {
        return;
    }
    const auto mesh = kynUtil::TrimeshReaderWriter::createTrimesh(debugTncPath, 0, kyn::Matrix3x3::diagonal(kyn::Vec3(0.5, 0.5, 0.5)),
                                                                  kyn::Vec3(0, 0, 0));
    if (!mesh) {
        SPDLOG_WARN("Debug mesh {} could not be read: no debug frame drawn", debugTncPath);
        return;
    }
    kyn::ref_ptr<kynCollide::Geometry> geometry = kyn::make_ref<kynCollide::Geometry>(mesh.get());
    geometry->setSensor(true, true);
    geometry->setEnableCollisions(false);
    body.add(geometry, false);
    if (!atBodyOrigin) {
        geometry->getFrame()->setLocalRotate(frame.getRotate());
        geometry->getFrame()->setLocalTranslate(frame.getMatrix().getTranslate());
    }
}

kyn::ref_ptr<kyn::Constraint> QuarnToKynMapper::mapInteraction(
    const std::shared_ptr<Quarn::Physics::Interactions::Interaction>& interaction, const std::string& key,
    const Quarn::Physics3D::System& system, MakeJoint make) {
    const auto charges = interaction->charges();
    const auto first = charges.size() > 0 ? charges[0] : nullptr;
    const auto second = charges.size() > 1 ? charges[1] : nullptr;
    const auto mate = std::dynamic_pointer_cast<Quarn::Physics3D::Interactions::Mate>(interaction);
    if (first && mate) {
        if (auto* mates = matesByCharge.find(first)) {
            mates->insert(mates->begin(), mate);
        } else {
            matesByCharge.insert(first, {mate});
        }
    }
    if (mate && charges.size() > 2) {
        // A mate joins the bodies of its first two charges; the others do nothing, so they are named.
        std::vector<std::string> ignored;
        for (std::size_t k = 2; k < charges.size(); ++k) {
            ignored.push_back(charges[k] ? charges[k]->getName() : std::string("(none)"));
        }
        SPDLOG_WARN("Mate {} joins its first two charges only: {} ignored", mate->getName(),
                    fmt::join(ignored, ", "));
    }
    const auto a = std::dynamic_pointer_cast<MateConnector>(first);
    const auto b = std::dynamic_pointer_cast<MateConnector>(second);
    const auto bodyOf = [this](const std::shared_ptr<MateConnector>& connector) -> kyn::ref_ptr<kyn::RigidBody> {
        if (!connector) {
            return nullptr;
        }
        std::shared_ptr<Quarn::Core::Object> owner = connector->getOwner();
        if (const auto redirected = std::dynamic_pointer_cast<RedirectedMateConnector>(connector)) {
            owner = redirected->redirected_parent();
        }
        const auto* found = owner ? rigidBodies.find(owner) : nullptr;
        return found ? *found : nullptr;
    };
    const kyn::ref_ptr<kyn::RigidBody> bodyA = bodyOf(a);
    const kyn::ref_ptr<kyn::RigidBody> bodyB = bodyOf(b);
    if (!bodyA && !bodyB && !std::dynamic_pointer_cast<RedirectedMateConnector>(a) &&
        !std::dynamic_pointer_cast<RedirectedMateConnector>(b)) {
        reportErrorFromKey(key, MissingBodyConnector, system);
    }
    // Both connectors on one body: the joint would hold that body to itself, that is nothing, and
    // the body would move as if the mate were not there.
    if (mate && bodyA && bodyA == bodyB) {
        reportAt(MateChargesOnOneBody, *mate, {"charges"});
    }
    const kyn::ref_ptr<kyn::Frame> frameA = a ? mapMateConnector(a) : nullptr;
    const kyn::ref_ptr<kyn::Frame> frameB = b ? mapMateConnector(b) : nullptr;

    kyn::ref_ptr<kyn::Constraint> joint;
    if (bodyA && bodyB) {
        if (frameA) debugRenderFrame(*bodyA, *frameA, false);
        if (frameB) debugRenderFrame(*bodyB, *frameB, false);
        // The second connector's body is the joint's first body.
        joint = make(bodyB.get(), frameB.get(), bodyA.get(), frameA.get());
    } else if (bodyA) {
        // The world's side at its connector's frame (the World connector: the origin). The snap
        // does not move a body to the world, so a body whose connector stands elsewhere is pulled
        // there by the joint's rows, about a third of the gap a step at 1/60 s.
        debugRenderFrame(*bodyA, *frameA, false);
        joint = make(bodyA.get(), frameA.get(), nullptr, frameB ? frameB.get() : worldFrameAt(*bodyA, *frameA).get());
    } else if (bodyB) {
        debugRenderFrame(*bodyB, *frameB, false);
        joint = make(bodyB.get(), frameB.get(), nullptr, frameA ? frameA.get() : worldFrameAt(*bodyB, *frameB).get());
    } else {
        joint = make(nullptr, frameB.get(), nullptr, frameA.get());
    }
    joint->setEnable(interaction->enabled());
    // Joined parts often overlap at the joint (robot links do): their contacts would push them
    // apart, and nothing in a model asks for them, so the two bodies of a joint do not collide.
    joint->setEnableContacts(false);
    if (const auto solveType = solveTypeOf(*interaction)) {
        joint->setSolveType(*solveType);
    }
    return joint;
}

kyn::ref_ptr<kyn::Angle> QuarnToKynMapper::findAngleOfType(kyn::AttachmentPair& pair, kyn::Angle::Type type) {
    for (const auto& angle : pair.getAngles()) {
        if (angle->getType() == type) {
            return angle;
        }
    }
    return nullptr;
}

}  // namespace QuarnKyn
