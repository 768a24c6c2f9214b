// Golden files of `quarn eval` with the standard bundles: every `.quarn` file below golden/ is
// evaluated by the command line with the error-level log shown, and NAME.out holds the exit
// status, the standard output (the JSON dump) and the standard error (the log and the error
// lines). The log's time stamps and source locations and the test directory are left out, so
// that the files hold only what the models decide. A file has `fail_` in its name exactly when
// errors are expected.
//
// QUARN_UPDATE_GOLDEN=1 rewrites the .out files instead of comparing; review the diff.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/CommandTest.h"
#include "support/GoldenFiles.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QUARN_TEST_DATA_DIR) / "golden";
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

std::string withoutRunDetails(std::string text, const fs::path& dir) {
    static const std::regex kStamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+\] )");
    static const std::regex kSource(R"(\[[A-Za-z0-9_]+\.cpp:\d+\] )");
    text = std::regex_replace(text, kStamp, "");
    text = std::regex_replace(text, kSource, "");
    const std::string prefix = dir.string() + "/";
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        text.erase(at, prefix.size());
    }
    return text;
}

class PhysicsEvalGoldenTest : public CommandTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(PhysicsEvalGoldenTest, MatchesExpectation) {
    const fs::path input = kGoldenDir / GetParam();
    const std::string name = input.filename().string();
    write(name, readGoldenFile(input));
    const RunResult result = run({"--log-level", "error", "eval", name, "--bundles", kBundles.string()});
    const bool errorsExpected = name.starts_with("fail_");
    EXPECT_EQ(result.status, errorsExpected ? 1 : 0) << result;
    const fs::path where = fs::canonical(dir());
    const std::string shown = "status " + std::to_string(result.status) + "\n--- out\n" +
                              withoutRunDetails(result.out, where) + "--- err\n" + withoutRunDetails(result.err, where);
    expectMatchesGoldenFile(fs::path(input).replace_extension(".out"), shown);
}

INSTANTIATE_TEST_SUITE_P(Eval, PhysicsEvalGoldenTest, ::testing::ValuesIn(goldenInputs(kGoldenDir, ".quarn")),
                         goldenTestName);

}  // namespace
}  // namespace Quarn::Testing
