#pragma once

// What the contacts of a face share, whichever shapes meet there (BoxContacts.cpp): a polygon
// clipped to planes, the points of it within a distance of a reference plane, at most four of
// them kept, and the manifold's points replaced by those, each taking the impulses of the
// nearest point of the last step.

#include <btBulletCollisionCommon.h>

namespace kynSDK::dynamics {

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
// outward normal); each takes the impulses of the nearest point of the last step within `match`.
void replacePoints(btPersistentManifold& manifold, const FacePoints& found, const int* chosen, int kept,
                   const btVector3& n, bool incIsBody1, double match);

}  // namespace kynSDK::dynamics
