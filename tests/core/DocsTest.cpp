// The model text of docs/language.md and of the README evaluates as the pages say: every block
// fenced as ```quarn (with the ```quarn + blocks that continue it) evaluates without an error,
// and every ```quarn-error block reports errors, the way a reader runs them with `quarn eval`.
// A block fenced as ```quarn DIR/FILE is a file of a bundle the page makes: the page's files are
// written first, and a page with a bundle evaluates its models with that bundle's directory among
// the search directories, as the page tells the reader to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "BundleTreeFixture.h"
#include "support/CommandTest.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

struct ModelBlock {
    int line = 0;          // of the block's first fence, or of the first block it continues
    std::string text;      // with the blocks it continues
    bool hasErrors = false;
    std::string path;      // a bundle's file: where the page puts it; empty for a model to evaluate
};

// The page's model files in order; a block continued by a later one is not listed on its own.
std::vector<ModelBlock> modelBlocks(const fs::path& page) {
    std::ifstream in(page);
    std::vector<ModelBlock> blocks;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.starts_with("```quarn")) {
            continue;
        }
        const std::string info = line.substr(3);
        std::string text;
        while (std::getline(in, line) && !line.starts_with("```")) {
            ++number;
            text += line + "\n";
        }
        ++number;
        if (info == "quarn +" && !blocks.empty()) {
            blocks.back().text += text;
        } else if (info.starts_with("quarn ") && info.find('/') != std::string::npos) {
            blocks.push_back({number, text, false, info.substr(6)});
        } else {
            blocks.push_back({number, text, info == "quarn-error", ""});
            EXPECT_TRUE(info == "quarn" || info == "quarn-error") << "unknown fence ```" << info << " at line " << number;
        }
    }
    return blocks;
}

using DocsTest = CommandTest;

TEST_F(DocsTest, EveryModelBlockOfTheLanguageGuideAndTheReadmeEvaluates) {
    const fs::path top = fs::path(QUARN_TEST_DATA_DIR) / ".." / "..";
    ScopedEnvironment path("QUARN_BUNDLE_PATH", std::nullopt);
    for (const auto& [page, least] : {std::pair{top / "docs" / "language.md", 5u}, std::pair{top / "README.md", 1u}}) {
        const auto blocks = modelBlocks(page);
        ASSERT_GE(blocks.size(), least) << page;
        std::string bundles;
        for (const auto& block : blocks) {
            if (!block.path.empty()) {
                const fs::path file = write(block.path, block.text);
                if (file.filename() == "config.quarn") {
                    bundles += file.parent_path().string() + ":";
                }
            }
        }
        std::vector<std::string> eval{"eval", "block.quarn"};
        if (!bundles.empty()) {
            eval.insert(eval.end(), {"--bundles", bundles + (top / "bundles").string()});
        }
        for (const auto& block : blocks) {
            if (!block.path.empty()) {
                continue;
            }
            write("block.quarn", block.text);
            const RunResult result = run(eval);
            if (block.hasErrors) {
                EXPECT_EQ(result.status, 1) << page << ": the block before line " << block.line
                                            << " should have errors\n" << result;
                EXPECT_NE(result.err, "");
            } else {
                EXPECT_EQ(result.status, 0) << page << ": the block before line " << block.line << '\n'
                                            << block.text << result;
                EXPECT_EQ(result.err, "") << page << ": the block before line " << block.line;
            }
        }
    }
}

}  // namespace
}  // namespace Quarn::Testing
