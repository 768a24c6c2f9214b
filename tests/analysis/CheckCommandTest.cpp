// `quarn check`, run as the built program in a fresh directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CommandTest.h"

namespace Quarn {
namespace {

using Testing::RunResult;
using CheckCommand = Testing::CommandTest;

const std::string kUsage =
    "usage: quarn check [--ns FILE=A.B]... [--no-nested-declarations] [--model NAME [--order]] "
    "[--bundles DIR:DIR...] FILE...";

TEST_F(CheckCommand, AnalysesFilesAsOneContextInTheirNamespaces) {
    // No bundle takes part: m.quarn stands in for one.
    write("empty/.keep", "");
    write("m.quarn", "Vec3:\n    x is Real: 0\n");
    write("r.quarn", "Arm:\n    tip is Math.Vec3\n    tip.y: 1\n    size is Nope\n    tip.x: 2\n");
    EXPECT_EQ((RunResult{1,
                         "r.quarn:4:13 Type \"Nope\" not found\n"
                         "r.quarn:3:9 Variable \"tip.y\" not found\n",
                         ""}),
              run({"check", "--bundles", "empty", "--ns", "m.quarn=Math", "--ns", "r.quarn=Robots", "m.quarn",
                   "r.quarn"}));
    // Without its namespace the model is not reachable under Math.
    EXPECT_EQ((RunResult{1,
                         "r.quarn:2:12 Type \"Math.Vec3\" not found\n"
                         "r.quarn:4:13 Type \"Nope\" not found\n"
                         "r.quarn:3:5 Variable \"tip\" not found\n"
                         "r.quarn:5:5 Variable \"tip\" not found\n",
                         ""}),
              run({"check", "--bundles", "empty", "m.quarn", "r.quarn"}));
}

// check loads the bundles eval loads: the same --bundles, QUARN_BUNDLE_PATH and default.
TEST_F(CheckCommand, LoadsTheBundlesEvalLoads) {
    const std::filesystem::path project = std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / "..";
    const std::string transforms = (project / "examples" / "transforms.quarn").string();
    EXPECT_EQ((RunResult{0, "", ""}), run({"check", transforms}));
    EXPECT_EQ((RunResult{0, "", ""}), run({"check", "--bundles", (project / "bundles").string(), transforms}));
    write("empty/.keep", "");
    const RunResult without = run({"check", "--bundles", "empty", transforms});
    EXPECT_EQ(1, without.status);
    EXPECT_NE(std::string::npos, without.out.find("Type \"Math.Quat\" not found")) << without;
    // A model of the files can use the bundles too.
    write("arm.quarn", "Arm:\n    tip is Math.Vec3: Math.Vec3.fromXYZ(1, 2, 3)\n");
    // (The order also holds the values of the bundles' constant models, such as the world connector.)
    const RunResult order = run({"check", "--model", "Arm", "--order", "arm.quarn"});
    EXPECT_EQ(order.status, 0) << order;
    EXPECT_TRUE(order.out.starts_with("Arm.tip\n")) << order;
}

TEST_F(CheckCommand, PrintsParseAndAnalysisErrorsInReportOrder) {
    write("ok.quarn", "Body:\n    mass is Real: 1\n");
    write("bad.quarn", "Foo QQQ\nBody\n");
    EXPECT_EQ((RunResult{0, "", ""}), run({"check", "ok.quarn"}));
    EXPECT_EQ((RunResult{1,
                         "bad.quarn:1:5 Invalid syntax\n"
                         "ok.quarn:1:1 Symbol \"Body\" already defined\n"
                         "bad.quarn:2:1 Symbol \"Body\" already defined\n",
                         ""}),
              run({"check", "ok.quarn", "bad.quarn"}));
}

// Every error of a file is printed, in report order: no cap, no count of the rest.
TEST_F(CheckCommand, PrintsEveryErrorOfEachFileInReportOrder) {
    std::string text;
    for (int i = 0; i < 150; ++i) {
        text += "M" + std::to_string(i) + " QQQ\n";
    }
    write("many.quarn", text);
    write("one.quarn", "Foo QQQ\n");
    write("empty/.keep", "");
    const RunResult result = run({"check", "--bundles", "empty", "many.quarn", "one.quarn"});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 151u) << result;
    EXPECT_EQ(lines[0], "many.quarn:1:4 Invalid syntax");
    EXPECT_EQ(lines[100], "many.quarn:101:6 Invalid syntax");
    EXPECT_EQ(lines[149], "many.quarn:150:6 Invalid syntax");
    EXPECT_EQ(lines[150], "one.quarn:1:5 Invalid syntax");
}

// Errors come as reported (analysis before evaluation, evaluation last value first), with the
// texts as they are: no close name added to a misspelt member or type. The reason of a failed
// native or operator follows on the log, once.
TEST_F(CheckCommand, EvaluationErrorsComeInReportOrderWithTheFailuresReasonLogged) {
    write("m.quarn",
          "Arm is Physics3D.System:\n"
          "    a is Real: 1 + \"x\"\n"
          "    upper is Physics3D.Bodies.RigidBody:\n"
          "        inertia.mas: 2\n"
          "        inertai.mass: 2\n"
          "    c is Bool: true + true\n"
          "    b is Real: 2 + \"y\"\n"
          "    lower is Physics3D.Bodies.RigidBdy\n");
    const std::string bundles = (std::filesystem::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles").string();
    EXPECT_EQ((RunResult{1,
                         "m.quarn:8:14 Type \"Physics3D.Bodies.RigidBdy\" not found\n"
                         "m.quarn:4:17 Variable \"inertia.mas\" not found\n"
                         "m.quarn:5:9 Variable \"inertai\" not found\n"
                         "m.quarn:2:16 Type mismatch: Int + String\n"
                         "m.quarn:7:16 Type mismatch: Int + String\n"
                         "m.quarn:6:16 Missing implementation (or registration)\n",
                         "quarn: error: Any does not represent a Real\n"}),
              run({"check", "--bundles", bundles, "m.quarn"}));
}

// The error lines of a text, each once: not the lines of the log ("quarn: ...").
std::set<std::string> linesOf(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.starts_with("quarn: ")) {
            lines.insert(line);
        }
    }
    return lines;
}

// check goes the whole road eval goes, with the same import plug-ins: it passes exactly what
// eval passes, and reports every error eval reports (on standard output, where eval writes them
// on standard error).
TEST_F(CheckCommand, ReportsWhatEvalReports) {
    write("arm.urdf", "<robot name=\"arm\"><link name=\"base\"/></robot>\n");
    struct Case {
        const char* what;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"names and types of the last model", "Cart:\n    mass is Real: 2\n    weight is Real: mass * g\n    n is Int: \"x\"\n", 1},
        {"an imported description", "import \"arm.urdf\" as Imported\nCell is Imported\n", 0},
        {"a missing import", "import \"nope.urdf\" as Imported\nCell is Imported\n", 1},
        {"an evaluation error", "M:\n    x is Real: 1e999\n", 1},
        {"a failing operator", "M:\n    s is String: \"a\" + \"b\"\n", 1},
        {"a fault of a base that two models share", "Base:\n    y is Real: 1e999\nA is Base\nB is Base\n", 1},
        {"a sound model", "Cart:\n    mass is Real: 2\n    weight is Real: mass * 9.81\n", 0},
    };
    for (const auto& c : cases) {
        write("m.quarn", c.text);
        const RunResult eval = run({"eval", "m.quarn"});
        const RunResult check = run({"check", "m.quarn"});
        EXPECT_EQ(eval.status, c.status) << c.what << eval;
        EXPECT_EQ(check.status, c.status) << c.what << check;
        EXPECT_TRUE(linesOf(check.err).empty()) << c.what << check;
        EXPECT_EQ(linesOf(check.out), linesOf(eval.err)) << c.what << "\ncheck:\n" << check << "eval:\n" << eval;
    }
}

TEST_F(CheckCommand, NestedDeclarationsCanBeDisallowed) {
    write("n.quarn", "Body\nM:\n    a is Body\n    a.b is Real\n");
    EXPECT_EQ((RunResult{0, "", ""}), run({"check", "n.quarn"}));
    EXPECT_EQ((RunResult{1, "n.quarn:4:5 Nested declarations not allowed\n", ""}),
              run({"check", "--no-nested-declarations", "n.quarn"}));
}

TEST_F(CheckCommand, UsageErrorsExitTwo) {
    write("a.quarn", "A\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"check"}, "check needs at least one FILE argument"},
        {{"check", "--ns"}, "--ns needs a value"},
        {{"check", "--ns", "a.quarn", "a.quarn"}, "--ns needs FILE=A.B, got \"a.quarn\""},
        {{"check", "--ns", "a.quarn=A..B", "a.quarn"}, "--ns namespace \"A..B\" has an empty segment"},
        {{"check", "--ns", "b.quarn=B", "a.quarn"}, "--ns names b.quarn, which is not a FILE argument"},
        {{"check", "--modle", "A", "a.quarn"}, "unknown option --modle"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((RunResult{2, "", "quarn: " + c.message + " (" + kUsage + ")\n"}), run(c.args)) << c.message;
    }
    const RunResult missing = run({"check", "a.quarn", "missing.quarn"});
    EXPECT_EQ(2, missing.status);
    EXPECT_EQ("", missing.out);
    EXPECT_EQ("quarn: cannot read \"missing.quarn\": No such file or directory\n", missing.err);
}

}  // namespace
}  // namespace Quarn
