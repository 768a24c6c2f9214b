// `quarn eval` on the Physics3D examples, next to golden/example_NAME.out holding the JSON dump
// the command prints (the model files of golden/ are checked by the bundles' common golden test).
// QUARN_UPDATE_GOLDEN=1 rewrites the file; review the diff.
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

TEST_F(Physics3DEvalTest, TheExampleHingeEvaluatesWithoutErrors) {
    expectDump(kProject / "examples" / "hinge.quarn", kGolden / "example_hinge.out");
}


}  // namespace
}  // namespace Quarn::Physics3D
