// Golden files of `quarn import`: every fixture X.urdf of tests/fixtures/urdf beside X.out, what
// the command prints for it (error lines, then the converted document), run on a copy named
// X.urdf in the working directory so that the error lines name it the same way everywhere. A
// fixture has `fail_` in its name exactly when it is refused. A converted document must read back
// as model text to the same text.
//
// QUARN_UPDATE_GOLDEN=1 rewrites the .out files instead of comparing; review the diff.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"
#include "support/CommandTest.h"
#include "support/GoldenFiles.h"
#include "UrdfFixtures.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

// Parses the text and prints it again.
std::string reprinted(const std::string& text, ErrorReporter& reporter) {
    auto document = Parser::parseDocument(text, "printed", reporter);
    NodeToStringVisitor printer;
    document->accept(printer);
    document->unbind();
    return printer.getString();
}

class ImportGolden : public CommandTest {
protected:
    void check(const std::string& input, const std::vector<std::string>& options, const fs::path& expectation) {
        write(input, readGoldenFile(kUrdfFixtures / input));
        std::vector<std::string> args{"import", input};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult result = run(args);
        const bool refusal = input.starts_with("fail_");
        EXPECT_EQ(result.status, refusal ? 1 : 0) << result;
        // The errors (standard error) come before the document (standard output) in the expectation.
        // What reaches standard error comes through the command: urdfdom writes nothing itself.
        std::istringstream errors(result.err);
        for (std::string line; std::getline(errors, line);) {
            EXPECT_TRUE(line.starts_with("quarn: ") || line.starts_with(input + ":")) << line;
        }
        expectMatchesGoldenFile(expectation, result.err + result.out);
        if (!refusal) {
            ErrorReporter reporter;
            EXPECT_EQ(reprinted(result.out, reporter), result.out);
            EXPECT_EQ(reporter.getErrorCount(), 0U);
        }
    }
};

class ImportGoldenTest : public ImportGolden, public ::testing::WithParamInterface<std::string> {};

TEST_P(ImportGoldenTest, MatchesExpectation) {
    check(GetParam(), {}, fs::path(kUrdfFixtures / GetParam()).replace_extension(".out"));
}

INSTANTIATE_TEST_SUITE_P(Import, ImportGoldenTest, ::testing::ValuesIn(goldenInputs(kUrdfFixtures, ".urdf")),
                         goldenTestName);

// The robot model takes the last segment of the `as` clause, whatever the URDF robot is called.
TEST_F(ImportGolden, AsClauseNamesTheRobot) {
    check("worked_example.urdf", {"--as", "Robots.MyArm"}, kUrdfFixtures / "worked_example.as_MyArm.out");
}

}  // namespace
}  // namespace Quarn::Testing
