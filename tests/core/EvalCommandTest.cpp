// `quarn eval`: what a developer sees for a model file or for model text on standard input, the
// choice of model, the bundle search path and the exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

TEST_F(EvalCommandTest, PrintsErrorsOnStderrAndOnlyTheDumpOnStdout) {
    const auto file = write("m.quarn", "M:\n    a is Real: 1 / 0\n    b is Int: 2\n").string();
    EXPECT_EQ(eval({file}), (RunResult{1, "{\"b\":2}\n", file + ":2:20 Division by zero\n"}));
    // Paths are printed as given, not made absolute.
    EXPECT_EQ(eval({"m.quarn"}), (RunResult{1, "{\"b\":2}\n", "m.quarn:2:20 Division by zero\n"}));
    EXPECT_EQ(eval({"./m.quarn"}), (RunResult{1, "{\"b\":2}\n", "./m.quarn:2:20 Division by zero\n"}));
}

// The dump reads back to the values: every number to the same double, text as valid UTF-8 JSON;
// what JSON cannot carry is named in a warning.
TEST_F(EvalCommandTest, TheDumpReadsBackExactly) {
    write("m.quarn",
          "M:\n    .unit: 0.1\n    a is Real: 1234567.0\n    b is Real: 0.123456789\n    c is Real: 0.1 + 0.2\n"
          "    d is Real: 1e-320\n    e is Real[]: [1e300 * 1e300, 2]\n    s is String: \"ok \xff\xfe \\ \xc3\xa9\"\n");
    const RunResult result = eval({"m.quarn"});
    EXPECT_EQ(result.status, 0) << result;
    for (const char* member : {"\"a\":1234567,", "\"b\":0.123456789,", "\"c\":0.30000000000000004,",
                               "\"d\":1e-320,", "\"e\":[null,2],", "\".unit\":0.1}",
                               "\"s\":\"ok \xef\xbf\xbd\xef\xbf\xbd \\\\ \xc3\xa9\","}) {
        EXPECT_NE(result.out.find(member), std::string::npos) << member << "\n" << result.out;
    }
    EXPECT_EQ(result.err,
              "quarn: warning: 1 value is NaN or infinite, written as null: e[0]\n"
              "quarn: warning: 1 value is not UTF-8 text, its stray bytes written as U+FFFD: s\n");
}

TEST_F(EvalCommandTest, WithoutARootOnlyTheErrorsArePrinted) {
    write("m.quarn", kTwoModels);
    const RunResult result = eval({"m.quarn", "--model", "Third"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The error alone: the log's line saying the same (with the absolute path) is debug-level.
    EXPECT_EQ(result.err, "m.quarn:1:1 No model Third could be found\n");
    // Without the log, the error alone.
    EXPECT_EQ(run({"--log-level", "off", "eval", "m.quarn", "--model", "Third", "--bundles", noBundles_}),
              (RunResult{1, "", "m.quarn:1:1 No model Third could be found\n"}));
}

TEST_F(EvalCommandTest, InputsThatCannotBeReadExitTwo) {
    // (Missing files, directories and devices: CommandLineTest, for every subcommand.)
    EXPECT_EQ(eval({""}), (RunResult{2, "", "quarn: cannot read \"\": No such file or directory\n"}));
    // Standard input closed or a directory is a read error, not model text without a model.
    EXPECT_EQ(run({"eval", "-", "--bundles", noBundles_}, ""),
              (RunResult{2, "", "quarn: cannot read standard input: Bad file descriptor\n"}));
    EXPECT_EQ(run({"eval", "-", "--bundles", noBundles_}, dir()),
              (RunResult{2, "", "quarn: cannot read standard input: Is a directory\n"}));
}

TEST_F(EvalCommandTest, AnUnreadableFileExitsTwoWithTheReason) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    const auto file = write("locked.quarn", kTwoModels);
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_EQ(eval({"locked.quarn"}), (RunResult{2, "", "quarn: cannot read \"locked.quarn\": Permission denied\n"}));
}

TEST_F(EvalCommandTest, ARefusedModelNamesItsLimit) {
    // A chain of 501 document-level values: evaluation stops at 1,000 nested values.
    std::string chain = "v0 is Int: 1\n";
    for (int index = 1; index <= 500; ++index) {
        chain += "v" + std::to_string(index) + " is Int: v" + std::to_string(index - 1) + " + 1\n";
    }
    write("chain.quarn", chain + "M:\n    x is Int: v500\n");
    const RunResult result = eval({"chain.quarn"});
    EXPECT_EQ(result.status, 1);
    // The log tells the reason as it stops; without the log the reason follows the errors.
    EXPECT_EQ(result.err,
              "quarn: error: Expression nested too deeply at 2:12\n"
              "chain.quarn:2:12 Invalid expression\n");
    EXPECT_EQ(run({"--log-level", "off", "eval", "chain.quarn", "--bundles", noBundles_}).err,
              "chain.quarn:2:12 Invalid expression\n"
              "quarn: Expression nested too deeply at 2:12\n");
    // A model whose members would nest more than 1,000 model types deep.
    std::string deep = "T0:\n    a is Int: 1\n";
    for (int index = 1; index <= 1001; ++index) {
        deep += "T" + std::to_string(index) + ":\n    a is T" + std::to_string(index - 1) + "\n";
    }
    write("deep.quarn", deep + "M:\n    t is T1001\n");
    const RunResult refused = eval({"deep.quarn"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "{}\n");
    EXPECT_EQ(refused.err,
              "quarn: error: M is not instantiated: its members nest more than 1000 model types deep\n"
              "deep.quarn:2005:1 Not instantiated\n");
    // Syntax nested more than 256 levels, and a chain of more than 256 bases.
    write("nested.quarn", "M:\n    x is Int: " + std::string(300, '(') + "1" + std::string(300, ')') + "\n");
    const RunResult nested = eval({"nested.quarn"});
    EXPECT_EQ(nested.status, 1);
    EXPECT_THAT(nested.err, testing::HasSubstr("quarn: error: Syntax nested deeper than 256 levels is not read at 2:271\n"));
    std::string bases = "B0:\n    a is Int: 1\n";
    for (int index = 1; index <= 300; ++index) {
        bases += "B" + std::to_string(index) + " is B" + std::to_string(index - 1) + "\n";
    }
    write("bases.quarn", bases + "M:\n    b is B300\n");
    const RunResult cut = eval({"bases.quarn"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_THAT(cut.err, testing::HasSubstr("quarn: error: B256 would stand more than 256 bases deep; its base is cut at 258:9\n"));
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

TEST_F(EvalCommandTest, BundleDirectoriesThatCannotBeUsedExitTwoAndSayWhy) {
    write("m.quarn", kTwoModels);
    std::filesystem::create_symlink("loop", dir() / "loop");
    const std::string tooLong(300, 'a');
    const struct {
        std::string bundles;
        std::string reason;
    } cases[] = {
        {"nowhere", "No such file or directory"},
        {"m.quarn", "Not a directory"},
        {"loop", "Too many levels of symbolic links"},
        {tooLong, "File name too long"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(run({"eval", "m.quarn", "--bundles", row.bundles}),
                  (RunResult{2, "", "quarn: cannot use bundle directory \"" + row.bundles + "\": " + row.reason + "\n"}));
        ScopedEnvironment path("QUARN_BUNDLE_PATH", row.bundles);
        EXPECT_EQ(run({"eval", "m.quarn"}).status, 2) << row.bundles;
    }
    // A malformed bundle configuration is a set-up failure too.
    write("bad/Shapes/config.quarn", "config is BundleConfig:\n    size: 2\n");
    const RunResult bad = run({"eval", "m.quarn", "--bundles", "bad"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quarn: bad/Shapes/config.quarn:1:1 BundleConfig must contain a name\n");
}

// A bundle file that cannot be read is named as the user gave its directory, with the reason
// the operating system gives (readable as root too: a configuration that is a directory).
TEST_F(EvalCommandTest, AnUnreadableBundleFileIsNamedWithTheReason) {
    write("m.quarn", kTwoModels);
    std::filesystem::create_directories(dir() / "odd" / "Shapes" / "config.quarn");
    EXPECT_EQ(run({"eval", "m.quarn", "--bundles", "odd"}),
              (RunResult{2, "", "quarn: cannot read \"odd/Shapes/config.quarn\": Is a directory\n"}));
}

TEST_F(EvalCommandTest, AnEmptyBundlePathMeansTheDefault) {
    const std::filesystem::path project = std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / "..";
    const auto file = write("m.quarn", "M:\n    v is Math.Vec3: Math.Vec3.fromXYZ(1, 2, 3)\n").string();
    const RunResult expected{0, "{\"v\":{\"x\":1,\"y\":2,\"z\":3}}\n", ""};
    EXPECT_EQ(run({"eval", file, "--bundles", (project / "bundles").string()}), expected);
    EXPECT_EQ(run({"eval", file, "--bundles", ""}), expected);
    ScopedEnvironment path("QUARN_BUNDLE_PATH", "");
    EXPECT_EQ(run({"eval", file}), expected);
}

TEST_F(EvalCommandTest, AnUnreadableBundleDirectoryIsSkippedWithAWarning) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every directory";
    }
    write("bundles/Shapes/config.quarn", configText("Shapes"));
    write("bundles/Shapes/box.quarn", "Box:\n    size is Real: 2\n");
    write("m.quarn", kTwoModels);
    std::filesystem::permissions(dir() / "bundles" / "Shapes", std::filesystem::perms::none);
    const RunResult result = run({"eval", "m.quarn", "--bundles", "bundles"});
    std::filesystem::permissions(dir() / "bundles" / "Shapes", std::filesystem::perms::owner_all);
    EXPECT_EQ(result, (RunResult{0, "{\"y\":3.5}\n",
                                 "quarn: warning: skipping bundle directory \"bundles/Shapes\": Permission denied\n"}));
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
