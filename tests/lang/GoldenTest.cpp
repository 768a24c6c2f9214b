// Golden files of the parser: every `.quarn` file below golden/ is parsed with its path relative
// to golden/ as source id. Next to it, NAME.errors holds the expected error lines and
// NAME.printed the document printed back as model source. A file has `fail_` in its name exactly
// when errors are expected; every file without errors must also print back to text that parses
// without errors and prints the same again.
//
// QUARN_UPDATE_GOLDEN=1 rewrites the expectation files instead of comparing; review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Utils.h"

namespace Quarn {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QUARN_TEST_DATA_DIR) / "golden";

// The source ids of every golden input, sorted.
std::vector<std::string> goldenInputs() {
    std::vector<std::string> inputs;
    for (const auto& entry : fs::recursive_directory_iterator(kGoldenDir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".quarn") {
            inputs.push_back(entry.path().lexically_relative(kGoldenDir).generic_string());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

bool updating() {
    const char* flag = std::getenv("QUARN_UPDATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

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

// Compares `actual` with the expectation file, or rewrites the file in update mode.
void expectMatchesFile(const fs::path& expectation, const std::string& actual) {
    if (updating()) {
        writeFile(expectation, actual);
        return;
    }
    ASSERT_TRUE(fs::exists(expectation))
        << expectation << " is missing; run the tests with QUARN_UPDATE_GOLDEN=1 to create it";
    EXPECT_EQ(readFile(expectation), actual) << "differs from " << expectation;
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, MatchesExpectations) {
    const std::string& sourceId = GetParam();
    const fs::path input = kGoldenDir / sourceId;
    const Parsed parsed = parseAndPrint(readFile(input), sourceId);

    const bool errorsExpected = input.filename().string().starts_with("fail_");
    EXPECT_EQ(errorsExpected, !parsed.errors.empty()) << sourceId << " reported:\n" << parsed.errors;
    expectMatchesFile(fs::path(input).replace_extension(".errors"), parsed.errors);
    expectMatchesFile(fs::path(input).replace_extension(".printed"), parsed.printed);

    if (!errorsExpected) {
        const Parsed reparsed = parseAndPrint(parsed.printed, sourceId);
        EXPECT_EQ("", reparsed.errors) << "the printed form of " << sourceId << " does not parse";
        EXPECT_EQ(parsed.printed, reparsed.printed) << "the printed form of " << sourceId << " changes on a round trip";
    }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).replace_extension().generic_string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Parser, GoldenTest, testing::ValuesIn(goldenInputs()), testName);

}  // namespace
}  // namespace Quarn
