#pragma once

// Round shapes resting on a flat ground of 0.5 m squares, 24 m wide, each square two triangles,
// given as a triangle mesh or a height field: 24 cylinders (radius 0.2 m, length 0.3 m, lying
// across the squares and standing on them) and capsules (radius 0.15 m, length 0.3 m), or 24
// spheres (radius 0.2 m) at the same places. The physics layer's, and bare Bullet's twin of the
// same scene: same shapes and margins, density 1000, gravity, time step, 30 sweeps, friction
// 0.5, no restitution, no sleeping. Both are stepped one second before they are measured.

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "BoxPile.h"
#include "kyn/kyn.h"

namespace RoundsOnGround {

constexpr int cells = 48;
constexpr double cell = 0.5;
constexpr int bodies = 24;

enum class Ground { Mesh, HeightField };
enum class Shapes { CylindersAndCapsules, Spheres };

// The body k of the scene: its kind, whether it stands (a cylinder on its end), and its centre.
struct Placed {
    bool capsule, standing, sphere;
    kyn::Vec3 centre;
};

inline Placed placed(int k, Shapes shapes)
{
    const bool sphere = shapes == Shapes::Spheres;
    const bool capsule = !sphere && k % 3 == 2, standing = !sphere && k % 3 == 1;
    const double height = sphere ? 0.2 : capsule ? 0.15 : standing ? 0.15 : 0.2;
    return {capsule, standing, sphere, kyn::Vec3(-5 + (k % 6) * 2 + 0.1 * k, -4 + (k / 6) * 2.5, height + 0.01)};
}

inline std::vector<kyn::Vec3> gridVertices()
{
    std::vector<kyn::Vec3> vertices;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            vertices.push_back(kyn::Vec3((i - cells / 2) * cell, (j - cells / 2) * cell, 0));
    return vertices;
}

inline std::vector<std::uint32_t> gridIndices()
{
    std::vector<std::uint32_t> indices;
    const auto at = [](int i, int j) { return std::uint32_t(j * (cells + 1) + i); };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i)
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    return indices;
}

// The scene on the physics layer, as one assembly (the ground a static body).
inline void addLayerScene(kynSDK::Simulation& simulation, Ground ground, Shapes shapes)
{
    simulation.setTimeStep(BoxPile::timeStep);
    simulation.setSolverIterations(BoxPile::sweeps);
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::ref_ptr<kyn::RigidBody> floor = new kyn::RigidBody("ground");
    floor->setMotionControl(kyn::RigidBody::STATIC);
    if (ground == Ground::HeightField)
        floor->add(new kynCollide::Geometry(new kynCollide::HeightField(cells + 1, cells + 1, cell, 0)));
    else
        floor->add(new kynCollide::Geometry(new kynCollide::Trimesh(gridVertices(), gridIndices())));
    assembly->add(floor);
    for (int k = 0; k < bodies; ++k) {
        const Placed p = placed(k, shapes);
        kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody("round");
        kynCollide::Shape* shape = p.sphere    ? static_cast<kynCollide::Shape*>(new kynCollide::Sphere(0.2))
                                   : p.capsule ? static_cast<kynCollide::Shape*>(new kynCollide::Capsule(0.15, 0.3))
                                               : new kynCollide::Cylinder(0.2, 0.3);
        body->add(new kynCollide::Geometry(shape));
        if (p.standing)
            body->setRotation(kyn::Quat(std::numbers::pi / 2, kyn::Vec3::X_AXIS()));
        body->setPosition(p.centre);
        assembly->add(body);
    }
    simulation.add(assembly);
}

// The same scene in bare Bullet (btDiscreteDynamicsWorld, Bullet's sequential-impulse solver and
// its detector of a convex shape against a concave one).
struct BulletScene {
    BulletScene(Ground ground, Shapes shapes)
    {
        world.setGravity(btVector3(0, 0, -9.80665));
        world.getSolverInfo().m_numIterations = BoxPile::sweeps;
        for (const kyn::Vec3& v : gridVertices())
            vertices.insert(vertices.end(), {v.x(), v.y(), v.z()});
        for (const std::uint32_t i : gridIndices())
            indices.push_back(int(i));
        if (ground == Ground::HeightField) {
            heights.assign(std::size_t(cells + 1) * (cells + 1), 0.0);
            auto field = std::make_unique<btHeightfieldTerrainShape>(cells + 1, cells + 1, heights.data(), -1.0, 1.0, 2, false);
            field->setLocalScaling(btVector3(cell, cell, 1));
            groundShape = std::move(field);
        } else {
            btIndexedMesh part;
            part.m_numTriangles = int(indices.size() / 3);
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
            part.m_triangleIndexStride = 3 * sizeof(int);
            part.m_numVertices = int(vertices.size() / 3);
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
            part.m_vertexStride = 3 * sizeof(double);
            part.m_indexType = PHY_INTEGER;
            part.m_vertexType = PHY_DOUBLE;
            meshArray.addIndexedMesh(part, PHY_INTEGER);
            groundShape = std::make_unique<btBvhTriangleMeshShape>(&meshArray, true);
        }
        BoxPile::addBulletBody(world, rigidBodies, groundShape.get(), 0, btTransform::getIdentity());
        cylinder.setMargin(std::min(0.04, 0.1 * 0.15));
        for (int k = 0; k < bodies; ++k) {
            const Placed p = placed(k, shapes);
            btCollisionShape* shape = p.sphere ? static_cast<btCollisionShape*>(&sphere)
                                      : p.capsule ? static_cast<btCollisionShape*>(&capsule)
                                                  : &cylinder;
            const double volume = p.sphere    ? 4.0 / 3 * std::numbers::pi * 0.2 * 0.2 * 0.2
                                  : p.capsule ? std::numbers::pi * 0.15 * 0.15 * (0.3 + 4.0 / 3 * 0.15)
                                              : std::numbers::pi * 0.2 * 0.2 * 0.3;
            btTransform t(p.standing ? btQuaternion(btVector3(1, 0, 0), std::numbers::pi / 2) : btQuaternion::getIdentity(),
                          btVector3(p.centre.x(), p.centre.y(), p.centre.z()));
            BoxPile::addBulletBody(world, rigidBodies, shape, 1000 * volume, t);
        }
    }
    ~BulletScene()
    {
        for (auto& body : rigidBodies)
            world.removeRigidBody(body.get());
    }
    std::vector<double> vertices, heights;
    std::vector<int> indices;
    btTriangleIndexVertexArray meshArray;
    std::unique_ptr<btCollisionShape> groundShape;
    btCylinderShape cylinder{btVector3(0.2, 0.15, 0.2)};
    btCapsuleShape capsule{0.15, 0.3};
    btSphereShape sphere{0.2};
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btRigidBody>> rigidBodies;
};

}  // namespace RoundsOnGround
