// Vacuum grippers: one layer suction gripper per holder body with its vacuum system and the cups
// on that holder; a six-degree-of-freedom cup also gets its mesh deformer and the toggler that
// switches it between its resting and collapsed joints.
#include <algorithm>

#include <spdlog/spdlog.h>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/ExternalTriMeshGeometry.h"
#include "bundles/Physics3D/Charges/RedirectedMateConnector.h"
#include "bundles/Physics3D/Interactions/Lock.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/Robotics/EndEffectors/ConstantVacuumSystem.h"
#include "bundles/Robotics/EndEffectors/SixDofSuctionCup.h"
#include "bundles/Robotics/EndEffectors/SixDofSuctionCupJoint.h"
#include "bundles/Robotics/EndEffectors/SuctionCup.h"
#include "bundles/Robotics/EndEffectors/VacuumGripper.h"
#include "bundles/Robotics/EndEffectors/VacuumSystem.h"
#include "quarnkyn/QuarnToKynMapper.h"
#include "quarnkyn/SuctionCupStateToggler.h"

namespace QuarnKyn {
namespace {

using namespace Quarn::Robotics::EndEffectors;

// The vacuum level of a gripper without a constant vacuum system.
constexpr double kDefaultVacuumLevel = 0.5;
// Lip points of a cup, and the gap (m) at which its lip counts as off the surface.
constexpr unsigned kLipPoints = 8;
constexpr double kSealGap = 0.01;

// The body a cup hangs on: the redirected parent of its gripper connector; null when unset.
std::shared_ptr<Quarn::Physics3D::Bodies::Body> holderOf(const SuctionCup& cup) {
    const auto connector = cup.gripper_connector();
    return connector ? connector->redirected_parent() : nullptr;
}

}  // namespace

// Works in two passes: the first collects the distinct holders, the second makes one gripper for
// each. Cups on bodies A, B, A give two grippers, the first with cups 1 and 3, the second with cup
// 2, both under the name mapped from the model gripper. The rigid bodies must be mapped before
// this runs, since holders and cups are looked up among them, and the assembly must not be null.
std::vector<kyn::ref_ptr<kynModel::SuctionGripper>> QuarnToKynMapper::mapVacuumGripper(
    const std::shared_ptr<VacuumGripper>& gripper, const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    // The distinct holders, in the order their first cups are listed.
    std::vector<std::shared_ptr<Quarn::Physics3D::Bodies::Body>> holders;
    for (const auto& cup : gripper->suction_cups()) {
        // A null entry in the list and a cup without a holder both end as a null holder, so one
        // test below covers the two.
        const auto holder = cup ? holderOf(*cup) : nullptr;
        if (!holder) {
            SPDLOG_ERROR("Suction cup {} of {} hangs on no holder body: not mapped",
                         cup ? cup->getName() : std::string("<none>"), gripper->getName());
            continue;
        }
        // Compares body identity, not names. The linear search keeps the listing order, which a
        // set ordered by address would lose.
        if (std::find(holders.begin(), holders.end(), holder) == holders.end()) {
            holders.push_back(holder);
        }
    }
    // The cast gives null for an unset vacuum system as well as for one of another kind, and both
    // fall back to the default level.
    const auto constant = std::dynamic_pointer_cast<ConstantVacuumSystem>(gripper->vacuum_system());
    const double level = constant ? constant->vacuum_level() : kDefaultVacuumLevel;

    std::vector<kyn::ref_ptr<kynModel::SuctionGripper>> made;
    for (const auto& holder : holders) {
        const auto* holderBody = rigidBodies.find(holder);
        // A holder without a mapped body yields no gripper, and its cups are not mapped either.
        if (holderBody == nullptr) {
            continue;
        }
        kyn::ref_ptr<kynModel::SuctionGripper> suctionGripper = kyn::make_ref<kynModel::SuctionGripper>(holderBody->get());
        suctionGripper->setName(mapName(gripper->getName()));
        const auto& bodies = assembly->getRigidBodies();
        // Only a warning: the gripper is still made on the holder body when the assembly does not
        // list it.
        if (std::none_of(bodies.begin(), bodies.end(), [&](const auto& body) { return body.get() == holderBody->get(); })) {
            SPDLOG_WARN("Holder not defined in same system as VacuumGripper, implement assembly = getAssembly(kyn_body)");
        }
        // Made anew for each holder, so grippers split from one model gripper share the level and
        // the pump setting but not the vacuum system. It must be set before the cups are mapped,
        // as they are handed it below.
        suctionGripper->setVacuumSystem(new kynModel::VacuumSystem(level));
        suctionGripper->getVacuumSystem()->setEnablePump(gripper->activated());
        for (const auto& cup : gripper->suction_cups()) {
            // The null test is needed again, because the first pass left such entries out of the
            // holders but not out of the cup list.
            if (cup && holderOf(*cup) == holder) {
                // A cup whose own body is not mapped comes back null and is left out; the others
                // are still added.
                if (const auto kynCup = mapSuctionCup(cup, suctionGripper->getVacuumSystem())) {
                    suctionGripper->addSuctionCup(kynCup.get());
                }
            }
        }
        made.push_back(suctionGripper);
    }
    return made;
}

// Returns null without a mapped cup body, and the plain cup as soon as something the deformer
// needs is absent: the six-degree-of-freedom type, a mapped geometry or a triangle mesh in it.
// Past those tests the deformer is always made, while the toggler also needs both joints.
kyn::ref_ptr<kynModel::SuctionCup> QuarnToKynMapper::mapSuctionCup(const std::shared_ptr<SuctionCup>& cup,
                                                                  kynModel::VacuumSystem* vacuumSystem) {
    const auto body = cup->body();
    const auto* cupBody = body ? rigidBodies.find(body) : nullptr;
    if (cupBody == nullptr) {
        return nullptr;
    }
    kyn::ref_ptr<kynModel::SuctionCup> kynCup = new kynModel::SuctionCup(
        cupBody->get(), cup->lip_radius(), cup->resting_height(), kLipPoints, mapVec3(cup->lip_normal(), 1.0), kSealGap);
    const auto sixDof = std::dynamic_pointer_cast<SixDofSuctionCup>(cup);
    if (!sixDof) {
        return kynCup;
    }
    const auto geometry = sixDof->geometry();
    const auto* kynGeometry = geometry ? geometries.find(geometry) : nullptr;
    if (kynGeometry == nullptr) {
        return kynCup;
    }
    // Each turn of the loop assigns the result of the cast, so a shape of another type resets this
    // to null, and the break keeps the first mesh found.
    kynCollide::Trimesh* mesh = nullptr;
    for (const auto& shape : (*kynGeometry)->getShapes()) {
        if ((mesh = dynamic_cast<kynCollide::Trimesh*>(shape.get())) != nullptr) {
            break;
        }
    }
    if (mesh == nullptr) {
        return kynCup;
    }
    kyn::ref_ptr<kynUtil::TrimeshDeformer> deformer = kyn::make_ref<kynUtil::TrimeshDeformer>(mesh, kynGeometry->get());
    deformer->setEnableUpdateCollisionGeometry(false);

    // The holder frame at the gripper connector on the holder's body, the cup frame on the cup's.
    const auto connector = cup->gripper_connector();
    const auto holder = holderOf(*cup);
    const auto* holderBody = holder ? rigidBodies.find(holder) : nullptr;
    kyn::ref_ptr<kyn::Frame> holderFrame = kyn::make_ref<kyn::Frame>();
    // Cups coming from mapVacuumGripper have a mapped holder, so their frame gets a parent here;
    // for any other call without one the frame stays without a parent.
    if (holderBody != nullptr) {
        holderFrame->setParent((*holderBody)->getFrame());
    }
    holderFrame->setLocalTranslate(mapVec3(connector ? connector->position() : nullptr, 1.0));
    holderFrame->postTransformUpdate();
    kyn::ref_ptr<kyn::Frame> cupFrame = kyn::make_ref<kyn::Frame>();
    cupFrame->setParent((*cupBody)->getFrame());
    deformer->activateDualFrameInterapolation(cupFrame.get(), holderFrame.get(),
                                              mapVec3(sixDof->local_geometry_axis(), 1.0));
    // Registered before the joints are looked up, so the deformer stays in place even when no
    // toggler can be made.
    eventListeners.push_back(deformer.get());

    const auto collapsed = sixDof->collapsed_joint();
    const auto resting = sixDof->resting_joint();
    const auto* grip = collapsed ? constraints.find(collapsed) : nullptr;
    const auto* rest = resting ? constraints.find(resting) : nullptr;
    // Two kinds of absence are tested: no entry for the joint, and an entry that holds a null
    // constraint. The toggler takes both constraints, so one alone is not enough.
    if (grip != nullptr && rest != nullptr && *grip && *rest) {
        eventListeners.push_back(
            new SuctionCupStateToggler(kynCup.get(), holderFrame.get(), cupFrame.get(), grip->get(), rest->get(), vacuumSystem));
    } else {
        SPDLOG_WARN("Suction cup {} has no mapped collapsed_joint or resting_joint: it is not switched between them",
                    cup->getName());
    }
    // The cup is passed as its own system, so its body is moved by the cup's local transform
    // unless an assembly mapped for the cup already carries that body.
    placeBodyBySystem(**cupBody, cup);
    return kynCup;
}

}  // namespace QuarnKyn
