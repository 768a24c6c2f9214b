// The five passes over a Physics3D system tree, and the parts of the mapping that they call.
// Pass 1 builds the assemblies, frames and geometry materials, pass 2 the cached shapes, static
// geometries, power-line units, rigid bodies and terrains, pass 3 the tracks, pass 4 the kinematic
// locks, drive-train units, joints, contact materials, collision groups, kinematic control,
// observer frames, vacuum grippers and shovels and collects the actuators, pass 5 the motors,
// ranges and springs of joints and the one-dimensional velocity motors; interactions of other
// kinds are skipped with a debug-level log line until their mapping exists.
#include <functional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "bundles/DriveTrain/CombustionEngine.h"
#include "bundles/DriveTrain/Differential.h"
#include "bundles/DriveTrain/EmpiricalTorqueConverter.h"
#include "bundles/DriveTrain/Gear.h"
#include "bundles/DriveTrain/HingeActuator.h"
#include "bundles/DriveTrain/PrismaticActuator.h"
#include "bundles/Physics/Interactions/Interaction.h"
#include "bundles/Physics/Interactions/SurfaceContact/Model.h"
#include "bundles/Physics/KinematicLock.h"
#include "bundles/Physics1D/Bodies/RotationalBody.h"
#include "bundles/Physics1D/Interactions/VelocityMotor.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/ForceMotor.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RangeInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/SpringInteraction1DOF.h"
#include "bundles/Physics3D/Interactions/TorqueMotor.h"
#include "bundles/Physics3D/Interactions/VelocityMotor.h"
#include "bundles/Physics3D/Signals/MateConnector/Output.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/Robotics/EndEffectors/VacuumGripper.h"
#include "bundles/Simulation/CollisionGroup.h"
#include "bundles/Simulation/DisableCollisionPair.h"
#include "bundles/Terrain/Shovel.h"
#include "bundles/Terrain/Terrain.h"
#include "bundles/Vehicles/Tracks/System.h"
#include "quarnkyn/JointKinds.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

using Quarn::Core::Object;

template <class T>
bool is(const Object& object) {
    return dynamic_cast<const T*>(&object) != nullptr;
}

// Interactions that pass 5 maps onto the joints of pass 4: motors, ranges and springs.
bool isController(const Object& object) {
    return is<Quarn::Physics3D::Interactions::VelocityMotor>(object) ||
           is<Quarn::Physics3D::Interactions::TorqueMotor>(object) ||
           is<Quarn::Physics3D::Interactions::ForceMotor>(object) ||
           is<Quarn::Physics3D::Interactions::RangeInteraction1DOF>(object) ||
           is<Quarn::Physics3D::Interactions::SpringInteraction1DOF>(object) ||
           is<Quarn::Physics1D::Interactions::VelocityMotor>(object);
}

// The mates that pass 4 turns into joints.
bool isJoint(const Object& object) { return jointKindOf(object) != nullptr; }

// The drive-train elements that pass 4 puts on the power line.
bool isDriveTrainUnit(const Object& object) {
    return is<Quarn::DriveTrain::Gear>(object) || is<Quarn::DriveTrain::Differential>(object) ||
           is<Quarn::DriveTrain::EmpiricalTorqueConverter>(object) || is<Quarn::DriveTrain::CombustionEngine>(object);
}

// The name of the constant connector that stands for the world: outputs relative to it need no frame.
constexpr const char* kWorldConnectorName = "Physics3D.Charges.World";

// A member kind that a pass maps: its pass, what the log calls it, and its class test.
struct MemberKind {
    int pass;
    std::string_view name;
    std::function<bool(const Object&)> test;
};

const std::vector<MemberKind>& memberKinds() {
    static const std::vector<MemberKind> kinds = {
        {4, "interaction", [](const Object& o) {
             return is<Quarn::Physics::Interactions::Interaction>(o) && !isController(o) && !isJoint(o) &&
                    !isDriveTrainUnit(o);
         }},
    };
    return kinds;
}

}  // namespace

template <class Pass>
void QuarnToKynMapper::forEachMappedSubsystem(const Quarn::Physics3D::System& system,
                                              const kyn::ref_ptr<kynSDK::Assembly>& assembly, Pass pass) {
    for (const auto& subsystem : system.getValues<Quarn::Physics3D::System>()) {
        // Only where pass 1 nested the subsystem's assembly: each system is visited once, also
        // when two systems hold it or it holds one of its owners.
        const auto* subassembly = assemblies.find(subsystem);
        if (subassembly != nullptr && (*subassembly)->getParent() == assembly.get()) {
            pass(subsystem, *subassembly);
        }
    }
}

void QuarnToKynMapper::skipUnmappedMembers(int passNumber, const Quarn::Physics3D::System& system) const {
    for (const auto& member : system.getValues<Object>()) {
        for (const auto& kind : memberKinds()) {
            if (kind.pass == passNumber && kind.test(*member)) {
                SPDLOG_DEBUG("Not mapped yet: {} {} of system {}", kind.name, member->getName(), system.getName());
                break;
            }
        }
    }
}

kyn::ref_ptr<kynSDK::Assembly> QuarnToKynMapper::mapSystemPass1(
    const std::shared_ptr<Quarn::Physics3D::System>& system) {
    kyn::ref_ptr<kynSDK::Assembly> assembly = kyn::make_ref<kynSDK::Assembly>();
    assembly->setName(mapName(system->getName()));
    if (const auto transform = system->local_transform()) {
        refusedRotation(transform, "local_transform");
        mapLocalTransform(*assembly->getFrame(), *transform);
    } else {
        SPDLOG_ERROR("System {} has no local_transform: placed at its parent's origin", system->getName());
    }
    frames.insert(system, assembly->getFrame());
    assemblies.insert(system, assembly);
    for (const auto& subsystem : system->getValues<Quarn::Physics3D::System>()) {
        // A system held by two systems, or by one of its own subsystems, has its assembly already.
        if (assemblies.contains(subsystem)) {
            SPDLOG_WARN("System {} of {} has an assembly already: not nested again", subsystem->getName(),
                        system->getName());
            continue;
        }
        assembly->add(mapSystemPass1(subsystem));
    }
    // The materials of the bodies' geometries, then of the system's own, before any geometry is
    // built: geometry mapping only looks them up.
    for (const auto& body : system->getValues<Quarn::Physics3D::Bodies::RigidBody>()) {
        for (const auto& geometry : body->getValues<Quarn::Physics3D::Charges::ContactGeometry>()) {
            findAndMapMaterialInGeometry(geometry);
        }
    }
    for (const auto& geometry : system->getValues<Quarn::Physics3D::Charges::ContactGeometry>()) {
        findAndMapMaterialInGeometry(geometry);
    }
    return assembly;
}

void QuarnToKynMapper::mapSystemPass2(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                      const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    forEachMappedSubsystem(*system, assembly, [&](const auto& subsystem, const auto& subassembly) {
        mapSystemPass2(subsystem, subassembly);
    });
    // The system's own geometries, bodiless: cached shapes first, then those built from members.
    for (const auto& geometry : mapCachedGeometries(*system)) {
        assembly->add(geometry);
    }
    for (const auto& geometry : mapObjectGeometries(*system)) {
        assembly->add(geometry);
    }
    skipUnmappedMembers(2, *system);
    for (const auto& body : system->getValues<Quarn::Physics1D::Bodies::RotationalBody>()) {
        // A body that two systems hold is one unit, made in the first system visited: a second
        // unit of its name would turn on its own, joined to nothing.
        if (units.contains(body)) {
            continue;
        }
        const kyn::ref_ptr<kynPowerLine::Unit> unit = mapRotationalBody(body);
        units.insert(body, unit);
        powerLine->add(unit.get());
    }
    for (const auto& body : system->getValues<Quarn::Physics3D::Bodies::RigidBody>()) {
        // A body that two systems hold is mapped in the first one visited.
        if (rigidBodies.contains(body)) {
            continue;
        }
        if (auto kynBody = mapBody(*body)) {
            assembly->add(kynBody);
            // The velocities are given in the body's own frame: mapBody turned them by the body's
            // placement in its system, the systems around it turn them on into the world's axes.
            const kyn::AffineMatrix4x4 systems = assembly->getFrame()->getMatrix();
            kynBody->setVelocity(systems.transform3x3(kynBody->getVelocity()));
            kynBody->setAngularVelocity(systems.transform3x3(kynBody->getAngularVelocity()));
            rigidBodies.insert(body, kynBody);
        }
    }
    for (const auto& terrain : system->getValues<Quarn::Terrain::Terrain>()) {
        // A terrain that two systems hold is one terrain, in the first system visited.
        if (!terrains.contains(terrain)) {
            assembly->add(mapTerrain(terrain));
        }
    }
}

void QuarnToKynMapper::mapSystemPass3(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                      const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    forEachMappedSubsystem(*system, assembly, [&](const auto& subsystem, const auto& subassembly) {
        mapSystemPass3(subsystem, subassembly);
    });
    for (const auto& trackSystem : system->getValues<Quarn::Vehicles::Tracks::System>()) {
        // One track per track system, made where pass 1 nested its assembly.
        const auto* own = assemblies.find(trackSystem);
        if (own != nullptr && (*own)->getParent() != assembly.get()) {
            continue;
        }
        const auto track = mapTrackSystem(trackSystem);
        const auto owner = std::dynamic_pointer_cast<Quarn::Physics3D::System>(trackSystem->getOwner());
        const auto* ownerAssembly = owner ? assemblies.find(owner) : nullptr;
        if (track && ownerAssembly != nullptr) {
            (*ownerAssembly)->add(static_cast<kynSDK::Assembly*>(track.get()));
            tracks.push_back(track);
        }
    }
}

void QuarnToKynMapper::mapJoints(const Quarn::Physics3D::System& system, const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    for (const JointKind& kind : jointKinds()) {
        for (const auto& [name, mate] : kind.entries(system)) {
            // Its initial angle and position placed the bodies before the mapping: a refused one
            // is reported, and the joint still made, as the bodies stand.
            refusedNumbers(*mate);
            const kyn::ref_ptr<kyn::Constraint> joint = kind.map(*this, mate, name, system);
            joint->setName(mapName(mate->getName()));
            if (auto* one = dynamic_cast<kyn::Constraint1DOF*>(joint.get())) {
                constraints1DOF.insert(mate, one);
            } else if (auto* two = dynamic_cast<kyn::Constraint2DOF*>(joint.get())) {
                constraints2DOF.insert(mate, two);
            }
            constraints.insert(mate, joint);
            assembly->add(joint.get());
        }
    }
}

void QuarnToKynMapper::addObserverFrame(const std::shared_ptr<Quarn::Physics3D::Charges::MateConnector>& connector,
                                        const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    if (assembly->getObserverFrame(kyn::Name(connector->getName()), true) == nullptr) {
        assembly->add(mapMateConnectorToObserverFrame(connector).get());
    }
}

void QuarnToKynMapper::mapSystemPass4(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                      const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    forEachMappedSubsystem(*system, assembly, [&](const auto& subsystem, const auto& subassembly) {
        mapSystemPass4(subsystem, subassembly);
    });
    skipUnmappedMembers(4, *system);
    for (const auto& lock : system->getValues<Quarn::Physics::KinematicLock>()) {
        if (const auto merged = mapKinematicLock(*lock)) {
            assembly->add(merged.get());
            mergedBodies.push_back(merged);
        }
    }
    mapDriveTrainUnits(*system);
    mapJoints(*system, assembly);
    for (const auto& actuator : system->getValues<Quarn::DriveTrain::HingeActuator>()) {
        actuators.insert(actuator, true);
    }
    for (const auto& actuator : system->getValues<Quarn::DriveTrain::PrismaticActuator>()) {
        actuators.insert(actuator, true);
    }
    for (const auto& model : system->getValues<Quarn::Physics::Interactions::SurfaceContact::Model>()) {
        mapSurfaceContactDefinition(model);
    }
    for (const auto& group : system->getValues<Quarn::Simulation::CollisionGroup>()) {
        mapCollisionGroup(*group);
    }
    const Quarn::Core::Any controlled = system->getDynamic("kinematically_controlled");
    if (controlled.isArray()) {
        for (const auto& element : controlled.asArray()) {
            setMotionControl(element);
        }
    }
    holdMergedWithHeld();
    for (const auto& gripper : system->getValues<Quarn::Robotics::EndEffectors::VacuumGripper>()) {
        for (const auto& suctionGripper : mapVacuumGripper(gripper, assembly)) {
            assembly->add(static_cast<kynSDK::Assembly*>(suctionGripper.get()));
        }
    }
    for (const auto& shovel : system->getValues<Quarn::Terrain::Shovel>()) {
        mapShovel(*shovel);
    }
    for (const auto& output : system->getValues<Quarn::Physics3D::Signals::MateConnector::Output>()) {
        const auto source = output->source();
        const auto relative = output->relative_to();
        if (!source) {
            SPDLOG_ERROR("Output {} has no source connector: no observer frame", output->getName());
        } else {
            addObserverFrame(source, assembly);
        }
        if (relative && !(relative->getName() == kWorldConnectorName && !relative->getOwner())) {
            addObserverFrame(relative, assembly);
        }
    }
}

void QuarnToKynMapper::mapSystemPass5(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                      const kyn::ref_ptr<kynSDK::Assembly>& assembly) {
    forEachMappedSubsystem(*system, assembly, [&](const auto& subsystem, const auto& subassembly) {
        mapSystemPass5(subsystem, subassembly);
    });
    mapControllers(*system, assembly);
}


}  // namespace QuarnKyn
