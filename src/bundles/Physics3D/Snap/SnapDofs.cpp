// The degree-of-freedom search: which frames may still move a connector, which free degrees of
// freedom the constrained frames above it offer, and how a mate's degrees of freedom merge with
// those a frame already has.
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/MateKinds.h"
#include "bundles/Physics3D/Snap/SnapGeometry.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/Snap/SnapLog.h"

namespace Quarn::Physics3D::Snap {

namespace {

// Two unit directions closer than this (by their dot product) lie on the same line.
constexpr double kSameDirection = 0.9999;
// Origins closer than this coincide.
constexpr double kSameOrigin = 0.0001;

// The axis is set to the connector's main axis here. Only the range set that fits the type is
// filled, the other stays empty, so a rotational degree of freedom carries no linear limits and
// the reverse. The mate must not be empty, since its ranges are read without a check.
std::shared_ptr<SnapDOF> newDof(SnapDOFType type, const std::shared_ptr<SnapMate>& mate,
                                const std::shared_ptr<Charges::MateConnector>& connector,
                                const std::shared_ptr<SnapFrame>& frame) {
    auto dof = std::make_shared<SnapDOF>();
    dof->m_type = type;
    dof->m_axis = SnapDOFAxis::MainAxis;
    dof->m_connector = connector;
    dof->m_frame = frame;
    dof->m_mate = mate;
    if (type == SnapDOFType::Rotational) {
        dof->m_rotationalRanges = mate->m_rotationalRanges;
    } else {
        dof->m_linearRanges = mate->m_linearRanges;
    }
    return dof;
}

// The degree of freedom of the snap for a free degree of freedom of a mate kind.
SnapDOFType dofTypeOf(MateFreedom freedom) {
    switch (freedom) {
        case MateFreedom::Rotational:
            return SnapDOFType::Rotational;
        case MateFreedom::Translational:
            return SnapDOFType::Translational;
    }
    // Reached only by a value outside the two enumerators, since both cases above return.
    return SnapDOFType::Rotational;
}

}  // namespace

// Walks from the connector's frame upwards and appends the unconstrained frames, nearest first. A
// constrained frame is skipped but the walk goes on above it. The common ancestor ends the walk
// because moving it, or a frame above it, would carry both connectors along and leave the gap
// between them as it was. The root is left out because it has no parent; without a mate the walk
// runs up to just below it.
void Snap::search(const std::shared_ptr<Charges::MateConnector>& connector, const std::shared_ptr<SnapMate>& mate,
                  std::vector<std::shared_ptr<SnapFrame>>& frames) const {
    const SnapFrame* ancestor = mate ? mate->m_commonAncestor.get() : nullptr;
    for (auto frame = connectorFrame(connector, mate.get()); frame && frame->m_parent && frame.get() != ancestor;
         frame = frame->m_parent) {
        if (m_constraints.count(frame.get()) == 0) {
            frames.push_back(frame);
        }
    }
}

// Unlike search, this walk ends at the first unconstrained frame. With a constrained body in a
// constrained system A inside an unconstrained system B, the free degrees of freedom of the body
// and of A are collected, and those of B are not. Locked ones are passed over, and the order is
// again nearest first.
void Snap::searchDOFs(const std::shared_ptr<Charges::MateConnector>& connector, const std::shared_ptr<SnapMate>& mate,
                      std::vector<std::shared_ptr<SnapDOF>>& dofs) const {
    const SnapFrame* ancestor = mate ? mate->m_commonAncestor.get() : nullptr;
    for (auto frame = connectorFrame(connector, mate.get());
         frame && frame->m_parent && frame.get() != ancestor && m_constraints.count(frame.get()) > 0;
         frame = frame->m_parent) {
        for (const auto& dof : frame->m_dofs) {
            if (!dof->m_locked) {
                dofs.push_back(dof);
            }
        }
    }
}

// Builds the degrees of freedom the mate leaves to the frame, compares each with those the frame
// already has, and returns the new ones, locked ones included. Both sides are brought into the
// coordinates of the mate's common ancestor, since axes of different connectors can't be compared
// in their own frames. An empty mate or frame returns an empty list and records nothing.
std::vector<std::shared_ptr<SnapDOF>> Snap::updateDOFs(std::shared_ptr<SnapMate> mate,
                                                       std::shared_ptr<Charges::MateConnector> connector,
                                                       std::shared_ptr<SnapFrame> frame) const {
    std::vector<std::shared_ptr<SnapDOF>> added;
    if (!mate || !frame) {
        return added;
    }
    // A mate of no mate kind leaves no degree of freedom.
    const MateKind* kind = mate->m_mate ? mateKindOf(*mate->m_mate) : nullptr;
    for (MateFreedom freedom : kind ? kind->free : std::span<const MateFreedom>{}) {
        added.push_back(newDof(dofTypeOf(freedom), mate, connector, frame));
    }
    const auto& ancestor = mate->m_commonAncestor;
    for (const auto& dof : added) {
        Math::Plain::Vec3 axis, origin;
        if (!getAncestorFrameAxis(ancestor, dof, axis) || !getAncestorFrameOrigin(ancestor, dof, origin)) {
            continue;
        }
        for (const auto& earlier : frame->m_dofs) {
            Math::Plain::Vec3 earlierAxis, earlierOrigin;
            // An earlier degree of freedom that cannot be placed cannot be shown to agree.
            const bool placed = getAncestorFrameAxis(ancestor, earlier, earlierAxis) &&
                                getAncestorFrameOrigin(ancestor, earlier, earlierOrigin);
            // One disagreement is enough to lock the earlier degree of freedom: the flag is only
            // ever set in these loops, so a later match with another new one does not free it
            // again.
            const bool compatible =
                placed && (earlier->m_type == dof->m_type ? sameLine(axis, earlierAxis)
                                                          : sameLineAndOrigin(axis, origin, earlierAxis, earlierOrigin));
            if (!compatible) {
                earlier->m_locked = true;
            }
            // Set whether or not the pair agrees. Where two agree, the earlier one stays usable
            // and the new one is locked, so the same motion is not offered twice by searchDOFs.
            dof->m_locked = true;
        }
    }
    // Appending waits until the comparisons are over. Otherwise a mate that leaves both a turn and
    // a slide would find its own first entry among the earlier ones and lock the second.
    for (const auto& dof : added) {
        QUARN_SNAP_TRACE("Mate {} add dof", mate->m_mate ? mate->m_mate->getName() : std::string{});
        frame->m_dofs.push_back(dof);
    }
    // A raw pointer is kept, so the frame has to outlive this record. A frame is entered once per
    // call and can therefore appear more than once.
    m_touchedFrames.push_back(frame.get());
    return added;
}

// Gives the axis as a direction, so only the rotation of the reduced transform matters. The length
// is not normalised here; sameLine does that. On failure `out` keeps its old value.
bool Snap::getAncestorFrameAxis(const std::shared_ptr<SnapFrame>& ancestor, const std::shared_ptr<SnapDOF>& dof,
                                Math::Plain::Vec3& out) const {
    if (!dof || !dof->m_connector) {
        return false;
    }
    const auto& connector = *dof->m_connector;
    std::optional<Math::Plain::Vec3> axis;
    switch (dof->m_axis) {
        case SnapDOFAxis::MainAxis:
            axis = Geometry::valueIfAny(connector.main_axis());
            break;
        case SnapDOFAxis::NormalAxis:
            axis = Geometry::valueIfAny(connector.normal());
            break;
        // The cross product needs both vectors; if either is absent, `axis` stays empty and the
        // method returns false below.
        default: {
            const auto mainAxis = Geometry::valueIfAny(connector.main_axis());
            const auto normal = Geometry::valueIfAny(connector.normal());
            if (mainAxis && normal) {
                axis = Math::Plain::cross(*mainAxis, *normal);
            }
            break;
        }
    }
    const auto frame = connectorFrame(dof->m_connector, false);
    if (!frame || !axis) {
        return false;
    }
    out = Math::Plain::transformVector(frame->reduceTo(ancestor), *axis);
    return true;
}

bool Snap::getAncestorFrameOrigin(const std::shared_ptr<SnapFrame>& ancestor, const std::shared_ptr<SnapDOF>& dof,
                                  Math::Plain::Vec3& out) const {
    if (!dof || !dof->m_connector || !dof->m_connector->position()) {
        return false;
    }
    const auto frame = connectorFrame(dof->m_connector, false);
    if (!frame) {
        return false;
    }
    out = Math::Plain::transformPoint(frame->reduceTo(ancestor), Math::Plain::valueOf(*dof->m_connector->position()));
    return true;
}

// Inputs may have any non-zero length, as both are normalised first. The limit 0.9999 allows about
// 0.8 degrees between them. The sign counts: a direction and its opposite give -1 and do not pass.
bool Snap::sameLine(const Math::Plain::Vec3& a, const Math::Plain::Vec3& b) {
    return !(Math::Plain::dot(Math::Plain::normal(a), Math::Plain::normal(b)) < kSameDirection);
}

bool Snap::sameLineAndOrigin(const Math::Plain::Vec3& axisA, const Math::Plain::Vec3& originA,
                             const Math::Plain::Vec3& axisB, const Math::Plain::Vec3& originB) {
    if (!sameLine(axisA, axisB)) {
        return false;
    }
    const auto offset = originB - originA;
    // Must come before the direction test, because an offset this short has no dependable
    // direction. For axes along z, origins 0.00005 apart pass here, while an offset of (3, 0, 0)
    // goes on to the test below, gives a dot product of 0 and is refused.
    if (Math::Plain::length(offset) < kSameOrigin) {
        return true;
    }
    return sameLine(offset, axisA);
}

}  // namespace Quarn::Physics3D::Snap
