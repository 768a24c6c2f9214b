// Collection: the snap solver's records built from the evaluated tree below the top-level
// system. Only single-object members take part (what extractObjectFieldsTo yields); bodies,
// mates, ranges and systems held in lists are not snapped.
#include <memory>
#include <vector>

#include "bundles/Math/Vec3.h"
#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/Kinematics.h"
#include "bundles/Physics3D/Bodies/RigidBody.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/LinearRange.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RotationalRange.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/Snap/SnapLog.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"

namespace Quarn::Physics3D::Snap {

namespace {

// The returned pointers share ownership, so members stay alive while the list does. The collectors
// below keep raw pointers to some of them after the list is gone, and those rely on another owner,
// such as the system tree.
std::vector<std::shared_ptr<Core::Object>> objectMembers(const System& system) {
    std::vector<std::shared_ptr<Core::Object>> members;
    system.extractObjectFieldsTo(members);
    return members;
}

// Whether the range acts on exactly these connectors, in this order (by identity).
bool sameConnectors(const Physics::Interactions::Interaction& range,
                    const std::vector<std::shared_ptr<Charges::MateConnector>>& connectors) {
    // Order counts: a range on (a, b) does not match a mate on (b, a). `valueFromRanges` depends
    // on this, since it picks the sign by whether the moved connector is the range's first charge.
    const auto charges = range.charges();
    if (charges.size() != connectors.size()) {
        return false;
    }
    for (std::size_t i = 0; i < charges.size(); ++i) {
        // Both sides are compared as `Core::Object` pointers because the two lists have different
        // element types.
        if (static_cast<const Core::Object*>(charges[i].get()) != connectors[i].get()) {
            return false;
        }
    }
    return true;
}

// Insertion order matters here: `valueFromRanges` takes the first finite range that excludes zero,
// so the order of `ranges` decides which of several matching ranges sets the start value.
template <typename Range>
void attachRanges(const std::vector<Range*>& ranges, const std::vector<std::shared_ptr<Charges::MateConnector>>& connectors,
                  InsertionOrderedSet<Range*>& attached) {
    for (Range* range : ranges) {
        if (range && sameConnectors(*range, connectors)) {
            attached.insert(range);
        }
    }
}

// Whether every connector is there with the three members that place it.
bool snappable(const std::vector<std::shared_ptr<Charges::MateConnector>>& connectors) {
    // The solver steps work on a pair of connectors, so a mate with fewer than two gets no record.
    if (connectors.size() < 2) {
        return false;
    }
    for (const auto& connector : connectors) {
        if (!connector || !connector->main_axis() || !connector->position() || !connector->normal()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The adaptive and redirected steps both take their pair from here, so they agree on which
// connector is first and which is second.
Snap::MateConnectors Snap::connectorsOf(const Interactions::Mate& mate) {
    return firstTwoConnectors(mate);
}

// Appends to the caller's lists, depth first. The lists must be complete before
// `collectMatesAndFrames` runs, because ranges are attached only when a mate's record is created.
void Snap::collectRanges(System* system, std::vector<Interactions::RotationalRange*>& rotationalRanges,
                         std::vector<Interactions::LinearRange*>& linearRanges) {
    if (!system) {
        return;
    }
    const auto members = objectMembers(*system);
    for (const auto& member : members) {
        if (auto range = dynamic_cast<Interactions::RotationalRange*>(member.get())) {
            rotationalRanges.push_back(range);
        }
    }
    for (const auto& member : members) {
        if (auto range = dynamic_cast<Interactions::LinearRange*>(member.get())) {
            linearRanges.push_back(range);
        }
    }
    // Recursing last puts a system's own ranges ahead of those nested in it, so an outer range
    // wins when both match the same mate and exclude zero.
    for (const auto& member : members) {
        if (auto subsystem = dynamic_cast<System*>(member.get())) {
            collectRanges(subsystem, rotationalRanges, linearRanges);
        }
    }
}

// Each level passes on the same full range lists, so a mate can be limited by a range declared in
// a different system. Frames are added bodies first, then the system, then its sub-systems: S with
// body A and sub-system T holding body B gives A, S, B, T.
void Snap::collectMatesAndFrames(System* system, std::vector<Core::Object*>& kinematicallyControlled,
                                 const std::vector<Interactions::RotationalRange*>& rotationalRanges,
                                 const std::vector<Interactions::LinearRange*>& linearRanges) {
    if (!system) {
        return;
    }
    std::vector<std::shared_ptr<Interactions::Mate>> mates;
    std::vector<System*> subsystems;
    std::vector<Bodies::Body*> bodies;
    for (const auto& member : objectMembers(*system)) {
        if (auto mate = std::dynamic_pointer_cast<Interactions::Mate>(member)) {
            mates.push_back(std::move(mate));
        } else if (auto subsystem = dynamic_cast<System*>(member.get())) {
            subsystems.push_back(subsystem);
        } else if (auto body = dynamic_cast<Bodies::Body*>(member.get())) {
            bodies.push_back(body);
        }
    }

    for (const auto& mate : mates) {
        const auto connectors = mate->charges();
        // A skipped mate has no entry in `m_mates`, and its ranges are attached to nothing.
        if (!snappable(connectors)) {
            continue;
        }
        auto record = std::make_shared<SnapMate>(mate);
        attachRanges(rotationalRanges, connectors, record->m_rotationalRanges);
        attachRanges(linearRanges, connectors, record->m_linearRanges);
        m_mates.set(mate.get(), std::move(record));
    }
    for (Bodies::Body* body : bodies) {
        auto kinematics = body->kinematics();
        // A body without kinematics still gets a frame, so looking it up by object finds one.
        addFrame(*body, kinematics ? kinematics->local_transform() : nullptr);
    }
    // Each call adds the frame of its own system only; a sub-system's frame comes from the
    // recursive call.
    addFrame(*system, system->local_transform());
    for (System* subsystem : subsystems) {
        collectMatesAndFrames(subsystem, kinematicallyControlled, rotationalRanges, linearRanges);
    }
    // Runs after the recursion, so bodies listed by nested systems precede those of the outer one.
    // A body listed by two systems appears twice.
    for (const auto& body : system->kinematically_controlled()) {
        kinematicallyControlled.push_back(body.get());
    }
}

void Snap::addFrame(const Core::Object& object, std::shared_ptr<Transform> transform) {
    if (!transform) {
        QUARN_SNAP_TRACE("{} has no transform: its frame stays at the identity", object.getName());
    }
    // The key is the object's address, which `redirectLocalTransform` uses to find the frames of a
    // connector's owner and redirected parent.
    m_frames.set(&object, std::make_shared<SnapFrame>(std::move(transform)));
}

}  // namespace Quarn::Physics3D::Snap
