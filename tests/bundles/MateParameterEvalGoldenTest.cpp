// Golden files of `quarn eval` on models built from the Physics3D mate parameter models: every
// `.quarn` file below golden/mate_parameters is given to `quarn eval -` on standard input with this
// repository's bundles, and NAME.out holds what the command prints (the error lines, then the
// JSON dump of the root). A file has `fail_` in its name exactly when the command reports errors.
//
// QUARN_UPDATE_GOLDEN=1 rewrites the .out files instead of comparing; review the diff.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/CommandTest.h"
#include "support/GoldenFiles.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QUARN_TEST_DATA_DIR) / "golden" / "mate_parameters";
const fs::path kBundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";

class MateParameterEvalGoldenTest : public CommandTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MateParameterEvalGoldenTest, PrintsTheExpectation) {
    const fs::path input = kGoldenDir / GetParam();
    const RunResult result = run({"eval", "-", "--bundles", fs::weakly_canonical(kBundles).string()}, input);
    const bool errorsExpected = input.filename().string().starts_with("fail_");
    EXPECT_EQ(result.status, errorsExpected ? 1 : 0) << result;
    EXPECT_EQ(result.err, "");
    expectMatchesGoldenFile(fs::path(input).replace_extension(".out"), result.out);
}

INSTANTIATE_TEST_SUITE_P(MateParameters, MateParameterEvalGoldenTest,
                         ::testing::ValuesIn(goldenInputs(kGoldenDir, ".quarn")), goldenTestName);

}  // namespace
}  // namespace Quarn::Testing
