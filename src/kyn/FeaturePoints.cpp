// Points of a moving shape over a still one, added beside the closest points Bullet's detector
// gives. Its detector gives one closest point for a leaning capsule or cylinder; the impulses
// that stop it, or the step's turn, bring the far end down within the step where no row holds it.
// So the lowest point of each of its ends (a cap's, a rim's) towards the still shape is sought
// too, measured by GJK against the still shape wherever it lies (over a face, an edge or a
// corner). A box's corners over a still box's face (BoxContacts.cpp) are added the same way.
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace feature_points {
namespace {

// An end's point is a new one unless the manifold has a point within this of it (m).
const double samePoint = 0.001;
// A side's line or an end's disc faces a direction while it leans from it by less than this
// (the sine): the round features' bound (RoundFeatures.h, kLean), within which they give the
// feature whole against a box, cylinder or capsule.
const double facingLean = 0.1;

// The lowest point of each end of a capsule or cylinder along `down` (its own axes), in its own
// axes, and how many (none for other shapes). None either where a side's line or an end's disc
// faces `down` within facingLean and `whole` holds: the round features give those whole.
int endPoints(const btCollisionShape& shape, const btVector3& down, bool whole, btVector3 (&points)[2])
{
    const int type = shape.getShapeType();
    if (type != CAPSULE_SHAPE_PROXYTYPE && type != CYLINDER_SHAPE_PROXYTYPE)
        return 0;
    const int axis = type == CAPSULE_SHAPE_PROXYTYPE ? static_cast<const btCapsuleShape&>(shape).getUpAxis()
                                                     : static_cast<const btCylinderShape&>(shape).getUpAxis();
    if (whole && std::abs(down[axis]) < facingLean)
        return 0;
    if (type == CAPSULE_SHAPE_PROXYTYPE) {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        for (int k = 0; k < 2; ++k) {
            btVector3 end(0, 0, 0);
            end[axis] = (k ? 1 : -1) * capsule.getHalfHeight();
            points[k] = end + down * capsule.getRadius();
        }
        return 2;
    }
    const auto& cylinder = static_cast<const btCylinderShape&>(shape);
    btVector3 across = down;
    across[axis] = 0;
    // An end square to the direction touches with its whole disc.
    if (across.length2() < (whole ? facingLean * facingLean : 1e-12))
        return 0;
    across.normalize();
    for (int k = 0; k < 2; ++k) {
        btVector3 end(0, 0, 0);
        end[axis] = (k ? 1 : -1) * cylinder.getHalfExtentsWithMargin()[axis];
        points[k] = end + across * cylinder.getRadius();
    }
    return 2;
}

}  // namespace
}  // namespace feature_points

void addPointOver(btPersistentManifold& manifold, bool still0, const btVector3& moving, const btVector3& onStill,
                  const btVector3& outward, double separation)
{
    // Body 0's point is A, the normal on B points from B towards A.
    const btVector3 a = still0 ? onStill : moving, b = still0 ? moving : onStill;
    // A point the manifold has (the detector's) is not added twice.
    for (int k = 0; k < manifold.getNumContacts(); ++k)
        if ((manifold.getContactPoint(k).m_positionWorldOnA - a).length2() < feature_points::samePoint * feature_points::samePoint)
            return;
    btManifoldPoint pt(manifold.getBody0()->getWorldTransform().invXform(a),
                       manifold.getBody1()->getWorldTransform().invXform(b), still0 ? -outward : outward, separation);
    pt.m_positionWorldOnA = a;
    pt.m_positionWorldOnB = b;
    manifold.addManifoldPoint(pt);
}

void addEndPoints(btPersistentManifold& manifold, double distance, const btCollisionObject* stillObject)
{
    using namespace feature_points;
    if (manifold.getNumContacts() == 0)
        return;
    const btCollisionObject *o0 = manifold.getBody0(), *o1 = manifold.getBody1();
    const bool still0 = o0 == stillObject;
    const btCollisionObject& moving = still0 ? *o1 : *o0;
    const btCollisionObject& still = still0 ? *o0 : *o1;
    if (!still.getCollisionShape()->isConvex())
        return;
    // Towards the still shape: along the normal of the manifold's nearest point.
    int nearest = 0;
    for (int k = 1; k < manifold.getNumContacts(); ++k)
        if (manifold.getContactPoint(k).m_distance1 < manifold.getContactPoint(nearest).m_distance1)
            nearest = k;
    // The normal on body 1 points from it towards body 0.
    const btVector3 towards = manifold.getContactPoint(nearest).m_normalWorldOnB * (still0 ? 1.0 : -1.0);
    const btTransform& placement = moving.getWorldTransform();
    btVector3 ends[2];
    // The round features cover a capsule or cylinder against these shapes (RoundContacts.cpp).
    const int stillType = still.getCollisionShape()->getShapeType();
    const bool whole = stillType == BOX_SHAPE_PROXYTYPE || stillType == CYLINDER_SHAPE_PROXYTYPE ||
                       stillType == CAPSULE_SHAPE_PROXYTYPE;
    const int count = endPoints(*moving.getCollisionShape(), placement.getBasis().transpose() * towards, whole, ends);
    const auto& stillShape = *static_cast<const btConvexShape*>(still.getCollisionShape());
    for (int i = 0; i < count; ++i) {
        const btVector3 point = placement * ends[i];
        // The still shape's point nearest the end's and its outward normal there.
        btGjkEpaSolver2::sResults found;
        const double s = btGjkEpaSolver2::SignedDistance(point, 0, &stillShape, still.getWorldTransform(), found);
        // Apart within the distance, or in by less than the nearest point (deeper is the
        // detector's), on a side that faces the moving body.
        if (!(s <= distance) || s < manifold.getContactPoint(nearest).m_distance1 || !(found.normal.dot(towards) < 0))
            continue;
        addPointOver(manifold, still0, point, found.witnesses[0], found.normal, s);
    }
}

}  // namespace kynSDK::dynamics
