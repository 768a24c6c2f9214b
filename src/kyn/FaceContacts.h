#pragma once

// What the contacts of a face share, whichever shapes meet there (BoxContacts.cpp): a polygon
// clipped to planes, the points of it within a distance of a reference plane, at most four of
// them kept, and the manifold's points replaced by those, each taking the impulses of the
// nearest point of the last step.

#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <btBulletCollisionCommon.h>

#include <array>
#include <cmath>

namespace kynSDK::dynamics {

// A line or a face counts as facing the contact normal while it leans from it by less than
// about 6° (the sine): the separations of its points are exact at any lean, and the points a
// lean lifts beyond the contact distance drop out.
constexpr double kLean = 0.1;

// How much closer than the features found the two shapes may be before the contact is left to
// Bullet's detector: a closer rim, edge or corner elsewhere, or two boxes' edges farther apart
// than their faces (m).
constexpr double kCloser = 1e-3;

// Whether two faces (their unit normals) face each other within the lean, either way round.
inline bool withinLean(const btVector3& a, const btVector3& b) { return std::abs(a.dot(b)) > std::sqrt(1 - kLean * kLean); }

// Separations smaller than this are rounding (m).
constexpr double kTouching = 1e-9;

// Keeps the points of the polygon `in` inside the plane n·x <= offset, cutting its edges across
// it; returns how many it wrote to `out`.
int clip(const btVector3* in, int count, btVector3* out, const btVector3& n, double offset);

// Points on an incident face and their separations from the reference plane.
struct FacePoints {
    static constexpr int capacity = 32;
    btVector3 points[capacity];
    double separation[capacity];
    int count = 0;
};

// The points of the polygon within the distance of the plane through refPoint with the outward
// normal n (a separation within rounding of zero counts as zero).
FacePoints pointsWithin(const btVector3* polygon, int count, const btVector3& n, const btVector3& refPoint, double distance);

// Of more than four points, the deepest, the one farthest from it, and the two on either side of
// the line between them that span the largest triangles with it; returns how many were chosen.
int reduce(const btVector3* points, const double* separation, int count, const btVector3& normal, int* chosen);

// The manifold's points replaced by the chosen ones (on the incident face, n the reference face's
// outward normal); each takes the impulses (the warm start) and lifetime of the nearest point of
// the last step within min(2 cm, a fifth of `size`, the smaller shape's least half extent).
void replacePoints(btPersistentManifold& manifold, const FacePoints& found, const int* chosen, int kept,
                   const btVector3& n, bool incIsBody1, double size);

// A box shape's collision object in the world: its centre, axes and half extents.
struct Box {
    btVector3 centre;
    std::array<btVector3, 3> axis;
    btVector3 half;

    // Half the box's extent along the world direction u.
    double radius(const btVector3& u) const
    {
        return half.x() * std::abs(axis[0].dot(u)) + half.y() * std::abs(axis[1].dot(u)) +
               half.z() * std::abs(axis[2].dot(u));
    }
    // The distance of a point from the box (0 inside).
    double distance(const btVector3& p) const
    {
        const btVector3 d = p - centre;
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double out = std::abs(d.dot(axis[i])) - half[i];
            if (out > 0)
                sum += out * out;
        }
        return std::sqrt(sum);
    }
    // The axis whose faces face the direction u best.
    int facing(const btVector3& u) const
    {
        int face = 0;
        for (int i = 1; i < 3; ++i)
            if (std::abs(axis[i].dot(u)) > std::abs(axis[face].dot(u)))
                face = i;
        return face;
    }
    // The corners, in order round it, of the face on axis i whose outward normal is n (±axis[i]).
    std::array<btVector3, 4> face(int i, const btVector3& n) const
    {
        const int u1 = (i + 1) % 3, u2 = (i + 2) % 3;
        const btVector3 c = centre + n * half[i];
        const btVector3 e1 = axis[u1] * half[u1], e2 = axis[u2] * half[u2];
        return {c + e1 + e2, c - e1 + e2, c - e1 - e2, c + e1 - e2};
    }
};

Box boxOf(const btBoxShape& shape, const btTransform& t);
Box boxOf(const btCollisionObject& object);

// The triangles of a mesh or height field within a box, in the world, up to `capacity` of them.
template <int capacity>
struct NearTriangles : btTriangleCallback {
    btTransform toWorld;
    std::array<std::array<btVector3, 3>, capacity> corners;
    int count = 0;
    bool overflow = false;

    void processTriangle(btVector3* t, int, int) override
    {
        if (count == capacity) {
            overflow = true;
            return;
        }
        corners[count++] = {toWorld(t[0]), toWorld(t[1]), toWorld(t[2])};
    }
};

}  // namespace kynSDK::dynamics
