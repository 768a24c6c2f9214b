// Golden files of evaluation: every `.quarn` file below golden/ is loaded as model text by a
// context without bundles, and NAME.out holds what `quarn eval` shows for it: every error line in
// report order, then the JSON dump of the root object (no line when there is none). A first line
// "# model: NAME" chooses the model by name; without it the file's last model is evaluated. A file
// has `fail_` in its name exactly when errors are expected.
//
// QUARN_UPDATE_GOLDEN=1 rewrites the .out files instead of comparing; review the diff.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/GoldenFiles.h"

namespace Quarn::Core::Api {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(QUARN_TEST_DATA_DIR) / "golden";
const std::string kModelDirective = "# model: ";

// The model named by a leading "# model: NAME" line, if any.
std::optional<std::string> modelNameOf(const std::string& text) {
    if (!text.starts_with(kModelDirective)) {
        return std::nullopt;
    }
    const size_t end = text.find('\n');
    return text.substr(kModelDirective.size(), end == std::string::npos ? std::string::npos : end - kModelDirective.size());
}

struct Shown {
    bool errors = false;
    std::string text;  // the error lines and the dump of the root, as the command line shows them
};

Shown evaluate(const std::string& text) {
    QuarnContext context(std::vector<std::string>{});
    auto root = loadModelFromString(text, modelNameOf(text), context);
    std::string shown;
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) {
        shown += formatter.format(*error) + '\n';
    }
    if (root) {
        shown += root->toJson() + '\n';
    }
    return {context.hasErrors(), shown};
}

class EvaluationGoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EvaluationGoldenTest, MatchesExpectation) {
    const fs::path input = kGoldenDir / GetParam();
    Shown shown;
    try {
        shown = evaluate(Testing::readGoldenFile(input));
    } catch (const std::exception& exception) {
        FAIL() << "the load threw: " << exception.what();
    }
    const bool errorsExpected = input.filename().string().starts_with("fail_");
    EXPECT_EQ(errorsExpected, shown.errors) << GetParam() << " showed:\n" << shown.text;
    Testing::expectMatchesGoldenFile(fs::path(input).replace_extension(".out"), shown.text);
}

INSTANTIATE_TEST_SUITE_P(Evaluation, EvaluationGoldenTest,
                         ::testing::ValuesIn(Testing::goldenInputs(kGoldenDir, ".quarn")), Testing::goldenTestName);

}  // namespace
}  // namespace Quarn::Core::Api
