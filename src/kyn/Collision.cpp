// Collision detection: the collision objects in Bullet's world, and which pairs may touch.
#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

thread_local const kynCollide::Space* currentSpace = nullptr;
thread_local const Unpaired* currentUnpaired = nullptr;

bool pairCollidesNow(const Entry& a, const Entry& b)
{
    if (a.cluster >= 0 && a.cluster == b.cluster)
        return false;  // parts of one merged body
    if (!moves(a.geometry->getRigidBody()) && !moves(b.geometry->getRigidBody()))
        return false;
    if (currentUnpaired && (currentUnpaired->count({a.geometry->getRigidBody(), b.geometry.get()}) ||
                            currentUnpaired->count({b.geometry->getRigidBody(), a.geometry.get()})))
        return false;
    return currentSpace && currentSpace->canCollide(*a.geometry, *b.geometry);
}

// Pairs switched off now (filters, sensors, motion control) are not tested, and lose the
// contacts they had.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    if (pairCollidesNow(entryOf(pair.m_pProxy0), entryOf(pair.m_pProxy1))) {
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
    currentSpace = w.space;
    currentUnpaired = &w.unpaired;
    bool collides = pairCollidesNow(a, b);
    currentSpace = nullptr;
    currentUnpaired = nullptr;
    return collides;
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

void collide(World& w)
{
    currentSpace = w.space;
    currentUnpaired = &w.unpaired;
    w.world.performDiscreteCollisionDetection();
    currentSpace = nullptr;
    currentUnpaired = nullptr;
}

}  // namespace kynSDK::dynamics
