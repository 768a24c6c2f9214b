#pragma once

// The pile of unit cubes that the physics layer's, bare Bullet's and the mapped model's step
// benchmarks all step: columns on a square grid 1.5 m apart, as many boxes high as the pile
// needs, 1 cm between the boxes of a column, the lowest resting on the ground (z = 0).

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "kyn/kyn.h"

namespace BoxPile {

constexpr double timeStep = 1.0 / 60;
constexpr int sweeps = 30;
constexpr double half = 0.5;

// Box centres.
inline std::vector<kyn::Vec3> pile(int boxes)
{
    int height = boxes >= 1000 ? 10 : 4;
    int columns = boxes / height;
    int side = 1;
    while (side * side < columns)
        ++side;
    std::vector<kyn::Vec3> centres;
    for (int i = 0; i < boxes; ++i) {
        int column = i / height, level = i % height;
        centres.emplace_back((column % side) * 1.5, (column / side) * 1.5, half + level * (2 * half + 0.01));
    }
    return centres;
}

// The pile on the physics layer: the simulation set to the pile's step and sweeps, a static
// ground slab, and the boxes as one assembly.
inline void addLayerPile(kynSDK::Simulation& simulation, int boxes)
{
    simulation.setTimeStep(timeStep);
    simulation.setSolverIterations(sweeps);
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::ref_ptr<kyn::RigidBody> ground = new kyn::RigidBody("ground");
    ground->setMotionControl(kyn::RigidBody::STATIC);
    ground->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(100, 100, 0.5))));
    ground->setPosition(kyn::Vec3(0, 0, -0.5));
    assembly->add(ground);
    for (const kyn::Vec3& c : pile(boxes)) {
        kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
        body->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(half, half, half))));
        body->setPosition(c);
        assembly->add(body);
    }
    simulation.add(assembly);
}

// The same pile in bare Bullet (btDiscreteDynamicsWorld, Bullet's sequential-impulse solver): same
// shapes and margins, gravity, time step and sweeps, friction 0.5, no restitution, no sleeping.
struct BulletPile {
    explicit BulletPile(int boxes)
    {
        world.setGravity(btVector3(0, 0, -9.80665));
        world.getSolverInfo().m_numIterations = sweeps;
        groundShape.setMargin(0.04);
        boxShape.setMargin(0.04);
        add(&groundShape, 0, btVector3(0, 0, -0.5));
        for (const kyn::Vec3& c : pile(boxes))
            add(&boxShape, 1000, btVector3(c.x(), c.y(), c.z()));
    }
    ~BulletPile()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void add(btCollisionShape* shape, double mass, const btVector3& at)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0)
            shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        info.m_friction = 0.5;
        info.m_restitution = 0;
        auto body = std::make_unique<btRigidBody>(info);
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        bodies.push_back(std::move(body));
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape groundShape{btVector3(100, 100, 0.5)};
    btBoxShape boxShape{btVector3(half, half, half)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
};

}  // namespace BoxPile
