#pragma once

#include <memory>

#include "kyn/Simulation.h"

namespace kynSDK {

namespace dynamics {
struct World;
}

// The dynamics of a simulation: Bullet objects for its geometries, collision detection, the
// contact solve and the integration. Bullet stays inside the library's own sources (the world
// is in DynamicsWorld.h, the stages of a step in Stages.h).
class Simulation::Dynamics {
public:
    Dynamics();
    ~Dynamics();
    // Gathers bodies and geometries and brings the collision objects up to date; false (with
    // one warning) when the time step cannot be used.
    bool prepare(Simulation& simulation, double h);
    void collide();
    // Solves and integrates over the time step that prepare took.
    void solveAndIntegrate(Simulation& simulation);
    // See Simulation::reportsEndVelocity and getStepWork.
    bool reportsEndVelocity(const kyn::RigidBody& body) const;
    std::uint64_t stepWork() const;

private:
    std::unique_ptr<dynamics::World> world_;
};

}  // namespace kynSDK
