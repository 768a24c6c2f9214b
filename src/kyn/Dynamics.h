#pragma once

#include <memory>

#include "kyn/Simulation.h"

namespace kynSDK {

// The dynamics of a simulation: Bullet objects for its geometries, collision detection, the
// contact solve and the integration. Bullet stays inside Dynamics.cpp.
class Simulation::Dynamics {
public:
    Dynamics();
    ~Dynamics();
    // Gathers bodies and geometries and brings the collision objects up to date; false (with
    // one warning) when the time step cannot be used.
    bool prepare(Simulation& simulation, double h);
    void collide();
    void solveAndIntegrate(Simulation& simulation, double h);

private:
    struct World;
    std::unique_ptr<World> world_;
};

}  // namespace kynSDK
