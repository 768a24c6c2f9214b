// `quarn import` around the conversion: usage errors, files it does not read, and a model whose
// import is refused, loaded the way `quarn eval` loads it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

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

// The lines of standard error that report errors, without those of the log ("quarn: ...").
std::string errorLines(const std::string& err) {
    std::istringstream lines(err);
    std::string errors;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("quarn: ")) {
            errors += line + "\n";
        }
    }
    return errors;
}

class ImportCommandTest : public CommandTest {
protected:
    // `quarn eval` with the standard bundles of a model that imports the description (written to
    // NAME) as Imported and derives Cell from it; `cellMembers` are Cell's member lines.
    RunResult evalImporting(const std::string& name, const std::string& urdf, const std::string& cellMembers = "") {
        write(name, urdf);
        write("cell.quarn", "import \"" + name + "\" as Imported\n\nCell is Imported" +
                                (cellMembers.empty() ? "" : ":\n" + cellMembers) + "\n");
        const fs::path bundles = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "bundles";
        return run({"eval", "cell.quarn", "--bundles", bundles.string()});
    }
};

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
    const RunResult result = evalImporting("arm.urdf", readGoldenFile(kUrdfFixtures / "arm.urdf"),
                                           "    packages is Urdf.PackagePath:\n"
                                           "        name: \"quarn_arm\"\n"
                                           "        path: \"/opt/quarn_arm\"");
    ASSERT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    const auto has = [&](const std::string& text) { return result.out.find(text) != std::string::npos; };
    EXPECT_TRUE(has("\"pedestal\":{")) << result.out;
    EXPECT_TRUE(has("\"inertia\":{\"mass\":12,")) << result.out;
    EXPECT_TRUE(has("\"inertia\":{\"mass\":0.2,")) << result.out;
    EXPECT_TRUE(has("\"path\":\"/opt/quarn_arm/meshes/upper_arm.stl\"")) << result.out;
    EXPECT_FALSE(has("package://")) << result.out;
    // Limits become the range and the efforts; the continuous joint's range is off.
    EXPECT_TRUE(has("\"enabled\":true,\"end\":3.14,\"max_effort\":1.7976931348623157e+308,"
                    "\"min_effort\":-1.7976931348623157e+308,\"start\":-3.14}")) << result.out;
    EXPECT_TRUE(has("\"max_effort\":150,\"min_effort\":-150}")) << result.out;
    EXPECT_TRUE(has("\"j4_forearm_roll\":{")) << result.out;
    EXPECT_TRUE(has("\"links\":[{")) << result.out;
    EXPECT_TRUE(has("\"enabled\":false,\"end\":1.7976931348623157e+308")) << result.out;
}

// The JSON object that follows the first `"key":` at or after `from` in a one-line JSON dump, or
// "" when there is none.
std::string objectAfter(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\":{", from);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + key.size() + 3;
    int depth = 0;
    bool inString = false;
    for (size_t i = start; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            return json.substr(start, i + 1 - start);
        }
    }
    return {};
}

// Every fixture that converts loads with the standard bundles, those with links that hold
// several joints included.
TEST_F(ImportCommandTest, EveryConvertedFixtureEvaluates) {
    for (const auto& input : goldenInputs(kUrdfFixtures, ".urdf")) {
        if (input.starts_with("fail_")) {
            continue;
        }
        const RunResult result = evalImporting(input, readGoldenFile(kUrdfFixtures / input));
        EXPECT_EQ(result.status, 0) << input << result;
        EXPECT_EQ(errorLines(result.err), "") << input;
    }
}

// Every joint's mate holds its parent's connector and its child's start; a link holding several
// joints gives each further joint a connector of its own.
TEST_F(ImportCommandTest, JointsOfABranchingLinkConnectItsOwnConnectors) {
    const RunResult result = evalImporting("gripper.urdf", readGoldenFile(kUrdfFixtures / "gripper.urdf"));
    ASSERT_EQ(result.status, 0) << result;
    const std::string& json = result.out;
    // The palm holds four joints: hang (first by name) takes its end, the others their own
    // connectors, placed where their joints are.
    struct Case {
        std::string joint;
        std::string parent;
        std::string connector;
        std::string position;
        std::string child;
    };
    const Case cases[] = {
        {"hang", "palm", "end", "{\"x\":0.05,\"y\":0,\"z\":0}", "n"},
        {"left_finger_joint", "palm", "end_left_finger_joint", "{\"x\":0,\"y\":0.03,\"z\":0.02}", "left_finger"},
        {"right_finger_joint", "palm", "end_right_finger_joint", "{\"x\":0,\"y\":-0.03,\"z\":0.02}",
         "right_finger"},
        {"sensor_joint", "palm", "end_sensor_joint", "{\"x\":0,\"y\":0,\"z\":0.02}", "sensor_mount"},
        {"camera_joint", "sensor_mount", "end", "{\"x\":0,\"y\":0,\"z\":0.01}", "camera"},
    };
    for (const auto& c : cases) {
        const std::string connector = objectAfter(objectAfter(json, c.parent), c.connector);
        EXPECT_EQ(objectAfter(connector, "position"), c.position) << c.joint;
        const std::string start = objectAfter(objectAfter(json, c.child), "start");
        ASSERT_FALSE(start.empty()) << c.joint;
        EXPECT_NE(objectAfter(objectAfter(json, c.joint), "mate").find("\"charges\":[" + connector + "," + start + "]"),
                  std::string::npos)
            << c.joint << ": " << objectAfter(json, c.joint);
    }
    // The massless sensor chain is locked to the palm, the massless pair m, n to each other.
    const auto link = [&](const std::string& name) { return objectAfter(json, name); };
    EXPECT_EQ(objectAfter(json, "palm_sensor_mount_camera_kinematic_lock"),
              "{\"bodies\":[" + link("palm") + "," + link("sensor_mount") + "," + link("camera") + "]}");
    EXPECT_EQ(objectAfter(json, "m_n_kinematic_lock"), "{\"bodies\":[" + link("m") + "," + link("n") + "]}");
}

// Numbers keep every digit through the import into the evaluated model; the joints the import
// does not take are logged and named at the end, also with the log off.
TEST_F(ImportCommandTest, ImportKeepsEveryDigitAndNamesWhatItSkips) {
    write("r.urdf",
          "<robot name=\"r\"><link name=\"a\"><inertial><mass value=\"1e-12\"/><inertia ixx=\"7.8999684e-07\" "
          "ixy=\"-0\" ixz=\"0\" iyy=\"1e300\" iyz=\"0\" izz=\"0.5\"/></inertial></link><link name=\"b\"/>"
          "<joint name=\"lift\" type=\"prismatic\"><parent link=\"a\"/><child link=\"b\"/>"
          "<limit lower=\"0\" upper=\"1\" effort=\"1\" velocity=\"1\"/></joint></robot>\n");
    const RunResult imported = run({"import", "r.urdf"});
    EXPECT_EQ(imported.status, 0) << imported;
    for (const char* line : {"    inertia.mass: 1e-12\n", "    inertia.tensor.e00: 7.8999684e-07\n",
                             "    inertia.tensor.e11: 1e300\n", "    inertia.tensor.e22: 0.5000000000\n",
                             "    inertia.tensor.e01: 0.0000000000\n"}) {
        EXPECT_NE(imported.out.find(line), std::string::npos) << line << imported.out;
    }
    EXPECT_EQ(imported.err, "quarn: error: Skipping unsupported joint type PrismaticJoint for joint lift\n"
                            "quarn: warning: Link b is welded to link a: joint lift (PrismaticJoint) is not imported\n"
                            "quarn: 1 joint skipped: lift (PrismaticJoint)\n");
    EXPECT_EQ(run({"--log-level", "off", "import", "r.urdf"}).err, "quarn: 1 joint skipped: lift (PrismaticJoint)\n");
    const RunResult evaluated = evalImporting("r.urdf", read(dir() / "r.urdf"));
    EXPECT_EQ(evaluated.status, 0) << evaluated;
    EXPECT_NE(evaluated.out.find("\"inertia\":{\"mass\":1e-12,\"tensor\":{\"e00\":7.8999684e-07,"), std::string::npos)
        << evaluated.out;
}

// A joint of a robot made for the test: its child link hangs at `xyz`, turned by `rpy`, in its
// parent's frame.
struct TestJoint {
    std::string parent;
    std::string child;
    std::string type;
    std::array<double, 3> xyz;
    std::array<double, 3> rpy;
};

using Vector = std::array<double, 3>;
using Quaternion = std::array<double, 4>;  // x, y, z, w

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Vector rotate(const Quaternion& q, const Vector& v) {
    const Quaternion turned = multiply(multiply(q, {v[0], v[1], v[2], 0}), {-q[0], -q[1], -q[2], q[3]});
    return {turned[0], turned[1], turned[2]};
}

// Roll about x, then pitch about y, then yaw about z, all on fixed axes.
Quaternion fromRpy(const std::array<double, 3>& rpy) {
    const Quaternion roll{std::sin(rpy[0] / 2), 0, 0, std::cos(rpy[0] / 2)};
    const Quaternion pitch{0, std::sin(rpy[1] / 2), 0, std::cos(rpy[1] / 2)};
    const Quaternion yaw{0, 0, std::sin(rpy[2] / 2), std::cos(rpy[2] / 2)};
    return multiply(yaw, multiply(pitch, roll));
}

// A robot whose links, each with a mass, are joined by the joints; the root link comes first.
std::string robotText(const std::vector<std::string>& links, const std::vector<TestJoint>& joints) {
    std::string text = "<robot name=\"r\">\n";
    for (const auto& link : links) {
        text += "<link name=\"" + link + "\"><inertial><mass value=\"1\"/>"
                "<inertia ixx=\"0.01\" ixy=\"0\" ixz=\"0\" iyy=\"0.01\" iyz=\"0\" izz=\"0.01\"/></inertial></link>\n";
    }
    for (const auto& joint : joints) {
        text += "<joint name=\"to_" + joint.child + "\" type=\"" + joint.type + "\"><parent link=\"" + joint.parent +
                "\"/><child link=\"" + joint.child + "\"/><origin xyz=\"" + fmt::format("{} {} {}", joint.xyz[0], joint.xyz[1], joint.xyz[2]) +
                "\" rpy=\"" + fmt::format("{} {} {}", joint.rpy[0], joint.rpy[1], joint.rpy[2]) + "\"/><axis xyz=\"0 0 1\"/>" +
                (joint.type == "revolute" ? "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/>" : "") + "</joint>\n";
    }
    return text + "</robot>\n";
}

// With nothing placed, an imported robot stands on its root link: the root at the robot's
// origin, unturned, and every other link where its joints put it (each hinge at zero, the middle
// of its range). Robots of three shapes, their links named so that no order of names or joints
// meets the root first.
TEST_F(ImportCommandTest, AnImportedRobotStandsOnItsRootLink) {
    const double quarter = 1.5707963267948966;
    struct Robot {
        const char* shape;
        std::vector<std::string> links;
        std::vector<TestJoint> joints;
    };
    const Robot robots[] = {
        {"serial arm",
         {"pedestal", "a_shoulder", "b_upper", "c_fore", "d_hand"},
         {{"pedestal", "a_shoulder", "revolute", {0, 0, 0.2}, {0, 0, 0}},
          {"a_shoulder", "b_upper", "revolute", {0, 0.1, 0.3}, {quarter, 0, 0}},
          {"b_upper", "c_fore", "revolute", {0.4, 0, 0}, {0, 0, quarter}},
          {"c_fore", "d_hand", "fixed", {0, 0, 0.1}, {0, 0, 0}}}},
        {"branching hand",
         {"z_base", "hand", "finger_left", "finger_right", "a_tip"},
         {{"z_base", "hand", "revolute", {0, 0, 0.5}, {0, 0, 0}},
          {"hand", "finger_left", "revolute", {0, 0.04, 0.1}, {0, 0, quarter}},
          {"hand", "finger_right", "revolute", {0, -0.04, 0.1}, {0, 0, -quarter}},
          {"finger_left", "a_tip", "fixed", {0.02, 0, 0.03}, {0, 0, 0}}}},
        {"legged base",
         {"trunk", "fl_hip", "fl_knee", "fr_hip", "fr_knee", "hl_hip", "hr_hip"},
         {{"trunk", "fl_hip", "revolute", {0.2, 0.1, 0}, {0, 0, 0}},
          {"fl_hip", "fl_knee", "revolute", {0, 0, -0.16}, {0, quarter, 0}},
          {"trunk", "fr_hip", "revolute", {0.2, -0.1, 0}, {0, 0, 0}},
          {"fr_hip", "fr_knee", "revolute", {0, 0, -0.16}, {0, -quarter, 0}},
          {"trunk", "hl_hip", "continuous", {-0.2, 0.1, 0}, {0, 0, 0}},
          {"trunk", "hr_hip", "revolute", {-0.2, -0.1, 0}, {quarter, 0, 0}}}},
    };
    for (const auto& robot : robots) {
        const RunResult result = evalImporting("robot.urdf", robotText(robot.links, robot.joints));
        ASSERT_EQ(result.status, 0) << robot.shape << result;
        const auto json = nlohmann::json::parse(result.out);
        std::map<std::string, std::pair<Vector, Quaternion>> expected{{robot.links.front(), {{0, 0, 0}, {0, 0, 0, 1}}}};
        for (const auto& joint : robot.joints) {
            const auto& [position, rotation] = expected.at(joint.parent);
            const Vector offset = rotate(rotation, joint.xyz);
            expected[joint.child] = {{position[0] + offset[0], position[1] + offset[1], position[2] + offset[2]},
                                     multiply(rotation, fromRpy(joint.rpy))};
        }
        for (const auto& [link, pose] : expected) {
            const auto& placement = json.at(link).at("kinematics").at("local_transform");
            const auto& [position, rotation] = pose;
            // q and -q are one rotation.
            const double sign = rotation[3] * placement.at("rotation").at("w").get<double>() < 0 ? -1 : 1;
            for (size_t axis = 0; axis < 3; ++axis) {
                const char* name[] = {"x", "y", "z", "w"};
                EXPECT_NEAR(placement.at("position").at(name[axis]).get<double>(), position[axis], 1e-9)
                    << robot.shape << ' ' << link << " position " << name[axis];
            }
            for (size_t axis = 0; axis < 4; ++axis) {
                const char* name[] = {"x", "y", "z", "w"};
                EXPECT_NEAR(sign * placement.at("rotation").at(name[axis]).get<double>(), rotation[axis], 1e-9)
                    << robot.shape << ' ' << link << " rotation " << name[axis];
            }
        }
    }
}

// What analysis finds wrong in a converted description is reported against the URDF file, at the
// element it was made of: here a link named like a member every robot has.
TEST_F(ImportCommandTest, AnalysisErrorsOfAnImportedDescriptionNameItsFile) {
    const RunResult result =
        evalImporting("clash.urdf", "<robot name=\"r\"><link name=\"local_transform\"/></robot>\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(errorLines(result.err), "clash.urdf:1:17 Symbol \"local_transform\" already defined\n");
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
