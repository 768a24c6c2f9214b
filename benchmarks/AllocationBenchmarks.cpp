// Heap allocations of a whole load, per member of the model, and loads of models nested ever
// deeper.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "AllocationCounter.h"
#include "ModelTextGenerator.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace Quarn::Benchmarks {
namespace {

using Core::Api::QuarnContext;

// A model whose members nest `depth` model types deep: Level{k} holds an instance of
// Level{k-1} and a value that reads that instance's value, so every level adds one model, two
// members and one step of nesting to every path below it.
std::string nestedModel(size_t depth) {
    std::string text = "Level0:\n    x is Real: 1\n\n";
    for (size_t level = 1; level <= depth; ++level) {
        text += fmt::format("Level{0}:\n    inner is Level{1}\n    x is Real: inner.x + 1\n\n", level,
                            level - 1);
    }
    return text;
}

// One whole load, as a caller does it (context, parse, analysis, evaluation, release); false
// when it reported errors.
bool loadOnce(const std::string& text) {
    QuarnContext context(std::vector<std::string>{});
    auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
    const bool clean = root && !context.hasErrors();
    benchmark::DoNotOptimize(root.get());
    return clean;
}

constexpr const char* kNotClean = "the generated model did not load without errors";

// Allocations (and bytes asked for) of one whole load, divided by the number of members.
void countAllocations(benchmark::State& state, const std::string& text, double members) {
    unsigned long allocations = 0;
    unsigned long bytes = 0;
    for (auto _ : state) {
        const AllocationCount before = allocationsSoFar();
        if (!loadOnce(text)) {
            state.SkipWithError(kNotClean);
            return;
        }
        const AllocationCount after = allocationsSoFar();
        allocations = after.allocations - before.allocations;
        bytes = after.bytes - before.bytes;
    }
    state.counters["allocs_per_member"] = static_cast<double>(allocations) / members;
    state.counters["bytes_per_member"] = static_cast<double>(bytes) / members;
}

void BM_AllocationsPerMember(benchmark::State& state) {
    const auto members = static_cast<size_t>(state.range(0));
    countAllocations(state, modelWithMembers(members), static_cast<double>(members));
}
BENCHMARK(BM_AllocationsPerMember)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Two members per level.
void BM_AllocationsPerNestedMember(benchmark::State& state) {
    const auto depth = static_cast<size_t>(state.range(0));
    countAllocations(state, nestedModel(depth), static_cast<double>(2 * depth + 1));
}
BENCHMARK(BM_AllocationsPerNestedMember)->Arg(10)->Arg(100)->Arg(500)->Arg(900)->Unit(benchmark::kMicrosecond);

// Whole loads of ever deeper models; time should grow linearly with the depth.
void BM_LoadNestedModel(benchmark::State& state) {
    const std::string text = nestedModel(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (!loadOnce(text)) {
            state.SkipWithError(kNotClean);
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadNestedModel)->Arg(10)->Arg(100)->Arg(500)->Arg(900)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Quarn::Benchmarks
