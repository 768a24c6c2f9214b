// Range checks: whether the angles and distances a solving step is about to apply keep every
// affected mate inside its rotational and linear ranges, and the wrapping of angles.
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "bundles/Math/PlainObjects.h"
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
// Beyond this magnitude an angle is reduced with fmod before the wrapping loops, which would
// otherwise take up to |angle| / 2π turns.
constexpr double kLargeAngle = 1e6;

// fmod keeps the sign and leaves less than one full turn, so the wrapping loops then need at most
// one step. It also guarantees that they end: near 1e17 neighbouring doubles lie further apart
// than 2π, and subtracting a turn would no longer change the angle.
double reduceLarge(double angle) {
    return std::fabs(angle) > kLargeAngle ? std::fmod(angle, kTwoPi) : angle;
}

// One infinite or NaN limit is enough for the callers to treat the range as unlimited, whatever
// the other limit says.
bool finiteLimits(const Interactions::RangeInteraction1DOF& range) {
    return std::isfinite(range.start()) && std::isfinite(range.end());
}

using Vec = Math::Plain::Vec3;
using Affine = Math::Plain::Affine;

// A model direction turned by the transform; nothing when the direction is absent.
std::optional<Vec> turned(const Affine& transform, const std::shared_ptr<Math::Vec3>& direction) {
    if (!direction) {
        return std::nullopt;
    }
    return Math::Plain::transformVector(transform, Math::Plain::valueOf(*direction));
}

// The two connectors of a mate and their frames' transforms into the frames' common ancestor,
// from which the mate's present angle and translation are read.
struct MatePose {
    std::shared_ptr<Charges::MateConnector> first, second;
    Affine toAncestor1, toAncestor2;

    // N1, N2 and a1: both normals and the first main axis in the ancestor's coordinates.
    bool directions(std::optional<Vec>& normal1, std::optional<Vec>& normal2, std::optional<Vec>& axis1) const {
        // All three are assigned even when one is absent, so the caller may dereference them only
        // after a true result.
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
    // The connectors are stored before the remaining checks, so a false result can leave the pose
    // partly filled; the transforms are valid only after true.
    std::tie(pose.first, pose.second) = mate.m_connectors;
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
// that rejects decides. A direction that is absent is rejected by any range.
bool allAccept(const Snap& snap, const RotationalRangeSet& ranges, const std::optional<Vec>& from,
               const std::optional<Vec>& to, const std::optional<Vec>& axis, double offset) {
    // An empty set accepts without looking at the directions, so an absent normal or axis matters
    // only once there is a range to test.
    for (const auto* range : ranges) {
        if (!from || !to || !axis || !snap.validateRotationalRange(range, *from, *to, *axis, offset)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Wraps radians into -π to π by whole turns, for example 3.5 to 3.5 - 6.283 = -2.783. Both ends
// stay as they are, so -π and π remain two different results for the same direction. NaN and
// infinity come back unchanged, because an infinite angle would never leave the loops;
// insideRotationalRange rejects them afterwards.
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

// The value is the whole translation, not a change to it. A value that is not finite fails even
// without a range, while a missing range accepts every finite one. The limits themselves are
// inside: with an end of 0.5, 0.50000005 still passes and 0.5000002 does not.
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
    // Taken from the middle before wrapping: in the example above, measuring from the wrapped
    // centre would give 6.783 instead of 0.5. Limits in reverse order make this negative, and the
    // range then rejects everything once they differ by more than the tolerance allows.
    const double half = range->end() - middle;
    const double centre = transform_to_unit_circle(middle);
    double distance = reduceLarge(std::fabs(angle - centre));
    // Folds the distance to the shorter way round, between 0 and π.
    while (distance > kPi) {
        distance = std::fabs(distance - kTwoPi);
    }
    return distance <= half + kRangeTolerance;
}

bool Snap::validateRotationalRange(const Interactions::RotationalRange* range, const Vec& from, const Vec& to,
                                   const Vec& axis, double offset) const {
    const double angle = Math::Plain::angleBetween(from, to, axis) + offset;
    return insideRotationalRange(range, transform_to_unit_circle(angle));
}

// Tests a turn of this degree of freedom by `angle` against its own ranges, starting from the pose
// its mate has now. The angle must be finite even when there are no ranges; with ranges, a mate
// whose pose or directions cannot be read fails.
bool Snap::validateRotationalRangesForDof(const std::shared_ptr<SnapDOF>& dof, double angle) const {
    if (!std::isfinite(angle) || !dof) {
        return false;
    }
    if (dof->m_rotationalRanges.empty()) {
        return true;
    }
    MatePose pose;
    std::optional<Vec> normal1, normal2, axis1;
    if (!dof->m_mate || !matePose(*this, *dof->m_mate, pose) || !pose.directions(normal1, normal2, axis1)) {
        return false;
    }
    // The mate's angle runs from the first normal to the second, so turning the second connector
    // adds to it and turning the first takes away. From a present angle of 0.5, a turn of 0.2
    // gives 0.7 for the second connector and 0.3 for the first.
    const double offset = dof->m_connector == pose.first ? -angle : angle;
    return allAccept(*this, dof->m_rotationalRanges, normal1, normal2, axis1, offset);
}

// `distance` is a change, added to the present translation of the second connector relative to the
// first. A present 0.3 and a distance of 0.1 test 0.4 against the range. A pose that cannot be
// read fails even when the range is null.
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
    const auto point1 = Math::Plain::transformPoint(pose.toAncestor1, Math::Plain::valueOf(*pose.first->position()));
    const auto point2 = Math::Plain::transformPoint(pose.toAncestor2, Math::Plain::valueOf(*pose.second->position()));
    // The axis is normalised so that the projection is a length in the ancestor's units, whatever
    // the length of the main axis.
    const double current = Math::Plain::dot(point2 - point1, Math::Plain::normal(*axis));
    return insideLinearRange(range, current + distance);
}

bool Snap::validateRotateToTranslational(double angle1, double angle2, const Vec& offset1, const Vec& offset2,
                                         const Vec& centre1, const Vec& centre2, const Vec& axis1, const Vec& axis2,
                                         const std::shared_ptr<SnapMate>& mate) const {
    if (!std::isfinite(angle1) || !std::isfinite(angle2) || !mate) {
        return false;
    }
    // Each offset is turned about its own axis and then placed at its centre, which gives the two
    // points as they would lie after both rotations.
    const auto point1 = centre1 + Math::Plain::rotate(Math::Plain::angleAxis(angle1, axis1), offset1);
    const auto point2 = centre2 + Math::Plain::rotate(Math::Plain::angleAxis(angle2, axis2), offset2);
    const auto gap = point2 - point1;
    const auto along = Math::Plain::normal(centre2 - centre1);
    // Written so that a NaN product fails too.
    if (!(std::fabs(Math::Plain::dot(Math::Plain::normal(gap), along)) >= kParallel)) {
        return false;
    }
    // This is the complete translation after the turns, so it goes straight to insideLinearRange;
    // validateLinearRange would add the present translation to it.
    const double distance = Math::Plain::dot(gap, along);
    for (const auto* range : mate->m_linearRanges) {
        if (!insideLinearRange(range, distance)) {
            return false;
        }
    }
    return true;
}

bool Snap::validateAngles(double angle1, double angle2, const Affine& transform1, const Affine& transform2,
                          const std::shared_ptr<SnapMate>& mate, const std::shared_ptr<SnapDOF>& first,
                          const std::shared_ptr<SnapDOF>& second,
                          const std::shared_ptr<Charges::MateConnector>& connector1,
                          const std::shared_ptr<Charges::MateConnector>& connector2) const {
    if (!std::isfinite(angle1) || !std::isfinite(angle2) || !mate || !first || !second) {
        return false;
    }
    // The mate's own ranges are tested on the transforms passed in, not on the pose read from the
    // frames. Both turns enter as one offset: normals 0.1 apart with angle1 0.2 and angle2 0.5
    // give 0.1 + 0.3 = 0.4.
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
    // Each degree of freedom also answers to the ranges of its own mate, with its own angle alone.
    return validateRotationalRangesForDof(first, angle1) && validateRotationalRangesForDof(second, angle2);
}

bool Snap::validateAngleAndDistance(double angle, double distance, const Affine& movedTransform,
                                    const Affine& otherTransform,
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
        // validateLinearRange counts the second connector's movement away from the first as
        // positive, so a distance that moves any other connector changes sign.
        const double signedDistance =
            translational->m_connector == owner->m_connectors.second ? distance : -distance;
        for (const auto* range : translational->m_linearRanges) {
            if (!validateLinearRange(range, owner, signedDistance)) {
                return false;
            }
        }
    }
    // These are the ranges of the mate passed in, whereas the linear ranges above belong to the
    // mate that owns the translational degree of freedom.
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
