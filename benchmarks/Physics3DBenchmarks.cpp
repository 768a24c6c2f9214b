// Whole loads (context, bundle parsing, analysis, evaluation with the native classes, the snap
// solver's start, release) of generated Physics3D systems of growing size: each rigid body has an
// inertia built by the tensor native, kinematics, a box and two mate connectors.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnContextInternal.h"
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

void BM_LoadPhysics3DSystemWithBodies(benchmark::State& state) {
    const std::string text = systemWithBodies(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Core::Api::QuarnContext context(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR});
        Bundles::registerStandardBundles(context.internal->evaluatorContext().get());
        auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
        if (!root || context.hasErrors()) {
            state.SkipWithError("the generated system did not load without errors");
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadPhysics3DSystemWithBodies)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Quarn::Benchmarks
