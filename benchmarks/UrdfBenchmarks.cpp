// URDF import: text to document through the plug-in (urdfdom's parse, conversion, release) for
// generated chains of growing length, beside urdfdom's own parse of the same texts. The import
// should grow about linearly with the chain and stay within 1.5 times urdfdom's parse.
#include <benchmark/benchmark.h>

#include <string>

#include <urdf_parser/urdf_parser.h>

#include "AllocationCounter.h"
#include "ThreadClock.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "quarn/urdf/UrdfReader.h"

namespace Quarn::Benchmarks {
namespace {

// A serial chain of `links` links, each with an inertial element and a box collision, joined by
// revolute joints with limits.
std::string urdfChain(int links) {
    std::string text = "<?xml version=\"1.0\"?>\n<robot name=\"chain\">\n";
    for (int i = 0; i < links; ++i) {
        text += "  <link name=\"link" + std::to_string(i) +
                "\">\n"
                "    <inertial><origin xyz=\"0 0 0.25\"/><mass value=\"1.5\"/>"
                "<inertia ixx=\"0.01\" ixy=\"0\" ixz=\"0\" iyy=\"0.01\" iyz=\"0\" izz=\"0.002\"/></inertial>\n"
                "    <collision><origin xyz=\"0 0 0.25\"/><geometry><box size=\"0.05 0.05 0.5\"/></geometry>"
                "</collision>\n  </link>\n";
        if (i > 0) {
            text += "  <joint name=\"joint" + std::to_string(i) + "\" type=\"revolute\"><parent link=\"link" +
                    std::to_string(i - 1) + "\"/><child link=\"link" + std::to_string(i) +
                    "\"/><origin xyz=\"0 0 0.5\" rpy=\"0 0 0.3\"/><axis xyz=\"0 1 0\"/>"
                    "<limit lower=\"-1.5\" upper=\"1.5\" effort=\"40\" velocity=\"2\"/></joint>\n";
        }
    }
    return text + "</robot>\n";
}

void BM_UrdfImportChain(benchmark::State& state) {
    const std::string text = urdfChain(static_cast<int>(state.range(0)));
    Plugins::Urdf::UrdfPlugin plugin;
    for (auto _ : state) {
        ErrorReporter reporter;
        auto document = plugin.parse(text, nullptr, reporter);
        if (!document || reporter.getErrorCount() != 0) {
            state.SkipWithError("the generated chain was not imported");
            break;
        }
        document->unbind();
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UrdfImportChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// urdfdom alone on the same texts; its link tree is taken apart afterwards as the import does.
void BM_UrdfdomParseChain(benchmark::State& state) {
    const std::string text = urdfChain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto model = urdf::parseURDF(text);
        if (!model) {
            state.SkipWithError("urdfdom refused the generated chain");
            break;
        }
        Plugins::Urdf::releaseLinkTree(*model);
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UrdfdomParseChain)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Both side by side in one loop, alternating which goes first, so that both see the same state
// of the machine: the counters give each one's mean processor time per text (microseconds) and
// the import's time as a multiple of urdfdom's parse, and the allocations of each.
void BM_UrdfImportBesideUrdfdom(benchmark::State& state) {
    using Clock = ThreadClock;
    const std::string text = urdfChain(static_cast<int>(state.range(0)));
    Plugins::Urdf::UrdfPlugin plugin;
    Clock::duration importTime{};
    Clock::duration urdfdomTime{};
    unsigned long importAllocations = 0;
    unsigned long urdfdomAllocations = 0;
    auto import = [&] {
        const auto allocations = allocationsSoFar().allocations;
        const auto start = Clock::now();
        ErrorReporter reporter;
        auto document = plugin.parse(text, nullptr, reporter);
        const bool imported = document && reporter.getErrorCount() == 0;
        if (document) document->unbind();
        document.reset();
        importTime += Clock::now() - start;
        importAllocations += allocationsSoFar().allocations - allocations;
        return imported;
    };
    auto parse = [&] {
        const auto allocations = allocationsSoFar().allocations;
        const auto start = Clock::now();
        auto model = urdf::parseURDF(text);
        if (model) Plugins::Urdf::releaseLinkTree(*model);
        const bool parsed = model != nullptr;
        model.reset();
        urdfdomTime += Clock::now() - start;
        urdfdomAllocations += allocationsSoFar().allocations - allocations;
        return parsed;
    };
    bool importFirst = false;
    for (auto _ : state) {
        importFirst = !importFirst;
        const bool ok = importFirst ? import() && parse() : parse() && import();
        if (!ok) {
            state.SkipWithError("the generated chain was not read");
            break;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double importMicros = microsecondsPerRun(importTime, n);
    const double urdfdomMicros = microsecondsPerRun(urdfdomTime, n);
    state.counters["import_us"] = importMicros;
    state.counters["urdfdom_us"] = urdfdomMicros;
    state.counters["ratio"] = importMicros / urdfdomMicros;
    // operator new calls per text (expat's and the C library's own allocations are not counted).
    state.counters["import_news"] = static_cast<double>(importAllocations) / n;
    state.counters["urdfdom_news"] = static_cast<double>(urdfdomAllocations) / n;
}
BENCHMARK(BM_UrdfImportBesideUrdfdom)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Quarn::Benchmarks
