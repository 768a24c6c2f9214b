// Throughput of the front end on a large generated document: lexing, parsing ready tokens, and
// both together, in bytes of model text per second; beside it an XML parser reading the same
// content written as XML of the same size.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

#include "ModelTextGenerator.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"
#include "quarn/lang/Parser.h"

namespace Quarn::Benchmarks {
namespace {

constexpr size_t kDocumentBytes = 4 * 1024 * 1024;

// The document, read once before the first measurement so that no measured run pays for growing
// the heap to its working size.
const std::string& document() {
    static const std::string text = [] {
        std::string generated = largeDocument(kDocumentBytes);
        ErrorReporter reporter;
        Parser::parseDocument(generated.data(), generated.size(), "<warm-up>", reporter);
        return generated;
    }();
    return text;
}

// Stops the benchmark when the generated text does not read cleanly: it would then measure error
// recovery instead of the ordinary paths.
bool readsCleanly(benchmark::State& state, const ErrorReporter& reporter) {
    if (reporter.getErrorCount() != 0) {
        state.SkipWithError("the generated document has errors");
        return false;
    }
    return true;
}

void BM_Lex(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        ErrorReporter reporter;
        auto tokens = Lexer::tokenizeInPlace(text.data(), text.size(), "<benchmark>", reporter);
        benchmark::DoNotOptimize(tokens.data());
        if (!readsCleanly(state, reporter)) {
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_ParseTokens(benchmark::State& state) {
    const std::string& text = document();
    ErrorReporter lexErrors;
    const std::vector<Token> tokens = Lexer::tokenizeInPlace(text.data(), text.size(), "<benchmark>", lexErrors);
    for (auto _ : state) {
        ErrorReporter reporter;
        auto parsed = Parser::parseDocumentFromTokens(tokens, "<benchmark>", reporter);
        benchmark::DoNotOptimize(parsed.get());
        if (!readsCleanly(state, reporter)) {
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTokens)->Unit(benchmark::kMillisecond);

void BM_LexAndParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        ErrorReporter reporter;
        auto parsed = Parser::parseDocument(text.data(), text.size(), "<benchmark>", reporter);
        benchmark::DoNotOptimize(parsed.get());
        if (!readsCleanly(state, reporter)) {
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexAndParse)->Unit(benchmark::kMillisecond);

// tinyxml2 building its document from XML text of the same size as the model document.
void BM_TinyXml2Parse(benchmark::State& state) {
    static const std::string text = xmlDocument(document().size());
    for (auto _ : state) {
        tinyxml2::XMLDocument xml;
        if (xml.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
            state.SkipWithError(xml.ErrorStr());
            break;
        }
        benchmark::DoNotOptimize(xml.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TinyXml2Parse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Quarn::Benchmarks
