// Contacts of cylinders and capsules with boxes, cylinders and capsules. A cylinder or capsule
// lying on a face touches it along a line, and a cylinder standing on its end along a disc;
// Bullet's detector finds one point of such a contact per step, wherever its search ends, and its
// manifold gathers them one at a time: a cylinder dropped on its side lands on the point found,
// one end first, turns on the friction of points off its middle and leaves its line, and one set
// down rolling sinks on points its rolling has carried up and round. Here the features that face
// each other across the contact normal (a box's face, a cylinder's end disc or the line of its
// side, a capsule's line) are clipped to each other, so a line or a face contact is found whole
// on the step it begins, at exact separations, the way two boxes' faces are (BoxContacts.cpp). A
// cylinder's rim is one point: on a face its point farthest against it, elsewhere the closest
// points of the shapes without Bullet's margins, which round a cylinder's rim by the margin (a
// cylinder tipping over on its rounded rim would sink and fall early). A box's edge or corner
// against anything else, features that do not face each other, and deep overlap go to Bullet's
// detector.
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "FaceContacts.h"
#include "RoundFeatures.h"
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

using namespace facing;

// How much farther out than Bullet's rounded shape a shape's true surface may reach along any
// direction: Bullet's detector takes a convex shape as its core grown by the collision margin, so
// a cylinder's rim is rounded with the margin's radius, short of the true rim by up to
// margin·(√2 − 1) (a capsule is exactly a segment grown by its radius).
double rounding(const btConvexShape& shape)
{
    return shape.getShapeType() == CYLINDER_SHAPE_PROXYTYPE ? (std::sqrt(2.0) - 1) * shape.getMargin() : 0;
}

// The feature of a shape facing the unit direction d (outward, towards the other shape).
Feature featureOf(const btCollisionObjectWrapper& w, const btVector3& d)
{
    return facingFeature(static_cast<const btConvexShape&>(*w.getCollisionShape()), w.getWorldTransform(), d);
}

// A cylinder's rim against an edge, a corner, a line or another rim: one point, at the closest
// points of the two shapes taken without their margins, up to the distance.
void rimPoint(btPersistentManifold& manifold, const btCollisionObjectWrapper& w0, const btCollisionObjectWrapper& w1,
              double distance, double size)
{
    Sharp sharp0, sharp1;
    const Closest closest =
        closestPoints(sharp0.of(*static_cast<const btConvexShape*>(w0.getCollisionShape())), w0.getWorldTransform(),
                      sharp1.of(*static_cast<const btConvexShape*>(w1.getCollisionShape())), w1.getWorldTransform(), distance);
    if (!closest.found || closest.distance > distance || !(std::abs(closest.normal.length2() - 1) < 1e-6)) {
        manifold.clearManifold();
        return;
    }
    // Shape 1 is the reference, its normal towards shape 0.
    const btVector3 onShape0 = closest.point + closest.normal * closest.distance;
    const FacePoints found = pointsWithin(&onShape0, 1, closest.normal, closest.point, distance);
    const int chosen = 0;
    replacePoints(manifold, found, &chosen, found.count, closest.normal, w0.getCollisionObject() == manifold.getBody1(), size);
}

// The manifold's points from the features of the two shapes that face each other across the
// contact normal, up to the distance; a cylinder's rim as one point. False when they do not face
// each other (a box's edge or corner, lines across each other, features that miss each other or
// a closer part elsewhere), or apart beyond the distance by less than edgeReach (how far a still
// box's rounded edges lie inside its own): Bullet's detector then finds the contact.
bool featureContacts(btPersistentManifold& manifold, const btCollisionObjectWrapper& w0,
                     const btCollisionObjectWrapper& w1, double distance, double edgeReach)
{
    const auto& s0 = *static_cast<const btConvexShape*>(w0.getCollisionShape());
    const auto& s1 = *static_cast<const btConvexShape*>(w1.getCollisionShape());
    // Bullet's rounded rims lie farther apart than the true ones: looked for that much farther.
    const double rounded = rounding(s0) + rounding(s1);
    const Closest closest = closestPoints(s0, w0.getWorldTransform(), s1, w1.getWorldTransform(), distance + rounded + edgeReach);
    if (!closest.found || closest.distance > distance + rounded + edgeReach) {
        manifold.clearManifold();
        return true;
    }
    const bool usable = std::abs(closest.normal.length2() - 1) < 1e-6;
    // The normal points from shape 1 towards shape 0: shape 0 faces along −normal.
    Feature f0, f1;
    if (usable) {
        f0 = featureOf(w0, -closest.normal);
        f1 = featureOf(w1, closest.normal);
    }
    // A cylinder's rim: on a face, one point, the rim's farthest against the face; elsewhere the
    // closest points of the sharp shapes.
    const bool rim = f0.kind == Kind::Rim || f1.kind == Kind::Rim;
    const bool rimOnFace = rim && (f0.kind == Kind::Face || f1.kind == Kind::Face);
    if (closest.distance > distance && !rim) {
        // Within the rounding of a still box's edge: Bullet's point, which the seams measure
        // along the joined top where a flush neighbour covers the edge (Seams.cpp).
        if (closest.distance <= distance + edgeReach)
            return false;
        manifold.clearManifold();
        return true;
    }
    if (!usable || (!rim && (f0.kind == Kind::Point || f1.kind == Kind::Point)))
        return false;
    // Overlap deeper than a quarter of the smaller shape's least half extent (parts placed inside
    // each other, an imported arm's links overlapping at their joints) is no touching contact:
    // Bullet's one point takes the shapes apart by the least move, where a whole face or line,
    // deeper at its far end, would push the parts far apart.
    const double size = std::min(f0.size, f1.size);
    if (closest.distance < -0.25 * size)
        return false;
    if (rim && !rimOnFace) {
        rimPoint(manifold, w0, w1, distance, size);
        return true;
    }
    // The reference is a face where there is one (the one that faces the normal best), and the
    // reference's outward normal is the contact normal: exact for a face, and for a line the
    // normal freed of its slant along the line. The features are taken again along it, so that
    // the separations are exact (a line of a cylinder's side, the points of a capsule's spheres).
    // Faces within the lean of each other against a still body take its face (as two boxes do,
    // BoxContacts.cpp: a tilted end sliding over a floor's seam).
    bool firstIsReference = true;
    const int still = stillOf(w0.getCollisionObject(), w1.getCollisionObject());
    if (f0.kind == Kind::Face && f1.kind == Kind::Face && still >= 0 && withinLean(f0.normal, f1.normal))
        firstIsReference = still == 0;
    else if (f0.kind == Kind::Face && f1.kind == Kind::Face)
        firstIsReference = std::abs(f0.normal.dot(closest.normal)) >= std::abs(f1.normal.dot(closest.normal));
    else
        firstIsReference = f0.kind == Kind::Face || f1.kind == Kind::Line;
    const btCollisionObjectWrapper& referenceShape = firstIsReference ? w0 : w1;
    const btCollisionObjectWrapper& incidentShape = firstIsReference ? w1 : w0;
    Feature reference = firstIsReference ? f0 : f1;
    btVector3 n = reference.normal;
    if (reference.kind == Kind::Line) {
        // Two lines: only side by side.
        const Feature& other = firstIsReference ? f1 : f0;
        if (reference.axis.cross(other.axis).length() > kLean)
            return false;
        const btVector3 towards = firstIsReference ? -closest.normal : closest.normal;
        n = (towards - reference.axis * reference.axis.dot(towards)).normalized();
        reference = featureOf(referenceShape, n);
        if (reference.kind != Kind::Line)
            return false;
    }
    Feature incident = featureOf(incidentShape, -n);
    if (incident.kind == Kind::Point || (reference.kind == Kind::Line && incident.kind != Kind::Line))
        return false;
    std::array<btVector3, FacePoints::capacity> polygon;
    const int count = clipToReference(reference, incident, polygon.data());
    double nearest = 1e300;
    for (int i = 0; i < count; ++i)
        nearest = std::min(nearest, n.dot(polygon[i] - reference.points[0]));
    if (count == 0 || nearest > closest.distance + kCloser) {
        // A rim off the face (over its edge): the closest points of the sharp shapes.
        if (!rimOnFace)
            return false;
        rimPoint(manifold, w0, w1, distance, size);
        return true;
    }
    const FacePoints found = pointsWithin(polygon.data(), count, n, reference.points[0], distance);
    std::array<int, 4> chosen;
    const int kept = reduce(found.points, found.separation, found.count, n, chosen.data());
    replacePoints(manifold, found, chosen.data(), kept, n, incidentShape.getCollisionObject() == manifold.getBody1(), size);
    return true;
}

// The pair's algorithm: the features' contacts where they face each other, else Bullet's convex
// detector on the same manifold.
class RoundAlgorithm : public btActivatingCollisionAlgorithm {
public:
    RoundAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* w0,
                   const btCollisionObjectWrapper* w1)
        : btActivatingCollisionAlgorithm(ci, w0, w1),
          manifold_(ci.m_manifold ? ci.m_manifold
                                  : ci.m_dispatcher1->getNewManifold(w0->getCollisionObject(), w1->getCollisionObject())),
          own_(!ci.m_manifold),
          convex_(manifold_, ci, w0, w1, &penetrationSolver(), 0, 3)
    {
    }

    ~RoundAlgorithm() override
    {
        if (own_)
            m_dispatcher->releaseManifold(manifold_);
    }

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo& info, btManifoldResult* result) override
    {
        result->setPersistentManifold(manifold_);
        // A manifold shared with other parts keeps the points Bullet's detector adds to it.
        const btCollisionObject *o0 = w0->getCollisionObject(), *o1 = w1->getCollisionObject();
        const int still = stillOf(o0, o1);
        const double edgeReach = roundedReach(o0, o1, still);
        if (own_ && featureContacts(*manifold_, *w0, *w1, contactReach(entryOf(o0), entryOf(o1)), edgeReach))
            return;
        convex_.processCollision(w0, w1, info, result);
        if (own_)
            result->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&, btManifoldResult*) override
    {
        return 1;
    }

    void getAllContactManifolds(btManifoldArray& manifolds) override
    {
        if (own_)
            manifolds.push_back(manifold_);
    }

private:
    btPersistentManifold* manifold_;
    bool own_;
    btConvexConvexAlgorithm convex_;
};

}  // namespace

void registerRoundContacts(btCollisionDispatcher& dispatcher)
{
    static CreateFunc<RoundAlgorithm> create;
    for (const int round : {CYLINDER_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE})
        for (const int other : {BOX_SHAPE_PROXYTYPE, CYLINDER_SHAPE_PROXYTYPE, CAPSULE_SHAPE_PROXYTYPE}) {
            dispatcher.registerCollisionCreateFunc(round, other, &create);
            dispatcher.registerCollisionCreateFunc(other, round, &create);
        }
}

}  // namespace kynSDK::dynamics
