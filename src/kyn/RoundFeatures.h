#pragma once

// The features of round shapes that face a direction (a face, a line or a point),
// Bullet's closest points of two convex shapes and the clipping of one feature to another:
// what the contacts of cylinders and capsules against convex shapes (RoundContacts.cpp) and
// against triangle meshes and height fields (MeshContacts.cpp) share. Defined here, each file's
// own: the compiler folds them into the hot paths that call them.

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "FaceContacts.h"
#include "SharpShapes.h"

namespace kynSDK::dynamics::facing {

// A cylinder's end disc as a regular polygon of this many corners, on its rim.
constexpr int kDiscCorners = 12;
// The cosines and sines of the disc's corner angles 2π·k/kDiscCorners, as the double angle gives
// them (0.49999999999999994 for 30°): constant, so no contact computes them again.
constexpr std::array<std::array<double, 2>, kDiscCorners> kDiscCornerAngles{{
    {0x1p+0, 0x0p+0},
    {0x1.bb67ae8584cabp-1, 0x1.fffffffffffffp-2},
    {0x1.0000000000001p-1, 0x1.bb67ae8584caap-1},
    {0x1.1a62633145c07p-54, 0x1p+0},
    {-0x1.ffffffffffffcp-2, 0x1.bb67ae8584cabp-1},
    {-0x1.bb67ae8584cabp-1, 0x1.fffffffffffffp-2},
    {-0x1p+0, 0x1.1a62633145c07p-53},
    {-0x1.bb67ae8584cacp-1, -0x1.ffffffffffffbp-2},
    {-0x1.0000000000004p-1, -0x1.bb67ae8584ca8p-1},
    {-0x1.a79394c9e8a0ap-53, -0x1p+0},
    {0x1.0000000000001p-1, -0x1.bb67ae8584caap-1},
    {0x1.bb67ae8584ca8p-1, -0x1.0000000000004p-1},
}};
static_assert(kDiscCorners == 12, "the corner table lists twelve angles");
// A leaning disc's rim point farthest along the normal joins its corners where it lies beyond
// them by more than this (m): between two corners it lies up to r·(1 − cos 15°)·sin(lean)
// beyond them, 0.3 mm for a radius of 0.1 m leaning 5°.
constexpr double kRimBeyond = 1e-6;
// A direction leaning from a cylinder's axis by less than this (the sine) meets its end square.
constexpr double kSquareEnd = 1e-9;

enum class Kind { Point, Rim, Line, Face };

// The part of a shape that faces a direction: a face (its corners in order and its outward
// normal), a line (its two ends and its direction), a cylinder's rim (its point farthest along
// the direction), or a point (the rest, not used).
struct Feature {
    Kind kind = Kind::Point;
    int count = 0;
    std::array<btVector3, kDiscCorners + 1> points;
    btVector3 normal, axis;
    double size = 0;  // the shape's smallest half extent
};

// Bullet's closest points of two convex shapes: the normal from the second towards the first and
// the distance (negative in overlap).
struct Closest : btDiscreteCollisionDetectorInterface::Result {
    btVector3 normal, point;  // the point on the second shape
    double distance = 0;
    bool found = false;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        normal = normalOnBInWorld;
        point = pointInWorld;
        distance = depth;
        found = true;
    }
};

// The point of a cylinder farthest along the unit direction d, exact (Bullet's support point is
// on its rounded rim); other shapes' support points are Bullet's.
static btVector3 farthestPoint(const btConvexShape& shape, const btTransform& t, const btVector3& d)
{
    if (shape.getShapeType() != CYLINDER_SHAPE_PROXYTYPE)
        return t(shape.localGetSupportingVertex(d * t.getBasis()));
    const btVector3 extents = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
    const btVector3 axis = t.getBasis().getColumn(1);
    const double along = axis.dot(d);
    const btVector3 across = d - axis * along;
    const btVector3 end = t.getOrigin() + axis * (along >= 0 ? extents.y() : -extents.y());
    // Along the axis within rounding, the end's centre is as far as any rim point: the part of d
    // across the axis is then rounding, its direction noise, which would pick a rim point far below
    // the end.
    return across.length2() > kSquareEnd * kSquareEnd ? end + across.normalized() * extents.x() : end;
}

// Cylinders and capsules lie along their local Y. A cylinder's end disc is a regular polygon of
// kDiscCorners corners, where the body's axes put them, of which a face contact keeps four (see
// reduce).
static Feature roundFeature(const btConvexShape& shape, const btTransform& t, const btVector3& d)
{
    Feature f;
    const btVector3 axis = t.getBasis().getColumn(1);
    const double along = axis.dot(d);
    const bool cylinder = shape.getShapeType() == CYLINDER_SHAPE_PROXYTYPE;
    double radius = 0, half = 0;
    if (cylinder) {
        const btVector3 extents = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
        radius = extents.x();
        half = extents.y();
    } else {
        radius = static_cast<const btCapsuleShape&>(shape).getRadius();
        half = static_cast<const btCapsuleShape&>(shape).getHalfHeight();
    }
    f.size = cylinder ? std::min(radius, half) : radius;
    if (!cylinder && !(half > 0))
        return f;  // a sphere: one point
    if (cylinder && std::abs(along) >= std::sqrt(1 - kLean * kLean)) {
        // The end disc.
        f.kind = Kind::Face;
        f.normal = along > 0 ? axis : -axis;
        const btVector3 centre = t.getOrigin() + f.normal * half;
        const btVector3 u = t.getBasis().getColumn(0) * radius, v = t.getBasis().getColumn(2) * radius;
        f.count = kDiscCorners;
        double corners = -1e300;
        for (int k = 0; k < kDiscCorners; ++k) {
            f.points[k] = centre + u * kDiscCornerAngles[k][0] + v * kDiscCornerAngles[k][1];
            corners = std::max<double>(corners, f.points[k].dot(d));
        }
        const btVector3 rim = farthestPoint(shape, t, d);
        if (rim.dot(d) - corners > kRimBeyond) {
            // Between the corners at the angles around it.
            const btVector3 out = rim - centre;
            double a = std::atan2(out.dot(v), out.dot(u));
            if (a < 0)
                a += 2 * M_PI;
            const int after = std::min(kDiscCorners - 1, int(a / (2 * M_PI / kDiscCorners)));
            std::copy_backward(f.points.begin() + after + 1, f.points.begin() + kDiscCorners, f.points.begin() + kDiscCorners + 1);
            f.points[after + 1] = rim;
            f.count = kDiscCorners + 1;
        }
        return f;
    }
    if (std::abs(along) > kLean) {
        if (cylinder) {
            // The rim point farthest along d: a capsule's end is a sphere, which Bullet's
            // detector finds exactly.
            f.kind = Kind::Rim;
            f.count = 1;
            f.points[0] = farthestPoint(shape, t, d);
        }
        return f;
    }
    // The line of the side nearest the other shape: for a capsule, the points of its two end
    // spheres along the contact normal.
    f.kind = Kind::Line;
    f.axis = axis;
    const btVector3 out = cylinder ? (d - axis * along).normalized() : d;
    f.count = 2;
    f.points[0] = t.getOrigin() + axis * half + out * radius;
    f.points[1] = t.getOrigin() - axis * half + out * radius;
    return f;
}

// A box's face facing the unit direction d (leaning from it by less than kLean), else a point.
static Feature boxFeature(const btBoxShape& shape, const btTransform& t, const btVector3& d)
{
    Feature f;
    const Box box = boxOf(shape, t);
    f.size = box.half[box.half.minAxis()];
    const int face = box.facing(d);
    const double along = box.axis[face].dot(d);
    if (std::abs(along) < std::sqrt(1 - kLean * kLean))
        return f;
    f.kind = Kind::Face;
    f.normal = along > 0 ? box.axis[face] : -box.axis[face];
    f.count = 4;
    const std::array<btVector3, 4> corners = box.face(face, f.normal);
    std::copy(corners.begin(), corners.end(), f.points.begin());
    return f;
}

// The feature of a box, cylinder or capsule facing the unit direction d (outward, towards the
// other shape).
static Feature facingFeature(const btConvexShape& shape, const btTransform& t, const btVector3& d)
{
    if (shape.getShapeType() == BOX_SHAPE_PROXYTYPE)
        return boxFeature(static_cast<const btBoxShape&>(shape), t, d);
    return roundFeature(shape, t, d);
}

static btConvexPenetrationDepthSolver& penetrationSolver()
{
    static btGjkEpaPenetrationDepthSolver solver;
    return solver;
}

// Found only up to the distance (apart farther, Bullet's search stops early: most pairs that
// the broadphase brings are).
static Closest closestPoints(const btConvexShape& s0, const btTransform& t0, const btConvexShape& s1, const btTransform& t1,
                      double distance)
{
    btVoronoiSimplexSolver simplex;
    btGjkPairDetector gjk(&s0, &s1, &simplex, &penetrationSolver());
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = t0;
    input.m_transformB = t1;
    // The search measures between the shapes' cores, inside their margins.
    const double cores = distance + s0.getMargin() + s1.getMargin();
    input.m_maximumDistanceSquared = cores * cores;
    Closest closest;
    gjk.getClosestPoints(input, closest, nullptr);
    if (closest.found && !closest.normal.fuzzyZero() && std::isfinite(closest.normal.length2()))
        closest.normal.normalize();
    return closest;
}

// The segment p[0]–p[1] cut to the plane n·x <= offset; returns 2, or 0 when it lies beyond.
static int clipLine(btVector3* p, const btVector3& n, double offset)
{
    const double d0 = n.dot(p[0]) - offset, d1 = n.dot(p[1]) - offset;
    if (d0 > 0 && d1 > 0)
        return 0;
    if (d0 > 0)
        p[0] = p[0] + (p[1] - p[0]) * (d0 / (d0 - d1));
    else if (d1 > 0)
        p[1] = p[1] + (p[0] - p[1]) * (d1 / (d1 - d0));
    return 2;
}

// The incident feature's points (a polygon or a line) cut to the planes n·x <= offset given.
static int clipTo(const Feature& incident, const btVector3* normals, const double* offsets, int planes, btVector3* polygon)
{
    int count = incident.count;
    std::copy(incident.points.begin(), incident.points.begin() + count, polygon);
    std::array<btVector3, FacePoints::capacity> scratch;
    for (int k = 0; k < planes && count > 0; ++k) {
        if (incident.kind == Kind::Line) {
            count = clipLine(polygon, normals[k], offsets[k]);
        } else {
            count = clip(polygon, count, scratch.data(), normals[k], offsets[k]);
            std::copy(scratch.begin(), scratch.begin() + count, polygon);
        }
    }
    return count;
}


// The incident feature cut to the side planes of the reference feature: a face's edges, or a
// line's two ends.
static int clipToReference(const Feature& reference, const Feature& incident, btVector3* polygon)
{
    std::array<btVector3, kDiscCorners + 1> normals;
    std::array<double, kDiscCorners + 1> offsets;
    int planes = 0;
    if (reference.kind == Kind::Face) {
        btVector3 centre(0, 0, 0);
        for (int k = 0; k < reference.count; ++k)
            centre += reference.points[k];
        centre /= reference.count;
        for (int k = 0; k < reference.count; ++k) {
            const btVector3& p = reference.points[k];
            btVector3 side = (reference.points[(k + 1) % reference.count] - p).cross(reference.normal);
            if (side.dot(centre - p) > 0)
                side = -side;
            normals[planes] = side;
            offsets[planes++] = side.dot(p);
        }
    } else {
        const btVector3& a = reference.axis;
        const double e0 = a.dot(reference.points[0]), e1 = a.dot(reference.points[1]);
        normals[planes] = a;
        offsets[planes++] = std::max(e0, e1);
        normals[planes] = -a;
        offsets[planes++] = -std::min(e0, e1);
    }
    return clipTo(incident, normals.data(), offsets.data(), planes, polygon);
}

// Makes a pair's algorithm in memory of its own: it is larger than the dispatcher's pool
// elements, and the dispatcher frees memory it did not pool with btAlignedFree.
template <class Algorithm>
struct CreateFunc : btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                                                   const btCollisionObjectWrapper* w1) override
    {
        return new (btAlignedAlloc(sizeof(Algorithm), 16)) Algorithm(ci, w0, w1);
    }
};

}  // namespace kynSDK::dynamics::facing
