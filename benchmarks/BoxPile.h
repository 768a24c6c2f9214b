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

// A static slab 1 m thick whose top is the plane z = 0, reaching `reach` metres each way.
inline void addGroundSlab(kynSDK::Assembly& assembly, double reach)
{
    kyn::ref_ptr<kyn::RigidBody> ground = new kyn::RigidBody("ground");
    ground->setMotionControl(kyn::RigidBody::STATIC);
    ground->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(reach, reach, 0.5))));
    ground->setPosition(kyn::Vec3(0, 0, -0.5));
    assembly.add(ground);
}

// The pile on the physics layer: the simulation set to the pile's step and sweeps, a static
// ground slab, and the boxes as one assembly.
inline void addLayerPile(kynSDK::Simulation& simulation, int boxes)
{
    simulation.setTimeStep(timeStep);
    simulation.setSolverIterations(sweeps);
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    addGroundSlab(*assembly, 100);
    for (const kyn::Vec3& c : pile(boxes)) {
        kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
        body->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(half, half, half))));
        body->setPosition(c);
        assembly->add(body);
    }
    simulation.add(assembly);
}

// A block of 3 × 3 × 3 boxes of 0.3 m on a static ground slab, 0.4 m apart, each shifted by up to
// 3 cm and turned by up to 0.3 rad about the vertical, each layer 5 cm above the one below: with
// `mixed`, each box 100 or 1,000 kg/m³ (a fixed draw), else all 1,000 kg/m³. The layer's own
// step and sweeps (1/60 s, 30).
inline void addBlockPile(kynSDK::Simulation& simulation, bool mixed)
{
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    addGroundSlab(*assembly, 10);
    kyn::ref_ptr<kyn::Material> light = new kyn::Material, heavy = new kyn::Material;
    light->getBulkMaterial()->setDensity(100);
    heavy->getBulkMaterial()->setDensity(1000);
    unsigned state = 12345;
    const auto draw = [&] {  // in [-1, 1)
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24) * 2 - 1;
    };
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const double dx = 0.03 * draw(), dy = 0.03 * draw(), yaw = 0.3 * draw();
                const bool isLight = draw() <= 0;
                auto* geometry = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(0.15, 0.15, 0.15)));
                geometry->setMaterial(mixed && isLight ? light : heavy);
                kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
                body->add(geometry);
                body->setPosition(kyn::Vec3(0.4 * i + dx, 0.4 * j + dy, 0.2 + 0.35 * k));
                body->setRotation(kyn::Quat(yaw, kyn::Vec3::Z_AXIS()));
                assembly->add(body);
            }
    simulation.add(assembly);
}

// A column of four boxes of 0.3 m on a static ground slab, each let go 5 cm over the one below:
// with `mixed`, 2.7 and 270 kg alternating from the bottom (densities 100 and 10,000), else all
// 27 kg. The layer's own step and sweeps (1/60 s, 30).
inline void addColumn(kynSDK::Simulation& simulation, bool mixed)
{
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    addGroundSlab(*assembly, 10);
    kyn::ref_ptr<kyn::Material> light = new kyn::Material, heavy = new kyn::Material, one = new kyn::Material;
    light->getBulkMaterial()->setDensity(100);
    heavy->getBulkMaterial()->setDensity(10000);
    one->getBulkMaterial()->setDensity(1000);
    for (int k = 0; k < 4; ++k) {
        auto* geometry = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(0.15, 0.15, 0.15)));
        geometry->setMaterial(!mixed ? one : k % 2 == 0 ? light : heavy);
        kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
        body->add(geometry);
        body->setPosition(kyn::Vec3(0, 0, 0.2 + 0.35 * k));
        assembly->add(body);
    }
    simulation.add(assembly);
}

// A body of one of bare Bullet's twins of the layer's scenes (this pile, RoundsOnGround.h's
// scenes), as each of them makes its bodies: of the given mass (0: a still body) and placement,
// friction 0.5, no restitution, never put to sleep; added to the world and kept in `bodies`.
inline void addBulletBody(btDiscreteDynamicsWorld& world, std::vector<std::unique_ptr<btRigidBody>>& bodies,
                          btCollisionShape* shape, double mass, const btTransform& placement)
{
    btVector3 inertia(0, 0, 0);
    if (mass > 0)
        shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform = placement;
    info.m_friction = 0.5;
    info.m_restitution = 0;
    auto body = std::make_unique<btRigidBody>(info);
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body.get());
    bodies.push_back(std::move(body));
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
        const auto at = [](double x, double y, double z) { return btTransform(btMatrix3x3::getIdentity(), btVector3(x, y, z)); };
        addBulletBody(world, bodies, &groundShape, 0, at(0, 0, -0.5));
        for (const kyn::Vec3& c : pile(boxes))
            addBulletBody(world, bodies, &boxShape, 1000, at(c.x(), c.y(), c.z()));
    }
    ~BulletPile()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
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
