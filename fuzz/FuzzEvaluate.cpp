// Text to evaluation: any bytes are loaded as model text (its last model) by a context that has
// the standard bundles on its search path and their natives registered, and the root is dumped.
// Each input is loaded twice: once reading every bundle file afresh and once reusing what earlier
// loads of the process read; the two must show the same errors and the same dump.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace {

// The error lines and the dump of one load.
std::string load(const std::string& text, bool reuse) {
    using namespace Quarn;
    Core::Api::QuarnContext context(std::vector<std::string>{QUARN_FUZZ_BUNDLE_DIR});
    context.setSymbolTreeNodeLimit(Fuzz::kSymbolTreeNodeLimit);
    context.setBundleReuse(reuse);
    Bundles::registerStandardBundles(context.evaluatorContext().get());
    const auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
    std::string shown = Fuzz::formattedErrors(*context.getErrorReporter());
    if (root) {
        shown += root->toJson();
    }
    return shown;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quarn::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string reused = load(text, true);
    if (load(text, false) != reused) {
        std::fputs("a load reusing the bundle files showed something else than a fresh one\n", stderr);
        std::abort();
    }
    return 0;
}
