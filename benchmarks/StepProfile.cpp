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

// The pile of BM_KynPile.
void addPile(kynSDK::Simulation& simulation)
{
    simulation.setTimeStep(BoxPile::timeStep);
    simulation.setSolverIterations(BoxPile::sweeps);
    kyn::ref_ptr<kynSDK::Assembly> assembly = new kynSDK::Assembly;
    kyn::ref_ptr<kyn::RigidBody> ground = new kyn::RigidBody("ground");
    ground->setMotionControl(kyn::RigidBody::STATIC);
    ground->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(100, 100, 0.5))));
    ground->setPosition(kyn::Vec3(0, 0, -0.5));
    assembly->add(ground);
    for (const kyn::Vec3& c : BoxPile::pile(100)) {
        kyn::ref_ptr<kyn::RigidBody> body = new kyn::RigidBody;
        const double half = BoxPile::half;
        body->add(new kynCollide::Geometry(new kynCollide::Box(kyn::Vec3(half, half, half))));
        body->setPosition(c);
        assembly->add(body);
    }
    simulation.add(assembly);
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
        addPile(*simulation);
    }
    for (int i = 0; i < 60; ++i)
        simulation->stepForward();
    profiledSteps(*simulation, std::strtoul(argv[2], nullptr, 10));
    return 0;
}
