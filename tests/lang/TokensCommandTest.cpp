#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace Quarn {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built `quarn tokens` in a fresh directory holding the test's files; arguments go to
// the program as they are, without a shell.
class TokensCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarn-tokens-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string read(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {QUARN_BINARY_DIR "/bin/quarn", "tokens"});
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const std::string outPath = (dir_ / ".out").string();
        const std::string errPath = (dir_ / ".err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        RunResult result;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = read(outPath);
        result.err = read(errPath);
        return result;
    }

    fs::path dir_;
};

TEST_F(TokensCommand, PrintsTokensThenErrors) {
    const std::string path = write("m.quarn", "\xEF\xBB\xBF" "Wheel is Body:\n    r: 0.5 = 1\n").string();
    const RunResult result = run({path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "1:1 Identifier Wheel\n"
              "1:7 Is is\n"
              "1:10 Identifier Body\n"
              "1:14 Colon :\n"
              "2:5 Identifier r\n"
              "2:6 Colon :\n"
              "2:8 Number 0.5\n"
              "2:14 Number 1\n"
              "3:1 EndOfFile\n" +
                  path + ":2:13 Unexpected character\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(TokensCommand, CleanFileExitsZeroAndKeepsThePathAsGiven) {
    write("ok.quarn", "x is Real: 1\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const RunResult result = run({"ok.quarn"});
    fs::current_path(previous);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "1:1 Identifier x\n1:3 Is is\n1:6 Identifier Real\n1:10 Colon :\n1:12 Number 1\n2:1 EndOfFile\n");

    const RunResult empty = run({write("empty.quarn", "").string()});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "1:1 EndOfFile\n");
}

TEST_F(TokensCommand, EscapesControlBytesSoEachTokenAndErrorIsOneLine) {
    const std::string path = write("odd\nname.quarn", "d: \"\"\"a\n\tb\\\"\"\"\n`x\x01y` \x1b[2J\n").string();
    const RunResult result = run({path});
    EXPECT_EQ(result.status, 1);
    const std::string escapedPath = (dir_ / "odd\\nname.quarn").string();
    EXPECT_EQ(result.out,
              "1:1 Identifier d\n"
              "1:2 Colon :\n"
              "1:4 MultilineString \"\"\"a\\n\\tb\\\\\"\"\"\n"
              "3:1 Identifier x\\x01y\n"
              "3:9 Number 2\n"
              "3:10 Identifier J\n"
              "4:1 EndOfFile\n" +
                  escapedPath + ":3:8 Unexpected character\n");
}

TEST_F(TokensCommand, UsageAndUnreadableFilesExitTwo) {
    const fs::path missing = dir_ / "missing.quarn";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{missing.string()}, "quarn: Failed to open file \"" + missing.string() + "\"\n"},
        {{dir_.string()}, "quarn: Failed to open file \"" + dir_.string() + "\"\n"},
        {{}, "quarn: tokens needs exactly one FILE argument (usage: quarn tokens FILE)\n"},
        {{"a", "b"}, "quarn: tokens needs exactly one FILE argument (usage: quarn tokens FILE)\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.out, "") << c.err;
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
}  // namespace Quarn
