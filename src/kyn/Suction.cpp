// Suction cups: each lip point measures its gap along the lip normal, capped at the seal gap;
// with the pump on the cup pulls the body it touches and its own body together.
#include <algorithm>
#include <numbers>

#include "Stages.h"

namespace kynSDK::dynamics {

namespace {

// The nearest hit of a ray on a geometry that can touch, skipping one body's own geometries.
struct LipRay : btCollisionWorld::ClosestRayResultCallback {
    LipRay(const btVector3& from, const btVector3& to, const RigidBody* skip)
        : btCollisionWorld::ClosestRayResultCallback(from, to), skip(skip)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const Entry& e = entryOf(proxy);
        const Geometry& g = *e.geometry;
        return e.body != skip && g.getEnable() && g.getEnableCollisions() && !g.isSensor();
    }
    const RigidBody* skip;
};

// What a cup's lip found.
struct LipReading {
    double leakage = 0;
    RigidBody* touched = nullptr;
    bool touchedSomething = false;
    Vec3 centre;
};

LipReading readLip(World& w, const kynModel::SuctionCup& cup, const std::vector<Vec3>& points, double seal)
{
    const RigidBody* body = cup.getRigidBody();
    const Vec3 n = cup.getWorldLipNormal();
    const double arc = 2 * std::numbers::pi * cup.getLipRadius() / double(points.size());
    LipReading lip;
    for (const Vec3& p : points) {
        lip.centre += p / double(points.size());
        // From behind the lip, so that a surface pressed into the lip is found too.
        btVector3 from = toBt(p - n * seal), to = toBt(p + n * seal);
        LipRay ray(from, to, body);
        w.world.rayTest(from, to, ray);
        double gap = seal;
        if (ray.hasHit()) {
            gap = std::clamp(ray.m_closestHitFraction * 2 * seal - seal, 0.0, seal);
            if (!lip.touchedSomething) {
                lip.touchedSomething = true;
                lip.touched = entryOf(ray.m_collisionObject).body;
            }
        }
        lip.leakage += gap * arc;
    }
    return lip;
}

void push(RigidBody* b, const Vec3& at, const Vec3& f)
{
    if (b && b->getMotionControl() == RigidBody::DYNAMICS) {
        b->addForce(f);
        b->addTorque((at - b->getCmPosition()).cross(f));
    }
}

void measureCup(World& w, kynModel::SuctionCup& cup, const kynModel::VacuumSystem* vacuum)
{
    std::vector<Vec3> points = cup.getLipPoints();
    const double seal = cup.getSealGap(), r = cup.getLipRadius();
    if (points.empty() || !positive(seal)) {
        cup.setMeasurement(0, nullptr, 0);
        return;
    }
    const LipReading lip = readLip(w, cup, points, seal);
    double force = 0;
    if (vacuum && vacuum->getEnablePump() && lip.touchedSomething) {
        double sealed = std::max(0.0, 1 - lip.leakage / (2 * std::numbers::pi * r * seal));
        force = vacuum->getEffectiveVacuumLevel() * kynModel::AtmosphericPressure * std::numbers::pi * r * r * sealed;
        const Vec3 pull = cup.getWorldLipNormal() * force;  // on the cup's body, towards the touched surface
        push(cup.getRigidBody(), lip.centre, pull);
        push(lip.touched, lip.centre, -pull);
    }
    cup.setMeasurement(lip.leakage, lip.touched, force);
}

}  // namespace

void measureSuctionCups(World& w)
{
    for (const auto& g : w.grippers) {
        kynModel::SuctionGripper* gripper = g.get();
        if (!gripper)
            continue;
        for (const auto& cup : gripper->getSuctionCups())
            measureCup(w, *cup, gripper->getVacuumSystem());
    }
}

}  // namespace kynSDK::dynamics
