// Every model of examples/ evaluates without an error, the way the README runs it:
// `quarn eval examples/NAME.quarn` with the project's bundles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "support/CommandTest.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

using ExamplesTest = CommandTest;

TEST_F(ExamplesTest, EveryExampleEvaluatesWithoutAnError) {
    const fs::path examples = fs::path(QUARN_TEST_DATA_DIR) / ".." / ".." / "examples";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() == ".quarn") {
            files.push_back(entry.path());
        }
    }
    ASSERT_FALSE(files.empty());
    // The default search directory: this project's bundles/.
    ScopedEnvironment path("QUARN_BUNDLE_PATH", std::nullopt);
    // The command runs in the test's directory: there, as in the repository's root, examples/
    // holds what the examples import (examples/NAME.urdf).
    fs::create_directory_symlink(fs::canonical(examples), dir() / "examples");
    for (const auto& file : files) {
        const RunResult result = run({"eval", file.string()});
        EXPECT_EQ(result.status, 0) << result;
        EXPECT_EQ(result.err, "") << file;
        EXPECT_TRUE(result.out.starts_with("{")) << file << '\n' << result;
    }
}

}  // namespace
}  // namespace Quarn::Testing
