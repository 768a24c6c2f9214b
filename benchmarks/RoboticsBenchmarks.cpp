// Gathering a robot's readings from one step's output queue: a robot output with six joints
// (angle, angular velocity and torque sources of each, 18 in all) and two sensors of three
// outputs each, over queues of 100 and 1000 signals of which the robot's own are a part.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bundles/Physics/Signals/Output.h"
#include "bundles/Physics/Signals/OutputSignal.h"
#include "bundles/Physics/Signals/ValueOutputSignal.h"
#include "bundles/Robotics/Signals/RobotOutput.h"
#include "bundles/Robotics/Signals/RobotOutputSignal.h"
#include "bundles/Robotics/Signals/Sensor.h"
#include "quarn/core/Any.h"

namespace Quarn::Benchmarks {
namespace {

using Physics::Signals::Output;
using Physics::Signals::OutputSignal;
using Physics::Signals::ValueOutputSignal;

std::shared_ptr<Output> port(const std::string& name, long type) {
    auto output = std::make_shared<Output>();
    output->setName(name);
    output->setDynamic("type", Core::Any(type));
    return output;
}

Core::Any listOf(const std::vector<std::shared_ptr<Output>>& outputs) {
    std::vector<Core::Any> items;
    for (const auto& output : outputs) {
        items.push_back(Core::Any::fromObject(output));
    }
    return Core::Any::fromArray(std::move(items));
}

void BM_RobotOutputProcess(benchmark::State& state) {
    // Angle 4, angular velocity 7, torque 9; the sensors read positions (2).
    std::vector<std::shared_ptr<Output>> joints;
    for (int j = 1; j <= 6; ++j) {
        joints.push_back(port("joint" + std::to_string(j) + "_angle", 4));
        joints.push_back(port("joint" + std::to_string(j) + "_velocity", 7));
        joints.push_back(port("joint" + std::to_string(j) + "_torque", 9));
    }
    std::vector<std::shared_ptr<Output>> sensed;
    auto robot = std::make_shared<Robotics::Signals::RobotOutput>();
    robot->setName("output");
    robot->setDynamic("joint_sources", listOf(joints));
    std::vector<Core::Any> sensors;
    for (int s = 0; s < 2; ++s) {
        std::vector<std::shared_ptr<Output>> outputs;
        for (int o = 0; o < 3; ++o) {
            outputs.push_back(port("sensor" + std::to_string(s) + "_" + std::to_string(o), 2));
            sensed.push_back(outputs.back());
        }
        auto sensor = std::make_shared<Robotics::Signals::Sensor>();
        sensor->setName("sensor" + std::to_string(s));
        sensor->setDynamic("outputs", listOf(outputs));
        sensors.push_back(Core::Any::fromObject(sensor));
    }
    robot->setDynamic("sensors", Core::Any::fromArray(std::move(sensors)));

    // The robot's 24 readings first, then signals of other outputs up to the queue's length.
    std::vector<std::shared_ptr<OutputSignal>> queue;
    for (size_t i = 0; i < joints.size(); ++i) {
        const double value = 0.1 * static_cast<double>(i);
        switch (i % 3) {
            case 0:
                queue.push_back(ValueOutputSignal::fromAngle(value, joints[i]));
                break;
            case 1:
                queue.push_back(ValueOutputSignal::fromAngularVelocity(value, joints[i]));
                break;
            default:
                queue.push_back(ValueOutputSignal::fromTorque1D(value, joints[i]));
                break;
        }
    }
    for (const auto& output : sensed) {
        queue.push_back(ValueOutputSignal::fromDistance(1, output));
    }
    for (size_t i = queue.size(); i < static_cast<size_t>(state.range(0)); ++i) {
        queue.push_back(ValueOutputSignal::fromDistance(1, port("other" + std::to_string(i), 1)));
    }

    for (auto _ : state) {
        auto signal = robot->process(robot, queue);
        benchmark::DoNotOptimize(signal.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RobotOutputProcess)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Quarn::Benchmarks
