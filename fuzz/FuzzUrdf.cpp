// URDF text to document: any bytes go through the URDF import plug-in (expat check, urdfdom,
// conversion) without a crash, a sanitizer report, a leak or a hang; an accepted description is
// printed and must read back as model text without a syntax error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"
#include "quarn/urdf/UrdfPlugin.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quarn::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quarn;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Plugins::Urdf::UrdfPlugin plugin;
    ErrorReporter reporter;
    const auto document = plugin.parse(text, nullptr, reporter);
    Fuzz::formatErrors(reporter);
    if (!document) {
        return 0;
    }
    NodeToStringVisitor printer;
    document->accept(printer);
    document->unbind();
    if (printer.hasProblems()) {
        std::abort();  // an accepted description must print whole
    }
    ErrorReporter reparsed;
    const auto back = Parser::parseDocument(printer.getString(), "<printed>", reparsed);
    back->unbind();
    if (reparsed.getErrorCount() != 0) {
        std::abort();  // the printed text is not model text
    }
    return 0;
}
