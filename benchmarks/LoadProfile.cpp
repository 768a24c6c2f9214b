// Repeated loads of the hinged box chain for a profiler: load_profile N COUNT makes one load that
// reads the bundles, then COUNT repeated loads, all inside profiledLoads, the one function a
// callgrind run needs to collect:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*profiledLoads*'
//       build/bin/load_profile 100 3
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ModelTextGenerator.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace {

bool loadOnce(const std::string& text) {
    Quarn::Core::Api::QuarnContext context(std::vector<std::string>{QUARN_BENCHMARK_BUNDLE_DIR});
    Quarn::Bundles::registerStandardBundles(context.evaluatorContext().get());
    context.setBundleReuse(true);
    auto root = Quarn::Core::Api::loadModelFromString(text, std::nullopt, context);
    return root && !context.hasErrors();
}

__attribute__((noinline)) bool profiledLoads(const std::string& text, unsigned long count) {
    bool clean = true;
    for (unsigned long load = 0; load < count; ++load) {
        clean = loadOnce(text) && clean;
    }
    return clean;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: load_profile N COUNT\n");
        return 2;
    }
    const std::string text = Quarn::Benchmarks::hingedBoxChain(std::strtoul(argv[1], nullptr, 10));
    if (!loadOnce(text) || !profiledLoads(text, std::strtoul(argv[2], nullptr, 10))) {
        std::fprintf(stderr, "the chain did not load without errors\n");
        return 1;
    }
    return 0;
}
