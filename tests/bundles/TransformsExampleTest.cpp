// The example model of rigid transforms, evaluated by the developer command line: its JSON dump
// shows composition in both orders, points and directions carried through transforms, an
// inverse, a frame built from two axes and an affine matrix.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/CommandTest.h"

namespace Quarn::Math {
namespace {

namespace fs = std::filesystem;

const fs::path kProject = fs::path(QUARN_TEST_DATA_DIR) / ".." / "..";

class TransformsExampleTest : public Testing::CommandTest {};

TEST_F(TransformsExampleTest, QuarnEvalPrintsTheComposedAndAppliedTransforms) {
    const std::string expected =
        R"({"frame":{"position":{"x":0,"y":0,"z":1},"rotation":{"w":0.5000000000000001,"x":0.5,"y":-0.5,"z":0.4999999999999999}},)"
        R"("frameZ":{"x":-2.220446049250313e-16,"y":-1,"z":0},)"
        R"("offset":{"position":{"x":0,"y":2,"z":0},"rotation":{"w":1,"x":0,"y":0,"z":0}},)"
        R"("turn":{"w":0.8,"x":0,"y":0,"z":0.6},)"
        R"("rotated":{"x":0.28000000000000014,"y":0.96,"z":0},)"
        R"("gripper":{"position":{"x":1,"y":0,"z":0},"rotation":{"w":0.8,"x":0,"y":0,"z":0.6}},)"
        R"("swapped":{"position":{"x":1,"y":2,"z":0},"rotation":{"w":0.8,"x":0,"y":0,"z":0.6}},)"
        R"("swappedTip":{"x":1.28,"y":2.96,"z":0},)"
        R"("tool":{"position":{"x":-0.9199999999999999,"y":0.56,"z":0},"rotation":{"w":0.8,"x":0,"y":0,"z":0.6}},)"
        R"("toolMatrix":{"e00":0.28,"e01":-0.96,"e02":0,"e03":-0.9199999999999999,"e10":0.96,"e11":0.28,"e12":0,"e13":0.56,)"
        R"("e20":0,"e21":0,"e22":1,"e23":0,"e30":0,"e31":0,"e32":0,"e33":1},)"
        R"("pointing":{"x":0.28,"y":0.96,"z":0},)"
        R"("tip":{"x":-0.6399999999999999,"y":1.52,"z":0},)"
        R"("back":{"x":1,"y":0,"z":0}})"
        "\n";
    EXPECT_EQ(run({"eval", (kProject / "examples" / "transforms.quarn").string(), "--bundles",
                   (kProject / "bundles").string()}),
              (Testing::RunResult{0, expected, ""}));
}

}  // namespace
}  // namespace Quarn::Math
