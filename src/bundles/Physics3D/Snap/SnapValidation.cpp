// Range checks: whether the angles and distances a solving step is about to apply keep every
// affected mate inside its rotational and linear ranges, and the wrapping of angles.
#include <cmath>
#include <memory>
#include <tuple>

#include "bundles/Math/AffineTransform.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/LinearRange.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/Interactions/RotationalRange.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"

namespace Quarn::Physics3D::Snap {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Widens every range on both sides.
constexpr double kRangeTolerance = 1e-7;
// Unit directions at least this close (by the magnitude of their dot product) are parallel.
constexpr double kParallel = 0.9999999;
// Beyond this magnitude an angle is reduced with fmod before the wrapping loops, which would
// otherwise take up to |angle| / 2π turns.
constexpr double kLargeAngle = 1e6;

double reduceLarge(double angle) {
    return std::fabs(angle) > kLargeAngle ? std::fmod(angle, kTwoPi) : angle;
}

bool finiteLimits(const Interactions::RangeInteraction1DOF& range) {
    return std::isfinite(range.start()) && std::isfinite(range.end());
}

std::shared_ptr<Math::Vec3> turned(const std::shared_ptr<Math::AffineTransform>& transform,
                                   const std::shared_ptr<Math::Vec3>& direction) {
    return transform && direction ? transform->transformVec3Vector(direction) : nullptr;
}

// The two connectors of a mate and their frames' transforms into the frames' common ancestor,
// from which the mate's present angle and translation are read.
struct MatePose {
    std::shared_ptr<Charges::MateConnector> first, second;
    std::shared_ptr<Math::AffineTransform> toAncestor1, toAncestor2;

    // N1, N2 and a1: both normals and the first main axis in the ancestor's coordinates.
    bool directions(std::shared_ptr<Math::Vec3>& normal1, std::shared_ptr<Math::Vec3>& normal2,
                    std::shared_ptr<Math::Vec3>& axis1) const {
        normal1 = turned(toAncestor1, first->normal());
        normal2 = turned(toAncestor2, second->normal());
        axis1 = turned(toAncestor1, first->main_axis());
        return normal1 && normal2 && axis1;
    }
};

// The pose of a collected mate; false when it lacks a connector or a connector's frame, or the
// frames share no ancestor.
bool matePose(const Snap& snap, const SnapMate& mate, MatePose& pose) {
    if (!mate.m_mate) {
        return false;
    }
    std::tie(pose.first, pose.second) = Snap::connectorsOf(*mate.m_mate);
    if (!pose.first || !pose.second) {
        return false;
    }
    const auto frame1 = snap.connectorFrame(pose.first, false);
    const auto frame2 = snap.connectorFrame(pose.second, false);
    const auto ancestor = findCommonAncestor(frame1, frame2);
    if (!ancestor) {
        return false;
    }
    pose.toAncestor1 = frame1->reduceTo(ancestor);
    pose.toAncestor2 = frame2->reduceTo(ancestor);
    return true;
}

// Whether every range accepts the angle from `from` to `to` about `axis` plus `offset`; the first
// that rejects decides.
bool allAccept(const Snap& snap, const RotationalRangeSet& ranges, const std::shared_ptr<Math::Vec3>& from,
               const std::shared_ptr<Math::Vec3>& to, const std::shared_ptr<Math::Vec3>& axis, double offset) {
    for (const auto* range : ranges) {
        if (!snap.validateRotationalRange(range, from, to, axis, offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace

double transform_to_unit_circle(double angle) {
    if (!std::isfinite(angle)) {
        return angle;
    }
    angle = reduceLarge(angle);
    while (angle < -kPi) {
        angle += kTwoPi;
    }
    while (angle > kPi) {
        angle -= kTwoPi;
    }
    return angle;
}

bool Snap::insideLinearRange(const Interactions::LinearRange* range, double value) const {
    if (!std::isfinite(value)) {
        return false;
    }
    if (!range || !finiteLimits(*range)) {
        return true;
    }
    if (value < range->start() - kRangeTolerance) {
        return false;
    }
    return value <= range->end() + kRangeTolerance;
}

bool Snap::insideRotationalRange(const Interactions::RotationalRange* range, double angle) const {
    if (!std::isfinite(angle)) {
        return false;
    }
    if (!range || !finiteLimits(*range)) {
        return true;
    }
    // Halving each limit first equals halving their sum, without overflowing near the largest
    // doubles (the default limits).
    const double middle = range->start() * 0.5 + range->end() * 0.5;
    const double half = range->end() - middle;
    const double centre = transform_to_unit_circle(middle);
    double distance = reduceLarge(std::fabs(angle - centre));
    while (distance > kPi) {
        distance = std::fabs(distance - kTwoPi);
    }
    return distance <= half + kRangeTolerance;
}

bool Snap::validateRotationalRange(const Interactions::RotationalRange* range, const std::shared_ptr<Math::Vec3>& from,
                                   const std::shared_ptr<Math::Vec3>& to, const std::shared_ptr<Math::Vec3>& axis,
                                   double offset) const {
    if (!from || !to || !axis) {
        return false;
    }
    const double angle = Math::Vec3::angleBetweenVectors(from, to, axis) + offset;
    return insideRotationalRange(range, transform_to_unit_circle(angle));
}

bool Snap::validateRotationalRangesForDof(const std::shared_ptr<SnapDOF>& dof, double angle) const {
    if (!std::isfinite(angle) || !dof) {
        return false;
    }
    if (dof->m_rotationalRanges.empty()) {
        return true;
    }
    MatePose pose;
    std::shared_ptr<Math::Vec3> normal1, normal2, axis1;
    if (!dof->m_mate || !matePose(*this, *dof->m_mate, pose) || !pose.directions(normal1, normal2, axis1)) {
        return false;
    }
    const double offset = dof->m_connector == pose.first ? -angle : angle;
    return allAccept(*this, dof->m_rotationalRanges, normal1, normal2, axis1, offset);
}

bool Snap::validateLinearRange(const Interactions::LinearRange* range, const std::shared_ptr<SnapMate>& mate,
                               double distance) const {
    MatePose pose;
    if (!std::isfinite(distance) || !mate || !matePose(*this, *mate, pose) || !pose.first->position() ||
        !pose.second->position()) {
        return false;
    }
    const auto axis = turned(pose.toAncestor1, pose.first->main_axis());
    if (!axis) {
        return false;
    }
    const auto point1 = pose.toAncestor1->transformVec3Point(pose.first->position());
    const auto point2 = pose.toAncestor2->transformVec3Point(pose.second->position());
    const double current = (point2 - point1)->dot(axis->normal());
    return insideLinearRange(range, current + distance);
}

bool Snap::validateRotateToTranslational(double angle1, double angle2, const std::shared_ptr<Math::Vec3>& offset1,
                                         const std::shared_ptr<Math::Vec3>& offset2,
                                         const std::shared_ptr<Math::Vec3>& centre1,
                                         const std::shared_ptr<Math::Vec3>& centre2,
                                         const std::shared_ptr<Math::Vec3>& axis1,
                                         const std::shared_ptr<Math::Vec3>& axis2,
                                         const std::shared_ptr<SnapMate>& mate) const {
    if (!std::isfinite(angle1) || !std::isfinite(angle2) || !offset1 || !offset2 || !centre1 || !centre2 || !axis1 ||
        !axis2 || !mate) {
        return false;
    }
    const auto point1 = centre1 + Math::Quat::angleAxis(angle1, axis1)->rotate(offset1);
    const auto point2 = centre2 + Math::Quat::angleAxis(angle2, axis2)->rotate(offset2);
    const auto gap = point2 - point1;
    const auto along = (centre2 - centre1)->normal();
    // Written so that a NaN product fails too.
    if (!(std::fabs(gap->normal()->dot(along)) >= kParallel)) {
        return false;
    }
    const double distance = gap->dot(along);
    for (const auto* range : mate->m_linearRanges) {
        if (!insideLinearRange(range, distance)) {
            return false;
        }
    }
    return true;
}

bool Snap::validateAngles(double angle1, double angle2, const std::shared_ptr<Math::AffineTransform>& transform1,
                          const std::shared_ptr<Math::AffineTransform>& transform2,
                          const std::shared_ptr<SnapMate>& mate, const std::shared_ptr<SnapDOF>& first,
                          const std::shared_ptr<SnapDOF>& second,
                          const std::shared_ptr<Charges::MateConnector>& connector1,
                          const std::shared_ptr<Charges::MateConnector>& connector2) const {
    if (!std::isfinite(angle1) || !std::isfinite(angle2) || !mate || !first || !second) {
        return false;
    }
    if (!mate->m_rotationalRanges.empty()) {
        if (!first->m_connector || !connector1 || !connector2) {
            return false;
        }
        const auto axis = turned(transform1, first->m_connector->main_axis());
        const auto normal1 = turned(transform1, connector1->normal());
        const auto normal2 = turned(transform2, connector2->normal());
        if (!allAccept(*this, mate->m_rotationalRanges, normal1, normal2, axis, angle2 - angle1)) {
            return false;
        }
    }
    return validateRotationalRangesForDof(first, angle1) && validateRotationalRangesForDof(second, angle2);
}

bool Snap::validateAngleAndDistance(double angle, double distance,
                                    const std::shared_ptr<Math::AffineTransform>& movedTransform,
                                    const std::shared_ptr<Math::AffineTransform>& otherTransform,
                                    const std::shared_ptr<SnapMate>& mate, const std::shared_ptr<SnapDOF>& rotational,
                                    const std::shared_ptr<SnapDOF>& translational,
                                    const std::shared_ptr<Charges::MateConnector>& moved,
                                    const std::shared_ptr<Charges::MateConnector>& other) const {
    if (!std::isfinite(angle) || !std::isfinite(distance) || !mate || !rotational || !translational) {
        return false;
    }
    if (!translational->m_linearRanges.empty()) {
        const auto& owner = translational->m_mate;
        if (!owner || !owner->m_mate) {
            return false;
        }
        const double signedDistance =
            translational->m_connector == connectorsOf(*owner->m_mate).second ? distance : -distance;
        for (const auto* range : translational->m_linearRanges) {
            if (!validateLinearRange(range, owner, signedDistance)) {
                return false;
            }
        }
    }
    if (!mate->m_rotationalRanges.empty()) {
        if (!moved || !other) {
            return false;
        }
        const auto movedNormal = turned(movedTransform, moved->normal());
        const auto otherNormal = turned(otherTransform, other->normal());
        const auto otherAxis = turned(otherTransform, other->main_axis());
        if (!allAccept(*this, mate->m_rotationalRanges, movedNormal, otherNormal, otherAxis, angle)) {
            return false;
        }
    }
    return validateRotationalRangesForDof(rotational, angle);
}

}  // namespace Quarn::Physics3D::Snap
