// Text to analysis: any bytes are parsed as model text and analysed with the text's last model
// (with no model when it has none) and its value paths ordered, in a context without bundles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ModelDeclaration.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quarn::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quarn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Core::Api::QuarnContext context(std::vector<std::string>{});
    context.setSymbolTreeNodeLimit(Fuzz::kSymbolTreeNodeLimit);
    const auto document = Core::Api::parseFromString(text, context).first;
    const auto member = document ? document->findLastMemberOfType(NodeType::ModelDeclaration) : nullptr;
    const auto model = member ? member->asModelDeclaration() : nullptr;
    const auto analysis = Core::Api::analyze(context, model);
    if (analysis && model) {
        Analysis::sortValuePaths(*analysis, model);
    }
    Fuzz::formatErrors(*context.getErrorReporter());
    return 0;
}
