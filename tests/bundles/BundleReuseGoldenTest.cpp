// Every golden model and every example, loaded in process with the standard bundles: a context
// that reads every bundle file afresh and contexts that reuse what earlier loads read must show
// the same errors and the same object tree, also when they take the bundle documents as analysed
// by an earlier load.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bundles/StandardBundles.h"
#include "quarn/core/LoadCache.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorFormatter.h"
#include "support/GoldenFiles.h"

namespace Quarn::Core::Api {
namespace {

namespace fs = std::filesystem;

const fs::path kTests = fs::path(QUARN_TEST_DATA_DIR) / "..";
const fs::path kBundles = kTests / ".." / "bundles";
const std::string kModelDirective = "# model: ";

std::vector<fs::path> inputs() {
    std::vector<fs::path> files;
    for (const fs::path& dir : {kTests / "core" / "golden", kTests / "bundles" / "golden", kTests / ".." / "examples"}) {
        for (const auto& name : Testing::goldenInputs(dir, ".quarn")) {
            files.push_back(dir / name);
        }
    }
    return files;
}

// The error lines and the JSON dump of one in-process load of the text.
std::string load(const std::string& text, bool reuse) {
    QuarnContext context(std::vector<std::string>{kBundles.string()});
    context.setBundleReuse(reuse);
    Bundles::registerStandardBundles(context.evaluatorContext().get());
    std::optional<std::string> model;
    if (text.starts_with(kModelDirective)) {
        model = text.substr(kModelDirective.size(), text.find('\n') - kModelDirective.size());
    }
    auto root = loadModelFromString(text, model, context);
    std::string shown;
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) {
        shown += formatter.format(*error) + '\n';
    }
    return shown + (root ? root->toJson() : "<no root>");
}

TEST(BundleReuseGoldenTest, ReuseShowsWhatAFreshReadShows) {
    const auto files = inputs();
    ASSERT_GT(files.size(), 30u);
    const std::size_t hitsBefore = LoadCache::process()->sources().statistics().hits;
    const std::size_t reusedBefore = LoadCache::process()->analyses().statistics().reused;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const std::string text = Testing::readGoldenFile(file);
        const std::string fresh = load(text, false);
        EXPECT_EQ(load(text, true), fresh);
        EXPECT_EQ(load(text, true), fresh);
    }
    EXPECT_GT(LoadCache::process()->sources().statistics().hits, hitsBefore);
    // Most loads take the bundle documents as analysed by an earlier load.
    EXPECT_GT(LoadCache::process()->analyses().statistics().reused - reusedBefore, files.size());
}

}  // namespace
}  // namespace Quarn::Core::Api
