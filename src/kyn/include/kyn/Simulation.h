#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kyn/Assembly.h"
#include "kyn/Collide.h"
#include "kyn/Constraint.h"
#include "kyn/Material.h"
#include "kyn/RigidBody.h"

namespace kynTerrain {
class Terrain;
}

namespace kynSDK {

class Simulation;

class EventListener : public kyn::Object {
public:
    // What a listener listens to: step hooks or the user's input in a viewer.
    enum Type { STEP = 1, GUI = 3 };
    explicit EventListener(int type = STEP) : type_(type) {}
    int getType() const { return type_; }
    Simulation* getSimulation() const { return simulation_; }
    // Called once when the listener is added to a simulation, and when it is taken off.
    virtual void addNotification() {}
    virtual void removeNotification() {}

private:
    friend class Simulation;
    Simulation* simulation_ = nullptr;
    int type_;
};

// Hooks of one step, chosen by the mask: PRE_COLLIDE before collision detection, PRE before
// the solve, POST after time has advanced, LAST after every POST.
class StepEventListener : public EventListener {
public:
    enum ActivationMask { PRE_COLLIDE = 1, PRE_STEP = 2, POST_STEP = 4, LAST_STEP = 8, DEFAULT = 6 };
    explicit StepEventListener(int mask = DEFAULT) : EventListener(STEP), mask_(mask) {}
    // A listener already in a simulation is heard in its new hooks from the next hook on.
    void setMask(int mask);
    int getMask() const { return mask_; }
    virtual void preCollide(const kyn::TimeStamp&) {}
    virtual void pre(const kyn::TimeStamp&) {}
    virtual void post(const kyn::TimeStamp&) {}
    virtual void last(const kyn::TimeStamp&) {}

private:
    int mask_;
};

// Input events of a viewer that shows the simulation, handed to the simulation's listeners by
// Simulation::dispatchKeyboard. The mask chooses the events; KEYBOARD is the only kind so far.
class GuiEventListener : public EventListener {
public:
    enum ActivationMask { KEYBOARD = 8 };
    explicit GuiEventListener(int mask = KEYBOARD) : EventListener(GUI), mask_(mask) {}
    void setMask(int mask) { mask_ = mask; }
    int getMask() const { return mask_; }
    // A key pressed (keyDown true) or released: the key's character code, the modifier keys held,
    // and the pointer's position in the window. True consumes the event: no listener after this
    // one sees it.
    virtual bool keyboard(int /*key*/, unsigned /*modkeyMask*/, float /*x*/, float /*y*/, bool /*keyDown*/) { return false; }

private:
    int mask_;
};

class TimeGovernor : public kyn::Referenced {
public:
    void setTimeStep(double h) { timeStep_ = h; }
    double getTimeStep() const { return timeStep_; }

private:
    double timeStep_ = 1.0 / 60;
};

class DynamicsSystem : public kyn::Referenced {
public:
    DynamicsSystem() : governor_(new TimeGovernor) {}
    TimeGovernor* getTimeGovernor() const { return governor_.get(); }

private:
    kyn::ref_ptr<TimeGovernor> governor_;
};

// Steps the bodies of its assemblies (and those added directly): collision detection by Bullet,
// contact forces from the contact materials, semi-implicit Euler.
class Simulation : public kyn::Referenced {
public:
    Simulation();
    ~Simulation() override;

    bool add(Assembly* assembly);
    bool remove(Assembly* assembly);
    bool add(kyn::RigidBody* body);
    bool remove(kyn::RigidBody* body);
    bool add(kynCollide::Geometry* geometry);
    bool remove(kynCollide::Geometry* geometry);
    bool add(kyn::Constraint* constraint);
    bool remove(kyn::Constraint* constraint);
    bool add(kynTerrain::Terrain* terrain);
    bool remove(kynTerrain::Terrain* terrain);
    // Listeners of higher priority run first, equal ones in the order of adding.
    bool add(EventListener* listener, int priority = 0);
    bool remove(EventListener* listener);

    const std::vector<kyn::ref_ptr<Assembly>>& getAssemblies() const { return assemblies_; }
    const std::vector<kyn::ref_ptr<kyn::RigidBody>>& getRigidBodies() const { return bodies_; }
    const std::vector<kyn::ref_ptr<kynCollide::Geometry>>& getGeometries() const { return geometries_; }
    const std::vector<kyn::ref_ptr<kynTerrain::Terrain>>& getTerrains() const { return terrains_; }
    // Those added directly.
    const std::vector<kyn::ref_ptr<kyn::Constraint>>& getConstraints() const { return constraints_; }
    // Those added directly, then the assemblies' in order.
    kyn::Constraint* getConstraint(const kyn::Name& name) const;
    // Changes whenever the simulation's own lists (assemblies, bodies, geometries, constraints,
    // terrains) gain or lose a part. Each step compares the parts revisions of the simulation and
    // of everything it gathered (kyn::Object::getPartsRevision) with those it saw, and gathers
    // again after any change: changes to objects of other simulations cost it nothing.
    std::uint64_t getPartsRevision() const { return partsRevision_; }

    MaterialManager* getMaterialManager() const { return materials_.get(); }
    kynCollide::Space* getSpace() const { return space_.get(); }
    DynamicsSystem* getDynamicsSystem() const { return dynamics_.get(); }

    // The same value as the time governor's. A step that is not positive and finite (0, -1, NaN,
    // infinity) is refused at once with std::invalid_argument, and the step stays as it was.
    void setTimeStep(double h);
    double getTimeStep() const { return dynamics_->getTimeGovernor()->getTimeStep(); }
    void setUniformGravity(const kyn::Vec3& g) { gravity_ = g; }
    const kyn::Vec3& getUniformGravity() const { return gravity_; }
    kyn::TimeStamp getTimeStamp() const { return time_; }
    void setTimeStamp(kyn::TimeStamp t) { time_ = t; }
    // Sweeps of the contact solver per step.
    void setSolverIterations(int n) { iterations_ = n; }
    int getSolverIterations() const { return iterations_; }
    // Whether a step uses again what an earlier one worked out from the same inputs (groupings,
    // factorisations, inverse tensors, angle readings, ...); true by default. False works it all
    // out afresh every step, for tests and benchmarks that compare the two: the motion is the
    // same to the bit, only slower.
    void setKeepCaches(bool keep) { keepCaches_ = keep; }
    bool getKeepCaches() const { return keepCaches_; }
    // Whether the body's velocities, as the last step left them, are those at the end of the
    // step: a dynamic body that rigid joint rows alone held over it (no contact, spring, power
    // line or acting controller on it, nor on a body joined to it by such rows) reports the second
    // half of the step's applied acceleration too, as velocity Verlet does; every other body
    // reports the velocity it moved with over the step, as semi-implicit Euler does, half a step's
    // acceleration behind. False once the body's velocities are set again. For tests and tools
    // that measure the motion: in free flight mgz + ½mv² stays the same for the first,
    // mgz + ½m·(v − g·h/2)² for the second.
    bool reportsEndVelocity(const kyn::RigidBody& body) const;
    // The work of the last step's solve, counted by formula where it is done (the contact and
    // joint rows' sweeps, the blocks and groups of rows solved together, the joints' exact solve
    // and its factorisations, the moves that take overlap and slip away), a row's velocity or
    // impulse about a dozen: the same for the same scene on any machine, where its time is not,
    // so that a test can hold two scenes' costs to a ratio. Collision detection is not counted.
    std::uint64_t getStepWork() const;

    // One step: pre-collide hooks, collision detection, pre hooks, contact solve and
    // integration, time advances, post hooks, last hooks. A listener's exception leaves here;
    // the simulation stays usable.
    void stepForward();
    // Hands a key event to the keyboard listeners (GuiEventListener with KEYBOARD in its mask),
    // higher priority first, until one consumes it; whether one did. Listeners added or removed
    // by a listener act from the next event.
    bool dispatchKeyboard(int key, unsigned modkeyMask, float x, float y, bool keyDown);

private:
    struct Listener {
        kyn::ref_ptr<EventListener> listener;
        int priority;
        std::uint64_t order;
    };
    // The step listeners of each hook (PRE_COLLIDE, PRE_STEP, POST_STEP, LAST_STEP), in the order
    // they run: gathered at the first hook after the listeners or a listener's mask changed, so
    // that a step neither casts nor copies the list of listeners.
    struct StepHooks {
        std::vector<kyn::ref_ptr<StepEventListener>> of[4];
    };
    void callHooks(int bit);
    void stepHooksChanged() { stepHooks_.reset(); }
    template <class T>
    bool addPart(std::vector<kyn::ref_ptr<T>>& list, T* item);
    template <class T>
    bool removePart(std::vector<kyn::ref_ptr<T>>& list, T* item);
    class Dynamics;
    std::vector<kyn::ref_ptr<Assembly>> assemblies_;
    std::vector<kyn::ref_ptr<kyn::RigidBody>> bodies_;
    std::vector<kyn::ref_ptr<kynCollide::Geometry>> geometries_;
    std::vector<kyn::ref_ptr<kyn::Constraint>> constraints_;
    std::vector<kyn::ref_ptr<kynTerrain::Terrain>> terrains_;
    std::vector<Listener> listeners_;
    // Null until gathered; a hook that runs holds its own reference, so a listener it adds or
    // removes takes effect at the next hook.
    std::shared_ptr<const StepHooks> stepHooks_;
    std::uint64_t stepHooksMasks_ = 0;
    std::uint64_t listenerOrder_ = 0;
    kyn::ref_ptr<MaterialManager> materials_;
    kyn::ref_ptr<kynCollide::Space> space_;
    kyn::ref_ptr<DynamicsSystem> dynamics_;
    kyn::Vec3 gravity_{0, 0, -9.80665};
    kyn::TimeStamp time_ = 0;
    int iterations_ = 30;
    bool keepCaches_ = true;
    std::unique_ptr<Dynamics> impl_;
    std::uint64_t partsRevision_ = 0;
};
using SimulationRef = kyn::ref_ptr<Simulation>;

}  // namespace kynSDK

namespace kyn {
using DynamicsSystem = kynSDK::DynamicsSystem;
}
