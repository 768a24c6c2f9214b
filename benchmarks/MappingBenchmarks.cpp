// Models mapped onto the physics layer: the whole load of a system of N boxes (context, bundle
// parsing, analysis, evaluation, snap, mapping into a fresh simulation, release) beside the same
// load without the mapping; and one step of the pile of KynBenchmarks.cpp made from a model,
// beside the layer's own pile and bare Bullet's (BM_KynPile, BM_BulletPile in the same binary).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "BoxPile.h"
#include "bundles/StandardBundles.h"
#include "kyn/kyn.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarnkyn/QuarnKynApi.h"

namespace {

// A system Pile of N unit cubes of 1000 kg placed as BoxPile::pile places them, on a static
// ground slab whose top is at z = 0.
std::string pileModel(int boxes)
{
    std::string text =
        "Cube is Physics3D.Bodies.RigidBody:\n"
        "    inertia:\n"
        "        mass: 1000\n"
        "        tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(166.66666666666666, "
        "166.66666666666666, 166.66666666666666), 0, 0, 0)\n"
        "    shape is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(1, 1, 1)\n"
        "\n"
        "Pile is Physics3D.System:\n"
        "    ground is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(200, 200, 1)\n"
        "        local_transform.position: Math.Vec3.fromXYZ(0, 0, -0.5)\n";
    int index = 0;
    for (const kyn::Vec3& c : BoxPile::pile(boxes)) {
        text += fmt::format("    box{} is Cube:\n        kinematics.local_transform.position: Math.Vec3.fromXYZ({}, {}, {})\n",
                            index++, c.x(), c.y(), c.z());
    }
    return text;
}

const std::vector<std::string> kBundles{QUARN_BENCHMARK_BUNDLE_DIR};

// Counts the bodies of the assembly and its sub-assemblies.
size_t bodyCount(const kynSDK::Assembly& assembly)
{
    size_t count = assembly.getRigidBodies().size();
    for (const auto& part : assembly.getAssemblies())
        count += bodyCount(*part);
    return count;
}

// Loads and maps the model into a fresh simulation; false (after telling the state) when it did
// not map every box.
bool loadPile(benchmark::State& state, kynSDK::Simulation* simulation, const std::string& text, int boxes)
{
    const QuarnKyn::Result result =
        QuarnKyn::load_without_printing(simulation, QuarnKyn::ModelInput::Text, text, kBundles);
    if (!result.errors().empty() || bodyCount(*result.assembly()) != size_t(boxes)) {
        state.SkipWithError("the pile model did not map every box without errors");
        return false;
    }
    simulation->add(result.assembly());
    return true;
}

void BM_LoadAndMapBoxes(benchmark::State& state)
{
    const int boxes = int(state.range(0));
    const std::string text = pileModel(boxes);
    for (auto _ : state) {
        kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
        if (!loadPile(state, simulation.get(), text, boxes))
            break;
        benchmark::DoNotOptimize(simulation.get());
    }
    state.SetComplexityN(state.range(0));
}

// The same load, stopped before the mapping.
void BM_LoadBoxesWithoutMapping(benchmark::State& state)
{
    const std::string text = pileModel(int(state.range(0)));
    for (auto _ : state) {
        Quarn::Core::Api::QuarnContext context(kBundles);
        Quarn::Bundles::registerStandardBundles(context.evaluatorContext().get());
        auto root = Quarn::Core::Api::loadModelFromString(text, std::nullopt, context);
        if (!root || context.hasErrors()) {
            state.SkipWithError("the pile model did not load without errors");
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
    state.SetComplexityN(state.range(0));
}

// One step of the mapped pile after one second, as BM_KynPile steps the layer's own.
void BM_MappedPile(benchmark::State& state)
{
    const int boxes = int(state.range(0));
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    simulation->setTimeStep(BoxPile::timeStep);
    simulation->setSolverIterations(BoxPile::sweeps);
    if (!loadPile(state, simulation.get(), pileModel(boxes), boxes))
        return;
    for (int i = 0; i < 60; ++i)
        simulation->stepForward();
    for (auto _ : state)
        simulation->stepForward();
}

}  // namespace

BENCHMARK(BM_LoadAndMapBoxes)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBoxesWithoutMapping)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MappedPile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
