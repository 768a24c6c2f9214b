// Analysis and evaluation, and whole loads (context, parse, analysis, evaluation, release) of
// generated models of growing size. A load should grow about linearly with the model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModelTextGenerator.h"
#include "ThreadClock.h"
#include "bundles/Math.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"

#ifdef QUARN_BENCHMARK_WITH_MUJOCO
#include <mujoco/mujoco.h>
#endif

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
    Math_register_factories(context->evaluatorContext().get());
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

// Whole loads of a generated model beside a bundle search path: the Math bundle alone, or every
// standard bundle with all their natives registered. Arguments: the bundles (0 Math, 1 all), the
// members of the model, and 0 for a first load (nothing read by an earlier load is reused) or 1
// for a repeated load in the same process.
enum class BundleSet { Math = 0, All = 1 };

std::unique_ptr<QuarnContext> makeBundleContext(BundleSet bundles) {
    if (bundles == BundleSet::Math) {
        auto context = std::make_unique<QuarnContext>(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR "/Math"});
        Math_register_factories(context->evaluatorContext().get());
        return context;
    }
    auto context = std::make_unique<QuarnContext>(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR});
    Quarn::Bundles::registerStandardBundles(context->evaluatorContext().get());
    return context;
}

// One whole load with the bundles; false when it reported errors. memberLimit, when given, is the
// most members the symbol tree may hold instead of the default.
bool loadWithBundles(const std::string& text, BundleSet bundles, bool reuse,
                     std::optional<std::size_t> memberLimit = std::nullopt) {
    auto context = makeBundleContext(bundles);
    context->setBundleReuse(reuse);
    if (memberLimit) {
        context->setSymbolTreeNodeLimit(*memberLimit);
    }
    auto root = Core::Api::loadModelFromString(text, std::nullopt, *context);
    benchmark::DoNotOptimize(root.get());
    return loadedCleanly(*context, root);
}

void BM_LoadWithBundles(benchmark::State& state) {
    const auto bundles = static_cast<BundleSet>(state.range(0));
    const std::string text = modelWithMembers(static_cast<size_t>(state.range(1)));
    const bool repeated = state.range(2) != 0;
    if (repeated && !loadWithBundles(text, bundles, true)) {
        state.SkipWithError(kNotClean);
        return;
    }
    for (auto _ : state) {
        if (!loadWithBundles(text, bundles, repeated)) {
            state.SkipWithError(kNotClean);
            break;
        }
    }
}
BENCHMARK(BM_LoadWithBundles)
    ->ArgNames({"all", "members", "repeated"})
    ->ArgsProduct({{0, 1}, {10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The resident set of this process in kilobytes (0 where /proc is not there).
long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    if (!(statm >> pages >> resident)) {
        return 0;
    }
    return resident * 4;
}

// 1000 repeated loads of a 10-member model with every standard bundle: the growth of the resident
// set after the first ten loads, as the counter "rss_growth_kB".
void BM_ReloadResidentMemory(benchmark::State& state) {
    const std::string text = modelWithMembers(10);
    for (auto _ : state) {
        for (int load = 0; load < 10; ++load) {
            loadWithBundles(text, BundleSet::All, true);
        }
        const long before = residentKilobytes();
        for (int load = 0; load < 1000; ++load) {
            if (!loadWithBundles(text, BundleSet::All, true)) {
                state.SkipWithError(kNotClean);
                return;
            }
        }
        state.counters["rss_growth_kB"] = static_cast<double>(residentKilobytes() - before);
    }
}
BENCHMARK(BM_ReloadResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Repeated in-process loads of a chain of N boxes on N hinges with every standard bundle: the
// snap solver places every link when the system initialises. The first load, which reads the
// bundles, is left out.
// Each link with its hinge holds about a hundred symbol-tree members, so a chain of 10,000 links
// passes the default limit of 1,000,000 members, which refuses the model; the chain is loaded
// with a limit sized to it.
void BM_LoadHingedChain(benchmark::State& state) {
    const auto links = static_cast<size_t>(state.range(0));
    const std::string text = hingedBoxChain(links);
    const std::size_t memberLimit = std::max<std::size_t>(1'000'000, 200 * links);
    if (!loadWithBundles(text, BundleSet::All, true, memberLimit)) {
        state.SkipWithError(kNotClean);
        return;
    }
    for (auto _ : state) {
        if (!loadWithBundles(text, BundleSet::All, true, memberLimit)) {
            state.SkipWithError(kNotClean);
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadHingedChain)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

#ifdef QUARN_BENCHMARK_WITH_MUJOCO

// An MJCF text in a MuJoCo virtual file system, compiled into a model and released on demand.
class MujocoChain {
public:
    explicit MujocoChain(const std::string& text) : vfs_(std::make_unique<mjVFS>()) {
        mj_defaultVFS(vfs_.get());
        if (mj_makeEmptyFileVFS(vfs_.get(), kName, static_cast<int>(text.size())) == 0) {
            std::memcpy(vfs_->filedata[mj_findFileVFS(vfs_.get(), kName)], text.data(), text.size());
        }
    }
    ~MujocoChain() { mj_deleteVFS(vfs_.get()); }
    MujocoChain(const MujocoChain&) = delete;
    MujocoChain& operator=(const MujocoChain&) = delete;

    // False when MuJoCo refused the text.
    bool compile() const {
        char error[1000] = "";
        mjModel* model = mj_loadXML(kName, vfs_.get(), error, sizeof error);
        if (!model) {
            return false;
        }
        benchmark::DoNotOptimize(model);
        mj_deleteModel(model);
        return true;
    }

private:
    static constexpr const char* kName = "chain.xml";
    std::unique_ptr<mjVFS> vfs_;
};

void BM_MujocoCompileHingedChain(benchmark::State& state) {
    const MujocoChain chain(hingedBoxChainMjcf(static_cast<size_t>(state.range(0))));
    for (auto _ : state) {
        if (!chain.compile()) {
            state.SkipWithError("MuJoCo refused the generated chain");
            break;
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_MujocoCompileHingedChain)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

// Both side by side in one loop, alternating which goes first, so that both see the same state
// of the machine: the counters give each one's mean processor time per load (microseconds) and
// the load's time as a multiple of MuJoCo's compile.
void BM_LoadHingedChainBesideMujoco(benchmark::State& state) {
    const auto links = static_cast<size_t>(state.range(0));
    const std::string text = hingedBoxChain(links);
    const MujocoChain chain(hingedBoxChainMjcf(links));
    if (!loadWithBundles(text, BundleSet::All, true)) {
        state.SkipWithError(kNotClean);
        return;
    }
    ThreadClock::duration quarnTime{};
    ThreadClock::duration mujocoTime{};
    auto timed = [](ThreadClock::duration& total, auto&& work) {
        const auto start = ThreadClock::now();
        const bool done = work();
        total += ThreadClock::now() - start;
        return done;
    };
    auto load = [&] { return timed(quarnTime, [&] { return loadWithBundles(text, BundleSet::All, true); }); };
    auto compile = [&] { return timed(mujocoTime, [&] { return chain.compile(); }); };
    bool loadFirst = false;
    for (auto _ : state) {
        loadFirst = !loadFirst;
        const bool ok = loadFirst ? load() && compile() : compile() && load();
        if (!ok) {
            state.SkipWithError("the generated chain was not loaded by both");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double quarnMicros = microsecondsPerRun(quarnTime, n);
    const double mujocoMicros = microsecondsPerRun(mujocoTime, n);
    state.counters["quarn_us"] = quarnMicros;
    state.counters["mujoco_us"] = mujocoMicros;
    state.counters["ratio"] = quarnMicros / mujocoMicros;
}
BENCHMARK(BM_LoadHingedChainBesideMujoco)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

#endif  // QUARN_BENCHMARK_WITH_MUJOCO

}  // namespace
}  // namespace Quarn::Benchmarks
