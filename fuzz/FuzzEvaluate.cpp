// Text to evaluation: any bytes are loaded as model text (its last model) by a context that has
// the standard bundles on its search path and their natives registered, and the root is dumped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/core/QuarnCoreApi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quarn::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quarn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Core::Api::QuarnContext context(std::vector<std::string>{QUARN_FUZZ_BUNDLE_DIR});
    context.internal->setSymbolTreeNodeLimit(Fuzz::kSymbolTreeNodeLimit);
    Bundles::registerStandardBundles(context.internal->evaluatorContext().get());
    const auto root = Core::Api::loadModelFromString(text, std::nullopt, context);
    if (root) {
        root->toJson();
    }
    Fuzz::formatErrors(*context.internal->getErrorReporter());
    return 0;
}
