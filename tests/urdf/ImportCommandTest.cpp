// `quarn import` around the conversion: usage errors, files it does not read, and a model whose
// import is refused, loaded the way `quarn eval` loads it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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
#include "support/GoldenFiles.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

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

// End to end with the standard bundles: the imported arm becomes a robot whose links carry their
// masses, whose joints name their links and carry their ranges, and whose package mesh paths a
// package path of the importing model rewrites.
TEST_F(ImportCommandTest, EvalOfAnImportedArmWithItsPackagePath) {
    write("arm.urdf", readGoldenFile(kUrdfFixtures / "arm.urdf"));
    write("cell.quarn",
          "import \"arm.urdf\" as Arm\n\n"
          "Cell is Arm:\n"
          "    packages is Urdf.PackagePath:\n"
          "        name: \"quarn_arm\"\n"
          "        path: \"/opt/quarn_arm\"\n");
    const fs::path bundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
    const RunResult result = run({"eval", "cell.quarn", "--bundles", bundles.string()});
    ASSERT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    const auto has = [&](const std::string& text) { return result.out.find(text) != std::string::npos; };
    EXPECT_TRUE(has("\"pedestal\":{")) << result.out;
    EXPECT_TRUE(has("\"inertia\":{\"mass\":12,")) << result.out;
    EXPECT_TRUE(has("\"inertia\":{\"mass\":0.2,")) << result.out;
    EXPECT_TRUE(has("\"path\":\"/opt/quarn_arm/meshes/upper_arm.stl\"")) << result.out;
    EXPECT_FALSE(has("package://")) << result.out;
    // Limits become the range and the efforts; the continuous joint's range is off.
    EXPECT_TRUE(has("\"enabled\":true,\"end\":3.14,\"max_effort\":1.79769e+308,\"min_effort\":-1.79769e+308,"
                    "\"start\":-3.14}")) << result.out;
    EXPECT_TRUE(has("\"max_effort\":150,\"min_effort\":-150}")) << result.out;
    EXPECT_TRUE(has("\"j4_forearm_roll\":{")) << result.out;
    EXPECT_TRUE(has("\"links\":[{")) << result.out;
    EXPECT_TRUE(has("\"enabled\":false,\"end\":1.79769e+308")) << result.out;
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
