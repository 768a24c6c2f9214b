// Golden files of the parser: every `.quarn` file below golden/ is parsed with its path relative
// to golden/ as source id. Next to it, NAME.errors holds the expected error lines and
// NAME.printed the document printed back as model source. A file has `fail_` in its name exactly
// when errors are expected; every file without errors must also print back to text that parses
// without errors and prints the same again.
//
// QUARN_UPDATE_GOLDEN=1 rewrites the expectation files instead of comparing; review the diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Utils.h"
#include "support/GoldenFiles.h"

namespace Quarn {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QUARN_TEST_DATA_DIR) / "golden";

using Testing::expectMatchesGoldenFile;
using Testing::readGoldenFile;

struct Parsed {
    std::string errors;   // one formatted line per error, each ended by a newline
    std::string printed;  // the document printed back
};

Parsed parseAndPrint(const std::string& text, const std::string& sourceId) {
    ErrorReporter reporter;
    auto document = Parser::parseDocument(text, sourceId, reporter);
    Parsed result;
    ErrorFormatter formatter;
    for (const auto& error : reporter) {
        result.errors += formatter.format(*error) + '\n';
    }
    NodeToStringVisitor printer;
    document->accept(printer);
    result.printed = printer.getString();
    return result;
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, MatchesExpectations) {
    const std::string& sourceId = GetParam();
    const fs::path input = kGoldenDir / sourceId;
    const Parsed parsed = parseAndPrint(readGoldenFile(input), sourceId);

    const bool errorsExpected = input.filename().string().starts_with("fail_");
    EXPECT_EQ(errorsExpected, !parsed.errors.empty()) << sourceId << " reported:\n" << parsed.errors;
    expectMatchesGoldenFile(fs::path(input).replace_extension(".errors"), parsed.errors);
    expectMatchesGoldenFile(fs::path(input).replace_extension(".printed"), parsed.printed);

    if (!errorsExpected) {
        const Parsed reparsed = parseAndPrint(parsed.printed, sourceId);
        EXPECT_EQ("", reparsed.errors) << "the printed form of " << sourceId << " does not parse";
        EXPECT_EQ(parsed.printed, reparsed.printed) << "the printed form of " << sourceId << " changes on a round trip";
    }
}

INSTANTIATE_TEST_SUITE_P(Parser, GoldenTest, testing::ValuesIn(Testing::goldenInputs(kGoldenDir, ".quarn")),
                         Testing::goldenTestName);

}  // namespace
}  // namespace Quarn
