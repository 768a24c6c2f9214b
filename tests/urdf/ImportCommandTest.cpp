// `quarn import` around the conversion: usage errors, files it does not read, and a model whose
// import is refused, loaded the way `quarn eval` loads it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "UrdfFixtures.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/urdf/UrdfPlugin.h"
#include "support/CommandTest.h"

namespace Quarn::Testing {
namespace {

class ImportCommandTest : public CommandTest {};

TEST_F(ImportCommandTest, RefusesUsageErrorsAndFilesItCannotRead) {
    write("robot.urdf", "<robot name=\"r\"><link name=\"a\"/></robot>");
    write("model.quarn", "M:\n");
    write("dir.urdf/.keep", "");
    ASSERT_EQ(mkfifo((dir() / "pipe.urdf").c_str(), 0600), 0);
    const std::string usage = " (usage: quarn import FILE [--as NAME.NAME...])\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"import"}, "quarn: import needs a FILE argument" + usage},
        {{"import", "robot.urdf", "other.urdf"}, "quarn: import takes one FILE, got \"robot.urdf\" and \"other.urdf\"\n"},
        {{"import", "robot.urdf", "--as"}, "quarn: --as needs a value" + usage},
        {{"import", "robot.urdf", "--as", "A..B"}, "quarn: --as needs names separated by \".\", got \"A..B\"" + usage},
        {{"import", "robot.urdf", "--name", "x"}, "quarn: unknown option --name" + usage},
        {{"import", "model.quarn"}, "quarn: no import plug-in for the extension \".quarn\" of model.quarn\n"},
        {{"import", "missing.urdf"}, "quarn: cannot read \"missing.urdf\": No such file or directory\n"},
        {{"import", "dir.urdf"}, "quarn: cannot read \"dir.urdf\": Is a directory\n"},
        {{"import", "pipe.urdf"}, "quarn: cannot read \"pipe.urdf\": not a regular file\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), (RunResult{2, "", c.err})) << c.args.back();
    }
}

TEST_F(ImportCommandTest, DeeplyNestedElementsAreRefusedAtTheFirstTooDeep) {
    std::string text = "<robot name=\"r\">\n";
    for (int i = 0; i < 100000; ++i) {
        text += "<a>";
    }
    write("deep.urdf", text);
    // The robot element is level 1; the 64th <a> is the 65th level, at byte 3 * 63 + 1.
    EXPECT_EQ(run({"import", "deep.urdf"}),
              (RunResult{1, "", "deep.urdf:2:190 Invalid imported file: elements nested deeper than 64 levels\n"}));
}

// `quarn eval` hands ".urdf" imports to the plug-in (without it the import would fail with 10022).
TEST_F(ImportCommandTest, EvalImportsRobotDescriptions) {
    write("bad.urdf", "<robot name=\"r\">\n<link name=\"a\"></robot>");
    write("empty/.keep", "");
    const auto model = write("m.quarn", "import \"bad.urdf\" as Bad\nM:\n    x is Int: 1\n").string();
    EXPECT_EQ(run({"eval", model, "--bundles", "empty"}),
              (RunResult{1, "{\"x\":1}\n", "bad.urdf:2:18 Invalid imported file: mismatched tag\n"}));
}

// A model whose import is refused keeps everything else it loaded, and shows why.
TEST(ImportInModel, RefusedImportIsReportedAndTheModelStillLoads) {
    const std::string path = (kUrdfFixtures / "fail_malformed.urdf").string();
    Core::Api::QuarnContext context(std::vector<std::string>{});
    Core::Api::registerPlugin(std::make_shared<Plugins::Urdf::UrdfPlugin>(), context);
    auto root = Core::Api::loadModelFromString("import \"" + path + "\" as Bad\nM:\n    x is Int: 1\n", std::nullopt,
                                               context);
    std::vector<std::string> errors;
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) {
        errors.push_back(formatter.format(*error));
    }
    EXPECT_EQ(errors, std::vector<std::string>{path + ":6:5 Invalid imported file: mismatched tag"});
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->toJson(), "{\"x\":1}");
}

}  // namespace
}  // namespace Quarn::Testing
