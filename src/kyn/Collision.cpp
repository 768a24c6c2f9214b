// Collision detection: the collision objects in Bullet's world, and which pairs may touch.
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// Pairs switched off now (filters, sensors, motion control) are not tested, and lose the
// contacts they had.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    const World& w = static_cast<const Dispatcher&>(dispatcher).world;
    if (pairCollides(w, entryOf(pair.m_pProxy0), entryOf(pair.m_pProxy1))) {
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
        return;
    }
    if (pair.m_algorithm) {
        btManifoldArray manifolds;
        pair.m_algorithm->getAllContactManifolds(manifolds);
        for (int i = 0; i < manifolds.size(); ++i)
            manifolds[i]->clearManifold();
    }
}

}  // namespace

bool OverlapFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const
{
    return entryOf(p0).body != entryOf(p1).body;
}

World::World()
{
    dispatcher.setNearCallback(nearCallback);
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
    return w.space && w.space->canCollide(*a.geometry, *b.geometry);
}

void updateCollisionObjects(World& w)
{
    for (auto& e : w.entries) {
        refreshEntry(w, *e);
        // A switched-off geometry finds no pairs and no rays hit it: it leaves the broadphase.
        const Geometry& g = *e->geometry;
        const bool collides = e->object && g.getEnable() && g.getEnableCollisions();
        if (collides)
            e->object->setWorldTransform(toBt(g.getFrame()->getMatrix()));
        if (collides != e->inWorld) {
            if (collides)
                w.world.addCollisionObject(e->object.get());
            else
                w.world.removeCollisionObject(e->object.get());
            e->inWorld = collides;
        }
    }
}

void collide(World& w) { w.world.performDiscreteCollisionDetection(); }

}  // namespace kynSDK::dynamics
