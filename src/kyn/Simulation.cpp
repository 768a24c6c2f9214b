/*
 * Keeps the parts of a simulated world and its event listeners, and runs the fixed order of one
 * time step. Parts of each kind go through the same pair of templates, which raise a revision
 * count whenever a list really changes, so the next step knows to gather them again. Listeners sit
 * in one list sorted by priority; step hooks are served from a cached selection of it, while key
 * events select theirs afresh. The stepping itself is left to the Dynamics object, called between
 * the hooks.
 */
#include "kyn/Simulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include <fmt/format.h>

#include "Dynamics.h"
#include "ListUtil.h"
#include "kyn/Terrain.h"

namespace kynSDK {

using kyn::detail::eraseFrom;

Simulation::Simulation()
    : materials_(new MaterialManager), space_(new kynCollide::Space), dynamics_(new DynamicsSystem),
      impl_(std::make_unique<Dynamics>())
{
}

Simulation::~Simulation()
{
    // Listeners hear that they are taken off, in order.
    std::vector<Listener> listeners = std::move(listeners_);
    // The member list is already empty here, so a callback that calls remove() gets false and
    // cannot disturb this loop. The local list holds the references until every listener has been
    // told.
    for (auto& l : listeners) {
        l.listener->simulation_ = nullptr;
        l.listener->removeNotification();
    }
}

// A change of the simulation's own lists marks its parts, so that its next step gathers again.
template <class T>
bool Simulation::addPart(std::vector<kyn::ref_ptr<T>>& list, T* item)
{
    // A refused item leaves the revision as it was, so a pointless call costs the next step no
    // gathering.
    if (!kyn::detail::addOnce(list, item))
        return false;
    ++partsRevision_;
    return true;
}

template <class T>
bool Simulation::removePart(std::vector<kyn::ref_ptr<T>>& list, T* item)
{
    if (!eraseFrom(list, item))
        return false;
    ++partsRevision_;
    return true;
}

bool Simulation::add(Assembly* assembly) { return addPart(assemblies_, assembly); }
bool Simulation::remove(Assembly* assembly) { return removePart(assemblies_, assembly); }
bool Simulation::add(kyn::RigidBody* body) { return addPart(bodies_, body); }
bool Simulation::remove(kyn::RigidBody* body) { return removePart(bodies_, body); }
bool Simulation::add(kynCollide::Geometry* geometry) { return addPart(geometries_, geometry); }
bool Simulation::remove(kynCollide::Geometry* geometry) { return removePart(geometries_, geometry); }
bool Simulation::add(kyn::Constraint* constraint) { return addPart(constraints_, constraint); }
bool Simulation::remove(kyn::Constraint* constraint) { return removePart(constraints_, constraint); }
bool Simulation::add(kynTerrain::Terrain* terrain) { return addPart(terrains_, terrain); }
bool Simulation::remove(kynTerrain::Terrain* terrain) { return removePart(terrains_, terrain); }

kyn::Constraint* Simulation::getConstraint(const kyn::Name& name) const
{
    // The simulation's own constraints win over those of assemblies with the same name; among
    // assemblies the one added first wins.
    if (kyn::Constraint* own = kyn::detail::findByName(constraints_, name))
        return own;
    for (const auto& a : assemblies_)
        if (kyn::Constraint* found = a->getConstraint(name))
            return found;
    return nullptr;
}

bool Simulation::add(EventListener* listener, int priority)
{
    if (!listener)
        return false;
    // A second add is refused and leaves the old priority standing; to change it, remove the
    // listener and add it again.
    for (const auto& l : listeners_)
        if (l.listener.get() == listener)
            return false;
    // Kept sorted: higher priority first, equal priorities in the order of adding.
    auto at = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.priority < priority; });
    // With priorities 5, 3, 3 in the list, a new 4 goes before the first 3, and a new 3 goes last.
    listeners_.insert(at, Listener{listener, priority, listenerOrder_++});
    stepHooksChanged();
    listener->simulation_ = this;
    listener->addNotification();
    return true;
}

bool Simulation::remove(EventListener* listener)
{
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
        if (it->listener.get() == listener) {
            // The list may hold the last reference, so this one keeps the listener alive through
            // the erase and its notification.
            kyn::ref_ptr<EventListener> keep = listener;
            listeners_.erase(it);
            stepHooksChanged();
            listener->simulation_ = nullptr;
            listener->removeNotification();
            return true;
        }
    return false;
}

namespace {

// Counts the mask changes of every step listener: a simulation gathers its hooks again when the
// count moved since it gathered them (a listener may be in more than one simulation).
std::atomic<std::uint64_t> maskChanges{0};

// The order fixes the index of each hook's list in StepHooks: callHooks reads of[0] to of[3] by
// these positions, so both must change together.
constexpr int kHookBits[] = {StepEventListener::PRE_COLLIDE, StepEventListener::PRE_STEP, StepEventListener::POST_STEP,
                             StepEventListener::LAST_STEP};

}  // namespace

void StepEventListener::setMask(int mask)
{
    mask_ = mask;
    maskChanges.fetch_add(1, std::memory_order_relaxed);
}

void Simulation::callHooks(int bit)
{
    // Read before gathering, so that a mask changed meanwhile on another thread differs from the
    // stored count and causes a new gathering at the next hook.
    const std::uint64_t masks = maskChanges.load(std::memory_order_relaxed);
    if (!stepHooks_ || masks != stepHooksMasks_) {
        stepHooksMasks_ = masks;
        auto hooks = std::make_shared<StepHooks>();
        for (const auto& l : listeners_)
            if (auto* step = dynamic_cast<StepEventListener*>(l.listener.get()))
                for (int i = 0; i < 4; ++i)
                    if (step->getMask() & kHookBits[i])
                        hooks->of[i].push_back(step);
        stepHooks_ = std::move(hooks);
    }
    // Held for the hook: listeners added or removed (or masks changed) by a hook take effect at
    // the next hook, and a listener taken off by one still runs in this one, as it was due.
    const std::shared_ptr<const StepHooks> hooks = stepHooks_;
    switch (bit) {
    case StepEventListener::PRE_COLLIDE:
        for (const auto& l : hooks->of[0])
            l->preCollide(time_);
        break;
    case StepEventListener::PRE_STEP:
        for (const auto& l : hooks->of[1])
            l->pre(time_);
        break;
    case StepEventListener::POST_STEP:
        for (const auto& l : hooks->of[2])
            l->post(time_);
        break;
    default:
        for (const auto& l : hooks->of[3])
            l->last(time_);
        break;
    }
}

bool Simulation::dispatchKeyboard(int key, unsigned modkeyMask, float x, float y, bool keyDown)
{
    // Collected with references before any handler runs, so a handler may add or remove listeners
    // without breaking the loop. The first handler that returns true ends the dispatch, so higher
    // priorities can keep a key from lower ones.
    std::vector<kyn::ref_ptr<GuiEventListener>> due;
    for (const auto& l : listeners_)
        if (auto* gui = dynamic_cast<GuiEventListener*>(l.listener.get()); gui && (gui->getMask() & GuiEventListener::KEYBOARD))
            due.push_back(gui);
    for (const auto& l : due)
        if (l->keyboard(key, modkeyMask, x, y, keyDown))
            return true;
    return false;
}

void Simulation::setTimeStep(double h)
{
    // Written as a negation so that NaN, which fails every comparison, is refused together with
    // zero and negative values; infinity needs the second test.
    if (!(h > 0) || !std::isfinite(h))
        throw std::invalid_argument(fmt::format("time step {} is not a positive finite number of seconds", h));
    dynamics_->getTimeGovernor()->setTimeStep(h);
}

void Simulation::stepForward()
{
    callHooks(StepEventListener::PRE_COLLIDE);
    // Read after the first hook, so a time step set in preCollide counts for this step, and one
    // set in a later hook for the next.
    double h = getTimeStep();
    // When prepare returns false, the time stands still and the remaining hooks are not called,
    // though preCollide already was.
    if (!impl_->prepare(*this, h))
        return;
    impl_->collide();
    callHooks(StepEventListener::PRE_STEP);
    impl_->solveAndIntegrate(*this);
    // Advanced between the hooks: at time 2 with a step of 0.5, preCollide and pre receive 2, post
    // and last 2.5.
    time_ += h;
    callHooks(StepEventListener::POST_STEP);
    callHooks(StepEventListener::LAST_STEP);
}

bool Simulation::reportsEndVelocity(const kyn::RigidBody& body) const { return impl_->reportsEndVelocity(body); }

std::uint64_t Simulation::getStepWork() const { return impl_->stepWork(); }

}  // namespace kynSDK
