// `quarn parse` and `quarn print`, run as the built program in a fresh directory.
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
    bool operator==(const RunResult&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const RunResult& result) {
    return stream << "status " << result.status << "\nout:\n" << result.out << "err:\n" << result.err;
}

class ParserCommand : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarn-parse-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(dir_);  // so that relative paths name the test's files
    }
    void TearDown() override {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    static std::string read(const fs::path& path) {
        std::ifstream stream(path, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Runs `quarn ARGS...` without a shell, capturing both output streams.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), QUARN_BINARY_DIR "/bin/quarn");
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
    fs::path previous_;
};

TEST_F(ParserCommand, ParsePrintsTheErrorsOfEveryFileInOrder) {
    write("ok.quarn", "Foo:\n    x: 1\n");
    write("bad.quarn", "Foo:\n    x: 1 +\nBar is\n");
    write("worse\x1b.quarn", "Foo QQQ\n");
    EXPECT_EQ((RunResult{0, "", ""}), run({"parse", "ok.quarn"}));
    EXPECT_EQ((RunResult{1,
                         "bad.quarn:2:11 Invalid expression\n"
                         "bad.quarn:3:8 Expected a model reference\n"
                         "worse\\x1B.quarn:1:5 Invalid syntax\n",
                         ""}),
              run({"parse", "bad.quarn", "ok.quarn", "worse\x1b.quarn"}));
}

TEST_F(ParserCommand, ParseGoesOnPastAnUnreadableFileAndExitsTwo) {
    write("bad.quarn", "Foo QQQ\n");
    const RunResult result = run({"parse", "missing.quarn", "bad.quarn"});
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("bad.quarn:1:5 Invalid syntax\n", result.out);
    EXPECT_EQ("quarn: Failed to open file \"" + (dir_ / "missing.quarn").string() + "\"\n", result.err);
}

TEST_F(ParserCommand, PrintWritesTheDocumentBackWithErrorsApart) {
    write("ok.quarn", "const Wheel is Body:\n  .color: \"red\"\n  r: (1 + 2) * 3\n");
    EXPECT_EQ((RunResult{0, "const Wheel is Body:\n    .color: \"red\"\n    r: (1 + 2) * 3\n\n", ""}),
              run({"print", "ok.quarn"}));

    write("bad.quarn", "Foo:\n    x: 1 2\n    y: 2\n");
    EXPECT_EQ((RunResult{1, "Foo:\n    y: 2\n\n", "bad.quarn:2:10 Invalid expression\n"}),
              run({"print", "bad.quarn"}));
}

TEST_F(ParserCommand, UsageErrorsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"parse"}, "quarn: parse needs at least one FILE argument (usage: quarn parse FILE...)\n"},
        {{"print"}, "quarn: print needs exactly one FILE argument (usage: quarn print FILE)\n"},
        {{"print", "a", "b"}, "quarn: print needs exactly one FILE argument (usage: quarn print FILE)\n"},
        {{"print", "missing.quarn"}, "quarn: Failed to open file \"" + (dir_ / "missing.quarn").string() + "\"\n"},
    };
    for (const auto& [args, err] : cases) {
        EXPECT_EQ((RunResult{2, "", err}), run(args));
    }
}

}  // namespace
}  // namespace Quarn
