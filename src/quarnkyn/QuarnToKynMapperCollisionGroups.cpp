// Collision groups: the group's name on the layer geometries of its systems, bodies and
// geometries, and the disabled pairs of groups in the simulation's collision space. A group is
// known to the layer by its member name alone, so groups of the same name in different systems
// are one group.
#include <memory>
#include <string>
#include <unordered_set>

#include <spdlog/spdlog.h>

#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/ContactGeometry.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Simulation/CollisionGroup.h"
#include "bundles/Simulation/DisableCollisionPair.h"
#include "quarnkyn/QuarnToKynMapper.h"

namespace QuarnKyn {
namespace {

// The layer's name of a group: its member name, the last segment of its dotted path.
kyn::Name groupName(const Quarn::Core::Object& group) {
    // For "cell.robot.wheels" the last dot is at index 10, so the name is "wheels". A path without
    // a dot is kept whole: rfind returns npos, and adding 1 wraps it to 0.
    const std::string& path = group.getName();
    return kyn::Name(path.substr(path.rfind('.') + 1));
}

}  // namespace

// Entries that are null or not of the 3D types fail their cast and are passed over without a
// message. Everything below looks up rigidBodies and assemblies, so the bodies and systems must be
// mapped first, or their members are silently left out of the group.
void QuarnToKynMapper::mapCollisionGroup(const Quarn::Simulation::CollisionGroup& group) {
    for (const auto& system : group.systems()) {
        if (const auto system3D = std::dynamic_pointer_cast<Quarn::Physics3D::System>(system)) {
            mapSystemToCollisionGroup(system3D, group);
        }
    }
    for (const auto& body : group.bodies()) {
        if (const auto* body3D = dynamic_cast<const Quarn::Physics3D::Bodies::Body*>(body.get())) {
            mapBodyToCollisionGroup(*body3D, group);
        }
    }
    for (const auto& geometry : group.geometries()) {
        if (const auto* geometry3D = dynamic_cast<const Quarn::Physics3D::Charges::ContactGeometry*>(geometry.get())) {
            mapGeometryToCollisionGroup(*geometry3D, group);
        }
    }
}

void QuarnToKynMapper::mapSystemToCollisionGroup(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                                 const Quarn::Simulation::CollisionGroup& group) {
    // The set lasts for one listed system, so a system that the group names directly and also
    // reaches through a parent is walked for each entry.
    std::unordered_set<const Quarn::Core::Object*> visited;
    mapSystemToCollisionGroup(system, group, visited);
}

void QuarnToKynMapper::mapSystemToCollisionGroup(const std::shared_ptr<Quarn::Physics3D::System>& system,
                                                 const Quarn::Simulation::CollisionGroup& group,
                                                 std::unordered_set<const Quarn::Core::Object*>& visited) {
    // A system that holds one of its owners is joined once.
    if (!visited.insert(system.get()).second) {
        return;
    }
    for (const auto& body : system->getValues<Quarn::Physics3D::Bodies::RigidBody>()) {
        mapBodyToCollisionGroup(*body, group);
    }
    const auto subsystems = system->getValues<Quarn::Physics3D::System>();
    for (const auto& subsystem : subsystems) {
        mapSystemToCollisionGroup(subsystem, group, visited);
    }
    // Looked up only after the bodies and subsystems are walked: a system without an assembly
    // still has those joined, and only the step below needs one.
    const auto* assembly = assemblies.find(system);
    if (assembly == nullptr) {
        return;
    }
    const kyn::Name name = groupName(group);
    for (const auto& subassembly : (*assembly)->getAssemblies()) {
        // Compared by pointer with the assemblies of the direct subsystems, which the recursion
        // above has already handled. With subassemblies A, mapped from a subsystem, and T, mapped
        // from none, A is skipped and T is labelled.
        bool ofSubsystem = false;
        for (const auto& subsystem : subsystems) {
            const auto* mapped = assemblies.find(subsystem);
            ofSubsystem = ofSubsystem || (mapped != nullptr && mapped->get() == subassembly.get());
        }
        if (ofSubsystem) {
            continue;
        }
        // Made under the system by another mapping (a track, a gripper): its bodies join too.
        for (const auto& body : subassembly->getRigidBodies()) {
            // The name goes straight onto the layer geometries here, with no lookup from a model
            // geometry to its body.
            for (const auto& geometry : body->getGeometries()) {
                geometry->addGroup(name, false);
            }
        }
    }
}

// Accepts the general body type, but a body with no entry in rigidBodies adds nothing, because
// each geometry finds its layer body through its owner.
void QuarnToKynMapper::mapBodyToCollisionGroup(const Quarn::Physics3D::Bodies::Body& body,
                                               const Quarn::Simulation::CollisionGroup& group) {
    for (const auto& geometry : body.getValues<Quarn::Physics3D::Charges::ContactGeometry>()) {
        mapGeometryToCollisionGroup(*geometry, group);
    }
}

void QuarnToKynMapper::mapGeometryToCollisionGroup(const Quarn::Physics3D::Charges::ContactGeometry& geometry,
                                                   const Quarn::Simulation::CollisionGroup& group) {
    const auto owner = geometry.getOwner();
    // An entry with an empty reference counts as unmapped, since mapBody returns null for a body
    // it refuses.
    const auto* body = owner ? rigidBodies.find(owner) : nullptr;
    if (body == nullptr || !*body) {
        return;
    }
    SPDLOG_TRACE("Adding {} to collision group {}", geometry.getName(), groupName(group).str());
    // The layer geometry is found by its mapped name within the owner's body; if none has that
    // name, the group is not applied.
    if (auto* kynGeometry = (*body)->getGeometry(mapName(geometry.getName()))) {
        kynGeometry->addGroup(groupName(group), false);
    }
}

void QuarnToKynMapper::disableCollisionPairs(const Quarn::Core::Object& object) {
    std::unordered_set<const Quarn::Core::Object*> visited;
    disableCollisionPairs(object, visited);
}

// Descends only through nested systems, whatever object it starts from, and the set ends the walk
// if systems contain each other.
void QuarnToKynMapper::disableCollisionPairs(const Quarn::Core::Object& object,
                                             std::unordered_set<const Quarn::Core::Object*>& visited) {
    if (!visited.insert(&object).second) {
        return;
    }
    for (const auto& subsystem : object.getValues<Quarn::Physics3D::System>()) {
        disableCollisionPairs(*subsystem, visited);
    }
    for (const auto& pair : object.getValues<Quarn::Simulation::DisableCollisionPair>()) {
        if (!pair->group1() || !pair->group2()) {
            SPDLOG_ERROR("Disabled collision pair {} names no group on one side: skipped", pair->getName());
            continue;
        }
        // Tested per pair, so a model without disabled pairs logs nothing, and each pair that is
        // dropped is named.
        if (simulation == nullptr) {
            SPDLOG_ERROR("No simulation for the disabled collision pair {}", pair->getName());
            continue;
        }
        // The pair holds for the whole collision space, not just the system that declares it:
        // disabling "a.wheels" with "a.floor" also covers "b.wheels", as both shorten to "wheels".
        simulation->getSpace()->setEnablePair(groupName(*pair->group1()), groupName(*pair->group2()), false);
    }
}

}  // namespace QuarnKyn
