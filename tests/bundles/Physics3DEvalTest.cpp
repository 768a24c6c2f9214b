// `quarn eval` on the Physics3D examples, next to golden/example_NAME.out holding the JSON dump
// the command prints (the model files of golden/ are checked by the bundles' common golden test).
// QUARN_UPDATE_GOLDEN=1 rewrites the file; review the diff.
#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/CommandTest.h"
#include "support/GoldenFiles.h"

namespace Quarn::Physics3D {
namespace {

namespace fs = std::filesystem;

const fs::path kProject = fs::path(QUARN_TEST_DATA_DIR) / ".." / "..";
const fs::path kGolden = fs::path(QUARN_TEST_DATA_DIR) / "golden";

class Physics3DEvalTest : public Testing::CommandTest {
protected:
    // Evaluates the file with the repository's bundles; the load must report no error.
    void expectDump(const fs::path& model, const fs::path& expectation) {
        const auto result = run({"eval", model.string(), "--bundles", (kProject / "bundles").string()});
        EXPECT_EQ(result.status, 0) << result;
        EXPECT_EQ(result.err, "");
        Testing::expectMatchesGoldenFile(expectation, result.out);
    }
};

TEST_F(Physics3DEvalTest, TheExampleAssemblyEvaluatesWithoutErrors) {
    expectDump(kProject / "examples" / "assembly.quarn", kGolden / "example_assembly.out");
}

TEST_F(Physics3DEvalTest, TheDriveTrainAndTerrainExamplesEvaluateWithoutErrors) {
    expectDump(kProject / "examples" / "drivetrain.quarn", kGolden / "example_drivetrain.out");
    expectDump(kProject / "examples" / "terrain.quarn", kGolden / "example_terrain.out");
}

TEST_F(Physics3DEvalTest, TheExampleHingeEvaluatesWithoutErrors) {
    expectDump(kProject / "examples" / "hinge.quarn", kGolden / "example_hinge.out");
}

// A mate the solver cannot satisfy is no error of the model: the load succeeds and, at warn level,
// only a mate to the world connector (left out of the run) is reported.
TEST_F(Physics3DEvalTest, AModelWhoseMatesCannotAllSnapStillEvaluates) {
    const auto model = write("bars.quarn",
                             "Link is Physics3D.Bodies.RigidBody:\n"
                             "    start is Physics3D.Charges.MateConnector\n"
                             "    end is Physics3D.Charges.MateConnector:\n"
                             "        position: Math.Vec3.fromXYZ(1, 0, 0)\n"
                             "Bars is Physics3D.System:\n"
                             "    ground is Physics3D.Bodies.RigidBody:\n"
                             "        kinematics.local_transform.position: Math.Vec3.fromXYZ(0, 0, 0)\n"
                             "        left is Physics3D.Charges.MateConnector\n"
                             "        right is Physics3D.Charges.MateConnector:\n"
                             "            position: Math.Vec3.fromXYZ(5, 0, 0)\n"
                             "    l1 is Link\n"
                             "    l2 is Link\n"
                             "    h1 is Physics3D.Interactions.Hinge:\n"
                             "        charges: [ground.left, l1.start]\n"
                             "    h2 is Physics3D.Interactions.Hinge:\n"
                             "        charges: [l1.end, l2.start]\n"
                             "    h3 is Physics3D.Interactions.Hinge:\n"
                             "        charges: [l2.end, ground.right]\n"
                             "    world is Physics3D.Charges.World\n"
                             "    pin is Physics3D.Interactions.Lock:\n"
                             "        charges: [world, ground.left]\n");
    const auto result =
        run({"--log-level", "warn", "eval", model.string(), "--bundles", (kProject / "bundles").string()});
    EXPECT_EQ(result.status, 0) << result;
    EXPECT_NE(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("Excluding mate Bars.pin from SNAP, missing corresponding frame for "), std::string::npos)
        << result.err;
}


}  // namespace
}  // namespace Quarn::Physics3D
