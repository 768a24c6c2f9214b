// Collision detection: the collision objects in Bullet's world, and which pairs may touch.
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Contacts are found up to this distance beyond how far a pair may close within the step.
const double contactDistance = 0.001;

// Faster than this (m/s), a point's meeting with a body that does not move is an impact: the
// impulses of the step's solve may turn the body (a rebound's spin, an edge landing's fall onto
// its face) so that points now apart and not approaching come down within the step.
const double impactSpeed = 0.5;
// How much farther than its approach an impact's pair is searched (times the impact's speed
// over the step): an impact changes the speed of a body's points by up to about (1 + e) times
// its approach and a lever's gain (about 1.7 for a cube's corner), friction's turn aside.
const double impactReach = 3;

// Whether a geometry moves fast enough within the step (|sweep| + spread beyond impactSpeed·h)
// for its impacts to be searched farther (a still one has neither).
bool fast(const Entry& e, double h)
{
    const double beyond = impactSpeed * h - e.spread;
    return beyond < 0 || e.sweep.length2() > beyond * beyond;
}

// How far the two geometries of a pair may close within the step.
double closing(const Entry& a, const Entry& b) { return (a.sweep - b.sweep).length() + a.spread + b.spread; }

// How much farther a pair is searched for a knock (see findKnocks): as far as either body may be
// knocked.
double knockOf(const Entry& a, const Entry& b) { return a.knock + b.knock; }

// The velocity of a geometry's point at the end of the step without contact forces.
Vec3 pointVelocity(const World& w, const Entry& e, const Vec3& point)
{
    const RigidBody* body = e.geometry->getRigidBody();
    if (!body || body->getMotionControl() == RigidBody::STATIC)
        return Vec3();
    Vec3 v = body->getVelocity() + body->getAngularVelocity().cross(point - e.cm);
    return moves(body) ? v + w.gravity * w.h : v;
}

// Bullet's own contacts of a pair, kept up to the given distance.
void process(btBroadphasePair& pair, const btCollisionObjectWrapper& w0, const btCollisionObjectWrapper& w1,
             const btDispatcherInfo& info, double distance)
{
    btManifoldResult result(&w0, &w1);
    // Between two convex shapes the distance also reaches algorithms that read it from the
    // result (spheres); meshes and compounds take it from their manifolds only, since with it
    // set they test their parts as closest-point queries instead.
    const btCollisionShape *s0 = w0.getCollisionShape(), *s1 = w1.getCollisionShape();
    if (s0->isConvex() && s1->isConvex())
        result.m_closestPointDistanceThreshold = distance;
    pair.m_algorithm->processCollision(&w0, &w1, info, &result);
}

// Bullet's default near callback, but each pair's contacts are found as far apart as the pair
// may close within the step, so that they are solved before the shapes overlap.
void testPair(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!dispatcher.needsCollision(o0, o1))
        return;
    btCollisionObjectWrapper w0(nullptr, o0->getCollisionShape(), o0, o0->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper w1(nullptr, o1->getCollisionShape(), o1, o1->getWorldTransform(), -1, -1);
    if (!pair.m_algorithm)
        pair.m_algorithm = dispatcher.findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (!pair.m_algorithm)
        return;
    const Entry &e0 = entryOf(o0), &e1 = entryOf(o1);
    Dispatcher& d = static_cast<Dispatcher&>(dispatcher);
    const World& w = d.world;
    btManifoldArray& manifolds = d.manifolds;
    // The geometry of the two that stands still while the other moves (0 or 1), else −1.
    const int still = stillOf(o0, o1);
    // A moving convex shape's pair with a still one has its end pose measured after the solve.
    if (still >= 0 && o0->getCollisionShape()->isConvex() && o1->getCollisionShape()->isConvex())
        d.endPairs.push_back({still == 0 ? o1 : o0, still == 0 ? o0 : o1, pair.m_algorithm});
    const bool boxes = o0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE &&
                       o1->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
    // The manifolds keep points up to the distance. Two boxes face to face: their own contacts
    // (see BoxContacts.cpp); edge contacts and everything else go to Bullet's algorithms.
    bool faces = false;
    const auto detect = [&](double distance) {
        // Bullet's algorithms make their manifolds while testing (a pair's first test, a
        // compound's child coming near), with the shapes' own breaking distance of a few
        // millimetres: a pair met in the step a fast body reaches it would find nothing farther
        // apart, and the body would pass into it unseen. A test that made a manifold is made
        // again, every manifold then keeping points up to the distance.
        for (int pass = 0; pass < 2; ++pass) {
            manifolds.resize(0);
            pair.m_algorithm->getAllContactManifolds(manifolds);
            const int had = manifolds.size();
            for (int i = 0; i < had; ++i)
                manifolds[i]->setContactBreakingThreshold(distance);
            faces = boxes && had == 1 && boxFaceContacts(*manifolds[0], distance);
            if (!faces)
                process(pair, w0, w1, info, distance);
            manifolds.resize(0);
            pair.m_algorithm->getAllContactManifolds(manifolds);
            if (manifolds.size() <= had)
                break;
        }
        // Points on a mesh's inner edges first take the face's normal: found apart along the
        // edge's normal, they would be weighed by the wrong gap.
        coverMeshEdges(manifolds, o0, o1);
    };
    // The speed at which a point approaches, gravity included.
    const auto approachOf = [&](const btPersistentManifold& m, const btManifoldPoint& pt) {
        const bool swapped = m.getBody0() != o0;
        const Entry &a = swapped ? e1 : e0, &b = swapped ? e0 : e1;
        const Vec3 n = fromBt(pt.m_normalWorldOnB);
        return -n.dot(pointVelocity(w, a, fromBt(pt.m_positionWorldOnA)) - pointVelocity(w, b, fromBt(pt.m_positionWorldOnB)));
    };
    const double distance = contactReach(e0, e1);
    // A round body near a still box's edge is found apart by Bullet's rounding of the edge,
    // beyond its gap to the box's own top: the pair is searched that much farther, and its points
    // weighed by their gap as the seams will measure it.
    const double edgeReach = roundedReach(o0, o1, still);
    detect(distance + edgeReach);
    // An impact on a body that does not move (the ground, a wall): a point met within the step
    // faster than impactSpeed. The impulses that stop it may swing the body's other points down
    // by up to impactReach times that speed over the step, so the pair is searched that much
    // farther, and the points found apart within it are kept (their rows only forbid closing more
    // than their gap). Only there: between moving bodies (a pile's landings) the rows it adds
    // would grow the contact groups, whose cost rises as the cube of their rows; and only for a
    // body fast enough (bodies at rest are not looked at). The pair is one that the AABBs of
    // the step's motion found: the points swung are the same shapes' (the search does not widen
    // the AABBs, which would bring new pairs to test every step of a fast arm).
    // Only between convex shapes: on a mesh the farther search gathers the points of another
    // plane (a box sliding into a mesh's kerb would lose the kerb's face to the floor's).
    double swing = 0;
    const bool convexImpact = still >= 0 && fast(still == 0 ? e1 : e0, w.h) &&
                              o0->getCollisionShape()->isConvex() && o1->getCollisionShape()->isConvex();
    if (convexImpact) {
        const RigidBody* body = (still == 0 ? e1 : e0).geometry->getRigidBody();
        double hit = 0;
        for (int i = 0; i < manifolds.size(); ++i)
            for (int k = 0; k < manifolds[i]->getNumContacts(); ++k) {
                const btManifoldPoint& pt = manifolds[i]->getContactPoint(k);
                const double u = approachOf(*manifolds[i], pt);
                if (pt.m_distance1 <= std::max(0.0, u) * w.h + contactDistance)
                    hit = std::max(hit, u);
            }
        // A pair with no point met in the step (the next tile of a floor) is searched as far as
        // the body's hardest impact of the step reaches: its turn brings the body down there too.
        double& impact = d.impacts[body];
        impact = std::max(impact, hit);
        if (hit == 0) {
            hit = impact;
            d.unmet[&pair] = hit;
        }
        if (hit > impactSpeed) {
            swing = impactReach * hit * w.h;
            // Searched again only where the swing reaches beyond the search made (the impacts
            // of a small step swing the points by less than the step's own motion and 1 mm).
            if (swing > distance) {
                e0.swing = e1.swing = swing;
                detect(distance + swing + edgeReach);
                e0.swing = e1.swing = 0;
            }
        }
        // Bullet's detector gives a box on an edge or a corner, and a leaning capsule or cylinder,
        // its closest point only: the features that the step's turn or the impact's brings down
        // are sought too (and kept while the pair may close them).
        if (manifolds.size() == 1 && !faces)
            if (addFeaturePoints(*manifolds[0], distance + swing, still == 0 ? o0 : o1))
                d.corners = true;
    }
    // Of the points found apart, those the pair cannot close within the step (and its impact's
    // swing) are dropped, and so are points whose two sides have slid apart along the surface
    // by more than the shapes' own breaking distance (stale ones).
    const double slide = std::min(e0.slide, e1.slide);
    for (int i = 0; i < manifolds.size(); ++i) {
        btPersistentManifold& m = *manifolds[i];
        for (int k = m.getNumContacts() - 1; k >= 0; --k) {
            const btManifoldPoint& pt = m.getContactPoint(k);
            const btVector3 projected = pt.m_positionWorldOnA - pt.m_normalWorldOnB * pt.m_distance1;
            bool keep = (pt.m_positionWorldOnB - projected).length2() <= slide * slide;
            const double beyond = contactDistance + swing + knockOf(e0, e1);
            const double gap = edgeReach > 0 && pt.m_distance1 > beyond
                                   ? seamGap(w, m, pt, still == 0 ? o1 : o0)
                                   : pt.m_distance1;
            if (keep && gap > beyond)
                keep = gap <= std::max(0.0, approachOf(m, pt)) * w.h + beyond;
            if (!keep)
                m.removeContactPoint(k);
        }
    }
}

// Pairs switched off now (filters, sensors, motion control) are not tested, and lose the
// contacts they had.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    const World& w = static_cast<const Dispatcher&>(dispatcher).world;
    if (pairCollides(w, entryOf(pair.m_pProxy0), entryOf(pair.m_pProxy1))) {
        testPair(pair, dispatcher, info);
        return;
    }
    if (pair.m_algorithm) {
        btManifoldArray& manifolds = static_cast<Dispatcher&>(dispatcher).manifolds;
        manifolds.resize(0);
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i)
            manifolds[i]->clearManifold();
    }
}

// How far a geometry may move within the step: along its velocity, and in any direction by its
// turning and by gravity's pull over the step on a dynamic body; origin is the geometry's in the world.
void setMotion(const World& w, Entry& e, const Vec3& origin)
{
    e.sweep = Vec3();
    e.spread = 0;
    const RigidBody* body = e.geometry->getRigidBody();
    if (!body || body->getMotionControl() == RigidBody::STATIC)
        return;
    // Kept for the contacts found apart: working out the centre of mass is not cheap.
    e.cm = body->getCmPosition();
    const Vec3 arm = origin - e.cm;
    const Vec3 v = body->getVelocity(), omega = body->getAngularVelocity();
    e.sweep = (v + omega.cross(arm)) * w.h;
    e.spread = omega.length() * e.reach * w.h;
    if (moves(body))
        e.spread += w.gravity.length() * w.h * w.h;
    if (!std::isfinite(e.spread) || !e.sweep.isFinite()) {
        e.sweep = Vec3();
        e.spread = 0;
    }
}

// Whether a joint keeps the geometries of its two bodies from touching now.
bool keepsApart(const kyn::Constraint* c)
{
    return c && !c->getEnableContacts() && c->isEnabled() && c->isValid() && c->getBodyAt(0) && c->getBodyAt(1);
}

std::pair<const RigidBody*, const RigidBody*> joinedPair(const RigidBody* a, const RigidBody* b)
{
    return std::less<const RigidBody*>()(a, b) ? std::make_pair(a, b) : std::make_pair(b, a);
}

// The body pairs of joints with contacts off: built again after a gather or when a joint's
// switches changed, a look at each joint's switches otherwise.
void updateJoinedPairs(World& w)
{
    const std::size_t n = w.constraints.size();
    bool same = w.joinedPairsBuilt && w.joinedPairsFrom.size() == n;
    for (std::size_t i = 0; same && i < n; ++i)
        same = bool(w.joinedPairsFrom[i]) == keepsApart(w.constraints[i].get());
    if (same)
        return;
    w.joinedPairs.clear();
    w.joinedPairsFrom.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const kyn::Constraint* c = w.constraints[i].get();
        if (keepsApart(c)) {
            w.joinedPairsFrom[i] = 1;
            w.joinedPairs.insert(joinedPair(c->getBodyAt(0), c->getBodyAt(1)));
        }
    }
    w.joinedPairsBuilt = true;
}

}  // namespace

double contactReach(const Entry& a, const Entry& b)
{
    return closing(a, b) + contactDistance + std::max(a.swing, b.swing) + knockOf(a, b);
}

bool OverlapFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const
{
    return entryOf(p0).body != entryOf(p1).body;
}

World::World()
{
    dispatcher.setNearCallback(nearCallback);
    registerRoundContacts(dispatcher);
    registerMeshContacts(dispatcher);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
}

World::~World()
{
    for (auto& e : entries)
        if (e->inWorld)
            world.removeCollisionObject(e->object.get());
}

bool pairCollides(const World& w, const Entry& a, const Entry& b)
{
    if (a.cluster >= 0 && a.cluster == b.cluster)
        return false;  // parts of one merged body
    if (!moves(a.geometry->getRigidBody()) && !moves(b.geometry->getRigidBody()))
        return false;
    if (w.unpaired.count({a.geometry->getRigidBody(), b.geometry.get()}) ||
        w.unpaired.count({b.geometry->getRigidBody(), a.geometry.get()}))
        return false;
    if (!w.joinedPairs.empty() && w.joinedPairs.count(joinedPair(a.geometry->getRigidBody(), b.geometry->getRigidBody())))
        return false;  // joined by a joint with contacts off
    return w.space && w.space->canCollide(*a.geometry, *b.geometry);
}

void updateCollisionObjects(World& w)
{
    updateJoinedPairs(w);
    for (auto& e : w.entries) {
        refreshEntry(w, *e);
        // A switched-off geometry finds no pairs and no rays hit it: it leaves the broadphase.
        const Geometry& g = *e->geometry;
        const bool collides = e->object && g.getEnable() && g.getEnableCollisions();
        if (collides) {
            const AffineMatrix4x4 placement = g.getFrame()->getMatrix();
            e->object->setWorldTransform(toBt(placement));
            setMotion(w, *e, placement.getTranslate());
        }
        if (collides != e->inWorld) {
            if (collides)
                w.world.addCollisionObject(e->object.get());
            else
                w.world.removeCollisionObject(e->object.get());
            e->inWorld = collides;
        }
    }
}

void CollisionWorld::updateAabbs()
{
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* object = m_collisionObjects[i];
        const Entry& e = entryOf(object);
        btVector3 low, high;
        object->getCollisionShape()->getAabb(object->getWorldTransform(), low, high);
        const double grow = e.spread + contactDistance + e.knock;
        low -= btVector3(grow, grow, grow);
        high += btVector3(grow, grow, grow);
        const btVector3 sweep = toBt(e.sweep);
        low.setMin(low + sweep);
        high.setMax(high + sweep);
        m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), low, high, m_dispatcher1);
    }
}

namespace {

// Knocks. A body that another moving body meets within the step may leave it at up to (1 + e)
// times the speed they meet at, times the other's part of their mass, though its own motion
// brought it near nothing: the search made from that motion misses what it is knocked into (the
// bottom box of a dropped column, driven into the floor unseen by the box landing on it, ends
// the step deep, an overlap the rows then push out with momentum). So a body met
// by a moving body within the step faster than impactSpeed is knocked: its geometries' AABBs and
// the search of each of their pairs reach 2·u·h·m'/(m + m') farther (u the meeting speed, m' the
// other's mass) where that is beyond contactDistance, and its pairs are searched again; a point
// found apart there only forbids its bodies to close more than its gap. The knock passes on,
// whole, to the moving bodies it touches within its reach (the boxes below the one hit), as a
// blow passes down a row of balls. Returns whether any body was knocked.
bool findKnocks(World& w)
{
    Dispatcher& d = w.dispatcher;
    std::unordered_map<const RigidBody*, double> knocks;
    // A knock within contactDistance is in the search already.
    const auto knockAt = [&](const RigidBody* body, double knock) {
        if (!(knock > contactDistance))
            return false;
        double& to = knocks[body];
        if (!(knock > to))
            return false;
        to = knock;
        return true;
    };
    for (int m = 0; m < d.getNumManifolds(); ++m) {
        const btPersistentManifold& manifold = *d.getManifoldByIndexInternal(m);
        const Entry &a = entryOf(manifold.getBody0()), &b = entryOf(manifold.getBody1());
        const RigidBody *ba = a.geometry->getRigidBody(), *bb = b.geometry->getRigidBody();
        if (!moves(ba) || !moves(bb) || ba == bb || !pairCollides(w, a, b))
            continue;
        double hit = 0;
        for (int k = 0; k < manifold.getNumContacts(); ++k) {
            const btManifoldPoint& pt = manifold.getContactPoint(k);
            const Vec3 n = fromBt(pt.m_normalWorldOnB);
            const double u = -n.dot(pointVelocity(w, a, fromBt(pt.m_positionWorldOnA)) -
                                    pointVelocity(w, b, fromBt(pt.m_positionWorldOnB)));
            if (pt.m_distance1 <= std::max(0.0, u) * w.h + contactDistance)
                hit = std::max(hit, u);
        }
        if (hit > impactSpeed) {
            // Each body's share of the speed change: the other's part of their mass.
            const double ma = ba->getEffectiveMassProperties().mass, mb = bb->getEffectiveMassProperties().mass;
            const double total = ma + mb;
            if (total > 0) {
                knockAt(ba, 2 * hit * w.h * mb / total);
                knockAt(bb, 2 * hit * w.h * ma / total);
            }
        }
    }
    if (knocks.empty())
        return false;
    // Passed on to the moving bodies touching a knocked one, as far as it reaches.
    for (bool spread = true; spread;) {
        spread = false;
        for (int m = 0; m < d.getNumManifolds(); ++m) {
            const btPersistentManifold& manifold = *d.getManifoldByIndexInternal(m);
            const RigidBody *ba = entryOf(manifold.getBody0()).geometry->getRigidBody(),
                            *bb = entryOf(manifold.getBody1()).geometry->getRigidBody();
            if (!moves(ba) || !moves(bb) || ba == bb)
                continue;
            const auto ka = knocks.find(ba), kb = knocks.find(bb);
            const double knock = std::max(ka == knocks.end() ? 0.0 : ka->second, kb == knocks.end() ? 0.0 : kb->second);
            if (knock == 0)
                continue;
            bool touching = false;
            for (int k = 0; k < manifold.getNumContacts() && !touching; ++k)
                touching = manifold.getContactPoint(k).m_distance1 <= knock;
            if (!touching)
                continue;
            // Both bodies take the knock (no short cut once the first has).
            const bool raisedA = knockAt(ba, knock), raisedB = knockAt(bb, knock);
            spread = spread || raisedA || raisedB;
        }
    }
    for (auto& e : w.entries)
        if (const auto knock = knocks.find(e->geometry ? e->geometry->getRigidBody() : nullptr); knock != knocks.end())
            e->knock = knock->second;
    return true;
}

}  // namespace

void collide(World& w)
{
    Dispatcher& d = w.dispatcher;
    d.impacts.clear();
    d.unmet.clear();
    d.corners = false;
    d.endPairs.clear();
    for (auto& e : w.entries)
        e->knock = 0;
    w.world.performDiscreteCollisionDetection();
    d.endPairsFirst = d.endPairs.size();
    // The pairs of knocked bodies, with their AABBs widened (see findKnocks): tested again, new
    // ones found.
    if (findKnocks(w)) {
        w.world.updateAabbs();
        w.broadphase.calculateOverlappingPairs(&d);
        btBroadphasePairArray& pairs = w.broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i)
            if (knockOf(entryOf(pairs[i].m_pProxy0), entryOf(pairs[i].m_pProxy1)) > 0)
                nearCallback(pairs[i], d, w.world.getDispatchInfo());
    }
    // A body's pairs with no point met that were tested before its hardest impact of the step
    // are tested again with it (in the pair cache's order, as the first time).
    bool impacts = false;
    for (const auto& [body, hit] : d.impacts)
        impacts = impacts || hit > impactSpeed;
    if (impacts) {
        btBroadphasePairArray& pairs = w.broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            const auto unmet = d.unmet.find(&pairs[i]);
            if (unmet == d.unmet.end())
                continue;
            const Entry& e0 = entryOf(pairs[i].m_pProxy0);
            const RigidBody* body = moves(e0.geometry->getRigidBody()) ? e0.geometry->getRigidBody()
                                                                        : entryOf(pairs[i].m_pProxy1).geometry->getRigidBody();
            const double hit = d.impacts[body];
            if (hit > impactSpeed && hit > unmet->second)
                testPair(pairs[i], d, w.world.getDispatchInfo());
        }
    }
    if (w.dispatcher.getNumManifolds() > 0)
        coverSeams(w);
    if (d.corners)
        dropCornersOffFaces(w);
}

}  // namespace kynSDK::dynamics
