// Points of a moving shape near a still one, added beside the closest points Bullet's detector
// gives. Its detector gives one closest point for a box on an edge or a corner and for a leaning
// capsule or cylinder; the impulses that stop it, or the step's turn, bring the body's other
// features down within the step where no row holds them: onto the same still shape beyond its
// face, or onto the next one of a floor laid of several. So each feature that such a turn can
// bring down (a box's corners, the lowest point of each end of a capsule or cylinder) is measured
// by GJK against the still shape wherever it lies (over a face, an edge or a corner). A box's
// corner measured from a still box's edge keeps that slant, a wall, while the step brings it over
// the face beyond (a floor's next tile) or down the side: it stays only where the seams give it
// the joined top's normal (Seams.cpp), and is dropped otherwise, the next tile's pair or the
// detector finding it.
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "FaceContacts.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace feature_points {
namespace {

// A feature's point is a new one unless the manifold has a point within this of it (m).
const double samePoint = 0.001;
// A normal within this of a box's face normal (1 − the cosine) is the face's.
const double sameFace = 1e-6;

// The features of a shape that a turn may bring down along `down` (its own axes), in its own
// axes, and how many: a box's corners; the lowest point of each end of a capsule or cylinder,
// none where a side's line or an end's disc faces `down` within kLean and `whole` holds (the
// round features give those whole); none for other shapes.
int featurePoints(const btCollisionShape& shape, const btVector3& down, bool whole, btVector3 (&points)[8])
{
    const int type = shape.getShapeType();
    if (type == BOX_SHAPE_PROXYTYPE) {
        const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
        for (int k = 0; k < 8; ++k)
            points[k] = btVector3(k & 1 ? half.x() : -half.x(), k & 2 ? half.y() : -half.y(), k & 4 ? half.z() : -half.z());
        return 8;
    }
    if (type != CAPSULE_SHAPE_PROXYTYPE && type != CYLINDER_SHAPE_PROXYTYPE)
        return 0;
    const int axis = type == CAPSULE_SHAPE_PROXYTYPE ? static_cast<const btCapsuleShape&>(shape).getUpAxis()
                                                     : static_cast<const btCylinderShape&>(shape).getUpAxis();
    if (whole && std::abs(down[axis]) < kLean)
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
    if (across.length2() < (whole ? kLean * kLean : 1e-12))
        return 0;
    across.normalize();
    for (int k = 0; k < 2; ++k) {
        btVector3 end(0, 0, 0);
        end[axis] = (k ? 1 : -1) * cylinder.getHalfExtentsWithMargin()[axis];
        points[k] = end + across * cylinder.getRadius();
    }
    return 2;
}

// Whether a normal out of a box (its axes the basis' columns) is one of its faces'.
bool overFace(const btMatrix3x3& axes, const btVector3& normal)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(axes.getColumn(i).dot(normal)) > 1 - sameFace)
            return true;
    return false;
}

}  // namespace
}  // namespace feature_points

// A point of a moving shape over a still one (still0: the manifold's body 0 is the still one)
// added to their manifold with the given flags, `outward` the still shape's normal at onStill and
// `separation` the gap between the two along it, unless the manifold has a point within samePoint.
static void addPointOver(btPersistentManifold& manifold, bool still0, const btVector3& moving, const btVector3& onStill,
                         const btVector3& outward, double separation, int flags)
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
    pt.m_contactPointFlags |= flags;
    manifold.addManifoldPoint(pt);
}

bool addFeaturePoints(btPersistentManifold& manifold, double distance, const btCollisionObject* stillObject)
{
    using namespace feature_points;
    const btCollisionObject *o0 = manifold.getBody0(), *o1 = manifold.getBody1();
    const bool still0 = o0 == stillObject;
    const btCollisionObject& moving = still0 ? *o1 : *o0;
    const btCollisionObject& still = still0 ? *o0 : *o1;
    const int type = moving.getCollisionShape()->getShapeType();
    if (!still.getCollisionShape()->isConvex() ||
        (type != BOX_SHAPE_PROXYTYPE && type != CAPSULE_SHAPE_PROXYTYPE && type != CYLINDER_SHAPE_PROXYTYPE))
        return false;
    const auto& stillShape = *static_cast<const btConvexShape*>(still.getCollisionShape());
    const btTransform& placement = moving.getWorldTransform();
    // Towards the still shape: along the normal of the manifold's nearest point, or from the
    // moving shape's centre where the pair has none yet (the normal on body 1 points from it
    // towards body 0; GJK's from the still shape out).
    btVector3 towards;
    double nearest = -SIMD_INFINITY;
    if (manifold.getNumContacts() > 0) {
        int k = 0;
        for (int i = 1; i < manifold.getNumContacts(); ++i)
            if (manifold.getContactPoint(i).m_distance1 < manifold.getContactPoint(k).m_distance1)
                k = i;
        nearest = manifold.getContactPoint(k).m_distance1;
        towards = manifold.getContactPoint(k).m_normalWorldOnB * (still0 ? 1.0 : -1.0);
    } else {
        btGjkEpaSolver2::sResults found;
        btGjkEpaSolver2::SignedDistance(placement.getOrigin(), 0, &stillShape, still.getWorldTransform(), found);
        towards = -found.normal;
    }
    if (!(towards.length2() > 0.5))
        return false;
    // The round features cover a capsule or cylinder against these shapes (RoundContacts.cpp).
    const int stillType = stillShape.getShapeType();
    const bool whole = stillType == BOX_SHAPE_PROXYTYPE || stillType == CYLINDER_SHAPE_PROXYTYPE ||
                       stillType == CAPSULE_SHAPE_PROXYTYPE;
    btVector3 features[8];
    const int count = featurePoints(*moving.getCollisionShape(), placement.getBasis().transpose() * towards, whole, features);
    const bool corners = type == BOX_SHAPE_PROXYTYPE;
    struct Found {
        double separation;
        btVector3 point, onStill, normal;
    };
    std::array<Found, 8> kept;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const btVector3 point = placement * features[i];
        // The still shape's point nearest the feature's and its outward normal there.
        btGjkEpaSolver2::sResults found;
        const double s = btGjkEpaSolver2::SignedDistance(point, 0, &stillShape, still.getWorldTransform(), found);
        // Apart within the distance, or in by less than the nearest point (deeper is the
        // detector's), on a side that faces the moving body, its centre outside that side.
        if (!(s <= distance && s >= nearest && found.normal.dot(towards) < 0) ||
            !(found.normal.dot(placement.getOrigin() - found.witnesses[0]) > 0))
            continue;
        // Kept nearest first: where the manifold is full, a point added keeps its deepest point
        // and the widest spread of the others.
        int at = n++;
        for (; at > 0 && kept[at - 1].separation > s; --at)
            kept[at] = kept[at - 1];
        kept[at] = {s, point, found.witnesses[0], found.normal};
    }
    for (int i = 0; i < n; ++i)
        addPointOver(manifold, still0, kept[i].point, kept[i].onStill, kept[i].normal, kept[i].separation,
                     corners ? cornerPoint : 0);
    return corners && n > 0;
}

int turnFeatures(const btCollisionShape& shape, const btVector3& down, btVector3 (&points)[8])
{
    return feature_points::featurePoints(shape, down, false, points);
}

void dropCornersOffFaces(World& w)
{
    for (int i = 0; i < w.dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold& m = *w.dispatcher.getManifoldByIndexInternal(i);
        const int still = stillOf(m.getBody0(), m.getBody1());
        if (still < 0)
            continue;
        const btCollisionObject& stillObject = *(still == 0 ? m.getBody0() : m.getBody1());
        if (stillObject.getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE)
            continue;
        for (int k = m.getNumContacts() - 1; k >= 0; --k) {
            const btManifoldPoint& pt = m.getContactPoint(k);
            if ((pt.m_contactPointFlags & cornerPoint) &&
                !feature_points::overFace(stillObject.getWorldTransform().getBasis(), pt.m_normalWorldOnB))
                m.removeContactPoint(k);
        }
    }
}

}  // namespace kynSDK::dynamics
