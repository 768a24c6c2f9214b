#pragma once

// The features of round shapes and of boxes that face a direction (a face, a line or a point),
// Bullet's closest points of two convex shapes and the clipping of one feature to another:
// what the contacts of cylinders and capsules against convex shapes (RoundContacts.cpp) and
// against triangle meshes and height fields (MeshContacts.cpp) share.

#include <btBulletCollisionCommon.h>

#include <array>

namespace kynSDK::dynamics::facing {

// A line or a face counts as facing the contact normal while it leans from it by less than
// about 6° (the sine): the separations of its points are exact at any lean, and the points a
// lean lifts beyond the contact distance drop out.
constexpr double kLean = 0.1;
// A cylinder's end disc as a regular polygon of this many corners, on its rim.
constexpr int kDiscCorners = 12;
// How much closer than the features found the two shapes may be before the contact is left to
// Bullet's detector: a closer rim, edge or corner elsewhere (m).
constexpr double kCloser = 1e-3;
// Overlap deeper than this, or than a quarter of the smaller shape's least half extent, is left
// to Bullet's detector (m).
constexpr double kDeep = 0.01;

enum class Kind { Point, Line, Face };

// The part of a shape that faces a direction: a face (its corners in order and its outward
// normal), a line (its two ends and its direction), or a point (the rest, not used).
struct Feature {
    Kind kind = Kind::Point;
    int count = 0;
    std::array<btVector3, kDiscCorners> points;
    btVector3 normal, axis;
    double size = 0;  // the shape's smallest half extent
};

// The feature of a cylinder or capsule (along its local Y) facing the unit direction d.
Feature roundFeature(const btConvexShape& shape, const btTransform& t, const btVector3& d);

// Bullet's closest points of two convex shapes: the normal from the second towards the first and
// the distance (negative in overlap).
struct Closest : btDiscreteCollisionDetectorInterface::Result {
    btVector3 normal;
    double distance = 0;
    bool found = false;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3&, btScalar depth) override
    {
        normal = normalOnBInWorld;
        distance = depth;
        found = true;
    }
};

btConvexPenetrationDepthSolver& penetrationSolver();

// Bullet's closest points of two convex shapes, found only up to the distance.
Closest closestPoints(const btConvexShape& s0, const btTransform& t0, const btConvexShape& s1, const btTransform& t1,
                      double distance);

// The incident feature cut to the side planes of the reference feature (a face's edges, or a
// line's two ends); returns how many points it wrote to the polygon.
int clipToReference(const Feature& reference, const Feature& incident, btVector3* polygon);

}  // namespace kynSDK::dynamics::facing
