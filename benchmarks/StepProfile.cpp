// Steps of the robot example or of the 100-box pile for a profiler: step_profile robot|pile COUNT
// steps the model one second, then COUNT steps inside profiledSteps, the one function a callgrind
// run needs to collect:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiledSteps*'
//       build-bench/bin/step_profile robot 1000
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "BoxPile.h"
#include "kyn/kyn.h"
#include "quarnkyn/QuarnKynApi.h"

namespace {

__attribute__((noinline)) void profiledSteps(kynSDK::Simulation& simulation, unsigned long count)
{
    for (unsigned long step = 0; step < count; ++step)
        simulation.stepForward();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string which = argc == 3 ? argv[1] : "";
    if (which != "robot" && which != "pile") {
        std::fprintf(stderr, "usage: step_profile robot|pile COUNT\n");
        return 2;
    }
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<QuarnKyn::Result> result;
    if (which == "robot") {
        result.emplace(QuarnKyn::load_quarn_file(simulation.get(), QUARN_EXAMPLES_DIR "/robot.quarn",
                                                 QUARN_BENCHMARK_BUNDLE_DIR, "Arm"));
        if (!result->errors().empty()) {
            std::fprintf(stderr, "the robot example does not load\n");
            return 1;
        }
        simulation->add(result->assembly());
    } else {
        BoxPile::addLayerPile(*simulation, 100);
    }
    for (int i = 0; i < 60; ++i)
        simulation->stepForward();
    profiledSteps(*simulation, std::strtoul(argv[2], nullptr, 10));
    return 0;
}
