// One step of the robot example (examples/robot.quarn, its Arm: a base held in place, an upper arm
// on a hinge with a range, a tool locked to its end), loaded and mapped as `quarn simulate` does,
// after one second of it (the arm has swung down onto its range by then). Beside it, when
// libmujoco-dev is installed, MuJoCo's step of the same arm (BM_MujocoArmStep): the same masses,
// shapes, hinge range, gravity and time step, the tool a child body (MuJoCo's tree welds it).
// The goal: the robot's step at most 3 times MuJoCo's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "kyn/kyn.h"
#include "quarnkyn/QuarnKynApi.h"

#ifdef QUARN_BENCHMARK_WITH_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

constexpr int warmUpSteps = 60;

void BM_RobotArmStep(benchmark::State& state)
{
    kyn::ref_ptr<kynSDK::Simulation> simulation = new kynSDK::Simulation;
    std::optional<QuarnKyn::Result> result;
    result.emplace(QuarnKyn::load_quarn_file(simulation.get(), QUARN_EXAMPLES_DIR "/robot.quarn",
                                             QUARN_BENCHMARK_BUNDLE_DIR, "Arm"));
    if (!result->errors().empty())
        throw std::runtime_error("the robot example does not load");
    simulation->add(result->assembly());
    for (int i = 0; i < warmUpSteps; ++i)
        simulation->stepForward();
    for (auto _ : state)
        simulation->stepForward();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RobotArmStep)->Unit(benchmark::kMicrosecond);

#ifdef QUARN_BENCHMARK_WITH_MUJOCO

// The Arm in MJCF: the base a geometry of the world, the upper arm's hinge on the base's top
// about y, leaning 0.6 rad at the start. MuJoCo reads angles in degrees unless told otherwise
// (read so, the range held the arm 1.5° off upright), and it lets a body touch geometries of the
// world even when the world is its parent: the base and the upper arm do not touch, as the
// robot's joined links do not.
constexpr const char* armXml = R"(<mujoco model="arm">
  <compiler angle="radian"/>
  <option timestep="0.016666666666666666" gravity="0 0 -9.80665"/>
  <worldbody>
    <geom type="box" size="0.15 0.15 0.05" pos="0 0 0.05" mass="5"/>
    <body name="upper" pos="0 0 0.1">
      <joint name="shoulder" type="hinge" axis="0 1 0" limited="true" range="-1.5 1.5"/>
      <geom type="cylinder" size="0.03 0.2" pos="0 0 0.2" mass="1.2"/>
      <body name="tool" pos="0 0 0.45">
        <geom type="box" size="0.04 0.04 0.05" mass="0.3"/>
      </body>
    </body>
  </worldbody>
  <contact>
    <exclude body1="world" body2="upper"/>
  </contact>
</mujoco>
)";

void BM_MujocoArmStep(benchmark::State& state)
{
    auto vfs = std::make_unique<mjVFS>();
    mj_defaultVFS(vfs.get());
    const char* name = "arm.xml";
    const auto size = std::strlen(armXml);
    if (mj_makeEmptyFileVFS(vfs.get(), name, int(size)) != 0)
        throw std::runtime_error("no room in MuJoCo's file system");
    std::memcpy(vfs->filedata[mj_findFileVFS(vfs.get(), name)], armXml, size);
    char error[1000] = "";
    mjModel* model = mj_loadXML(name, vfs.get(), error, sizeof error);
    mj_deleteVFS(vfs.get());
    if (!model)
        throw std::runtime_error(std::string("MuJoCo refuses the arm: ") + error);
    mjData* data = mj_makeData(model);
    data->qpos[0] = 0.6;
    for (int i = 0; i < warmUpSteps; ++i)
        mj_step(model, data);
    // Like the robot's, the arm has swung down onto the end of its range by now.
    if (!(std::abs(data->qpos[0] - 1.5) < 0.01))
        throw std::runtime_error("MuJoCo's arm is not on its stop: " + std::to_string(data->qpos[0]));
    for (auto _ : state)
        mj_step(model, data);
    state.SetItemsProcessed(state.iterations());
    mj_deleteData(data);
    mj_deleteModel(model);
}
BENCHMARK(BM_MujocoArmStep)->Unit(benchmark::kMicrosecond);

#endif

}  // namespace
