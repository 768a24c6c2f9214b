// Analysis and evaluation, and whole loads (context, parse, analysis, evaluation, release) of
// generated models of growing size. A load should grow about linearly with the model.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModelTextGenerator.h"
#include "bundles/Math.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"

namespace Quarn::Benchmarks {
namespace {

using Core::Api::QuarnContext;

// The bundle search path: none, or the project's bundles with the Math natives registered.
enum class Bundles { None, Math };

std::unique_ptr<QuarnContext> makeContext(Bundles bundles) {
    if (bundles == Bundles::None) {
        return std::make_unique<QuarnContext>(std::vector<std::string>{});
    }
    auto context = std::make_unique<QuarnContext>(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR});
    Math_register_factories(context->internal->evaluatorContext().get());
    return context;
}

// A load that reported errors stops the benchmark: it would then measure the error paths.
bool loadedCleanly(const QuarnContext& context, const std::shared_ptr<Core::Object>& root) {
    return root && !context.hasErrors();
}

constexpr const char* kNotClean = "the generated model did not load without errors";

// Analysis, value ordering and evaluation of parsed text; making the context, parsing and
// releasing everything are left out of the time.
void analyzeAndEvaluate(benchmark::State& state, const std::string& text, Bundles bundles) {
    for (auto _ : state) {
        state.PauseTiming();
        auto context = makeContext(bundles);
        const auto document = Core::Api::parseFromString(text, *context).first;
        state.ResumeTiming();
        auto root = Core::Api::analyzeAndEvaluate(*context, document, std::nullopt);
        state.PauseTiming();
        const bool clean = loadedCleanly(*context, root);
        root.reset();
        context.reset();
        state.ResumeTiming();
        if (!clean) {
            state.SkipWithError(kNotClean);
            break;
        }
    }
}

void BM_AnalyzeAndEvaluateSmallModel(benchmark::State& state) {
    analyzeAndEvaluate(state, modelWithMembers(12), Bundles::None);
}
BENCHMARK(BM_AnalyzeAndEvaluateSmallModel)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeAndEvaluateSmallMathModel(benchmark::State& state) {
    analyzeAndEvaluate(state, smallMathModel(), Bundles::Math);
}
BENCHMARK(BM_AnalyzeAndEvaluateSmallMathModel)->Unit(benchmark::kMicrosecond);

// A whole load as a caller does it, release included.
void load(benchmark::State& state, const std::string& text, Bundles bundles) {
    for (auto _ : state) {
        auto context = makeContext(bundles);
        auto root = Core::Api::loadModelFromString(text, std::nullopt, *context);
        if (!loadedCleanly(*context, root)) {
            state.SkipWithError(kNotClean);
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
}

void BM_LoadModelWithMembers(benchmark::State& state) {
    const std::string text = modelWithMembers(static_cast<size_t>(state.range(0)));
    load(state, text, Bundles::None);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadModelWithMembers)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_LoadSmallMathModel(benchmark::State& state) {
    load(state, smallMathModel(), Bundles::Math);
}
BENCHMARK(BM_LoadSmallMathModel)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Quarn::Benchmarks
