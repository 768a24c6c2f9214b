// Piles of boxes stepped through the physics layer beside the same piles in bare Bullet
// (btDiscreteDynamicsWorld): same shapes and margins, gravity, time step, 30 solver sweeps,
// friction 0.5, no restitution, no sleeping. Each iteration is one step of a pile that was
// built and stepped for one second before timing starts. Bare Bullet's chain also runs with
// Bullet's default 10 iterations (BM_BulletChainDefaultIterations). BM_KynRoundsOnGround steps
// round shapes resting on a triangle mesh or a height field, BM_BulletRoundsOnGround the same
// scene in bare Bullet.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include "BoxPile.h"
#include "RoundsOnGround.h"
#include "kyn/kyn.h"

namespace {

using BoxPile::half;
using BoxPile::pile;
using BoxPile::sweeps;
using BoxPile::timeStep;

// Steps one second (60 steps) untimed, then one step per iteration of the benchmark.
template <class Step>
void stepAfterASecond(benchmark::State& state, Step step)
{
    for (int i = 0; i < 60; ++i)
        step();
    for (auto _ : state)
        step();
}

void BM_KynPile(benchmark::State& state)
{
    kyn::ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    BoxPile::addLayerPile(*sim, int(state.range(0)));
    stepAfterASecond(state, [&] { sim->stepForward(); });
}

// The column of four boxes (BoxPile::addColumn) of one density (0) or of two, 100:1 alternating
// (1), one step after one second: the mixed column is one contact group.
void BM_KynColumn(benchmark::State& state)
{
    kyn::ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    BoxPile::addColumn(*sim, state.range(0) == 1);
    stepAfterASecond(state, [&] { sim->stepForward(); });
}

// The block of 27 boxes (BoxPile::addBlockPile) of one density (0) or of two, 10:1 (1), one step
// after one second: boxes under boxes ten times heavier are solved in contact groups.
void BM_KynBlockPile(benchmark::State& state)
{
    kyn::ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    BoxPile::addBlockPile(*sim, state.range(0) == 1);
    stepAfterASecond(state, [&] { sim->stepForward(); });
}

void BM_BulletPile(benchmark::State& state)
{
    BoxPile::BulletPile p(int(state.range(0)));
    stepAfterASecond(state, [&] { p.world.stepSimulation(timeStep, 0, timeStep); });
}

// Chains of boxes (1 m by 0.1 m by 0.1 m, 10 kg: density 1000 in the layer), each hinged about the horizontal Y axis to
// the one before at their touching ends and the first to the world, released horizontally:
// one step of the chain swinging down, after one second of it. The links do not collide (no
// collision pairs in either world), so the step is the joint rows and the integration.
constexpr double linkHalf = 0.5;
constexpr double linkMass = 10;

void BM_KynChain(benchmark::State& state)
{
    kyn::ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    sim->setTimeStep(timeStep);
    sim->setSolverIterations(sweeps);
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::Quat axis(std::numbers::pi / 2, kyn::Vec3::X_AXIS());  // frame Z along world Y
    auto frameAt = [&](double x) {
        auto* f = new kyn::Frame;
        f->setLocalTranslate(kyn::Vec3(x, 0, 0));
        f->setLocalRotate(axis);
        return f;
    };
    kyn::RigidBody* previous = nullptr;
    for (int i = 0; i < int(state.range(0)); ++i) {
        kyn::ref_ptr<kyn::RigidBody> link = new kyn::RigidBody;
        auto* geometry = new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(linkHalf, 0.05, 0.05)));
        geometry->setEnableCollisions(false);
        link->add(geometry);
        link->setPosition(kyn::Vec3(2 * linkHalf * i + linkHalf, 0, 0));
        assembly->add(link);
        assembly->add(new kyn::Hinge(link, frameAt(-linkHalf), previous, frameAt(previous ? linkHalf : 0)));
        previous = link;
    }
    sim->add(assembly);
    stepAfterASecond(state, [&] { sim->stepForward(); });
}

struct BulletChain {
    BulletChain(int links, int iterations)
    {
        world.setGravity(btVector3(0, 0, -9.80665));
        world.getSolverInfo().m_numIterations = iterations;
        btVector3 inertia(0, 0, 0);
        shape.calculateLocalInertia(linkMass, inertia);
        btVector3 axis(0, 1, 0);
        btRigidBody* previous = nullptr;
        for (int i = 0; i < links; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(linkMass, nullptr, &shape, inertia);
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(btVector3(2 * linkHalf * i + linkHalf, 0, 0));
            auto body = std::make_unique<btRigidBody>(info);
            body->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(body.get(), 1, 0);  // no collision pairs
            btVector3 pivot(-linkHalf, 0, 0);
            std::unique_ptr<btHingeConstraint> hinge =
                previous ? std::make_unique<btHingeConstraint>(*body, *previous, pivot, btVector3(linkHalf, 0, 0), axis, axis)
                         : std::make_unique<btHingeConstraint>(*body, pivot, axis);
            world.addConstraint(hinge.get(), true);
            previous = body.get();
            bodies.push_back(std::move(body));
            hinges.push_back(std::move(hinge));
        }
    }
    ~BulletChain()
    {
        for (auto& hinge : hinges)
            world.removeConstraint(hinge.get());
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    btBoxShape shape{btVector3(linkHalf, 0.05, 0.05)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btHingeConstraint>> hinges;
};

void stepBulletChain(benchmark::State& state, int iterations)
{
    BulletChain c(int(state.range(0)), iterations);
    stepAfterASecond(state, [&] { c.world.stepSimulation(timeStep, 0, timeStep); });
}

void BM_BulletChain(benchmark::State& state) { stepBulletChain(state, sweeps); }

// Bullet's own default: btContactSolverInfo starts with 10 iterations.
void BM_BulletChainDefaultIterations(benchmark::State& state) { stepBulletChain(state, 10); }

// The round shapes of RoundsOnGround.h resting on a triangle mesh (first argument 0) or a height
// field (1), cylinders and capsules (second argument 0) or spheres (1), after one second of
// settling: the cost of the contacts of round shapes on a mesh or a height field, beside the
// same scene in bare Bullet.
void BM_KynRoundsOnGround(benchmark::State& state)
{
    kyn::ref_ptr<kynSDK::Simulation> sim = new kynSDK::Simulation;
    RoundsOnGround::addLayerScene(*sim, RoundsOnGround::Ground(state.range(0)), RoundsOnGround::Shapes(state.range(1)));
    stepAfterASecond(state, [&] { sim->stepForward(); });
}

void BM_BulletRoundsOnGround(benchmark::State& state)
{
    RoundsOnGround::BulletScene scene(RoundsOnGround::Ground(state.range(0)), RoundsOnGround::Shapes(state.range(1)));
    stepAfterASecond(state, [&] { scene.world.stepSimulation(timeStep, 0, timeStep); });
}

}  // namespace

BENCHMARK(BM_KynRoundsOnGround)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRoundsOnGround)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KynChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulletChainDefaultIterations)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KynPile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KynBlockPile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KynColumn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletPile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
