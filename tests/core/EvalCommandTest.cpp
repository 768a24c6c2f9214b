// `quarn eval`: what a developer sees for a model file or for model text on standard input, the
// choice of model, the bundle search path and the exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "support/CommandTest.h"

namespace Quarn::Testing {
namespace {

class EvalCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        noBundles_ = write("empty/.keep", "").parent_path().string();
    }

    // `quarn eval ARGS...` with an empty bundle search path, so that no bundle of the machine
    // takes part.
    RunResult eval(std::vector<std::string> args) {
        args.insert(args.begin(), "eval");
        args.insert(args.end(), {"--bundles", noBundles_});
        return run(args);
    }

    std::string noBundles_;
};

const std::string kTwoModels =
    "First:\n"
    "    x is Int: 1\n"
    "Second:\n"
    "    y is Real: 7 / 2\n";

TEST_F(EvalCommandTest, PrintsTheDumpOfTheLastOrTheNamedModel) {
    const auto file = write("m.quarn", kTwoModels).string();
    EXPECT_EQ(eval({file}), (RunResult{0, "{\"y\":3.5}\n", ""}));
    EXPECT_EQ(eval({file, "--model", "First"}), (RunResult{0, "{\"x\":1}\n", ""}));
    EXPECT_EQ(eval({"--model", "First", file}), (RunResult{0, "{\"x\":1}\n", ""}));
}

TEST_F(EvalCommandTest, PrintsErrorsBeforeTheDumpAndFails) {
    const auto file = write("m.quarn", "M:\n    a is Real: 1 / 0\n    b is Int: 2\n").string();
    EXPECT_EQ(eval({file}), (RunResult{1, file + ":2:20 Division by zero\n{\"b\":2}\n", ""}));
}

TEST_F(EvalCommandTest, WithoutARootOnlyTheErrorsArePrinted) {
    const auto file = write("m.quarn", kTwoModels).string();
    EXPECT_EQ(eval({file, "--model", "Third"}), (RunResult{1, file + ":1:1 No model Third could be found\n", ""}));
    const auto missing = (dir() / "missing.quarn").string();
    EXPECT_EQ(eval({missing}), (RunResult{1, missing + ":0:0 File not found\n", ""}));
}

TEST_F(EvalCommandTest, ReadsModelTextFromStandardInput) {
    const auto file = write("m.quarn", "\xEF\xBB\xBF" + kTwoModels);
    EXPECT_EQ(run({"eval", "-", "--model", "First", "--bundles", noBundles_}, file), (RunResult{0, "{\"x\":1}\n", ""}));
}

TEST_F(EvalCommandTest, UsesTheBundlesOfTheSearchPath) {
    write("bundles/Shapes/config.quarn", configText("Shapes"));
    write("bundles/Shapes/box.quarn", "Box:\n    size is Real: 2\n");
    const auto file = write("m.quarn", "Crate:\n    box is Shapes.Box\n").string();
    const std::string bundles = (dir() / "bundles").string();
    EXPECT_EQ(run({"eval", file, "--bundles", bundles}), (RunResult{0, "{\"box\":{\"size\":2}}\n", ""}));
    ScopedEnvironment path("QUARN_BUNDLE_PATH", bundles);
    EXPECT_EQ(run({"eval", file}), (RunResult{0, "{\"box\":{\"size\":2}}\n", ""}));
}

TEST_F(EvalCommandTest, SetUpFailuresAreErrors) {
    const auto file = write("m.quarn", kTwoModels).string();
    const auto result = run({"eval", file, "--bundles", (dir() / "nowhere").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("quarn: ")) << result.err;
}

TEST_F(EvalCommandTest, UsageErrors) {
    const std::string usage = " (usage: quarn eval FILE|- [--model NAME] [--bundles DIR:DIR...])\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"eval"}, "eval needs a FILE argument (or - for standard input)"},
        {{"eval", "a.quarn", "b.quarn"}, "eval takes one FILE, got \"a.quarn\" and \"b.quarn\""},
        {{"eval", "a.quarn", "--model"}, "--model needs a value"},
        {{"eval", "a.quarn", "--verbose"}, "unknown option --verbose"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(run(row.args), (RunResult{2, "", "quarn: " + row.message + usage}));
    }
}

}  // namespace
}  // namespace Quarn::Testing
