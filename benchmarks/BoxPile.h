#pragma once

// The pile of unit cubes that the physics layer's, bare Bullet's and the mapped model's step
// benchmarks all step: columns on a square grid 1.5 m apart, as many boxes high as the pile
// needs, 1 cm between the boxes of a column, the lowest resting on the ground (z = 0).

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

}  // namespace BoxPile
