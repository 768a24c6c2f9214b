// Steps of the robot example, a pile of boxes or round shapes on a mesh for a profiler:
// step_profile robot|pile|bullet-pile|SCENE COUNT [BOXES] steps the model one second, then COUNT steps inside profiledSteps, the one function
// a callgrind run needs to collect:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiledSteps*'
//       build-bench/bin/step_profile robot 1000
// `pile` is the layer's pile of BOXES boxes (100 when left out), `bullet-pile` the same pile in
// bare Bullet, its peer; `block-pile` and `mixed-pile` the block of 27 boxes of one density and of
// two (BoxPile::addBlockPile); `column` and `mixed-column` a column of four boxes of one density
// and of two (BoxPile::addColumn). SCENE is one of RoundsOnGround.h's: rounds-mesh, rounds-field
// (cylinders and capsules on a triangle mesh or a height field), spheres-mesh, spheres-field, and
// each with bullet- before it, its twin in bare Bullet. With --poses first, the layer's runs print every body's position and
// rotation at the end, exactly (hexadecimal floating point), to compare two builds bit for bit.
// In place of `robot`, a model file (a path ending in .quarn) steps its last model; the
// environment's STEP_PROFILE_STEP, when set, is the time step in seconds of every scene and of
// the second stepped before the profiled steps (1/60 otherwise), and
// STEP_PROFILE_KEEP=nothing has every step work out afresh what steps keep (Simulation::
// setKeepCaches): its poses are the same to the bit, its profile shows what the caches save.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "BoxPile.h"
#include "RoundsOnGround.h"
#include "kyn/kyn.h"
#include "quarnkyn/QuarnKynApi.h"

namespace {

__attribute__((noinline)) void profiledSteps(kynSDK::Simulation& simulation, unsigned long count)
{
    for (unsigned long step = 0; step < count; ++step)
        simulation.stepForward();
}

__attribute__((noinline)) void profiledSteps(btDiscreteDynamicsWorld& world, unsigned long count, double h)
{
    for (unsigned long step = 0; step < count; ++step)
        world.stepSimulation(h, 0, h);
}

struct RoundScene {
    const char* name;
    RoundsOnGround::Ground ground;
    RoundsOnGround::Shapes shapes;
};

constexpr RoundScene roundScenes[] = {
    {"rounds-mesh", RoundsOnGround::Ground::Mesh, RoundsOnGround::Shapes::CylindersAndCapsules},
    {"rounds-field", RoundsOnGround::Ground::HeightField, RoundsOnGround::Shapes::CylindersAndCapsules},
    {"spheres-mesh", RoundsOnGround::Ground::Mesh, RoundsOnGround::Shapes::Spheres},
    {"spheres-field", RoundsOnGround::Ground::HeightField, RoundsOnGround::Shapes::Spheres},
};

// The round scene of that name (after "bullet-" for its twin), null for none.
const RoundScene* roundScene(const std::string& which)
{
    const std::string name = which.rfind("bullet-", 0) == 0 ? which.substr(7) : which;
    for (const RoundScene& scene : roundScenes)
        if (name == scene.name)
            return &scene;
    return nullptr;
}

// Every body's position and rotation, depth first.
void printPoses(const kynSDK::Assembly& assembly)
{
    for (const kyn::RigidBody* body : assembly.getRigidBodies()) {
        const kyn::Vec3 p = body->getPosition();
        const kyn::Quat q = body->getRotation();
        std::printf("%a %a %a %a %a %a %a\n", p.x(), p.y(), p.z(), q.x(), q.y(), q.z(), q.w());
    }
    for (const kynSDK::Assembly* sub : assembly.getAssemblies())
        printPoses(*sub);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool poses = argc > 1 && std::string(argv[1]) == "--poses";
    if (poses) {
        --argc;
        ++argv;
    }
    const std::string which = argc == 3 || argc == 4 ? argv[1] : "";
    const int boxes = argc == 4 ? std::atoi(argv[3]) : 100;
    const bool file = which.size() > 6 && which.substr(which.size() - 6) == ".quarn";
    const RoundScene* round = roundScene(which);
    const bool block = which == "block-pile" || which == "mixed-pile";
    const bool column = which == "column" || which == "mixed-column";
    if ((which != "robot" && which != "pile" && which != "bullet-pile" && !block && !column && !file && !round) ||
        boxes < 1) {
        std::fprintf(stderr, "usage: step_profile [--poses] robot|MODEL.quarn|pile|bullet-pile|block-pile|mixed-pile|column|mixed-column|"
                             "[bullet-]rounds-mesh|[bullet-]rounds-field|[bullet-]spheres-mesh|[bullet-]spheres-field COUNT [BOXES]\n");
        return 2;
    }
    const unsigned long count = std::strtoul(argv[2], nullptr, 10);
    const char* step = std::getenv("STEP_PROFILE_STEP");
    const double h = step ? std::atof(step) : BoxPile::timeStep;
    if (!(h > 0 && h <= 1)) {
        std::fprintf(stderr, "STEP_PROFILE_STEP must be a step in seconds, at most 1\n");
        return 2;
    }
    const int second = int(std::lround(1 / h));  // the steps of the second before the profiled ones
    if (round && which.rfind("bullet-", 0) == 0) {
        RoundsOnGround::BulletScene scene(round->ground, round->shapes);
        for (int i = 0; i < second; ++i)
            scene.world.stepSimulation(h, 0, h);
        profiledSteps(scene.world, count, h);
        return 0;
    }
    if (which == "bullet-pile") {
        BoxPile::BulletPile pile(boxes);
        for (int i = 0; i < second; ++i)
            pile.world.stepSimulation(h, 0, h);
        profiledSteps(pile.world, count, h);
        return 0;
    }
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<QuarnKyn::Result> result;
    if (const char* keep = std::getenv("STEP_PROFILE_KEEP"))
        simulation->setKeepCaches(std::string(keep) != "nothing");
    if (which == "robot" || file) {
        result.emplace(QuarnKyn::load_quarn_file(simulation.get(), file ? which : QUARN_EXAMPLES_DIR "/robot.quarn",
                                                 QUARN_BENCHMARK_BUNDLE_DIR, file ? "" : "Arm"));
        if (!result->errors().empty()) {
            std::fprintf(stderr, "the model does not load\n");
            return 1;
        }
        simulation->add(result->assembly());
    } else if (round) {
        RoundsOnGround::addLayerScene(*simulation, round->ground, round->shapes);
    } else if (block) {
        BoxPile::addBlockPile(*simulation, which == "mixed-pile");
    } else if (column) {
        BoxPile::addColumn(*simulation, which == "mixed-column");
    } else {
        BoxPile::addLayerPile(*simulation, boxes);
    }
    // The scenes set the pile's step: the environment's, when given, replaces it.
    if (step)
        simulation->setTimeStep(h);
    for (int i = 0; i < second; ++i)
        simulation->stepForward();
    profiledSteps(*simulation, count);
    if (poses)
        for (const kynSDK::Assembly* assembly : simulation->getAssemblies())
            printPoses(*assembly);
    return 0;
}
