#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/core/DirectoryWatch.h"
#include "quarn/core/LoadCache.h"
#include "BundleTreeFixture.h"

namespace Quarn::Testing {
namespace {

using Core::DirectoryWatch;

class DirectoryWatchTest : public BundleTreeTest {
protected:
    void SetUp() override {
        BundleTreeTest::SetUp();
        watch().setEnabled(true);
        write("bundle/a.quarn", "A:\n    x is Real: 1\n");
        mkdir("bundle/sub");
        if (watch().cover({root().string()}) == DirectoryWatch::kUnwatched) {
            GTEST_SKIP() << "the kernel's change reports (inotify) are not available here";
        }
    }
    void TearDown() override {
        watch().setEnabled(true);
        BundleTreeTest::TearDown();
    }
    static DirectoryWatch& watch() { return Core::Api::LoadCache::process()->watch(); }
    std::vector<std::string> bundleDirectories() const {
        return {(root() / "bundle").string(), (root() / "bundle/sub").string()};
    }
};

// Every way a change can reach a watched directory advances the generation; a change in a
// subdirectory counts when the subdirectory is covered too.
TEST_F(DirectoryWatchTest, EveryKindOfChangeIsReported) {
    const fs::path file = root() / "bundle/a.quarn";
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"append", [&] { std::ofstream(file, std::ios::app) << "    y is Real: 2\n"; }},
        {"truncate", [&] { ASSERT_EQ(truncate(file.c_str(), 3), 0); }},
        {"times set back", [&] {
             const struct timespec times[2] = {{1, 0}, {1, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         }},
        {"mode", [&] { ASSERT_EQ(chmod(file.c_str(), 0600), 0); }},
        {"new file", [&] { write("bundle/b.quarn", "B:\n"); }},
        {"new file in subdirectory", [&] { write("bundle/sub/c.quarn", "C:\n"); }},
        {"rename", [&] { fs::rename(root() / "bundle/b.quarn", root() / "bundle/d.quarn"); }},
        {"remove", [&] { fs::remove(root() / "bundle/d.quarn"); }},
        {"new directory", [&] { mkdir("bundle/other"); }},
        {"removed subdirectory", [&] { fs::remove_all(root() / "bundle/sub"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        std::vector<std::string> directories = {(root() / "bundle").string()};
        if (fs::exists(root() / "bundle/sub")) {
            directories.push_back((root() / "bundle/sub").string());
        }
        const auto covered = watch().cover(directories);
        ASSERT_NE(covered, DirectoryWatch::kUnwatched);
        EXPECT_EQ(watch().generation(), covered);
        change();
        EXPECT_NE(watch().generation(), covered);
    }
}

TEST_F(DirectoryWatchTest, ReadingAndListingReportNothing) {
    const auto covered = watch().cover(bundleDirectories());
    ASSERT_NE(covered, DirectoryWatch::kUnwatched);
    std::string text;
    std::getline(std::ifstream(root() / "bundle/a.quarn"), text);
    EXPECT_EQ(text, "A:");
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(root() / "bundle")) {
    }
    struct stat status {};
    EXPECT_EQ(stat((root() / "bundle/a.quarn").c_str(), &status), 0);
    EXPECT_EQ(watch().generation(), covered);
}

// A directory renamed away and replaced by another under the same path: the rename is reported,
// and covering the path again watches the directory that is there now.
TEST_F(DirectoryWatchTest, ADirectoryReplacedUnderItsPathIsWatchedAnew) {
    const std::string path = (root() / "bundle").string();
    const auto first = watch().cover({path});
    ASSERT_NE(first, DirectoryWatch::kUnwatched);
    fs::rename(root() / "bundle", root() / "old");
    mkdir("bundle");
    EXPECT_NE(watch().generation(), first);

    const auto second = watch().cover({path});
    ASSERT_NE(second, DirectoryWatch::kUnwatched);
    write("bundle/new.quarn", "N:\n");
    EXPECT_NE(watch().generation(), second);
}

TEST_F(DirectoryWatchTest, NothingIsCoveredWhenOffOrWhenADirectoryCannotBeWatched) {
    EXPECT_EQ(watch().cover({(root() / "missing").string()}), DirectoryWatch::kUnwatched);
    EXPECT_EQ(watch().cover({(root() / "bundle/a.quarn").string()}), DirectoryWatch::kUnwatched);

    const auto covered = watch().cover(bundleDirectories());
    ASSERT_NE(covered, DirectoryWatch::kUnwatched);
    watch().setEnabled(false);
    EXPECT_NE(watch().generation(), covered);
    EXPECT_EQ(watch().cover(bundleDirectories()), DirectoryWatch::kUnwatched);
}

// A forked child shares the parent's report queue; it must neither trust the parent's generation
// nor take the parent's reports.
TEST_F(DirectoryWatchTest, AForkedChildNeitherTrustsNorTakesItsParentsReports) {
    const auto covered = watch().cover(bundleDirectories());
    ASSERT_NE(covered, DirectoryWatch::kUnwatched);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool fresh = watch().generation() != covered;
        write("bundle/from-child.quarn", "C:\n");
        watch().generation();
        _exit(fresh ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(watch().generation(), covered);
}

}  // namespace
}  // namespace Quarn::Testing
