// Whole loads (context, bundle parsing, analysis, evaluation with the native classes, the snap
// solver's start, release) of generated Physics3D systems of growing size: rigid bodies with an
// inertia built by the tensor native, kinematics, a box and two mate connectors; and chains of
// boxes joined by damped elastic hinges.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace Quarn::Benchmarks {
namespace {

// A model Link of a rigid body with its box and connectors, and a system Rig holding `bodies`
// instances of it, each placed along x with its own mass.
std::string systemWithBodies(size_t bodies) {
    std::string text =
        "Link is Physics3D.Bodies.RigidBody:\n"
        "    inertia.tensor: Physics3D.Bodies.Inertia.symmetric_tensor(Math.Vec3.fromXYZ(0.1, 0.2, 0.3), 0.01, 0, 0)\n"
        "    kinematics:\n"
        "        linear_velocity: Math.Vec3.fromXYZ(0.5, 0, 0)\n"
        "        local_cm_transform.position: Math.Vec3.fromXYZ(0, 0, 0.05)\n"
        "    shape is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(0.2, 0.1, 0.1)\n"
        "    near is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(-0.1, 0, 0)\n"
        "    far is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0.1, 0, 0)\n"
        "        main_axis: Math.Vec3.Y_AXIS()\n"
        "\n"
        "Rig is Physics3D.System:\n";
    for (size_t i = 0; i < bodies; ++i) {
        const std::string name = "link" + std::to_string(i);
        text += "    " + name + " is Link:\n";
        text += "        inertia.mass: " + std::to_string(1 + i % 7) + "\n";
        text += "        kinematics.local_transform.position: Math.Vec3.fromXYZ(" + std::to_string(0.2 * i) + ", 0, 0)\n";
    }
    return text;
}

// Loads the text whole in every iteration, with the standard bundles parsed from disk.
void loadEveryIteration(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        Core::Api::QuarnContext context(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR});
        Bundles::registerStandardBundles(context.evaluatorContext().get());
        auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
        if (!root || context.hasErrors()) {
            state.SkipWithError("the generated model did not load without errors");
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
    state.SetComplexityN(state.range(0));
}

void BM_LoadPhysics3DSystemWithBodies(benchmark::State& state) {
    loadEveryIteration(state, systemWithBodies(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_LoadPhysics3DSystemWithBodies)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);

// A chain Chain of `hinges` damped elastic hinges between the connectors of hinges + 1 boxes placed
// along x, each hinge joining one box's far connector to the next one's near connector. Every
// hinge holds its narrowed deformation and damping models with one setting per axis, its
// breakableness and slack models: about twenty parameter objects per mate.
std::string chainWithDampedElasticHinges(size_t hinges) {
    std::string text =
        "Segment is Physics3D.Bodies.RigidBody:\n"
        "    shape is Physics3D.Charges.Box:\n"
        "        size: Math.Vec3.fromXYZ(1, 0.1, 0.1)\n"
        "    near is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(-0.5, 0, 0)\n"
        "        main_axis: Math.Vec3.Y_AXIS()\n"
        "    far is Physics3D.Charges.MateConnector:\n"
        "        position: Math.Vec3.fromXYZ(0.5, 0, 0)\n"
        "        main_axis: Math.Vec3.Y_AXIS()\n"
        "\n"
        "Chain is Physics3D.System:\n";
    for (size_t i = 0; i <= hinges; ++i) {
        text += "    segment" + std::to_string(i) + " is Segment:\n";
        text += "        kinematics.local_transform.position: Math.Vec3.fromXYZ(" + std::to_string(i) + ", 0, 0)\n";
    }
    for (size_t i = 1; i <= hinges; ++i) {
        text += "    hinge" + std::to_string(i) + " is Physics3D.Interactions.DampedElasticHinge:\n";
        text += "        charges: [segment" + std::to_string(i - 1) + ".far, segment" + std::to_string(i) + ".near]\n";
        text += "        damping.default_damping: " + std::to_string(1e6 * static_cast<double>(1 + i % 5)) + "\n";
    }
    return text;
}

void BM_LoadChainOfDampedElasticHinges(benchmark::State& state) {
    loadEveryIteration(state, chainWithDampedElasticHinges(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_LoadChainOfDampedElasticHinges)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Quarn::Benchmarks
