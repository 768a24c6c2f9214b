// Contacts of boxes, cylinders and capsules with triangle meshes and height fields (a box's face
// is clipped to the triangles as a cylinder's end disc is: Bullet's detector gives a box sliding
// over a mesh a few points on the triangles' edges, and it sinks, turns and catches). Bullet's
// detector tests the round shape against each triangle near it and finds one point per triangle
// per step, wherever its search ends: a cylinder dropped on its side turns off its line on the
// friction of points off its middle and sinks on points its rolling has carried round. Here each
// triangle near the shape is a face (its three corners, its normal
// towards the shape) and the shape's feature that faces it (the line of its side, its end disc,
// a cylinder's rim point) is clipped to it as to a box's face (RoundContacts.cpp), so a line or a
// face contact is found whole on the step it begins, at exact separations. The points of all the
// triangles of one plane are gathered (a line across the two triangles of a quad is found as its
// two ends, not with its point on the shared edge twice) and four of them kept; a line in a
// crease has its points on each of the two planes. A third plane, a disc or a rim on two, a rim,
// an edge or a corner facing a triangle (a ridge under a line), a part more than 1 mm closer than
// the features found, and deep overlap go to Bullet's detector.
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "FaceContacts.h"
#include "RoundFeatures.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

using namespace facing;

// More triangles than this near one round shape are left to Bullet's detector.
constexpr int kNearTriangles = 128;
// Triangles whose normals differ by less than this (rad) and whose planes lie this close (m) are
// one plane.
constexpr double kSamePlane = 1e-6;
// Points of two triangles closer than this are one (m): the triangles of a quad cut a line at
// their shared edge, each once.
constexpr double kSamePoint = 1e-7;

// A triangle near the round shape: its corners, its normal towards the shape, and how far the
// shape's lowest point lies above its plane (Bullet's support point along the normal; the shape
// can come no closer to the triangle than that).
struct NearTriangle {
    std::array<btVector3, 3> corners;
    btVector3 normal;
    double above = 0;
};

// The points the triangles of one plane give.
struct Plane {
    FacePoints found;
    btVector3 normal, onPlane;
};

// The points of the planes near the round shape (a line may lie on two, in a crease), and what
// decides whether they stand.
struct PlanePoints {
    std::array<Plane, 2> planes;
    int planeCount = 0;
    Kind kind = Kind::Point;  // of the round shape's feature
    btVector3 axis;           // of a line
    double size = 0;          // the round shape's smallest half extent
    double deepest = 1e300;   // the least height of the shape above a triangle it faces
    double nearest = 1e300;   // the least separation of a clipped point
    int points = 0;           // found on all the planes
};

// Adds a point unless one of another triangle lies on it; false when there is no room.
bool addPoint(FacePoints& found, const btVector3& p, double separation)
{
    for (int i = 0; i < found.count; ++i)
        if ((found.points[i] - p).length2() < kSamePoint * kSamePoint) {
            found.separation[i] = std::min(found.separation[i], separation);
            return true;
        }
    if (found.count == FacePoints::capacity)
        return false;
    found.points[found.count] = p;
    found.separation[found.count++] = separation;
    return true;
}

// The triangle with its normal turned towards the shape (meshes have two sides) and the shape's
// height above it; false for a degenerate triangle, which gives no contacts.
bool nearTriangle(const btConvexShape& shape, const btTransform& t, const std::array<btVector3, 3>& c, NearTriangle& near)
{
    btVector3 normal = (c[1] - c[0]).cross(c[2] - c[0]);
    if (!(normal.length2() > 0))
        return false;
    normal.normalize();
    if (normal.dot(t.getOrigin() - c[0]) < 0)
        normal = -normal;
    const btVector3 lowest = farthestPoint(shape, t, -normal);
    near = {c, normal, normal.dot(lowest - c[0])};
    return true;
}

// Bullet's least distance of the shape to the triangle, up to the distance (beyond: not found).
Closest closestTo(const btConvexShape& shape, const btTransform& t, const NearTriangle& near, double distance)
{
    btTriangleShape triangle(near.corners[0], near.corners[1], near.corners[2]);
    triangle.setMargin(0);
    return closestPoints(shape, t, triangle, btTransform::getIdentity(), distance);
}

bool within(const Closest& closest, double distance) { return closest.found && closest.distance <= distance; }

// The plane of the triangle among those found, added when it is new; null for a third plane, or
// for a second one under a disc (its rim stands across a crease) or of another feature.
Plane* planeOf(PlanePoints& plane, const NearTriangle& near, Kind kind)
{
    const btVector3& c0 = near.corners[0];
    for (int k = 0; k < plane.planeCount; ++k) {
        Plane& p = plane.planes[k];
        if (near.normal.dot(p.normal) >= 1 - 0.5 * kSamePlane * kSamePlane && std::abs(p.normal.dot(c0 - p.onPlane)) <= kSamePlane)
            return &p;
    }
    if (plane.planeCount == 2 || (plane.planeCount == 1 && (kind != Kind::Line || plane.kind != Kind::Line)))
        return nullptr;
    Plane& p = plane.planes[plane.planeCount++];
    p.normal = near.normal;
    p.onPlane = c0;
    return &p;
}

// The round shape's feature that faces one triangle (`incident`), clipped to it; its points
// within the distance join the plane's. Sets `missed` when the feature misses the triangle. False when the
// triangle leaves the pair to Bullet's detector: a rim facing it within reach, another plane, or
// a part of the shape closer to it than the feature's points.
bool addTriangle(PlanePoints& plane, const btConvexShape& shape, const btTransform& t, const NearTriangle& near,
                 const Feature& incident, double distance, bool& missed)
{
    missed = false;
    if (incident.kind == Kind::Point)
        return !within(closestTo(shape, t, near, distance), distance);
    Feature reference;
    reference.kind = Kind::Face;
    reference.count = 3;
    std::copy(near.corners.begin(), near.corners.end(), reference.points.begin());
    reference.normal = near.normal;
    std::array<btVector3, FacePoints::capacity> polygon;
    const int count = clipToReference(reference, incident, polygon.data());
    if (count == 0) {
        missed = true;
        return true;
    }
    const btVector3& c0 = near.corners[0];
    Plane* on = planeOf(plane, near, incident.kind);
    if (!on)
        return false;  // a third plane, or a disc across a crease or a step
    if (plane.kind == Kind::Point) {
        plane.kind = incident.kind;
        plane.axis = incident.axis;
        plane.size = incident.size;
    }
    double nearest = 1e300;
    for (int i = 0; i < count; ++i)
        nearest = std::min(nearest, near.normal.dot(polygon[i] - c0));
    // The feature's points lie above the shape's lowest point: by more than kCloser only where
    // the feature leans and its low end is off the triangle, where a rim may touch it first.
    if (nearest > near.above + kCloser) {
        const Closest closest = closestTo(shape, t, near, distance);
        if (within(closest, distance) && closest.distance < nearest - kCloser)
            return false;
    }
    plane.nearest = std::min(plane.nearest, nearest);
    plane.deepest = std::min(plane.deepest, near.above);
    const FacePoints found = pointsWithin(polygon.data(), count, near.normal, c0, distance);
    for (int i = 0; i < found.count; ++i)
        if (!addPoint(on->found, found.points[i], found.separation[i]))
            return false;
    plane.points += found.count;
    return true;
}

// The points kept of a plane's: a line's two ends (its points in between add nothing a rigid
// body could use, and three points on a line make its rows singular), or four of a face's.
int keep(const PlanePoints& plane, const Plane& on, int* chosen)
{
    const FacePoints& f = on.found;
    if (f.count == 0)
        return 0;
    if (plane.kind != Kind::Line)
        return reduce(f.points, f.separation, f.count, on.normal, chosen);
    int low = 0, high = 0;
    for (int i = 1; i < f.count; ++i) {
        if (plane.axis.dot(f.points[i]) < plane.axis.dot(f.points[low]))
            low = i;
        if (plane.axis.dot(f.points[i]) > plane.axis.dot(f.points[high]))
            high = i;
    }
    chosen[0] = low;
    if (high == low)
        return 1;
    chosen[1] = high;
    return 2;
}

// A manifold's points replaced by those kept of a plane's.
void replaceByPlane(btPersistentManifold& manifold, const PlanePoints& plane, const Plane& on)
{
    std::array<int, 4> chosen;
    const int kept = keep(plane, on, chosen.data());
    replacePoints(manifold, on.found, chosen.data(), kept, on.normal, false, plane.size);
}

// The points of the triangles near the round shape that its features face, up to the distance,
// in `plane`. False when the contact is left to Bullet's detector.
bool meshContacts(PlanePoints& plane, const btCollisionObjectWrapper& round, const btCollisionObjectWrapper& mesh,
                  double distance)
{
    const auto& shape = static_cast<const btConvexShape&>(*round.getCollisionShape());
    const auto& concave = static_cast<const btConcaveShape&>(*mesh.getCollisionShape());
    const btTransform& t = round.getWorldTransform();
    NearTriangles<kNearTriangles> near;
    near.toWorld = mesh.getWorldTransform();
    btVector3 low, high;
    shape.getAabb(near.toWorld.inverseTimes(t), low, high);
    const btVector3 reach(distance, distance, distance);
    concave.processAllTriangles(&near, low - reach, high + reach);
    if (near.overflow)
        return false;
    // Triangles the shape lies farther above than the distance are passed over, and those its
    // features miss are measured only when the shape's lowest point lies closer to them than
    // the features' points found: over one plane it never does.
    // The triangles of one plane share their normal, and so the feature facing them: it is found
    // again only for a normal of other bits.
    std::array<NearTriangle, kNearTriangles> missed;
    int misses = 0;
    Feature incident;
    btVector3 facing(0, 0, 0);
    for (int k = 0; k < near.count; ++k) {
        NearTriangle triangle;
        if (!nearTriangle(shape, t, near.corners[k], triangle) || triangle.above > distance)
            continue;
        if (std::memcmp(triangle.normal.m_floats, facing.m_floats, 3 * sizeof(btScalar)) != 0) {
            incident = facingFeature(shape, t, -triangle.normal);
            facing = triangle.normal;
        }
        bool miss = false;
        if (!addTriangle(plane, shape, t, triangle, incident, distance, miss))
            return false;
        if (miss)
            missed[misses++] = triangle;
    }
    const double closer = plane.points > 0 ? plane.nearest - kCloser : distance;
    for (int k = 0; k < misses; ++k)
        if (missed[k].above < closer || plane.points == 0) {
            const Closest closest = closestTo(shape, t, missed[k], distance);
            if (within(closest, distance) && (plane.points == 0 || closest.distance < closer))
                return false;  // an edge or a corner of a triangle within reach
        }
    if (plane.points == 0)
        return true;
    // Overlap deeper than a quarter of the shape's least half extent is left to Bullet's detector.
    // Shallower overlap is the face's, as against boxes and round shapes: a mesh
    // or height field in a container (a height field always is one), or a round shape in one
    // lying along a mesh, is tested only once the tight bounds of the two overlap, so a landing
    // is first seen up to a step's fall deep, where Bullet's one point would tip the shape.
    return plane.deepest >= -0.25 * plane.size;
}

// The pair's algorithm: the triangles' faces where the shape's features face them, else Bullet's
// detector of a convex shape against a concave one, on the same manifold. A line in a crease
// has the points of its second plane in a manifold of their own, as a cylinder between two
// capsules has: in one manifold, the four rows solved as one block turn the shape in the
// groove and slide it along. The round shape is body 0 of both.
class RoundMeshAlgorithm : public btActivatingCollisionAlgorithm {
public:
    RoundMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                       const btCollisionObjectWrapper* w1)
        : btActivatingCollisionAlgorithm(ci, w0, w1),
          swapped_(w0->getCollisionShape()->isConcave()),
          concave_(ci, w0, w1, swapped_)
    {
        btManifoldArray manifolds;
        concave_.getAllContactManifolds(manifolds);
        manifold_ = manifolds.size() == 1 ? manifolds[0] : nullptr;
    }

    ~RoundMeshAlgorithm() override
    {
        if (second_)
            m_dispatcher->releaseManifold(second_);
    }

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* result) override
    {
        const btCollisionObjectWrapper& round = swapped_ ? *w1 : *w0;
        const btCollisionObjectWrapper& mesh = swapped_ ? *w0 : *w1;
        PlanePoints plane;
        if (manifold_) {
            // The order Bullet's detector puts them in: the round shape first.
            manifold_->setBodies(round.getCollisionObject(), mesh.getCollisionObject());
            result->setPersistentManifold(manifold_);
            const double distance = contactReach(entryOf(w0->getCollisionObject()), entryOf(w1->getCollisionObject()));
            if (meshContacts(plane, round, mesh, distance)) {
                place(plane, round, mesh);
                return;
            }
        }
        if (second_)
            second_->clearManifold();
        concave_.processCollision(w0, w1, info, result);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override
    {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override
    {
        concave_.getAllContactManifolds(manifolds);
        if (second_)
            manifolds.push_back(second_);
    }

private:
    // The planes' points in the manifolds: the first plane's in the one Bullet's detector uses.
    void place(const PlanePoints& plane, const btCollisionObjectWrapper& round, const btCollisionObjectWrapper& mesh)
    {
        if (plane.points == 0)
            manifold_->clearManifold();
        else
            replaceByPlane(*manifold_, plane, plane.planes[0]);
        if (plane.points > 0 && plane.planeCount == 2) {
            if (!second_)
                second_ = m_dispatcher->getNewManifold(round.getCollisionObject(), mesh.getCollisionObject());
            second_->setBodies(round.getCollisionObject(), mesh.getCollisionObject());
            replaceByPlane(*second_, plane, plane.planes[1]);
        } else if (second_) {
            second_->clearManifold();
        }
    }

    bool swapped_;
    btConvexConcaveCollisionAlgorithm concave_;
    btPersistentManifold* manifold_ = nullptr;
    btPersistentManifold* second_ = nullptr;  // the points of a second plane
};

}  // namespace

void registerMeshContacts(btCollisionDispatcher& dispatcher)
{
    static CreateFunc<RoundMeshAlgorithm> create;
    for (const int round : {BOX_SHAPE_PROXYTYPE, CYLINDER_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE})
        for (const int mesh : {TRIANGLE_MESH_SHAPE_PROXYTYPE, TERRAIN_SHAPE_PROXYTYPE}) {
            dispatcher.registerCollisionCreateFunc(round, mesh, &create);
            dispatcher.registerCollisionCreateFunc(mesh, round, &create);
        }
}

}  // namespace kynSDK::dynamics
