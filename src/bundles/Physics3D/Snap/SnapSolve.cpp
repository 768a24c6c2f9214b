// The solving steps: turning and sliding frames along their degrees of freedom until a mate's
// two connectors meet. Every step works in the coordinates of one common ancestor, reduces the
// problem to the plane across the rotation axis, checks its candidates against the range limits
// and only then writes; a step that fails has written nothing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Charges/MateConnector.h"
#include "bundles/Physics3D/Interactions/Mate.h"
#include "bundles/Physics3D/MateKinds.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/Snap/SnapGeometry.h"
#include "bundles/Physics3D/Snap/SnapLog.h"
#include "bundles/Physics3D/Transform.h"

namespace Quarn::Physics3D::Snap {

namespace {

using Geometry::Affine;
using Geometry::angle;
using Geometry::direction;
using Geometry::flat;
using Geometry::nameOf;
using Geometry::point;
using Geometry::Vec;
using Math::Plain::cross;
using Math::Plain::dot;
using Math::Plain::length;
using Math::Plain::transformPoint;
using Math::Plain::transformVector;

// Radius differences, radii and in-plane directions shorter than this count as zero.
constexpr double kLength = 1e-7;
// Radii and centre distances of the circle intersection below 2^-26 count as zero.
constexpr double kCircle = 1.4901161193847656e-8;

Vec unit(const Vec& v) {
    return Math::Plain::normal(v);
}

Vec turned(const Vec& v, double by, const Vec& axis) {
    return Math::Plain::rotate(Math::Plain::angleAxis(by, axis), v);
}

// Each text has one placeholder for the mate's name and is used both by the trace macro and by
// fmt::format, so a change to its placeholders has to suit both.
constexpr const char* kRotatePrefix = "SNAP failed to rotated frames for mate: {}";
constexpr const char* kRotateTranslatePrefix = "SNAP failed to rotate and translate frames for mate: {}";

std::string mateName(const SnapMate& mate) {
    return nameOf(mate.m_mate.get());
}

// The model transforms of the frames a step writes, as they were before it: a step that fails
// after its first write puts the same position and rotation objects back.
class Rollback {
public:
    // Keeping the pointers is enough, because updateTransform puts new objects into the model
    // transform and leaves the old ones unchanged. A frame without a model transform is skipped
    // since it is never written.
    void remember(const std::shared_ptr<SnapFrame>& frame) {
        if (frame->m_transform) {
            saved_.emplace_back(frame, frame->m_transform->position(), frame->m_transform->rotation());
        }
    }
    // Goes from last to first, so a frame remembered more than once ends with its earliest state.
    void restore() {
        for (auto at = saved_.rbegin(); at != saved_.rend(); ++at) {
            auto& [frame, position, rotation] = *at;
            frame->updateTransform(position, rotation);
        }
    }

private:
    std::vector<std::tuple<std::shared_ptr<SnapFrame>, std::shared_ptr<Math::Vec3>, std::shared_ptr<Math::Quat>>>
        saved_;
};

void logNonFinite(const SnapMate& mate) {
    QUARN_SNAP_TRACE("SNAP failed: non-finite result for mate: {}", mateName(mate));
}

// The frame the two-degree-of-freedom solvers work in: the common ancestor of the frames the two
// degrees of freedom move and of the mate's connector frames, each paired with the other side's
// degree of freedom. Without one the step fails, reported after `prefix` with the four connectors.
std::shared_ptr<SnapFrame> workingAncestor(const std::string& prefix, const Charges::MateConnector& c1,
                                           const std::shared_ptr<SnapFrame>& frame1, const Charges::MateConnector& c2,
                                           const std::shared_ptr<SnapFrame>& frame2, const SnapDOF& dof1,
                                           const SnapDOF& dof2) {
    // findCommonAncestor gives nothing as soon as one side is empty, so a single missing frame
    // makes the whole result empty. The result has to lie on the chain of every frame named here:
    // reduceTo with a frame that is not an ancestor would run on to the root and yield values in
    // other coordinates.
    auto ancestor = findCommonAncestor(
        findCommonAncestor(dof1.m_frame, dof2.m_frame),
        findCommonAncestor(findCommonAncestor(frame1, dof2.m_frame), findCommonAncestor(frame2, dof1.m_frame)));
    if (!ancestor) {
        QUARN_SNAP_TRACE("{}", prefix);
        QUARN_SNAP_TRACE("{}, {}, {} and {} does not have a common ancestor", c1.getName(), c2.getName(),
                         nameOf(dof1.m_connector.get()), nameOf(dof2.m_connector.get()));
    }
    return ancestor;
}

}  // namespace

// Intersects a circle of radius r1 about the origin with one of radius r2 about `centre`, both in
// the plane across `axis`. The solutions are unit directions from the first centre, not points, so
// the caller multiplies them by r1. `centre` is taken by value because it is normalised on the
// way. On failure `solutions` is left untouched.
bool try_solve_for_circle_intersection(const double& r1, const double& r2, Vec centre, const Vec& axis,
                                       std::pair<Vec, Vec>& solutions, const std::shared_ptr<Interactions::Mate>& mate) {
    const std::string name = nameOf(mate.get());
    auto fail = [&](const char* reason) {
        QUARN_SNAP_TRACE(kRotatePrefix, name);
        QUARN_SNAP_TRACE("{}", reason);
        return false;
    };
    if (r1 < kCircle || r2 < kCircle) {
        return fail("Zero radius rotation is not possible");
    }
    const double d = length(centre);
    if (d < kCircle) {
        return fail("Rotate frames failed since both rotation centers are the same");
    }
    centre = unit(centre);
    // One circle lies wholly inside the other: radii 5 and 1 with centres 2 apart give 5 > 3.
    if (std::max(r1, r2) > std::min(r1, r2) + d) {
        return fail("Rotate frames did not reach, too close to each other");
    }
    if (d > r1 + r2) {
        QUARN_SNAP_TRACE("Rotate frames did not reach, too far apart");
        return false;
    }
    // h is the distance from the first centre, along the line of centres, to the chord through
    // both crossings; k below is half that chord. For r1 = r2 = 5 and d = 6, h = 36 / 12 = 3, s =
    // 25 - 9 = 16 and k = 4.
    const double h = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
    const double s = r1 * r1 - h * h;
    // Circles that only touch are refused too: r1 = 2, r2 = 3 and d = 5 give h = 2 and s = 0. The
    // test also keeps the square root below from a negative argument.
    if (s <= 0) {
        return fail("Unsolvable second degree equation");
    }
    const double k = std::sqrt(s);
    const auto across = unit(cross(centre, axis));
    // The order of the two solutions matters, since rotateFrames tries them in turn. With the
    // centre along x and the axis along z, `across` is -y, so the example above gives (0.6, -0.8,
    // 0) first and (0.6, 0.8, 0) second.
    solutions.first = unit(centre * h + across * k);
    solutions.second = unit(centre * h - across * k);
    return true;
}

// Maps the connector's coordinates into those of the moving frame's parent, the space in which
// that frame's local transform is expressed. A frame without a parent gives nothing, so the root
// can't be turned or slid.
std::optional<Affine> Snap::connectorToParent(const SnapDOF& dof) const {
    const auto frame = connectorFrame(dof.m_connector, false);
    if (!frame || !dof.m_frame || !dof.m_frame->m_parent) {
        return std::nullopt;
    }
    return frame->reduceTo(dof.m_frame->m_parent);
}

// Turns the frame about the line through the connector's position along its main axis. The
// connector is read from the model at each call, so earlier writes in the same step are taken into
// account. False means that a frame was missing or the result was not finite, and in both cases
// nothing was written.
bool Snap::rotateFrame(double angle, const std::shared_ptr<SnapDOF>& dof) const {
    const auto toParent = connectorToParent(*dof);
    if (!toParent) {
        return false;
    }
    const auto& frame = *dof->m_frame;
    const auto origin = transformPoint(*toParent, point(dof->m_connector->position()));
    const auto axis = transformVector(*toParent, direction(dof->m_connector->main_axis()));
    QUARN_SNAP_TRACE("Rotating {} degrees {}", nameOf(frame.m_transform.get()), angle);
    const Affine rotation{{0, 0, 0}, Math::Plain::angleAxis(angle, axis)};
    // Makes the turn pass through `origin` instead of the parent's zero point: p goes to R p + (o
    // - R o), which leaves o in place. For a quarter turn about z with o = (1, 0, 0), the shift is
    // (1, -1, 0), and the point (2, 0, 0) goes to (0, 2, 0) and then to (1, 1, 0).
    const Affine shift{origin - transformVector(rotation, origin), Math::Plain::angleAxis(0, {1, 0, 0})};
    // The motion is applied on the left because it is given in the parent's coordinates; on the
    // right it would act in the frame's own.
    const auto result = (shift * rotation) * frame.localTransform();
    if (!Geometry::isFinite(result)) {
        return false;
    }
    dof->m_frame->updateTransform(result);
    return true;
}

bool Snap::translateFrame(double distance, const std::shared_ptr<SnapDOF>& dof) const {
    const auto toParent = connectorToParent(*dof);
    if (!toParent) {
        return false;
    }
    // Normalised so that `distance` is a true length in the parent's coordinates, whatever length
    // the connector's axis has.
    const auto axis = unit(transformVector(*toParent, direction(dof->m_connector->main_axis())));
    const Affine shift{axis * distance, {0, 0, 0, 1}};
    const auto result = shift * dof->m_frame->localTransform();
    if (!Geometry::isFinite(result)) {
        return false;
    }
    dof->m_frame->updateTransform(result);
    return true;
}

// Meets a mate by one turn: the connector carried by the degree of freedom is turned about its
// axis onto the other one. This can work only if both already lie at the same distance from that
// axis.
bool Snap::rotateOneFrame(const std::shared_ptr<SnapDOF>& dof, const std::shared_ptr<SnapMate>& mate) const {
    const auto& [c1, c2] = mate->m_connectors;
    const auto frame1 = connectorFrame(c1, false);
    const auto frame2 = connectorFrame(c2, false);
    const auto ancestor1 = findCommonAncestor(frame1, dof->m_frame);
    const auto ancestor2 = findCommonAncestor(frame2, dof->m_frame);
    // Both ancestors lie on the chain of the moving frame, so this is the upper of the two. If the
    // second connector sits below the moving frame, ancestor2 is that frame itself and ancestor1
    // lies above it, which makes the first connector the fixed one. A result also proves that
    // frame1 and frame2 exist, which the code below relies on.
    const auto ancestor = findCommonAncestor(ancestor1, ancestor2);
    const std::string name = mateName(*mate);
    if (!ancestor) {
        QUARN_SNAP_TRACE(kRotatePrefix, name);
        QUARN_SNAP_TRACE("{}, {} and {} does not have a common ancestor", nameOf(c1.get()), nameOf(c2.get()),
                         nameOf(dof->m_connector.get()));
        return false;
    }
    // The connector on the side the degree of freedom does not move stays where it is.
    const bool firstFixed = ancestor == ancestor1;
    const auto& fixed = firstFixed ? c1 : c2;
    const auto& moved = firstFixed ? c2 : c1;
    const auto fixedTransform = (firstFixed ? frame1 : frame2)->reduceTo(ancestor);
    const auto movedTransform = (firstFixed ? frame2 : frame1)->reduceTo(ancestor);
    const auto dofTransform = connectorFrame(dof->m_connector, false)->reduceTo(ancestor);

    const auto origin = transformPoint(dofTransform, point(dof->m_connector->position()));
    const auto z = unit(transformVector(dofTransform, direction(dof->m_connector->main_axis())));
    const auto fixedAxis = unit(transformVector(fixedTransform, direction(fixed->main_axis())));
    const auto movedAxis = unit(transformVector(movedTransform, direction(moved->main_axis())));
    // Written as a negated comparison so that a NaN product is refused as well.
    if (!(dot(fixedAxis, movedAxis) >= kParallel)) {
        QUARN_SNAP_TRACE(kRotatePrefix, name);
        QUARN_SNAP_TRACE("Rotation axes of the mate connectors does not point in the same direction");
        return false;
    }
    // Dropping the parts along z leaves the two arms from the axis to the connectors, in the plane
    // where the turn acts.
    const auto fixedOffset = flat(transformPoint(fixedTransform, point(fixed->position())), z) - flat(origin, z);
    const auto movedOffset = flat(transformPoint(movedTransform, point(moved->position())), z) - flat(origin, z);
    const double fixedRadius = length(fixedOffset);
    const double movedRadius = length(movedOffset);
    // A turn keeps the distance from its axis, so arms of 2 and 2.5 can never meet.
    if (std::fabs(movedRadius - fixedRadius) > kLength) {
        QUARN_SNAP_TRACE("Rotational dof can't satisfy mate: {} since the rotated position would not align.", name);
        return false;
    }
    // Both connectors lie on the axis here, so no angle is defined. Testing one arm is enough,
    // since the check above has shown that the other has the same length to within kLength.
    if (fixedRadius < kLength) {
        QUARN_SNAP_TRACE("Rotational dof can't satisfy mate: {}. Can't rotate a zero length vector.", name);
        return false;
    }
    const double theta = angle(movedOffset, fixedOffset, z);
    if (!std::isfinite(theta)) {
        logNonFinite(*mate);
        return false;
    }
    // The normals are read only when there are ranges to check, because direction() throws for an
    // absent vector. A mate without ranges therefore gets through this step without normals. The
    // normals are those before the turn; theta is handed over beside them.
    if (!mate->m_rotationalRanges.empty()) {
        const auto fixedNormal = transformVector(fixedTransform, direction(fixed->normal()));
        const auto movedNormal = transformVector(movedTransform, direction(moved->normal()));
        for (const auto* range : mate->m_rotationalRanges) {
            if (!validateRotationalRange(range, fixedNormal, movedNormal, z, theta)) {
                return false;
            }
        }
    }
    if (!validateRotationalRangesForDof(dof, theta)) {
        return false;
    }
    // The only write of this step and its last action, so no rollback is needed.
    if (!rotateFrame(theta, dof)) {
        logNonFinite(*mate);
        return false;
    }
    return true;
}

// Meets a mate with two turns about parallel axes, like a linkage of two arms: `first` swings the
// first connector and `second` the second. Both connectors must be present, as they are
// dereferenced for the ancestor search.
bool Snap::rotateFrames(const std::shared_ptr<SnapDOF>& first, const std::shared_ptr<SnapDOF>& second,
                        const std::shared_ptr<SnapMate>& mate) const {
    const auto& [c1, c2] = mate->m_connectors;
    const auto frame1 = connectorFrame(c1, false);
    const auto frame2 = connectorFrame(c2, false);
    const std::string name = mateName(*mate);
    const auto ancestor =
        workingAncestor(fmt::format(kRotatePrefix, name), *c1, frame1, *c2, frame2, *first, *second);
    if (!ancestor) {
        return false;
    }
    const auto transformA = connectorFrame(first->m_connector, false)->reduceTo(ancestor);
    const auto transformB = connectorFrame(second->m_connector, false)->reduceTo(ancestor);
    const auto transform1 = frame1->reduceTo(ancestor);
    const auto transform2 = frame2->reduceTo(ancestor);

    const auto originA = transformPoint(transformA, point(first->m_connector->position()));
    const auto originB = transformPoint(transformB, point(second->m_connector->position()));
    const auto zA = unit(transformVector(transformA, direction(first->m_connector->main_axis())));
    const auto zB = unit(transformVector(transformB, direction(second->m_connector->main_axis())));
    const auto axis1 = unit(transformVector(transform1, direction(c1->main_axis())));
    const auto axis2 = unit(transformVector(transform2, direction(c2->main_axis())));
    // Axes that point in opposite directions are accepted, because the second angle is measured
    // about zB itself and so takes the matching sign.
    if (!(std::fabs(dot(zA, zB)) >= kParallel)) {
        QUARN_SNAP_TRACE(kRotatePrefix, name);
        QUARN_SNAP_TRACE("Rotation axes of the rotational degrees of freedom are not parallel.");
        return false;
    }
    const bool aligned = std::fabs(dot(axis1, zB)) >= kParallel && dot(axis1, axis2) >= kParallel;
    // Where the connectors' axes are not aligned only a mate that also slides can meet them.
    const MateKind* kind = mate->m_mate ? mateKindOf(*mate->m_mate) : nullptr;
    if (!aligned && !(kind && kind->slides())) {
        QUARN_SNAP_TRACE(kRotatePrefix, name);
        QUARN_SNAP_TRACE("The mate type can't be solved for this current situation");
        return false;
    }
    // Everything is flattened across zA, the second side included, so that both circles lie in one
    // plane and `between` is the offset of their centres in it.
    const auto centreA = flat(originA, zA);
    const auto centreB = flat(originB, zA);
    const auto offsetA = flat(transformPoint(transform1, point(c1->position())), zA) - centreA;
    const auto offsetB = flat(transformPoint(transform2, point(c2->position())), zA) - centreB;
    const auto between = centreB - centreA;

    // The angles of the candidates in order; the first that the range checks accept is taken.
    std::vector<std::pair<double, double>> candidates;
    if (aligned) {
        // The connectors meet where the circle of the first about its centre cuts that of the
        // second about its own.
        std::pair<Vec, Vec> solutions;
        if (!try_solve_for_circle_intersection(length(offsetA), length(offsetB), between, zA, solutions,
                                               mate->m_mate)) {
            return false;
        }
        // A crossing is a direction from centreA, so the second angle needs the actual meeting
        // point seen from centreB. With both arms 5 long, centreA at zero and centreB at (6, 0,
        // 0), the crossing (0.6, -0.8, 0) gives the meeting point (3, -4, 0) and the direction
        // (-0.6, -0.8, 0) from centreB.
        for (const auto& crossing : {solutions.first, solutions.second}) {
            const auto meeting = centreA + crossing * length(offsetA);
            candidates.emplace_back(angle(offsetA, crossing, zA), angle(offsetB, unit(meeting - centreB), zB));
        }
    } else {
        // The mate's own translation takes up the distance: both main axes are turned onto the
        // line between the centres, one way or the other.
        const auto flat1 = axis1 - zA * dot(zA, axis1);
        const auto flat2 = axis2 - zB * dot(zB, axis2);
        // Both axes are turned onto the same line in each round, so that they end up pointing the
        // same way; the second round has both reversed.
        for (const auto& line : {between, -between}) {
            candidates.emplace_back(angle(flat1, line, zA), angle(flat2, line, zB));
        }
    }
    const std::pair<double, double>* chosen = nullptr;
    for (const auto& candidate : candidates) {
        const auto [angleA, angleB] = candidate;
        // A non-finite angle ends the whole step rather than just this candidate, unlike a range
        // that refuses it.
        if (!std::isfinite(angleA) || !std::isfinite(angleB)) {
            logNonFinite(*mate);
            return false;
        }
        if (!aligned &&
            !validateRotateToTranslational(angleA, angleB, offsetA, offsetB, centreA, centreB, zA, zB, mate)) {
            continue;
        }
        if (validateAngles(angleA, angleB, transformA, transformB, mate, first, second, c1, c2)) {
            // Points into `candidates`, which must not grow or be changed from here until the
            // angles are used.
            chosen = &candidate;
            break;
        }
    }
    if (!chosen) {
        QUARN_SNAP_TRACE("SNAP failed to rotate frames for mate: {}, due to range limits", name);
        return false;
    }
    // Two writes follow and the second can fail after the first has succeeded, so both frames are
    // remembered before either is touched.
    Rollback rollback;
    rollback.remember(first->m_frame);
    rollback.remember(second->m_frame);
    if (!rotateFrame(chosen->first, first) || !rotateFrame(chosen->second, second)) {
        rollback.restore();
        logNonFinite(*mate);
        return false;
    }
    return true;
}

// Meets a mate by one turn and one slide: it looks for the distance that brings the moved
// connector to the same radius about the rotation axis as the other one, then for the turn that
// closes the remaining angle. movesFirst tells which connector of the mate is treated as the moved
// one.
bool Snap::rotateTranslateFrames(const std::shared_ptr<SnapDOF>& rotational,
                                 const std::shared_ptr<SnapDOF>& translational, const std::shared_ptr<SnapMate>& mate,
                                 bool movesFirst) const {
    // The pair is copied, so the swap below does not reorder the mate's own connectors.
    auto [moved, other] = mate->m_connectors;
    if (!movesFirst) {
        std::swap(moved, other);
    }
    const auto movedFrame = connectorFrame(moved, false);
    const auto otherFrame = connectorFrame(other, false);
    const std::string name = mateName(*mate);
    const auto ancestor = workingAncestor(fmt::format(kRotateTranslatePrefix, name), *moved, movedFrame, *other,
                                          otherFrame, *rotational, *translational);
    auto fail = [&](const char* reason) {
        QUARN_SNAP_TRACE(kRotateTranslatePrefix, name);
        QUARN_SNAP_TRACE("{}", reason);
        return false;
    };
    if (!ancestor) {
        return false;
    }
    const auto rotationTransform = connectorFrame(rotational->m_connector, false)->reduceTo(ancestor);
    const auto translationTransform = connectorFrame(translational->m_connector, false)->reduceTo(ancestor);
    const auto movedTransform = movedFrame->reduceTo(ancestor);
    const auto otherTransform = otherFrame->reduceTo(ancestor);

    const auto origin = transformPoint(rotationTransform, point(rotational->m_connector->position()));
    const auto z = unit(transformVector(rotationTransform, direction(rotational->m_connector->main_axis())));
    const auto along = unit(transformVector(translationTransform, direction(translational->m_connector->main_axis())));
    const auto offset = transformPoint(movedTransform, point(moved->position())) - origin;

    const auto flatOffset = flat(offset, z);
    auto flatAlong = flat(along, z);
    // A slide parallel to the rotation axis can't change the distance from it, so it could never
    // bring the connector onto the target's circle.
    if (length(flatAlong) < kLength) {
        return fail("There is no vector to move along in the circle plane.");
    }
    flatAlong = unit(flatAlong);
    const auto target = flat(transformPoint(otherTransform, point(other->position())), z) - flat(origin, z);
    // A target on the rotation axis gives no direction to turn onto.
    if (length(target) < kLength) {
        return fail("Vector to rotate has zero radius.");
    }
    // The distances d with |flatOffset + d flatAlong| = |target|.
    const double radius = length(flatOffset);
    // Squaring the condition gives d² + 2bd + radius² - |target|² = 0, where the unit length of
    // flatAlong makes the first factor 1. Its roots are -b ± sqrt(q). For flatOffset (1, 3, 0),
    // flatAlong (1, 0, 0) and |target| = 5, b = 1 and q = 1 - (10 - 25) = 16, so d is 3 or -5,
    // which leads to (4, 3, 0) or (-4, 3, 0), both of length 5.
    const double b = dot(flatOffset, flatAlong);
    const double q = b * b - (radius * radius - dot(target, target));
    // The line of the slide misses the circle: flatOffset (0, 6, 0) along x with |target| = 5
    // gives q = -11. A line that only touches has q = 0 and goes on with the same distance twice.
    if (q < 0) {
        return fail(" Translational dof does not cut circle of rotational dof.");
    }
    bool found = false;
    double theta = 0;
    double delta = 0;
    // The root with the greater signed distance is tried first and the first accepted one wins,
    // even if the other slide is shorter: b = -1 and q = 16 give 5 before -3.
    for (const double candidate : {std::sqrt(q) - b, -b - std::sqrt(q)}) {
        const double turn = angle(unit(flatOffset + flatAlong * candidate), target, z);
        if (!std::isfinite(turn) || !std::isfinite(candidate)) {
            logNonFinite(*mate);
            return false;
        }
        // The offset before the slide, once turned, must still point to the target's side, which
        // rules out slides that pass through the axis to the far side. For flatOffset (4, 0, 0)
        // along x and |target| = 5, the distances are 1 and -9; the second leads to (-5, 0, 0),
        // and its turn would put the original offset opposite the target.
        if (dot(turned(offset, turn, z), target) > 0 &&
            validateAngleAndDistance(turn, candidate, movedTransform, otherTransform, mate, rotational, translational,
                                     moved, other)) {
            found = true;
            theta = turn;
            delta = candidate;
            break;
        }
    }
    if (!found) {
        QUARN_SNAP_TRACE("SNAP failed to rotate and translate frames for mate: {}, due to range limits", name);
        return false;
    }
    Rollback rollback;
    rollback.remember(rotational->m_frame);
    rollback.remember(translational->m_frame);
    // If the turn fails, the slide is not tried; if the slide fails, the turn has already been
    // written, and the rollback takes it back.
    if (!rotateFrame(theta, rotational) || !translateFrame(delta, translational)) {
        rollback.restore();
        logNonFinite(*mate);
        return false;
    }
    return true;
}

}  // namespace Quarn::Physics3D::Snap
