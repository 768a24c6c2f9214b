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
    w.work = 0;
    const std::uint64_t directWork = w.direct.work();
    updateAngles(w);
    setUpSolverBodies(w, gravity);
    setUpGroups(w, gravity);
    recordObserverVelocities(w);
    addContactRows(w, *simulation.getMaterialManager());
    if (!w.rebounds.empty())
        recordVelocitiesBeforeRows(w);
    warmStartContacts(w);
    addJointRows(w);
    warmStartJoints(w);
    prepareDirectRows(w);
    preparePowerLine(w);
    solveRows(w, simulation.getSolverIterations());
    // The rebounds kept within what the stops kept for them, island by island, before the end
    // pose and the overlap's move are measured on the solve's velocities.
    if (!w.rebounds.empty())
        keepIslandRebounds(w, simulation.getSolverIterations());
    clearApartRows(w, simulation.getSolverIterations());
    holdEndPose(w, *simulation.getMaterialManager(), simulation.getSolverIterations());
    // The overlap's move first: it moves bodies on joints through their joints' answer, to the
    // first order in the move, and the drift passes then hold the joints where the step ends.
    // Where those passes leave a body on joints sinking into the still ground, its rows stop it
    // there (and lift what the stop pays for), and its resting rows where the solve left them as
    // far as the energy the passes took pays; the passes then hold the joints again.
    correctContactDepth(w, simulation.getSolverIterations());
    keepTurnsOut(w);
    // The rebounds of bodies on no joint kept within what their impacts took, and the end pose
    // measured again where that took any back.
    if (!w.rebounds.empty() && keepReboundEnergy(w, ReboundsOf::FreeBodies))
        holdEndPose(w, *simulation.getMaterialManager(), simulation.getSolverIterations(), true);
    recordJointedEnds(w);
    correctJointDrift(w);
    holdJointedContacts(w, simulation.getSolverIterations());
    projectJointVelocities(w);
    recordForces(w);
    integrateBodies(w);
    integrateGroups(w);
    updateAngles(w);
    setObserverAccelerations(w);
    countWork(w, w.direct.work() - directWork);
}

std::uint64_t Simulation::Dynamics::stepWork() const { return world_->work; }

// A body reports its velocities at the end of the step where the step kept the half kick it
// added to them (the next step takes it back), and they are still those it was given: a merged
// body's are its group's, kept by the group's first member.
bool Simulation::Dynamics::reportsEndVelocity(const RigidBody& body) const
{
    const World& w = *world_;
    const RigidBody* carrier = &body;
    for (const Group& group : w.groups)
        for (int member : group.members)
            if (w.bodies[std::size_t(member)].get() == &body)
                carrier = w.bodies[std::size_t(group.members.front())].get();
    auto kicked = w.halfKicks.find(carrier);
    return carrier && kicked != w.halfKicks.end() && kicked->second.reported == carrier->getVelocity() &&
           kicked->second.reportedW == carrier->getAngularVelocity();
}

}  // namespace kynSDK
