// Constraining a frame to a mate: the frame is placed so that the mate's connectors coincide,
// keeps the degrees of freedom the mate leaves, and is then turned and slid to the mate's
// initial angle and position (or, where the model leaves them at their defaults, to the bound
// of the mate's range nearest to zero, so that the mate starts inside its range).
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/Physics/Charges/Charge.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/LinearRange.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RotationalRange.h"
#include "bundles/Physics3D/MateKinds.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/Snap/SnapGeometry.h"
#include "bundles/Physics3D/Snap/SnapLog.h"
#include "bundles/Physics3D/Transform.h"

namespace Quarn::Physics3D::Snap {

namespace {

using Geometry::nameOf;

// Whether `connector` is the first charge of the range.
bool isFirstCharge(const Physics::Interactions::Interaction& range, const Charges::MateConnector* connector) {
    const auto charges = range.charges();
    return !charges.empty() && static_cast<const Core::Object*>(charges.front().get()) == connector;
}

// The value a range starts its mate at when the model gives none: its bound nearest to zero,
// negated when the moved frame carries the range's first connector; 0 when the first range that
// excludes zero is not there. Ranges with a limit that is not finite are passed over.
template <typename Range>
double valueFromRanges(const InsertionOrderedSet<Range*>& ranges, const Charges::MateConnector* moved, bool wrap) {
    for (const Range* range : ranges) {
        double start = range->start();
        double end = range->end();
        if (!std::isfinite(start) || !std::isfinite(end) || (start <= 0 && end >= 0)) {
            continue;
        }
        if (wrap) {
            start = transform_to_unit_circle(start);
            end = transform_to_unit_circle(end);
        }
        const double low = std::min(start, end);
        const double high = std::max(start, end);
        if (low <= 0 && high >= 0) {
            continue;
        }
        const double nearest = low < 0 ? high : low;
        return isFirstCharge(*range, moved) ? -nearest : nearest;
    }
    return 0;
}

}  // namespace

bool Snap::constrain(std::shared_ptr<SnapFrame> frame, const std::shared_ptr<SnapMate>& mate,
                     const std::shared_ptr<Charges::MateConnector>& a, const std::shared_ptr<Charges::MateConnector>& b) {
    const auto& ancestor = mate->m_commonAncestor;
    QUARN_SNAP_TRACE("Constraining from {} to {} by {}", nameOf(a.get()), nameOf(b.get()),
                     nameOf(frame->m_transform.get()));

    // The placement maps the frame's coordinates onto its parent's so that connector a lands on
    // connector b: frame to a, a taken as b, b into the common ancestor, the ancestor into the
    // parent. It is built from the parents alone, so it is right whatever the frame held before.
    const auto frameA = connectorFrame(a, mate.get());
    const auto frameB = connectorFrame(b, mate.get());
    const auto toA = Math::Plain::inverse(computeConnectorLocalTransform(a)) * frameA->reduceInverseTo(frame);
    const auto fromB = frameB->reduceTo(ancestor) * computeConnectorLocalTransform(b);
    const auto intoParent = frame->m_parent ? frame->m_parent->reduceInverseTo(ancestor) : Math::Plain::Affine{};
    const auto placement = (intoParent * fromB) * toA;
    if (!Geometry::isFinite(placement)) {
        QUARN_SNAP_TRACE("SNAP failed: non-finite result for mate: {}", nameOf(mate->m_mate.get()));
        return false;
    }
    frame->updateTransform(placement);

    auto constraint = std::make_shared<SnapConstraint>(SnapConstraintKind::Initial);
    auto dofs = updateDOFs(mate, a, frame);
    const auto otherSide = findCommonAncestorChildFrame(b, a);
    m_constraints.add(frame.get(), std::move(constraint));
    if (dofs.empty()) {
        return true;
    }
    // Only a mate of a mate kind leaves degrees of freedom.
    const auto* model = mate->m_mate.get();
    const MateKind& kind = *mateKindOf(*model);
    const MateInitialValue angle = kind.initialAngle(*model);
    const MateInitialValue position = kind.initialPosition(*model);

    // While the other side is not settled it shares the mate's freedom. The root, and a common
    // ancestor that carries b itself, never take degrees of freedom: they are not to move.
    if (frameB != ancestor && otherSide && otherSide != m_rootFrame && otherSide != ancestor &&
        !isFullySnapped(otherSide, ancestor)) {
        for (const auto& dof : updateDOFs(mate, b, otherSide)) {
            const bool defaulted =
                dof->m_type == SnapDOFType::Rotational ? angle.defaulted : position.defaulted;
            if (defaulted) {
                dofs.push_back(dof);
            } else {
                dof->m_locked = true;
            }
        }
    }

    const double angleFromRanges = angle.defaulted ? valueFromRanges(mate->m_rotationalRanges, a.get(), true) : 0;
    const double positionFromRanges = position.defaulted ? valueFromRanges(mate->m_linearRanges, a.get(), false) : 0;
    const bool rotate = !angle.defaulted || angleFromRanges != 0;
    const bool translate = !position.defaulted || positionFromRanges != 0;

    if (rotate) {
        const double by = angle.defaulted ? angleFromRanges : angle.value;
        bool any = false;
        for (const auto& dof : dofs) {
            if (dof->m_locked || dof->m_type != SnapDOFType::Rotational) {
                continue;
            }
            any = true;
            if (!rotateFrame(by, dof)) {
                QUARN_SNAP_TRACE("SNAP failed: non-finite result for mate: {}", nameOf(model));
                continue;
            }
            if (!angle.defaulted) {
                dof->m_locked = true;
            }
        }
        if (!any) {
            QUARN_SNAP_TRACE("Initial angle of {} could not be satisfied. Could not find a DOF to rotate", nameOf(model));
        }
    }
    if (translate) {
        const double by = position.defaulted ? positionFromRanges : position.value;
        bool any = false;
        for (const auto& dof : dofs) {
            if (dof->m_locked || dof->m_type != SnapDOFType::Translational) {
                continue;
            }
            any = true;
            // Along the connector's unit main axis as the frame's parent sees it.
            const auto toParent = connectorToParent(*dof);
            std::optional<Math::Plain::Vec3> offset;
            if (toParent) {
                offset = Math::Plain::normal(
                             Math::Plain::transformVector(*toParent, Geometry::direction(dof->m_connector->main_axis()))) *
                         by;
            }
            if (offset && Math::Plain::isFinite(dof->m_frame->localTransform().position + *offset)) {
                dof->m_frame->translate(*offset);
            } else {
                QUARN_SNAP_TRACE("SNAP failed: non-finite result for mate: {}", nameOf(model));
            }
            dof->m_locked = true;
        }
        if (!any) {
            QUARN_SNAP_TRACE("Initial position of {} could not be satisfied. Could not find a DOF to translate",
                             nameOf(model));
        }
    }
    return true;
}

}  // namespace Quarn::Physics3D::Snap
