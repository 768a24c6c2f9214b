/*
 * Checks how bundles are read and found, from the text of a single config.quarn up to the list
 * that a set of search paths yields. The tests write a small tree below root() and compare what
 * comes back, is thrown or is logged with expected values or with a second, fresh computation.
 * Plain reads call readQuarnConfig and FindBundle directly, while the tests about reuse go through
 * LoadCache::process()->configs() and must see the same results. Reuse depends on modification
 * times, so several of those tests set the times back with settle(), or wait with pause(), before
 * they read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BundleTreeFixture.h"
#include "quarn/core/FindBundle.h"
#include "quarn/core/LoadCache.h"
#include "support/LogCapture.h"

namespace Quarn::Bundle {
namespace {

namespace fs = std::filesystem;
using Testing::BundleTreeTest;
using Testing::LogCapture;
using Core::Api::LoadCache;
using ::testing::ElementsAre;

// The bundle names of a list, in order.
std::vector<std::string> names(const std::vector<BundleConfig>& configs) {
    std::vector<std::string> result;
    for (const auto& config : configs) {
        result.push_back(config.name);
    }
    return result;
}

// The files of a bundle relative to a directory, in listed order.
std::vector<std::string> relativeFiles(const BundleConfig& config, const fs::path& base) {
    // The relation is worked out from the text of the paths alone, without following links, so a
    // file reached through a linked directory keeps the link's name in the result.
    std::vector<std::string> result;
    for (const auto& file : config.files) {
        result.push_back(file.lexically_relative(base).string());
    }
    return result;
}

class ReadQuarnConfigTest : public BundleTreeTest {};

TEST_F(ReadQuarnConfigTest, ConfigurationsThatBreakARuleThrowWithTheirPosition) {
    struct Case {
        const char* text;
        const char* message;  // after "<path>:"
    };
    // Positions are line:column, both counted from 1, and point at the offending part. In the
    // array case the third line has four spaces, "dependencies: " and then the bracket at column
    // 19, so the element 1 + 2 starts at column 25. A missing name is reported at the
    // configuration itself, as 3:3 for one that is indented by two spaces on the third line.
    const Case cases[] = {
        {"", "1:1 Missing \"config is BundleConfig:\""},
        {"# nothing but a comment\n", "1:1 Missing \"config is BundleConfig:\""},
        {"x is Real: 5\n", "1:1 \"config is BundleConfig:\" missing. Tip: must be on a line of it's own"},
        {"import \"a.urdf\"\nconfig is BundleConfig:\n    name: \"A\"\n",
         "1:1 \"config is BundleConfig:\" missing. Tip: must be on a line of it's own"},
        {"config is BundleConfig:\n    dependencies: [\"B\"]\n", "1:1 BundleConfig must contain a name"},
        {"# header\n\n  config is BundleConfig:\n    other: 1\n", "3:3 BundleConfig must contain a name"},
        {"config is BundleConfig:\n    fn name() -> String\n", "1:1 BundleConfig must contain a name"},
        {"config is BundleConfig:\n    name: \"A\"\n    dependencies: \"B\"\n", "3:19 Dependencies must be array"},
        {"config is BundleConfig:\n    name: \"A\"\n    dependencies is String[]\n", "3:5 Dependencies must be array"},
        {"config is BundleConfig:\n    name: \"A\"\n    dependencies: [\"B\", 1 + 2]\n",
         "3:25 Dependencies must be constants"},
        {"config is BundleConfig:\n    name: \"A\" + \"B\"\n", "2:11 Name must be a constant"},
        {"config is BundleConfig:\n    name is String\n", "2:5 Name must be a constant"},
    };
    for (const auto& c : cases) {
        // The cases write to the same path one after another, so every expected message starts
        // with the same file name and only the text after it differs.
        const fs::path path = write("bundle/config.quarn", c.text);
        try {
            readQuarnConfig(path);
            // Reached only when nothing was thrown; without it a configuration that is wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << "no exception for: " << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), path.string() + ":" + c.message) << c.text;
        }
    }
}

TEST_F(ReadQuarnConfigTest, AcceptedConfigurationsGiveNameAndDependencies) {
    struct Case {
        const char* text;
        std::string name;
        std::vector<std::string> dependencies;
    };
    // Some of these are accepted in ways that are easy to break: a leading byte order mark is
    // skipped, a constant name that is no string gives an empty name, the "is BundleConfig" part
    // may be absent, the first of two names wins, and meta.name counts as name. A name inside a
    // later model such as Later has no effect.
    const Case cases[] = {
        {"config is BundleConfig:\n    name: \"Robots\"\n    dependencies: [\"Math\", \"Physics3D\"]\n", "Robots",
         {"Math", "Physics3D"}},
        {"\xEF\xBB\xBF# comment line\nconfig is BundleConfig:\n    name: \"A\"\n", "A", {}},
        {"config is BundleConfig:\n    name: 3\n    dependencies: []\n", "", {}},
        {"config:\n    name: \"\"\"Multi\"\"\"\n", "Multi", {}},
        {"config is BundleConfig:\n    name: \"First\"\n    name: \"Second\"\n", "First", {}},
        {"config is BundleConfig:\n    meta.name: \"Dotted\"\n", "Dotted", {}},
        {"config is BundleConfig:\n    name: \"A\"\n    other: [1, 2]\nLater:\n    name: \"B\"\n", "A", {}},
    };
    for (const auto& c : cases) {
        const fs::path path = write("bundle/config.quarn", c.text);
        const BundleConfig config = readQuarnConfig(path);
        EXPECT_EQ(config.name, c.name) << c.text;
        EXPECT_EQ(config.dependencies, c.dependencies) << c.text;
        EXPECT_EQ(config.path, path);
    }
}

// A stray character is not fatal, unlike the broken rules above: the dependencies on the line
// after it are still read. The semicolon is the fifteenth character of its line, and the expected
// message gives 16, the column just after it.
TEST_F(ReadQuarnConfigTest, SyntaxErrorsAreLoggedWithTheirPositionAndTheReadGoesOn) {
    const fs::path path = write("bundle/config.quarn",
                                "config is BundleConfig:\n    name: \"A\" ;\n    dependencies: [\"B\"]\n");
    LogCapture log;
    const BundleConfig config = readQuarnConfig(path);
    EXPECT_EQ(config.name, "A");
    EXPECT_THAT(config.dependencies, ElementsAre("B"));
    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre(path.string() + ":2:16 Unexpected character"));
}

TEST_F(ReadQuarnConfigTest, FilesAreEveryQuarnFileBelowTheBundleSortedByName) {
    const fs::path config = writeBundle("b", "B");
    write("b/zeta.quarn", "");
    write("b/alpha.quarn", "");
    write("b/fam/sub/deep.quarn", "");
    write("b/fam/middle.quarn", "");
    write("b/nested/config.quarn", Testing::configText("Nested"));
    write("b/nested/n.quarn", "");
    write("b/upper.QUARN", "");
    write("b/backup.quarn.bak", "");
    write("b/notes.txt", "");
    write("b/.quarn", "");
    mkdir("b/empty");

    EXPECT_THAT(relativeFiles(readQuarnConfig(config), root() / "b"),
                ElementsAre("alpha.quarn", "fam/middle.quarn", "fam/sub/deep.quarn", "nested/config.quarn",
                            "nested/n.quarn", "zeta.quarn"));
}

// The link fam/loop leads back to the bundle itself; entering it again would list
// fam/loop/fam/m.quarn and so on. The link to elsewhere closes no circle, so its file is listed,
// under the path of the link and not under that of its target.
TEST_F(ReadQuarnConfigTest, TraversalFollowsDirectoryLinksButNotALoop) {
    const fs::path config = writeBundle("b", "B");
    write("b/fam/m.quarn", "");
    write("elsewhere/x.quarn", "");
    fs::create_directory_symlink(root() / "b", root() / "b/fam/loop");
    fs::create_directory_symlink(root() / "elsewhere", root() / "b/linked");

    EXPECT_THAT(relativeFiles(readQuarnConfig(config), root() / "b"), ElementsAre("fam/m.quarn", "linked/x.quarn"));
}

TEST_F(ReadQuarnConfigTest, UnreadableConfigurationThrowsTheReadersError) {
    const fs::path missing = root() / "none/config.quarn";
    EXPECT_THROW(readQuarnConfig(missing), std::runtime_error);
}

// Reads that reuse what earlier reads of the process found give exactly what a fresh read gives.
class ReadQuarnConfigReuseTest : public BundleTreeTest {
protected:
    // Sets the modification time of every directory of the bundle an hour back, as for bundles
    // installed long before the loads that read them.
    void settle(const fs::path& directory) const {
        // One time is taken for the whole tree. Only directories are changed: adding or removing
        // an entry renews the time of the directory that holds it, so after this call such a
        // change stands out clearly against a time one hour old.
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        // The recursive iterator below does not yield the directory it starts from, which
        // therefore needs its own call.
        fs::last_write_time(directory, past);
        for (const auto& entry : fs::recursive_directory_iterator(directory)) {
            if (entry.is_directory()) {
                fs::last_write_time(entry.path(), past);
            }
        }
    }

    std::vector<std::string> files(const fs::path& config) const {
        // Reads through the process's cache and not with readQuarnConfig, so a second call for the
        // same configuration can be answered from what the first one found.
        return relativeFiles(LoadCache::process()->configs().readConfig(config), config.parent_path());
    }
};

// Both files hold the same text, so only the path tells their results apart. Reading them in turn,
// twice, shows that a repeated read still logs its warning and that neither the warning nor the
// returned path is taken from the other file.
TEST_F(ReadQuarnConfigReuseTest, WarningsAreLoggedAgainWithTheFileTheyCameFrom) {
    const std::string text = "config is BundleConfig:\n    name: \"A\" ;\n";
    const fs::path first = write("one/config.quarn", text);
    const fs::path second = write("two/config.quarn", text);
    LogCapture log;
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(LoadCache::process()->configs().readConfig(first).name, "A");
        EXPECT_EQ(LoadCache::process()->configs().readConfig(second).path, second);
    }
    const std::string atFirst = first.string() + ":2:16 Unexpected character";
    const std::string atSecond = second.string() + ":2:16 Unexpected character";
    EXPECT_THAT(log.texts(spdlog::level::warn), ElementsAre(atFirst, atSecond, atFirst, atSecond));
}

TEST_F(ReadQuarnConfigReuseTest, AChangedConfigurationOrDirectoryIsReadAgain) {
    const fs::path config = writeBundle("b", "B");
    write("b/a.quarn", "");
    write("b/sub/s.quarn", "");
    settle(root() / "b");
    EXPECT_THAT(files(config), ElementsAre("a.quarn", "sub/s.quarn"));
    // The repeated read, with nothing changed in between, has to give the same files as the first
    // one.
    EXPECT_THAT(files(config), ElementsAre("a.quarn", "sub/s.quarn"));

    // Adding t.quarn renews the time of sub but not that of b, so looking at the top directory
    // alone would miss it.
    write("b/sub/t.quarn", "");
    EXPECT_THAT(files(config), ElementsAre("a.quarn", "sub/s.quarn", "sub/t.quarn"));
    // The times are set back once more before the removal, so that the next read starts from
    // settled directories again and has only the missing a.quarn to notice.
    settle(root() / "b");
    fs::remove(root() / "b/a.quarn");
    EXPECT_THAT(files(config), ElementsAre("sub/s.quarn", "sub/t.quarn"));

    // This time the content of the configuration changes and not the set of files, so a list of
    // files that is still right must not bring back the old name and dependencies.
    write("b/config.quarn", Testing::configText("Renamed", {"Math"}));
    const BundleConfig renamed = LoadCache::process()->configs().readConfig(config);
    EXPECT_EQ(renamed.name, "Renamed");
    EXPECT_THAT(renamed.dependencies, ElementsAre("Math"));
}

TEST_F(ReadQuarnConfigReuseTest, ADirectoryModifiedJustBeforeItWasListedIsListedAgain) {
    // A second change within the timestamp granularity of the file system leaves the modification
    // time as it was; only a directory that had settled when it was listed may be trusted.
    const fs::path config = writeBundle("b", "B");
    write("b/a.quarn", "");
    // This time is put back after b.quarn is added, so the directory shows the same time at both
    // reads although its entries differ. Comparing times alone would give only a.quarn at the
    // second read.
    const auto listedAt = fs::last_write_time(root() / "b");
    EXPECT_THAT(files(config), ElementsAre("a.quarn"));
    write("b/b.quarn", "");
    fs::last_write_time(root() / "b", listedAt);
    EXPECT_THAT(files(config), ElementsAre("a.quarn", "b.quarn"));
}

TEST_F(ReadQuarnConfigReuseTest, BundleListsAreTheSameWithAndWithoutReuse) {
    writeBundle("all/A", "A", {"B"});
    writeBundle("all/B", "B");
    write("all/A/x/y.quarn", "");
    write("all/B/z.quarn", "");
    settle(root() / "all");
    const std::vector<std::string> searchPaths = {(root() / "all").string()};
    // The reference comes from the plain search, which the two reads through the cache are then
    // measured against, field by field. The second round asks for a list that the first one has
    // already resolved.
    const auto fresh = FindBundle::resolveBundleConfigFromPaths(searchPaths);
    for (int read = 0; read < 2; ++read) {
        const auto reused = *LoadCache::process()->configs().resolve(searchPaths);
        // The sizes must agree before the loop starts, as it indexes both lists with the bounds of
        // the fresh one.
        ASSERT_EQ(reused.size(), fresh.size());
        for (size_t index = 0; index < fresh.size(); ++index) {
            EXPECT_EQ(reused[index].name, fresh[index].name);
            EXPECT_EQ(reused[index].path, fresh[index].path);
            EXPECT_EQ(reused[index].files, fresh[index].files);
            EXPECT_EQ(reused[index].dependencies, fresh[index].dependencies);
        }
    }
}

// Bundle lists kept by the process: the settle interval is shortened so that what the tests
// write counts as settled once the file system's clock has moved on.
class KeptBundleListTest : public BundleTreeTest {
protected:
    static void pause() { Testing::ImmediateSettling::pause(); }

    // Name, dependencies and files of every bundle, as one line each.
    static std::vector<std::string> described(const std::vector<BundleConfig>& configs) {
        // Turns a list into text that can be compared and printed as a whole. Bundle A with the
        // dependency B and a single file gives its name, the path of its configuration, then
        // "[B,]" and the path of the file; bundles and files keep their order, so a different
        // order counts as a difference.
        std::vector<std::string> lines;
        for (const auto& config : configs) {
            std::string line = config.name + " " + config.path.string() + " [";
            for (const auto& dependency : config.dependencies) {
                line += dependency + ",";
            }
            line += "]";
            for (const auto& file : config.files) {
                line += " " + file.string();
            }
            lines.push_back(line);
        }
        return lines;
    }

    // GoogleTest builds a new fixture for each test, so as a member this is in place before the
    // body of a test starts and lasts until that test is over.
    Testing::ImmediateSettling settling_;
};

TEST_F(KeptBundleListTest, AKeptListServesUntilSomethingItsSearchExaminedChanges) {
    writeBundle("all/A", "A", {"B"});
    write("all/A/x/y.quarn", "");
    writeBundle("all/B", "B");
    write("all/notes.txt", "");
    const std::vector<std::string> searchPaths = {(root() / "all").string()};
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const fs::path configB = root() / "all/B/config.quarn";
    // The steps run in this order on one tree and build on each other: C is added, later loses its
    // configuration and finally gets a new one with the name E. The rewrite of B swaps one
    // single-letter name for another and restores the old time, so neither the size nor the
    // modification time gives the change away.
    const Change changes[] = {
        {"nothing", [] {}},
        {"a file added in a subdirectory of a bundle", [&] { write("all/A/x/z.quarn", ""); }},
        {"a bundle added", [&] { writeBundle("all/C", "C"); }},
        {"a configuration rewritten with the same size and its time set back",
         [&] {
             const auto modified = fs::last_write_time(configB);
             writeBundle("all/B", "D");
             fs::last_write_time(configB, modified);
         }},
        {"a configuration removed", [&] { fs::remove(root() / "all/C/config.quarn"); }},
        {"a file removed", [&] { fs::remove(root() / "all/A/x/y.quarn"); }},
        {"a directory without configuration gets one", [&] { writeBundle("all/C", "E"); }},
    };
    // Lets the files just written settle before the first list is made; the step "nothing" expects
    // that very list to serve again.
    pause();
    auto kept = LoadCache::process()->configs().resolve(searchPaths);
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        pause();
        // The expected value is computed by a plain search after each change, so it needs no
        // hand-written list per step.
        const auto fresh = described(FindBundle::resolveBundleConfigFromPaths(searchPaths));
        const auto now = LoadCache::process()->configs().resolve(searchPaths);
        EXPECT_EQ(described(*now), fresh);
        // Only the step that changes nothing may give the earlier result again. The line before
        // checks that the content is right, this one that it was renewed exactly when needed, and
        // the next that the renewed list is then kept in turn.
        EXPECT_EQ(now == kept, std::string(change.what) == "nothing");
        EXPECT_EQ(LoadCache::process()->configs().resolve(searchPaths), now);
        kept = now;
    }
}

// Three uses of one list with one faulty configuration must give three warnings, so a list that is
// served again has to bring its warnings along and not just its bundles.
TEST_F(KeptBundleListTest, WarningsOfAKeptListAreLoggedOnEveryUse) {
    write("all/A/config.quarn", "config is BundleConfig:\n    name: \"A\" ;\n");
    pause();
    const std::vector<std::string> searchPaths = {(root() / "all").string()};
    LogCapture log;
    for (int read = 0; read < 3; ++read) {
        EXPECT_EQ(LoadCache::process()->configs().resolve(searchPaths)->size(), 1u);
    }
    EXPECT_EQ(log.texts(spdlog::level::warn).size(), 3u);
}

class FindBundleFromTest : public BundleTreeTest {};

TEST_F(FindBundleFromTest, FindsTheNearestConfigurationUpwards) {
    writeBundle("outer", "Outer");
    writeBundle("outer/inner", "Inner");
    write("outer/inner/a/b/model.quarn", "");
    write("outer/top.quarn", "");
    struct Case {
        fs::path from;
        const char* expected;
    };
    // The nearest configuration wins: from a/b/model.quarn the walk passes b and a, finds the one
    // in inner and never gets to outer. The start may be a file, a directory or the configuration
    // itself, and need not exist, even when its parent directory is missing as well. In the last
    // case the two parent steps lead from inner/a to outer/top.quarn, hence Outer.
    const Case cases[] = {
        {root() / "outer/inner/a/b/model.quarn", "Inner"},
        {root() / "outer/inner/a", "Inner"},
        {root() / "outer/inner/config.quarn", "Inner"},
        {root() / "outer/top.quarn", "Outer"},
        {root() / "outer/inner/a/missing.quarn", "Inner"},
        {root() / "outer/inner/gone/missing.quarn", "Inner"},
        {root() / "outer/inner/a/../../top.quarn", "Outer"},
    };
    for (const auto& c : cases) {
        auto config = FindBundle::findBundleFrom(c.from);
        ASSERT_TRUE(config.has_value()) << c.from;
        EXPECT_EQ(config->name, c.expected) << c.from;
    }
}

// A bundle beside the start does not count, only one above it. The walk does not end at root(), so
// the test needs the directories above the test's own tree to hold no configuration.
TEST_F(FindBundleFromTest, AFileOutsideEveryBundleHasNone) {
    writeBundle("bundle", "A");
    const fs::path outside = write("plain/model.quarn", "");
    EXPECT_FALSE(FindBundle::findBundleFrom(outside).has_value());
    EXPECT_FALSE(FindBundle::findBundleFrom(root() / "plain/missing.quarn").has_value());
}

TEST_F(FindBundleFromTest, ParentStepsAreResolvedBeforeWalkingUp) {
    // "bundle/../plain" lies in "plain"; walking the spelling up would wrongly visit "bundle".
    writeBundle("bundle", "A");
    write("plain/model.quarn", "");
    EXPECT_FALSE(FindBundle::findBundleFrom(root() / "bundle/../plain/model.quarn").has_value());
}

class ResolveBundleConfigTest : public BundleTreeTest {};

// Once lib itself has a configuration its subdirectories are not searched, so Sub does not appear.
TEST_F(ResolveBundleConfigTest, ASearchPathThatIsABundleContributesOnlyItself) {
    writeBundle("lib", "Lib");
    writeBundle("lib/sub", "Sub");
    EXPECT_THAT(names(FindBundle::resolveBundleConfigFromPaths({(root() / "lib").string()})), ElementsAre("Lib"));
}

// Only one level is searched: group has no configuration of its own, and the bundle below it is
// not found. Zed is written first but comes last, so the order follows from sorting and not from
// creation.
TEST_F(ResolveBundleConfigTest, OtherSearchPathsContributeTheirImmediateSubdirectoriesSortedByName) {
    writeBundle("all/zed", "Zed");
    writeBundle("all/alpha", "Alpha");
    writeBundle("all/group/deeper", "Deeper");
    write("all/loose.quarn", "");
    write("all/config.txt", "");
    EXPECT_THAT(names(FindBundle::resolveBundleConfigFromPaths({(root() / "all").string()})),
                ElementsAre("Alpha", "Zed"));
}

TEST_F(ResolveBundleConfigTest, OneBundleDirectoryIsOneRecordHoweverItIsSpelled) {
    writeBundle("all/A", "A");
    writeBundle("all/B", "B");
    fs::create_directory_symlink(root() / "all/A", root() / "linkToA");
    // The first entry already yields A and B. The others name the same directories directly, with
    // parent or dot steps, with a trailing slash, through a link, or by repeating the first entry,
    // and must add nothing.
    const std::vector<std::string> searchPaths = {
        (root() / "all").string(),          (root() / "all/A").string(), (root() / "all/../all/A").string(),
        (root() / "all/./B/").string(),     (root() / "linkToA").string(), (root() / "all").string(),
    };
    const auto configs = FindBundle::resolveBundleConfigFromPaths(searchPaths);
    ASSERT_THAT(names(configs), ElementsAre("A", "B"));
    // The spelling met first is kept.
    EXPECT_EQ(configs[0].path, root() / "all/A/config.quarn");
    // The directory of A has no model files, and its own configuration is not counted among the
    // files.
    EXPECT_EQ(configs[0].files, std::vector<fs::path>{});
}

// A bundle is told apart by its directory and not by its name, and the results follow the order of
// the search paths.
TEST_F(ResolveBundleConfigTest, BundlesOfOneNameInTwoDirectoriesAreBothKept) {
    writeBundle("one/X", "Same");
    writeBundle("two/X", "Same");
    const auto configs =
        FindBundle::resolveBundleConfigFromPaths({(root() / "one").string(), (root() / "two").string()});
    ASSERT_THAT(names(configs), ElementsAre("Same", "Same"));
    EXPECT_EQ(configs[1].path, root() / "two/X/config.quarn");
}

// An empty path, a missing directory and a plain file are all errors and are not skipped as if
// they held no bundles. Looking up a single name fails in the same way as resolving the list.
TEST_F(ResolveBundleConfigTest, SearchPathsThatCannotBeListedThrow) {
    const fs::path missing = root() / "missing";
    const fs::path file = write("file.txt", "");
    for (const std::string& searchPath : {std::string(), missing.string(), file.string()}) {
        EXPECT_THROW(FindBundle::resolveBundleConfigFromPaths({searchPath}), fs::filesystem_error) << searchPath;
        EXPECT_THROW(FindBundle::findBundle("A", {searchPath}), fs::filesystem_error) << searchPath;
    }
}

// A is valid but is not returned either: one configuration that cannot be read ends the whole
// search with an exception, so callers never get a partial list.
TEST_F(ResolveBundleConfigTest, AMalformedConfigurationDropsTheWholeList) {
    writeBundle("all/A", "A");
    write("all/B/config.quarn", "x is Real: 1\n");
    EXPECT_THROW(FindBundle::resolveBundleConfigFromPaths({(root() / "all").string()}), std::runtime_error);
}

// Both search paths offer a B, and the one in the earlier path is returned. Names are compared
// with their case, so "b" finds nothing.
TEST_F(ResolveBundleConfigTest, FindBundleReturnsTheFirstBundleOfThatName) {
    writeBundle("one/A", "A");
    writeBundle("one/B", "B");
    writeBundle("two/B", "B");
    const std::vector<std::string> searchPaths = {(root() / "one").string(), (root() / "two").string()};
    auto found = FindBundle::findBundle("B", searchPaths);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, root() / "one/B/config.quarn");
    EXPECT_FALSE(FindBundle::findBundle("b", searchPaths).has_value());
}

}  // namespace
}  // namespace Quarn::Bundle
