#include "Dynamics.h"

#include <spdlog/spdlog.h>

#include "Stages.h"

namespace kynSDK {

using namespace dynamics;

namespace dynamics {

void World::warnOnce(const void* object, const std::string& text)
{
    if (warned.insert(object).second)
        spdlog::warn("{}", text);
}

namespace {

// Every keyed cache dropped, the joints' angle readings too: the step works it all out anew.
void forgetKept(World& w)
{
    w.Kept::forget();
    for (const auto& c : w.constraints)
        if (c)
            for (const auto& angle : c->getAttachmentPair()->getAngles())
                angle->forgetReading();
}

}  // namespace

}  // namespace dynamics

Simulation::Dynamics::Dynamics() : world_(std::make_unique<World>()) {}
Simulation::Dynamics::~Dynamics() = default;

bool Simulation::Dynamics::prepare(Simulation& simulation, double h)
{
    World& w = *world_;
    if (!positive(h)) {
        w.warnOnce(&simulation, "The time step " + std::to_string(h) + " cannot be used; the simulation does not step");
        return false;
    }
    w.space = simulation.getSpace();
    w.h = h;
    w.gravity = simulation.getUniformGravity();
    if (w.partsChanged(simulation) || w.mergedControlsChanged())
        gather(w, simulation);
    if (!simulation.getKeepCaches())
        forgetKept(w);
    placeMembers(w);
    updateCollisionObjects(w);
    return true;
}

void Simulation::Dynamics::collide()
{
    World& w = *world_;
    dynamics::collide(w);
    measureSuctionCups(w);
    digTerrains(w);
}

void Simulation::Dynamics::solveAndIntegrate(Simulation& simulation)
{
    World& w = *world_;
    const Vec3 gravity = simulation.getUniformGravity();
    updateAngles(w);
    setUpSolverBodies(w, gravity);
    setUpGroups(w, gravity);
    recordObserverVelocities(w);
    addContactRows(w, *simulation.getMaterialManager());
    warmStartContacts(w);
    addJointRows(w);
    warmStartJoints(w);
    prepareDirectRows(w);
    preparePowerLine(w);
    solveRows(w, simulation.getSolverIterations());
    correctJointDrift(w);
    correctContactDepth(w, simulation.getSolverIterations());
    projectJointVelocities(w);
    recordForces(w);
    integrateBodies(w);
    integrateGroups(w);
    updateAngles(w);
    setObserverAccelerations(w);
}

}  // namespace kynSDK
