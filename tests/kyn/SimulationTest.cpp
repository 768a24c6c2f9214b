/*
 * Exercises assemblies and the simulation loop through kyn's public interface. The early tests
 * build small trees and check who holds an object, where a name lookup finds it and which frame
 * places it. The listener tests add Recorder and Action objects to a Simulation; stepForward calls
 * them back, and the order of calls is read from a shared log of strings. The last test steps a
 * Nested scene once before and once after a change and expects a yes-or-no probe to flip, so a
 * step that worked from stale lists would show up as an unchanged answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kyn/kyn.h"

using namespace kyn;
using kynSDK::Assembly;
using kynSDK::Simulation;
using kynSDK::StepEventListener;

namespace simulation_test {
namespace {

// Records each hook call as "<name>:<hook>@<time>".
struct Recorder : StepEventListener {
    // The log is borrowed, not owned, so it has to outlive the recorder; the tests declare it
    // first, which destroys it last. Inside the initializers log and name mean the parameters, not
    // the members.
    Recorder(std::vector<std::string>* log, std::string name, int mask) : StepEventListener(mask), log(log), name(std::move(name)) {}
    // Time is written as a count of 1/60 s steps, so the entries are only meaningful at the
    // default time step. Adding 0.5 before the cut to int rounds to nearest: two steps give a time
    // near 0.0333, 2.5 after the sum, and "@2", even if the product lands just below 2.
    void note(const char* hook, double t) { log->push_back(name + ":" + hook + "@" + std::to_string(int(t * 60 + 0.5))); }
    void preCollide(const TimeStamp& t) override { note("preCollide", t); }
    void pre(const TimeStamp& t) override { note("pre", t); }
    void post(const TimeStamp& t) override { note("post", t); }
    void last(const TimeStamp& t) override { note("last", t); }
    // The two notifications carry no time and do not depend on the mask: a recorder with mask 0
    // still logs them.
    void addNotification() override { log->push_back(name + ":added"); }
    void removeNotification() override { log->push_back(name + ":removed"); }
    std::vector<std::string>* log;
    std::string name;
};

// Runs an action in one hook.
struct Action : StepEventListener {
    // The mask alone decides when f runs; with several bits set it would run once in each of those
    // hooks. The lambdas passed in capture test locals by reference, so those must live as long as
    // the simulation is stepped.
    Action(int mask, std::function<void()> f) : StepEventListener(mask), f(std::move(f)) {}
    void preCollide(const TimeStamp&) override { f(); }
    void pre(const TimeStamp&) override { f(); }
    void post(const TimeStamp&) override { f(); }
    void last(const TimeStamp&) override { f(); }
    std::function<void()> f;
};

TEST(KynAssembly, ListsKeepOrderAndLookupsSearchOwnEntriesThenSubAssembliesDepthFirst)
{
    ref_ptr<Assembly> root = new Assembly, first = new Assembly, second = new Assembly, deep = new Assembly;
    first->setName("first");
    second->setName("second");
    deep->setName("deep");
    root->add(first);
    root->add(second);
    first->add(deep);

    // Two bodies share the name "x" so that the result of a lookup tells which branch was searched
    // first.
    ref_ptr<RigidBody> inDeep = new RigidBody("x"), inSecond = new RigidBody("x"), own = new RigidBody("y");
    deep->add(inDeep);
    second->add(inSecond);
    root->add(own);
    // The match in second sits one level down and the one in deep two levels down, so a
    // breadth-first search would return inSecond here.
    EXPECT_EQ(root->getRigidBody("x"), inDeep.get()) << "depth first through the first sub-assembly";
    EXPECT_EQ(root->getRigidBody("x", false), nullptr);
    EXPECT_EQ(root->getRigidBody("y", false), own.get());
    EXPECT_EQ(root->getRigidBody(""), nullptr);
    EXPECT_EQ(root->getAssembly("deep"), deep.get());
    EXPECT_EQ(root->getAssembly("deep", false), nullptr);

    // An own entry wins over one of a sub-assembly.
    ref_ptr<RigidBody> ownX = new RigidBody("x");
    root->add(ownX);
    EXPECT_EQ(root->getRigidBody("x"), ownX.get());
    // The list holds only root's own bodies, in order of adding: y, then x. The two in
    // sub-assemblies are not counted, though the lookups reach them.
    ASSERT_EQ(root->getRigidBodies().size(), 2u);
    EXPECT_EQ(root->getRigidBodies()[0].get(), own.get());
    EXPECT_EQ(root->getRigidBodies()[1].get(), ownX.get());

    // The observer hangs on a body's frame, but the lookup finds it through the assembly it was
    // added to.
    ref_ptr<ObserverFrame> observer = new ObserverFrame(inDeep, AffineMatrix4x4());
    observer->setName("eye");
    deep->add(observer);
    EXPECT_EQ(root->getObserverFrame("eye"), observer.get());
    EXPECT_EQ(root->getObserverFrame("eye", false), nullptr);
}

TEST(KynAssembly, AddingTwiceChangesNothingAndAnObjectHasOneAssembly)
{
    ref_ptr<Assembly> a = new Assembly, b = new Assembly;
    // The two assemblies are shifted along different axes, so the world position shows which one
    // carries the body: local (1, 2, 3) becomes (11, 2, 3) under a and (1, 22, 3) under b.
    a->getFrame()->setLocalTranslate(Vec3(10, 0, 0));
    b->getFrame()->setLocalTranslate(Vec3(0, 20, 0));
    ref_ptr<RigidBody> body = new RigidBody("body");
    body->setLocalTransform(AffineMatrix4x4::translate(Vec3(1, 2, 3)));

    EXPECT_TRUE(a->add(body));
    EXPECT_FALSE(a->add(body));
    EXPECT_EQ(a->getRigidBodies().size(), 1u);
    EXPECT_EQ(body->getPosition(), Vec3(11, 2, 3));

    // Adding to a second assembly is a move: it succeeds without a remove first, and the old list
    // loses the body.
    EXPECT_TRUE(b->add(body));
    EXPECT_TRUE(a->getRigidBodies().empty());
    EXPECT_EQ(body->getAssembly(), b.get());
    EXPECT_EQ(body->getLocalTransform().getTranslate(), Vec3(1, 2, 3)) << "the local transform is kept";
    EXPECT_EQ(body->getPosition(), Vec3(1, 22, 3));

    // Sub-assemblies: no cycles, one parent.
    EXPECT_TRUE(a->add(b));
    // a already holds b, so this would close a loop in the tree. A refused add returns false and
    // leaves both as they were.
    EXPECT_FALSE(b->add(a));
    EXPECT_FALSE(a->add(a));
    ref_ptr<Assembly> c = new Assembly;
    EXPECT_TRUE(c->add(b));
    EXPECT_TRUE(a->getAssemblies().empty());
    EXPECT_EQ(b->getParent(), c.get());

    // Geometries: one body or one assembly.
    ref_ptr<kynCollide::Geometry> g = new kynCollide::Geometry(new kynCollide::Sphere(1));
    // A geometry moves from an assembly to a body and from one body to another, but not from a
    // body back to an assembly.
    EXPECT_TRUE(a->add(g));
    EXPECT_TRUE(body->add(g));
    EXPECT_TRUE(a->getGeometries().empty());
    EXPECT_FALSE(a->add(g)) << "a geometry on a body is not added to an assembly";
    ref_ptr<RigidBody> other = new RigidBody;
    EXPECT_TRUE(other->add(g));
    EXPECT_TRUE(body->getGeometries().empty());
    EXPECT_EQ(g->getRigidBody(), other.get());

    // Owners are weak: a released assembly leaves its parts without one.
    b = nullptr;
    // After b is cleared, c still holds that assembly; clearing c drops the last reference. The
    // body survives through its own ref_ptr, and with no parent frame left its world position
    // equals its local one.
    c = nullptr;
    EXPECT_EQ(body->getAssembly(), nullptr);
    EXPECT_EQ(body->getPosition(), Vec3(1, 2, 3));
}

TEST(KynSimulation, DefaultsAndTheTimeGovernor)
{
    ref_ptr<Simulation> sim = new Simulation;
    EXPECT_DOUBLE_EQ(sim->getTimeStep(), 1.0 / 60);
    EXPECT_EQ(sim->getUniformGravity(), Vec3(0, 0, -9.80665));
    // The step is stored in the governor, and the simulation's accessors go through to it, so a
    // value set on either side is read back on the other.
    sim->getDynamicsSystem()->getTimeGovernor()->setTimeStep(0.01);
    EXPECT_EQ(sim->getTimeStep(), 0.01);
    sim->setTimeStep(0.02);
    EXPECT_EQ(sim->getDynamicsSystem()->getTimeGovernor()->getTimeStep(), 0.02);
    sim->stepForward();
    sim->stepForward();
    EXPECT_DOUBLE_EQ(sim->getTimeStamp(), 0.04);
    // An unusable step is refused when it is set, not at the next step.
    for (const double bad : {-1.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // NaN compares false with everything, so a test such as "step <= 0" alone would let it
        // through, and infinity as well. The old value must survive each refusal.
        EXPECT_THROW(sim->setTimeStep(bad), std::invalid_argument) << bad;
        EXPECT_EQ(sim->getTimeStep(), 0.02) << bad;
    }
    // The governor's own setter accepts the value without throwing, so stepForward has to cope
    // with it: it returns with the time still at 0.04.
    sim->getDynamicsSystem()->getTimeGovernor()->setTimeStep(-1);
    sim->stepForward();
    EXPECT_DOUBLE_EQ(sim->getTimeStamp(), 0.04) << "an unusable time step does not step";
}

TEST(KynSimulation, HooksRunInStepOrderByPriorityThenOrderOfAdding)
{
    std::vector<std::string> log;
    ref_ptr<Simulation> sim = new Simulation;
    const int all = StepEventListener::PRE_COLLIDE | StepEventListener::PRE_STEP | StepEventListener::POST_STEP |
                    StepEventListener::LAST_STEP;
    ref_ptr<Recorder> low = new Recorder(&log, "low", all);
    ref_ptr<Recorder> high = new Recorder(&log, "high", StepEventListener::PRE_STEP | StepEventListener::POST_STEP);
    ref_ptr<Recorder> low2 = new Recorder(&log, "low2", StepEventListener::LAST_STEP);
    sim->add(low, 0);
    sim->add(high, 5);
    sim->add(low2, 0);
    // The refused add must not alter the priority either: with 9, low would run before high in the
    // log below.
    EXPECT_FALSE(sim->add(low, 9)) << "a listener held already changes nothing";
    sim->stepForward();
    // Hooks before the dynamics see the time at the start of the step (0), those after it the
    // advanced time (1). The higher priority runs first; low and low2 share priority 0 and keep
    // their order of adding.
    std::vector<std::string> expected = {"low:added", "high:added", "low2:added",
                                         "low:preCollide@0", "high:pre@0", "low:pre@0",
                                         "high:post@1", "low:post@1", "low:last@1", "low2:last@1"};
    EXPECT_EQ(log, expected);

    log.clear();
    EXPECT_TRUE(sim->remove(high));
    EXPECT_FALSE(sim->remove(high));
    // With an empty mask high is held and notified but gets no hook, so the second step logs only
    // low and low2.
    high->setMask(0);
    sim->add(high, 5);
    sim->stepForward();
    expected = {"high:removed", "high:added", "low:preCollide@1", "low:pre@1", "low:post@2", "low:last@2", "low2:last@2"};
    EXPECT_EQ(log, expected);
}

TEST(KynSimulation, ListenersAddedOrRemovedDuringAStepActFromTheNextHook)
{
    std::vector<std::string> log;
    ref_ptr<Simulation> sim = new Simulation;
    ref_ptr<Recorder> late = new Recorder(&log, "late", StepEventListener::PRE_STEP | StepEventListener::POST_STEP);
    ref_ptr<Recorder> early = new Recorder(&log, "early", StepEventListener::PRE_STEP | StepEventListener::POST_STEP);
    sim->add(early, 0);
    // Priority 1 places this action before early in the pre hook. The set of listeners for a hook
    // is fixed when the hook starts, so early still gets pre@0 after its removal, and late,
    // despite priority 10, first runs in the post hook.
    ref_ptr<Action> adder = new Action(StepEventListener::PRE_STEP, [&] {
        sim->add(late, 10);
        sim->remove(early);
    });
    sim->add(adder, 1);
    sim->stepForward();
    std::vector<std::string> expected = {"early:added", "late:added", "early:removed", "early:pre@0", "late:post@1"};
    EXPECT_EQ(log, expected);
}

TEST(KynSimulation, AChangedMaskActsFromTheNextHookInEverySimulationThatHoldsTheListener)
{
    std::vector<std::string> log;
    ref_ptr<Simulation> first = new Simulation;
    ref_ptr<Simulation> second = new Simulation;
    ref_ptr<Recorder> shared = new Recorder(&log, "shared", StepEventListener::PRE_STEP);
    first->add(shared);
    second->add(shared);
    // Runs in the pre-collide hook of first's second step, before the pre hook, so shared misses
    // pre@1 there. second holds the same listener and must notice the new mask too, although
    // nothing was changed through second itself.
    ref_ptr<Action> changer = new Action(StepEventListener::PRE_COLLIDE, [&] { shared->setMask(StepEventListener::LAST_STEP); });
    first->stepForward();
    second->stepForward();
    first->add(changer);
    first->stepForward();
    second->stepForward();
    const std::vector<std::string> expected = {"shared:added", "shared:added", "shared:pre@0", "shared:pre@0",
                                               "shared:last@2", "shared:last@2"};
    EXPECT_EQ(log, expected);
}

TEST(KynSimulation, AListenersExceptionLeavesTheStepAndTheSimulationStaysUsable)
{
    ref_ptr<Simulation> sim = new Simulation;
    ref_ptr<RigidBody> body = new RigidBody;
    // The body has no geometry to derive a mass from, so mass and inertia are given directly.
    body->getMassProperties()->setMass(1);
    body->getMassProperties()->setInertiaTensor(SPDMatrix3x3(Vec3(1, 1, 1)));
    sim->add(body);
    ref_ptr<Action> thrower = new Action(StepEventListener::PRE_COLLIDE, [] { throw std::runtime_error("no"); });
    sim->add(thrower);
    EXPECT_THROW(sim->stepForward(), std::runtime_error);
    EXPECT_EQ(sim->getTimeStamp(), 0) << "no dynamics ran, so time did not advance";
    EXPECT_EQ(body->getVelocity(), Vec3());

    // The same listener now throws after the dynamics, so this step counts although stepForward
    // throws.
    thrower->setMask(StepEventListener::POST_STEP);
    EXPECT_THROW(sim->stepForward(), std::runtime_error);
    EXPECT_DOUBLE_EQ(sim->getTimeStamp(), 1.0 / 60) << "the dynamics ran before the post hook";
    sim->remove(thrower);
    sim->stepForward();
    EXPECT_DOUBLE_EQ(sim->getTimeStamp(), 2.0 / 60);
    // Of three calls two ran the dynamics, each adding -9.80665 / 60, about -0.327 in total. The
    // call that failed in the pre-collide hook contributes nothing.
    EXPECT_NEAR(body->getVelocity().z(), -2 * 9.80665 / 60, 1e-12);
}

TEST(KynPowerLine, APowerLineIsAnAssemblyThatHoldsUnitsAndSubGraphs)
{
    ref_ptr<kynPowerLine::PowerLine> line = new kynPowerLine::PowerLine;
    line->setName("QuarnPowerLine");
    ref_ptr<kynPowerLine::Unit> shaft = new kynPowerLine::Unit;
    shaft->setName("shaft");
    EXPECT_TRUE(line->add(shaft));
    EXPECT_FALSE(line->add(shaft));
    EXPECT_TRUE(line->add(new kynPowerLine::SubGraph));
    EXPECT_EQ(line->getUnit("shaft"), shaft.get());
    EXPECT_EQ(line->getUnit(""), nullptr);
    EXPECT_EQ(line->getSubGraphs().size(), 1u);
    EXPECT_TRUE(line->getConnectors().empty());
    ref_ptr<Assembly> root = new Assembly;
    EXPECT_TRUE(root->add(line));
    EXPECT_EQ(root->getAssembly("QuarnPowerLine"), line.get());
    // The overloads for units and sub-graphs do not hide the ones inherited from Assembly.
    EXPECT_TRUE(line->add(new RigidBody("b")));
}

// A simulation (default gravity and time step) whose root assembly holds a middle one that
// holds a leaf.
struct Nested {
    Nested()
    {
        sim = new Simulation;
        root = new Assembly;
        mid = new Assembly;
        leaf = new Assembly;
        root->add(mid.get());
        mid->add(leaf.get());
        sim->add(root.get());
    }
    static ref_ptr<RigidBody> box(const Vec3& at, RigidBody::MotionControl control = RigidBody::DYNAMICS)
    {
        ref_ptr<RigidBody> body = new RigidBody;
        body->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(0.5, 0.5, 0.5))));
        body->setPosition(at);
        body->setMotionControl(control);
        return body;
    }
    // Steps once: whether the body fell freely during the step.
    bool fallsFreely(const RigidBody& body)
    {
        // A free body gains g * h in one step, about -0.163 m/s with the defaults. One that is
        // held, or that the simulation does not step, differs by far more than the tolerance. Each
        // call advances the scene, so a probe must be called once per comparison.
        const double before = body.getVelocity().z();
        sim->stepForward();
        return std::abs(body.getVelocity().z() - before - sim->getUniformGravity().z() * sim->getTimeStep()) < 1e-9;
    }
    ref_ptr<Simulation> sim;
    ref_ptr<Assembly> root, mid, leaf;
};

TEST(KynSimulation, AChangeAnywhereInASimulationActsAtItsNextStepWhateverOtherSimulationsDo)
{
    // Each case builds a scene and returns a probe that steps it once and says whether the
    // watched object moved as a free simulated object would; the change flips the answer.
    struct Case {
        const char* name;
        // setUp returns its probe as a closure that outlives the call. It refers to the Nested
        // object of the loop below, which stays alive until the case is finished.
        std::function<std::function<bool()>(Nested&)> setUp;
        std::function<void(Nested&)> change;
    };
    // These are declared outside the cases because setUp, change and probe of one case share them
    // by reference. Each setUp replaces the objects it uses.
    ref_ptr<RigidBody> body;
    ref_ptr<Assembly> extra;
    ref_ptr<RigidBody> floor;
    ref_ptr<kyn::MergedBody> merged;
    ref_ptr<kyn::EdgeInteraction> edge;
    ref_ptr<kynDriveTrain::Shaft> inLine, outside;
    const std::vector<Case> cases = {
        {"a body added to the leaf",
         [&](Nested& n) {
             body = Nested::box(Vec3(0, 0, 10));
             return [&n, &body] { return n.fallsFreely(*body); };
         },
         [&](Nested& n) { n.leaf->add(body.get()); }},
        {"an assembly with a body added to the leaf",
         [&](Nested& n) {
             extra = new Assembly;
             body = Nested::box(Vec3(0, 0, 10));
             extra->add(body.get());
             return [&n, &body] { return n.fallsFreely(*body); };
         },
         [&](Nested& n) { n.leaf->add(extra.get()); }},
        {"a body taken out of the leaf",
         [&](Nested& n) {
             // Here the body falls at first, so the probe is negated; once removed, it is no
             // longer stepped and keeps its velocity.
             body = Nested::box(Vec3(0, 0, 10));
             n.leaf->add(body.get());
             return [&n, &body] { return !n.fallsFreely(*body); };
         },
         [&](Nested& n) { n.leaf->remove(body.get()); }},
        {"a geometry put on a floor body under a resting box",
         [&](Nested& n) {
             // Without a shape the floor stops nothing and the box falls during the first probe.
             // The geometry added later has its top at -0.5 + 0.5 = 0, right where the box's
             // bottom started.
             floor = new RigidBody;
             floor->setMotionControl(RigidBody::STATIC);
             floor->setPosition(Vec3(0, 0, -0.5));
             n.leaf->add(floor.get());
             body = Nested::box(Vec3(0, 0, 0.5));
             n.leaf->add(body.get());
             return [&n, &body] { return n.fallsFreely(*body); };
         },
         [&](Nested&) { floor->add(new kynCollide::Geometry(new kynCollide::Box(Vec3(5, 5, 0.5)))); }},
        {"an edge to a static body taken out of a merged body",
         [&](Nested& n) {
             // The boxes are 9 m apart, so no contact can hold the upper one; only the edge ties
             // it to the static body.
             floor = Nested::box(Vec3(0, 0, 0), RigidBody::STATIC);
             body = Nested::box(Vec3(0, 0, 10));
             n.leaf->add(floor.get());
             n.leaf->add(body.get());
             merged = new kyn::MergedBody;
             edge = new kyn::MergedBody::EmptyEdgeInteraction(body.get(), floor.get());
             merged->add(edge.get());
             n.mid->add(merged.get());
             return [&n, &body] { return !n.fallsFreely(*body); };
         },
         [&](Nested&) { merged->remove(edge.get()); }},
        {"a shaft outside the power line coupled to one in it",
         [&](Nested& n) {
             ref_ptr<kynPowerLine::PowerLine> line = new kynPowerLine::PowerLine;
             inLine = new kynDriveTrain::Shaft;
             outside = new kynDriveTrain::Shaft;
             line->add(inLine.get());
             n.leaf->add(line.get());
             // The shaft is never added to the simulation itself; the connection alone must bring
             // it in. The load is set before the step and cleared after it, so each probe applies
             // it for one step, and an unchanged velocity means the shaft was not simulated.
             return [&n, &outside] {
                 const double before = outside->getAngularVelocity();
                 outside->getRotationalDimension()->addLoad(1);
                 n.sim->stepForward();
                 outside->getRotationalDimension()->clearLoad();
                 return outside->getAngularVelocity() == before;
             };
         },
         [&](Nested&) { inLine->connect(outside.get()); }},
    };
    for (const Case& c : cases) {
        Nested n, other;
        std::function<bool()> probe = c.setUp(n);
        const bool before = probe();
        // If simulations shared one record of pending changes, the steps of other could use up
        // this change, and n would go on with its old lists.
        c.change(n);
        // Another simulation gathers again after a change of its own before this one steps.
        other.leaf->add(Nested::box(Vec3(3, 0, 0)).get());
        other.sim->stepForward();
        other.sim->stepForward();
        EXPECT_NE(probe(), before) << c.name;
        // The revision counts changes to the simulation's own lists, so it cannot tell a caller
        // that something deeper in the tree changed.
        const std::uint64_t partsRevision = n.sim->getPartsRevision();
        n.root->add(new Assembly);
        EXPECT_EQ(n.sim->getPartsRevision(), partsRevision) << c.name << ": the simulation's own lists did not change";
    }
}

}  // namespace
}  // namespace simulation_test
