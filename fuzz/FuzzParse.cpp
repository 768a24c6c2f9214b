// Text to tokens and document: any bytes are lexed, parsed and printed back without a crash, a
// sanitizer report, a leak or a hang.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Lexer.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Quarn::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Quarn;
    // The bytes are handed over without a terminator, so reading past the end shows up.
    const char* text = reinterpret_cast<const char*>(data);
    ErrorReporter reporter;
    const auto tokens = Lexer::tokenize(text, size, "<fuzz>", reporter);
    const auto document = Parser::parseDocumentFromTokens(tokens, "<fuzz>", reporter);
    Fuzz::formatErrors(reporter);

    NodeToStringVisitor printer;
    document->accept(printer);
    return 0;
}
