// `quarn simulate`: the CSV of a simulated model, its usage errors, the model's errors and the
// exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "QuarnKynTestSupport.h"
#include "support/CommandTest.h"
#include "support/GoldenFiles.h"

namespace Quarn::Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SimulateCommandTest : public CommandTest {
protected:
    // `quarn simulate FILE ARGS...` with the project's standard bundles.
    RunResult simulate(const std::string& file, std::vector<std::string> args = {}) {
        args.insert(args.begin(), {"simulate", file});
        args.insert(args.end(), {"--bundles", QuarnKyn::Testing::standardBundles()});
        return run(args);
    }
};

const std::string kUsage =
    " (usage: quarn simulate FILE|- [--model NAME] [--bundles DIR:DIR...] [--duration SECONDS] [--step SECONDS] "
    "[--every N])\n";

TEST_F(SimulateCommandTest, UsageErrorsExitTwoAndSimulateNothing) {
    write("m.quarn", "M is Physics3D.System\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"simulate"}, "quarn: simulate needs a FILE argument (or - for standard input)" + kUsage},
        {{"simulate", "m.quarn", "n.quarn"}, "quarn: simulate takes one FILE, got \"m.quarn\" and \"n.quarn\"" + kUsage},
        {{"simulate", "m.quarn", "--speed", "2"}, "quarn: unknown option --speed" + kUsage},
        {{"simulate", "m.quarn", "--duration"}, "quarn: --duration needs a value" + kUsage},
        {{"simulate", "m.quarn", "--duration", "-1"},
         "quarn: --duration needs a finite number of seconds, 0 or more, got \"-1\"" + kUsage},
        {{"simulate", "m.quarn", "--duration", "1s"},
         "quarn: --duration needs a finite number of seconds, 0 or more, got \"1s\"" + kUsage},
        {{"simulate", "m.quarn", "--duration", "inf"},
         "quarn: --duration needs a finite number of seconds, 0 or more, got \"inf\"" + kUsage},
        {{"simulate", "m.quarn", "--step", "0"},
         "quarn: --step needs a finite number of seconds, more than 0, got \"0\"" + kUsage},
        {{"simulate", "m.quarn", "--step", "nan"},
         "quarn: --step needs a finite number of seconds, more than 0, got \"nan\"" + kUsage},
        {{"simulate", "m.quarn", "--every", "0"}, "quarn: --every needs a whole number of steps, 1 or more, got \"0\"" + kUsage},
        {{"simulate", "m.quarn", "--every", "1.5"},
         "quarn: --every needs a whole number of steps, 1 or more, got \"1.5\"" + kUsage},
        {{"simulate", "m.quarn", "--duration", "1e6", "--step", "1e-6"},
         "quarn: --duration 1000000 at --step 1e-06 would take more than 1000000000 steps" + kUsage},
        {{"simulate", "missing.quarn"}, "quarn: cannot read \"missing.quarn\": No such file or directory\n"},
        {{"simulate", "m.quarn", "--bundles", "missing"},
         "quarn: cannot use bundle directory \"missing\": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), (RunResult{2, "", c.err})) << ::testing::PrintToString(c.args);
    }
}

TEST_F(SimulateCommandTest, OnlyRegularFilesAreRead) {
    write("sub/m.quarn", "M\n");
    ASSERT_EQ(::mkfifo((dir() / "fifo.quarn").c_str(), 0600), 0);
    EXPECT_EQ(simulate("fifo.quarn"), (RunResult{2, "", "quarn: cannot read \"fifo.quarn\": not a regular file\n"}));
    EXPECT_EQ(simulate("sub"), (RunResult{2, "", "quarn: cannot read \"sub\": Is a directory\n"}));
}

TEST_F(SimulateCommandTest, ModelAndMappingErrorsExitOneAndSimulateNothing) {
    write("syntax.quarn", "M is Physics3D.System:\n    x is Real: (1\n");
    write("thing.quarn", "# not a body or a system\nThing:\n    x is Real: 1\n");
    write("pairs.quarn",
          "const Steel is Physics.Charges.Material:\n"
          "    density: 7850\n"
          "Scene is Physics3D.System:\n"
          "    slab is Physics3D.Charges.Box:\n"
          "        material: Steel\n"
          "    first is Physics.Interactions.SurfaceContact.Model:\n"
          "        material_1: Steel\n"
          "        material_2: Steel\n"
          "        friction becomes Physics.Interactions.Friction.DryConeFriction\n"
          "    second is Physics.Interactions.SurfaceContact.Model:\n"
          "        material_1: Steel\n"
          "        material_2: Steel\n"
          "        friction becomes Physics.Interactions.Friction.DryConeFriction\n");
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {"thing.quarn", "thing.quarn:2:1 Thing is not a Physics3D body, geometry or system: nothing to simulate\n"},
        {"pairs.quarn", "pairs.quarn:10:5 Two surface contact models have the same material pair referenced (in Scene.second)\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(simulate(c.file), (RunResult{1, "", c.err})) << c.file;
    }
    const RunResult syntax = simulate("syntax.quarn");
    EXPECT_EQ(syntax.status, 1);
    EXPECT_EQ(syntax.out, "");
    EXPECT_THAT(syntax.err, HasSubstr("\nsyntax.quarn:2:"));
    // The error line ends what the log (shown from warnings up) says on the way.
    const RunResult other = simulate("thing.quarn", {"--model", "Other"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.out, "");
    EXPECT_THAT(other.err, ::testing::EndsWith("thing.quarn:1:1 No model Other could be found\n"));
}

TEST_F(SimulateCommandTest, ModelTextFromStandardInputIsNamedDash) {
    const auto text = write("thing.quarn", "# not a body or a system\nThing:\n    x is Real: 1\n");
    EXPECT_EQ(run({"simulate", "-", "--bundles", QuarnKyn::Testing::standardBundles()}, text),
              (RunResult{1, "", "-:2:1 Thing is not a Physics3D body, geometry or system: nothing to simulate\n"}));
}

// Materials and a body no system holds, for the contact cases below (lines 1 to 5).
const std::string kContactHead =
    "const Steel is Physics.Charges.Material:\n"
    "    density: 7850\n"
    "const Ice is Physics.Charges.Material:\n"
    "    density: 917\n"
    "const Lone is Physics3D.Bodies.RigidBody\n"
    "Arm is Physics3D.System:\n"
    "    slab is Physics3D.Charges.Box:\n"
    "        material: Steel\n"
    "    rink is Physics3D.Charges.Box:\n"
    "        material: Ice\n"
    "    contact is Physics.Interactions.SurfaceContact.Model:\n"
    "        material_1: Steel\n"
    "        material_2: Ice\n";

// Each mapping error of members written inline in the user's model stands where the user wrote
// the value (else where the member was declared) in the user's file, and names the object; the
// errors come in source order.
TEST_F(SimulateCommandTest, MappingErrorsOfInlineMembersStandAtTheUsersTextAndNameTheObject) {
    const struct {
        const char* name;
        std::string text;
        std::string err;
    } cases[] = {
        {"4 parallel connector axes",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        shape is Physics3D.Charges.Box\n"
         "        c is Physics3D.Charges.MateConnector:\n"
         "            main_axis: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "            normal: Math.Vec3.fromXYZ(0, 0, 1)\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [upper.c, w]\n",
         "arm.quarn:6:13 main_axis and normal in MateConnector must not be parallel (in Arm.upper.c)\n"},
        {"5 relative mesh path",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
         "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
         "            path: \"mesh.obj\"\n",
         "arm.quarn:5:13 Path mesh.obj is not absolute (in Arm.upper.mesh)\n"},
        {"6 unreadable mesh",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
         "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
         "            path: \"/nonexistent/mesh.obj\"\n",
         "arm.quarn:5:13 Invalid .obj file (in Arm.upper.mesh)\n"},
        {"7 viscous friction", kContactHead + "        friction becomes Physics.Interactions.Friction.DefaultViscous\n",
         "quarn: error: KYNQuarn only supports DryFriction.\n"
         "arm.quarn:14:9 Invalid friction model (in Arm.contact)\n"},
        {"9 oriented friction without its body, 14 the same pair again",
         kContactHead +
             "        friction becomes Physics3D.Interactions.Friction.BodyOrientedDryScaleBoxFriction:\n"
             "            reference_body: Lone\n"
             "    again is Physics.Interactions.SurfaceContact.Model:\n"
             "        material_1: Ice\n"
             "        material_2: Steel\n"
             "        friction becomes Physics.Interactions.Friction.DryConeFriction\n",
         "arm.quarn:15:13 Instance must be associated with a valid geometry (in Arm.contact.friction)\n"
         "arm.quarn:16:5 Two surface contact models have the same material pair referenced (in Arm.again)\n"},
        {"10 mesh index out of range",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, 1)\n"
         "        mesh is Physics3D.Charges.TriMesh:\n"
         "            vertices: [Math.Vec3.fromXYZ(0, 0, 0), Math.Vec3.fromXYZ(1, 0, 0), Math.Vec3.fromXYZ(0, 1, 0)]\n"
         "            indices: [0, 1, 5]\n",
         "arm.quarn:6:13 Unknown Error with error code 10 (in Arm.upper.mesh)\n"},
        {"11 no mass properties, 12 negative mass, 13 tensor not positive definite",
         "Arm is Physics3D.System:\n"
         "    upper is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(0, 0, 0)\n"
         "    middle is Physics3D.Bodies.RigidBody:\n"
         "        shape is Physics3D.Charges.Sphere\n"
         "        inertia.mass: -1\n"
         "    lower is Physics3D.Bodies.RigidBody:\n"
         "        inertia.tensor: Math.Matrix3x3.diag(1, 1, -1)\n"
         "        shape is Physics3D.Charges.Sphere\n",
         "arm.quarn:2:5 A rigid body without geometries must have explicit mass and inertia tensor (in Arm.upper)\n"
         "arm.quarn:6:17 A rigid body's mass cannot be negative (in Arm.middle.inertia)\n"
         "arm.quarn:8:17 A rigid body's inertia tensor must be positive definite (in Arm.lower.inertia)\n"},
        {"15 misplaced connector, then 2 at the hinge",
         "Arm is Physics3D.System:\n"
         "    holder is Physics3D.Charges.Box:\n"
         "        c is Physics3D.Charges.MateConnector\n"
         "    w is Physics3D.Charges.MateConnector\n"
         "    hinge is Physics3D.Interactions.Hinge:\n"
         "        charges: [holder.c, w]\n",
         "quarn: warning: Excluding mate Arm.hinge from SNAP, missing corresponding frame for Arm.holder\n"
         "arm.quarn:3:9 MateConnector Arm.holder.c must be placed in a RigidBody or System\n"
         "arm.quarn:5:5 Hinge must have at least one mateconnector belonging to a RigidBody (in Arm.hinge)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("arm.quarn", c.text);
        const RunResult result = simulate("arm.quarn", {"--duration", "0.02"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr(":0:0 ")));
    }
}

TEST_F(SimulateCommandTest, ASystemWithoutBodiesPrintsTheHeaderAlone) {
    write("empty.quarn", "Empty is Physics3D.System\n");
    EXPECT_EQ(simulate("empty.quarn", {"--duration", "0.5"}), (RunResult{0, "time,body,x,y,z,qx,qy,qz,qw\n", ""}));
}

// One body, one second at the default step, its pose written at the start and after the 60th
// step: the header, the first and the last line.
TEST_F(SimulateCommandTest, AFallingBodyGolden) {
    const std::filesystem::path golden = std::filesystem::path(QUARN_TEST_DATA_DIR) / "golden" / "simulate";
    const RunResult result = simulate((golden / "one_body.quarn").string(), {"--every", "60"});
    ASSERT_EQ(result.status, 0) << result;
    EXPECT_EQ(result.err, "");
    expectMatchesGoldenFile(golden / "one_body.csv", result.out);
}

// Each line: time, body, position, rotation.
struct Pose {
    double time = 0;
    std::string body;
    double x = 0, y = 0, z = 0;
};

std::vector<Pose> poses(const std::string& csv) {
    std::vector<Pose> read;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Pose pose;
        std::string field;
        std::getline(fields, field, ',');
        pose.time = std::stod(field);
        std::getline(fields, pose.body, ',');
        for (double* value : {&pose.x, &pose.y, &pose.z}) {
            std::getline(fields, field, ',');
            *value = std::stod(field);
        }
        read.push_back(pose);
    }
    return read;
}

TEST_F(SimulateCommandTest, TheFallingBoxesComeToRestOnTheFloor) {
    const std::string example = QUARN_TEST_DATA_DIR "/../../examples/falling_boxes.quarn";
    const RunResult result = simulate(example, {"--every", "30"});
    ASSERT_EQ(result.status, 0) << result;
    const auto read = poses(result.out);
    ASSERT_EQ(read.size(), 9u);  // three boxes at 0, 0.5 and 1 s
    const double start[] = {0.5, 0.8, 1.2};
    for (int box = 0; box < 3; ++box) {
        EXPECT_EQ(read[box].time, 0);
        EXPECT_EQ(read[box].z, start[box]) << read[box].body;
        // Resting on the floor at half their height, within the contacts' give.
        EXPECT_NEAR(read[6 + box].z, 0.2, 1e-4) << read[6 + box].body;
        EXPECT_NEAR(read[6 + box].time, 1, 1e-9);
    }
    EXPECT_EQ(read[0].body, "FallingBoxes.low");
}

TEST_F(SimulateCommandTest, OutputThatCannotBeWrittenExitsTwo) {
    write("empty.quarn", "Empty is Physics3D.System\n");
    const RunResult result = run({"simulate", "empty.quarn", "--bundles", QuarnKyn::Testing::standardBundles()},
                                 "/dev/null", "/dev/full");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "quarn: cannot write standard output: No space left on device\n");
}

TEST_F(SimulateCommandTest, HelpExplainsTheCommand) {
    const RunResult help = run({"help", "simulate"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("usage: quarn simulate FILE|- [--model NAME]"));
    EXPECT_THAT(help.out, HasSubstr("time,body,x,y,z,qx,qy,qz,qw"));
    EXPECT_THAT(run({"--help"}).out, HasSubstr("\n  simulate FILE|- "));
}

}  // namespace
}  // namespace Quarn::Testing
