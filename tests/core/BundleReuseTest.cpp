// Loads in one process take the tokens of unchanged bundle files from what an earlier load read.
// A file changed between two loads must be seen, whatever about it changed; reuse must show the
// same errors and the same object tree as a context that reads everything afresh; and the kept
// entries must not grow with the number of loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BundleTreeFixture.h"
#include "quarn/core/LoadCache.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace Quarn::Core::Api {
namespace {

namespace fs = std::filesystem;
using Testing::formatted;
using Core::DirectoryWatch;

const std::string kModel = "Main:\n    part is Lib.Part\n    size is Real: part.size * 2\n";

class BundleReuseTest : public Testing::BundleTreeTest {
protected:
    void SetUp() override {
        BundleTreeTest::SetUp();
        writeBundle("bundles/Lib", "Lib");
        partFile_ = write("bundles/Lib/Part.quarn", "Part:\n    size is Real: 1\n");
    }

    // What a user sees of one load of the model text: the error lines, then the JSON dump of
    // the root.
    std::string load(bool reuse, std::optional<std::string> bundles = std::nullopt,
                     const std::string& model = kModel) const {
        QuarnContext context({bundles.value_or((root() / "bundles").string())});
        context.setBundleReuse(reuse);
        auto object = loadModelFromString(model, std::nullopt, context);
        std::string shown;
        for (const auto& line : formatted(context.getErrors())) {
            shown += line + "\n";
        }
        return shown + (object ? object->toJson() : "<no root>");
    }

    // Rewrites the bundle file and gives it back its former modification time, so that only
    // the text tells the change.
    void rewriteKeepingTime(const std::string& text) const {
        const auto modified = fs::last_write_time(partFile_);
        write("bundles/Lib/Part.quarn", text);
        fs::last_write_time(partFile_, modified);
    }

    // Loads on four threads at once, five each, reusing what they all keep: each shows `expected`.
    void expectSameOnSeveralThreads(const std::string& expected) const {
        std::vector<std::string> shown(4);
        std::vector<std::thread> threads;
        for (auto& result : shown) {
            threads.emplace_back([&result, this] {
                for (int round = 0; round < 5; ++round) {
                    result = load(true);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& result : shown) {
            EXPECT_EQ(result, expected);
        }
    }

    static std::size_t hits() { return LoadCache::process()->sources().statistics().hits; }
    static SharedBundleAnalyses::Statistics shared() { return LoadCache::process()->analyses().statistics(); }

    fs::path partFile_;
};

TEST_F(BundleReuseTest, AnUnchangedFileIsReusedWithTheSameResult) {
    const std::string fresh = load(false);
    EXPECT_NE(fresh.find("\"size\""), std::string::npos) << fresh;
    EXPECT_EQ(load(true), fresh);
    const std::size_t before = hits();
    EXPECT_EQ(load(true), fresh);
    EXPECT_EQ(hits(), before + 1);
}

// A context given a load cache of its own keeps what it reads there: it takes nothing the loads
// of the process kept, leaves their cache as it was, and shows what a fresh load shows.
TEST_F(BundleReuseTest, AContextWithALoadCacheOfItsOwnSharesNothingWithTheProcess) {
    const std::string fresh = load(false);
    load(true);
    const std::size_t processHits = hits();
    const auto own = std::make_shared<LoadCache>();
    for (int round = 0; round < 2; ++round) {
        QuarnContext context({(root() / "bundles").string()}, own);
        context.setBundleReuse(true);
        auto object = loadModelFromString(kModel, std::nullopt, context);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->toJson(), fresh);
    }
    EXPECT_EQ(own->sources().statistics().misses, 1u);
    EXPECT_EQ(own->sources().statistics().hits, 1u);
    EXPECT_EQ(own->analyses().statistics().built, 1u);
    EXPECT_EQ(hits(), processHits);
}

// Each change keeps the file's modification time; the first two also keep its size.
TEST_F(BundleReuseTest, AChangedFileIsReadAfresh) {
    const std::vector<std::string> versions = {
        "Part:\n    size is Real: 1\n",
        "Part:\n    size is Real: 7\n",        // same size, other value
        "Part:\n    size is Real: $\n",        // a lexical error appears
        "Part:\n    size is Real: 3.5\n",      // the error is gone again
        "Part:\n    size is Real: 1\n    x\n", // a syntax error
    };
    for (const auto& version : versions) {
        SCOPED_TRACE(version);
        rewriteKeepingTime(version);
        const std::string fresh = load(false);
        EXPECT_EQ(load(true), fresh);
        EXPECT_EQ(load(true), fresh);
    }
    rewriteKeepingTime(versions[1]);
    EXPECT_NE(load(true).find("14"), std::string::npos);
}

TEST_F(BundleReuseTest, LaterLoadsTakeTheBundleDocumentsAsAnalysedBefore) {
    const std::string fresh = load(false);
    load(true);
    const auto before = shared();
    EXPECT_EQ(load(true), fresh);
    EXPECT_EQ(load(true), fresh);
    EXPECT_EQ(shared().reused, before.reused + 2);
    EXPECT_EQ(shared().built, before.built);
    // A changed file makes a new analysis, which the next load takes again.
    rewriteKeepingTime("Part:\n    size is Real: 4\n");
    EXPECT_NE(load(true).find("8"), std::string::npos);
    EXPECT_EQ(shared().built, before.built + 1);
    EXPECT_EQ(load(true), load(false));
}

// Whatever could make the bundle documents' analysis differ within a load, or report problems
// of theirs in a load's own order, makes the load analyse them afresh, with the same result.
TEST_F(BundleReuseTest, LoadsThatCouldChangeTheBundleAnalysisAnalyseItAfresh) {
    struct Case {
        const char* what;
        const char* part;   // the bundle file
        const char* model;  // the user's model text
    };
    const Case cases[] = {
        {"the user declares an operator", "Part:\n    size is Real: 1\n",
         "operator + (a: Main, b: Main) -> Main\nMain:\n    part is Lib.Part\n"},
        {"a user model has a name the bundle writes", "Part:\n    size is Real: 1\n",
         "size:\n    x is Real: 1\nMain:\n    part is Lib.Part\n    s is size\n"},
        {"a user value has a name the bundle writes", "Part:\n    size is Real: 1\n",
         "size is Real: 3\nMain:\n    part is Lib.Part\n"},
        {"the bundle has an error of analysis", "Part:\n    size is Missing\n", kModel.c_str()},
        {"the bundle has a syntax error", "Part:\n    size is Real: 1\n    x\n", kModel.c_str()},
        {"a bundle model contains itself", "Part:\n    size is Real: 1\n    next is Part\n", kModel.c_str()},
        {"bundle models contain each other", "Part:\n    size is Real: 1\n    other is Other\nOther:\n    back is Part\n",
         kModel.c_str()},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        rewriteKeepingTime(item.part);
        const std::string fresh = load(false, std::nullopt, item.model);
        const auto before = shared();
        EXPECT_EQ(load(true, std::nullopt, item.model), fresh);
        EXPECT_EQ(load(true, std::nullopt, item.model), fresh);
        EXPECT_EQ(shared().reused, before.reused);
        EXPECT_EQ(shared().fallbacks, before.fallbacks + 2);
    }
}

TEST_F(BundleReuseTest, AContextAnalysingTwiceGivesTheSameResultEachTime) {
    const std::string fresh = load(false);
    load(true);
    for (bool reuse : {false, true}) {
        QuarnContext context({(root() / "bundles").string()});
        context.setBundleReuse(reuse);
        auto document = parseFromString(kModel, context).first;
        auto model = document->getMembers().front()->asModelDeclaration();
        ASSERT_TRUE(model);
        // Without a model the bundle documents are analysed afresh, with one they may be shared.
        ASSERT_TRUE(analyze(context, nullptr));
        ASSERT_TRUE(analyze(context, model));
        ASSERT_TRUE(analyze(context, nullptr));
        auto object = analyzeAndEvaluate(context, document, std::nullopt);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->toJson(), fresh);
        EXPECT_TRUE(context.getErrors().empty());
    }
}

// A model of a bundle file is analysed in a fresh tree of that file: a shared tree is never
// analysed again, also when the load was handed it.
TEST_F(BundleReuseTest, AModelOfABundleFileIsAnalysedInAFreshTree) {
    write("bundles/Lib/Use.quarn", "Use:\n    part is Part\n    twice is Real: part.size * 2\n");
    auto loadUse = [this](bool reuse) {
        QuarnContext context({(root() / "bundles").string()});
        context.setBundleReuse(reuse);
        auto object = loadModelFromFile(root() / "bundles/Lib/Use.quarn", std::string("Use"), context);
        std::string shown;
        for (const auto& line : formatted(context.getErrors())) {
            shown += line + "\n";
        }
        return shown + (object ? object->toJson() : "<no root>");
    };
    const std::string fresh = loadUse(false);
    EXPECT_NE(fresh.find("\"twice\":2"), std::string::npos) << fresh;
    load(true);
    load(true);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(loadUse(true), fresh);
        EXPECT_EQ(load(true), load(false));
    }
}

TEST_F(BundleReuseTest, ErrorsOfAReusedFileCarryThePathAsThisLoadSpellsIt) {
    rewriteKeepingTime("Part:\n    size is Real: $\n");
    const std::string otherSpelling = (root() / "bundles" / "Lib" / "..").string();
    load(true);
    const std::string shown = load(true, otherSpelling);
    EXPECT_EQ(shown, load(false, otherSpelling));
    EXPECT_NE(shown.find("Lib/../Lib/Part.quarn"), std::string::npos) << shown;
}

TEST_F(BundleReuseTest, RepeatedLoadsKeepOneEntryPerFile) {
    load(true);
    const std::size_t entries = LoadCache::process()->sources().statistics().entries;
    for (int round = 0; round < 20; ++round) {
        load(true);
    }
    EXPECT_EQ(LoadCache::process()->sources().statistics().entries, entries);
    rewriteKeepingTime("Part:\n    size is Real: 2\n");
    load(true);
    EXPECT_EQ(LoadCache::process()->sources().statistics().entries, entries);
    for (int version = 0; version < 10; ++version) {
        rewriteKeepingTime("Part:\n    size is Real: " + std::to_string(version) + "\n");
        load(true);
        EXPECT_LE(shared().sets, SharedBundleAnalyses::kMaxSets);
    }
}

// Files that had settled when they were read are trusted while their stamp stays (one `stat`, no
// read); the settle interval is shortened here so that the test need not wait for it.
class SettledBundleReuseTest : public BundleReuseTest {
protected:
    void SetUp() override {
        BundleReuseTest::SetUp();
        settle();
    }
    static void settle() { Testing::ImmediateSettling::pause(); }

    static std::size_t stampHits() { return LoadCache::process()->sources().statistics().stampHits; }

    Testing::ImmediateSettling settling_;
};

TEST_F(SettledBundleReuseTest, ASettledFileIsNotReadAgainUntilItChanges) {
    const std::string fresh = load(false);
    EXPECT_EQ(load(true), fresh);
    const std::size_t before = stampHits();
    EXPECT_EQ(load(true), fresh);
    EXPECT_EQ(stampHits(), before + 1);
    // Rewritten with the same size and given back its modification time: only the
    // status-change time tells, and it does.
    rewriteKeepingTime("Part:\n    size is Real: 5\n");
    settle();
    const std::string changed = load(true);
    EXPECT_NE(changed.find("10"), std::string::npos) << changed;
    EXPECT_EQ(changed, load(false));
    EXPECT_EQ(load(true), changed);
}

TEST_F(BundleReuseTest, AFileChangedRightAfterItWasReadIsReadAgain) {
    // Just written, the file has not settled: it is read and compared on every load, so a change
    // within the same timestamp still shows.
    load(true);
    const std::size_t before = LoadCache::process()->sources().statistics().stampHits;
    rewriteKeepingTime("Part:\n    size is Real: 6\n");
    const std::string changed = load(true);
    EXPECT_NE(changed.find("12"), std::string::npos) << changed;
    EXPECT_EQ(LoadCache::process()->sources().statistics().stampHits, before);
}

TEST_F(SettledBundleReuseTest, ContextsOnSeveralThreadsShareSettledEntries) {
    const std::string fresh = load(false);
    load(true);
    expectSameOnSeveralThreads(fresh);
}

TEST_F(BundleReuseTest, ContextsOnSeveralThreadsShareTheEntries) {
    expectSameOnSeveralThreads(load(false));
}

// While the kernel watches the bundle directories and reports nothing, a repeated load examines
// neither the bundle files nor the configurations; every kind of change is still seen.
class WatchedBundleReuseTest : public SettledBundleReuseTest {
protected:
    void SetUp() override {
        SettledBundleReuseTest::SetUp();
        if (LoadCache::process()->watch().cover({root().string()}) == DirectoryWatch::kUnwatched) {
            GTEST_SKIP() << "the kernel's change reports (inotify) are not available here";
        }
    }
    static std::size_t watchHits() { return LoadCache::process()->sources().statistics().watchHits; }

    // Loads until the watch vouches for the files: a first repeated load keeps the bundle list,
    // the next one watches its directories, and the third takes the files unexamined.
    void expectWatchedLoads(const std::string& model = kModel,
                            const std::optional<std::string>& bundles = std::nullopt) const {
        load(true, bundles, model);
        load(true, bundles, model);
        const std::size_t before = watchHits();
        load(true, bundles, model);
        EXPECT_GT(watchHits(), before);
    }
};

TEST_F(WatchedBundleReuseTest, EveryChangeUnderWatchedDirectoriesIsSeen) {
    const std::string model =
        "Main:\n    part is Lib.Part\n    extra is Lib.Extra\n    more is Lib.sub.More\n    other is Other.Thing\n";
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a file rewritten, its time set back", [&] { rewriteKeepingTime("Part:\n    size is Real: 5\n"); }},
        {"a new file", [&] { write("bundles/Lib/Extra.quarn", "Extra:\n    size is Real: 7\n"); }},
        {"a new file in a new subdirectory", [&] { write("bundles/Lib/sub/More.quarn", "More:\n    n is Real: 3\n"); }},
        {"a new bundle", [&] {
             writeBundle("bundles/Other", "Other");
             write("bundles/Other/Thing.quarn", "Thing:\n    t is Real: 4\n");
         }},
        {"a file removed", [&] { fs::remove(root() / "bundles/Lib/Extra.quarn"); }},
        {"a configuration changed", [&] { writeBundle("bundles/Other", "Renamed"); }},
        {"a bundle directory renamed away", [&] { fs::rename(root() / "bundles/Lib", root() / "Lib.old"); }},
    };
    std::string before = load(false, std::nullopt, model);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        expectWatchedLoads(model);
        change();
        settle();
        const std::string after = load(true, std::nullopt, model);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, load(false, std::nullopt, model));
        before = after;
    }
}

// The watch does not see what leads to a search directory: a parent replaced by another holding
// other bundles is seen because the search directory itself is examined on every load.
TEST_F(WatchedBundleReuseTest, ASearchDirectoryBehindAReplacedParentIsSeen) {
    const std::string search = (root() / "top/bundles").string();
    writeBundle("top/bundles/Lib", "Lib");
    write("top/bundles/Lib/Part.quarn", "Part:\n    size is Real: 1\n");
    settle();
    expectWatchedLoads(kModel, search);
    fs::rename(root() / "top", root() / "top.old");
    writeBundle("top/bundles/Lib", "Lib");
    write("top/bundles/Lib/Part.quarn", "Part:\n    size is Real: 9\n");
    settle();
    const std::string changed = load(true, search);
    EXPECT_NE(changed.find("18"), std::string::npos) << changed;
    EXPECT_EQ(changed, load(false, search));
}

// A bundle file that is a link to a file elsewhere: a change there is reported in the target's
// directory, which is not watched, so such a bundle list is examined on every load.
TEST_F(WatchedBundleReuseTest, AChangeBehindALinkedBundleFileIsSeen) {
    const fs::path target = write("elsewhere/Part.quarn", "Part:\n    size is Real: 1\n");
    fs::remove(partFile_);
    fs::create_symlink(target, partFile_);
    settle();
    load(true);
    load(true);
    const std::size_t before = watchHits();
    load(true);
    EXPECT_EQ(watchHits(), before);

    const auto modified = fs::last_write_time(target);
    write("elsewhere/Part.quarn", "Part:\n    size is Real: 8\n");
    fs::last_write_time(target, modified);
    settle();
    const std::string changed = load(true);
    EXPECT_NE(changed.find("16"), std::string::npos) << changed;
    EXPECT_EQ(changed, load(false));
}

}  // namespace
}  // namespace Quarn::Core::Api
