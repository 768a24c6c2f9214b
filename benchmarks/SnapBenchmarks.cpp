// The snap solver on chains of links, each hinged to the one before, the first placed by the
// model: a flat chain with every link in one system, and a nested chain with every link in a
// sub-system of the one before. Only the solver's run is timed; the tree is evaluated once, held
// by a plain model (so that loading runs no solver), and put back to its evaluated placement
// between runs. The counter `allocations` is the solver's heap allocations per run.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "AllocationCounter.h"
#include "bundles/Math/Quat.h"
#include "bundles/Math/Vec3.h"
#include "bundles/Physics3D/Bodies/Body.h"
#include "bundles/Physics3D/Bodies/Kinematics.h"
#include "bundles/Physics3D/Snap/SnapSteps.h"
#include "bundles/Physics3D/System.h"
#include "bundles/Physics3D/Transform.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Any.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace Quarn::Benchmarks {
namespace {

const char* const kLink =
    "Link is Physics3D.Bodies.RigidBody:\n"
    "    start is Physics3D.Charges.MateConnector\n"
    "    end is Physics3D.Charges.MateConnector:\n"
    "        position: Math.Vec3.fromXYZ(1, 0, 0)\n";

std::string indent(size_t levels) {
    return std::string(4 * levels, ' ');
}

// `links` links b0 ... in `top`, b0 placed, each hinged to the one before.
std::string flatChain(size_t links) {
    std::string text = std::string(kLink) + "Scene:\n    top is Physics3D.System:\n";
    text += "        b0 is Link:\n            kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n";
    for (size_t i = 1; i < links; ++i) {
        text += "        b" + std::to_string(i) + " is Link\n";
    }
    for (size_t i = 1; i < links; ++i) {
        text += "        h" + std::to_string(i) + " is Physics3D.Interactions.Hinge:\n";
        text += "            charges: [top.b" + std::to_string(i - 1) + ".end, top.b" + std::to_string(i) + ".start]\n";
    }
    return text;
}

// Link k in system s_k inside s_(k-1) (s_0 is `top`); the hinge to the link before is declared
// with that link.
std::string nestedChain(size_t links) {
    std::string text = std::string(kLink) + "Scene:\n    top is Physics3D.System:\n";
    std::string path = "top";
    text += indent(2) + "b0 is Link:\n" + indent(3) + "kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n";
    for (size_t i = 1; i < links; ++i) {
        const std::string system = "s" + std::to_string(i);
        const std::string before = path + ".b" + std::to_string(i - 1);
        const std::string inner = path + "." + system;
        text += indent(i + 1) + "h" + std::to_string(i) + " is Physics3D.Interactions.Hinge:\n";
        text += indent(i + 2) + "charges: [" + before + ".end, " + inner + ".b" + std::to_string(i) + ".start]\n";
        text += indent(i + 1) + system + " is Physics3D.System:\n";
        text += indent(i + 2) + "b" + std::to_string(i) + " is Link\n";
        path = inner;
    }
    return text;
}

// An evaluated tree and the placement objects its evaluation gave every transform.
class Tree {
public:
    explicit Tree(const std::string& text) : context_(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR}) {
        Bundles::registerStandardBundles(context_.evaluatorContext().get());
        root_ = Core::Api::loadModelFromString(text, std::nullopt, context_);
        if (root_ && !context_.hasErrors()) {
            top_ = std::dynamic_pointer_cast<Physics3D::System>(root_->getObject("top"));
        }
        if (top_) {
            remember(*top_);
        }
    }

    Physics3D::System* top() const { return top_.get(); }

    // Puts back the evaluated position and rotation objects, which count as the model's defaults.
    void reset() const {
        for (const auto& [transform, position, rotation] : saved_) {
            transform->setDynamic("position", Core::Any::fromObject(position));
            transform->setDynamic("rotation", Core::Any::fromObject(rotation));
        }
    }

private:
    void remember(const Core::Object& object) {
        std::shared_ptr<Physics3D::Transform> transform;
        if (auto system = dynamic_cast<const Physics3D::System*>(&object)) {
            transform = system->local_transform();
        } else if (auto body = dynamic_cast<const Physics3D::Bodies::Body*>(&object)) {
            transform = body->kinematics() ? body->kinematics()->local_transform() : nullptr;
        } else {
            return;
        }
        if (transform && transform->position() && transform->rotation()) {
            saved_.emplace_back(transform, transform->position(), transform->rotation());
        }
        if (dynamic_cast<const Physics3D::System*>(&object)) {
            std::vector<std::shared_ptr<Core::Object>> members;
            object.extractObjectFieldsTo(members);
            for (const auto& member : members) {
                if (member) {
                    remember(*member);
                }
            }
        }
    }

    Core::Api::QuarnContext context_;
    std::shared_ptr<Core::Object> root_;
    std::shared_ptr<Physics3D::System> top_;
    std::vector<std::tuple<std::shared_ptr<Physics3D::Transform>, std::shared_ptr<Math::Vec3>,
                           std::shared_ptr<Math::Quat>>>
        saved_;
};

void snapChain(benchmark::State& state, const std::string& text, bool retryEveryMate = false) {
    const Tree tree(text);
    if (!tree.top()) {
        state.SkipWithError("the generated chain did not load without errors");
        return;
    }
    unsigned long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
        const auto before = allocationsSoFar().allocations;
        {
            Physics3D::Snap::Snap solver;
            solver.m_retryEveryMate = retryEveryMate;
            solver.snap(tree.top());
        }
        allocations += allocationsSoFar().allocations - before;
    }
    // The solver's heap allocations per run, the freeing of its records included.
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.SetComplexityN(state.range(0));
}

void BM_SnapChain(benchmark::State& state) {
    snapChain(state, flatChain(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_SnapChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

// The same chains with every unsnapped mate retried in every pass, the order of work as defined
// (and the one a run that traces takes), beside the solver's own.
void BM_SnapChainEveryMate(benchmark::State& state) {
    snapChain(state, flatChain(static_cast<size_t>(state.range(0))), true);
}
BENCHMARK(BM_SnapChainEveryMate)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_SnapNestedChainEveryMate(benchmark::State& state) {
    snapChain(state, nestedChain(static_cast<size_t>(state.range(0))), true);
}
BENCHMARK(BM_SnapNestedChainEveryMate)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_SnapNestedChain(benchmark::State& state) {
    snapChain(state, nestedChain(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_SnapNestedChain)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace Quarn::Benchmarks
