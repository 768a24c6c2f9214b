// What every subcommand of `quarn` shares: the inputs it refuses, the output it cannot lose, the
// wording of its read errors and its help.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/CommandTest.h"

namespace Quarn::Testing {
namespace {

namespace fs = std::filesystem;

class CommandLineTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        write("empty/.keep", "");
    }

    // The subcommand with the arguments that make it read FILE (no bundle takes part).
    static std::vector<std::string> reading(const std::string& command, const std::string& file) {
        if (command == "eval" || command == "check") {
            return {command, "--bundles", "empty", file};
        }
        return {command, file};
    }

    // The subcommands `quarn --help` lists.
    std::vector<std::string> listedCommands() {
        std::vector<std::string> names;
        std::istringstream help(run({"--help"}).out);
        bool inList = false;
        for (std::string line; std::getline(help, line);) {
            if (line == "commands:") {
                inList = true;
            } else if (inList && line.starts_with("  ") && !line.starts_with("   ")) {
                names.push_back(line.substr(2, line.find(' ', 2) - 2));
            } else if (inList && line.empty()) {
                break;
            }
        }
        return names;
    }
};

const std::vector<std::string> kReadingCommands = {"tokens", "parse", "print", "check", "eval"};

TEST_F(CommandLineTest, OnlyRegularFilesAreReadAndEveryFailureIsWordedAlike) {
    fs::create_symlink("/dev/zero", dir() / "zero.quarn");
    fs::create_symlink("/dev/urandom", dir() / "random.quarn");
    ASSERT_EQ(::mkfifo((dir() / "fifo.quarn").c_str(), 0600), 0);
    write("sub/m.quarn", "M\n");
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {"zero.quarn", "not a regular file"},
        {"random.quarn", "not a regular file"},
        {"fifo.quarn", "not a regular file"},
        {"missing.quarn", "No such file or directory"},
        {"sub", "Is a directory"},
        {"sub/m.quarn/x", "Not a directory"},
    };
    for (const auto& command : kReadingCommands) {
        for (const auto& row : cases) {
            EXPECT_EQ(run(reading(command, row.file)),
                      (RunResult{2, "", "quarn: cannot read \"" + row.file + "\": " + row.reason + "\n"}))
                << command << ' ' << row.file;
        }
    }
}

TEST_F(CommandLineTest, StandardInputLargerThanTheCapIsRefused) {
    EXPECT_EQ(run({"eval", "--bundles", "empty", "-"}, "/dev/zero"),
              (RunResult{2, "", "quarn: cannot read standard input: larger than 256 MiB, the most the command line reads\n"}));
}

// A regular file on standard input that is too large is refused by its size, unread: the
// descriptor the program shared is still where it was.
TEST_F(CommandLineTest, StandardInputFromALargeFileIsRefusedUnread) {
    const auto path = write("big.quarn", "");
    std::filesystem::resize_file(path, (std::uintmax_t{256} << 20) + 1);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(runWithInput({"eval", "--bundles", "empty", "-"}, fd),
              (RunResult{2, "", "quarn: cannot read standard input: larger than 256 MiB, the most the command line reads\n"}));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);
}

TEST_F(CommandLineTest, OutputThatCannotBeWrittenExitsTwo) {
    write("m.quarn", "M:\n    x is Int: 1\n");
    std::string many;
    for (int index = 0; index < 5000; ++index) {
        many += "    x" + std::to_string(index) + " is Int: 1\n";
    }
    write("big.quarn", "M:\n" + many);
    const std::vector<std::vector<std::string>> commands = {
        {"eval", "--bundles", "empty", "m.quarn"},
        {"tokens", "m.quarn"},
        {"tokens", "big.quarn"},
        {"print", "m.quarn"},
        {"check", "--bundles", "empty", "--model", "M", "--order", "m.quarn"},
        {"--help"},
        {"help", "eval"},
        {"eval", "--help"},
        {"--version"},
    };
    for (const auto& args : commands) {
        const RunResult result = run(args, "/dev/null", "/dev/full");
        EXPECT_EQ(result.status, 2) << args.front() << ' ' << args.back();
        EXPECT_TRUE(result.err.starts_with("quarn: cannot write standard output: ")) << result;
    }
    EXPECT_EQ(run({"eval", "--bundles", "empty", "m.quarn"}, "/dev/null", "/dev/full").err,
              "quarn: cannot write standard output: No space left on device\n");
}

TEST_F(CommandLineTest, EveryCommandHasHelp) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: quarn ")) << help;
    EXPECT_EQ(run({"-h"}), help);
    EXPECT_EQ(run({"help"}), help);

    const auto names = listedCommands();
    for (const auto& command : kReadingCommands) {
        EXPECT_NE(std::find(names.begin(), names.end(), command), names.end()) << command;
    }
    for (const auto& name : names) {
        const RunResult explained = run({"help", name});
        EXPECT_EQ(explained.status, 0) << name;
        EXPECT_TRUE(explained.out.starts_with("usage: quarn " + name + " ")) << explained;
        EXPECT_EQ(explained.err, "");
        EXPECT_EQ(run({name, "--help"}), explained) << name;
        EXPECT_EQ(run({name, "-h"}), explained) << name;
        EXPECT_EQ(run({name, "m.quarn", "--help"}), explained) << name;
    }
    EXPECT_EQ(run({"help", "nosuch"}),
              (RunResult{2, "", "quarn: help takes one command name, one of those quarn --help lists\n"}));
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("quarn ")) << version;
}

TEST_F(CommandLineTest, TheLogGoesToStandardError) {
    write("m.quarn", "M:\n    x is Int: 1\n");
    const RunResult result = run({"--log-level", "debug", "eval", "--bundles", "empty", "m.quarn"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "{\"x\":1}\n");
    EXPECT_NE(result.err.find("quarn: debug: "), std::string::npos) << result;
    EXPECT_EQ(run({"--log-level", "bogus", "eval", "m.quarn"}),
              (RunResult{2, "", "quarn: unknown log level \"bogus\" (one of trace, debug, info, warn, error, critical, "
                                "off)\n"}));
}

// Only `quarn view` loads the viewer's libraries: OpenSceneGraph, GL, X11 and the Trelk ones
// (ZeroMQ, protobuf). The dynamic loader names every library it loads, dlopen'ed ones too, when
// LD_DEBUG asks it to; the viewer, started for a file that is not there, shows that it would see them.
TEST_F(CommandLineTest, OnlyTheViewerLoadsTheViewersLibraries) {
    write("m.quarn", "M:\n    g is Math.Vec3: Math.Vec3.fromXYZ(0, 0, -9.81)\n");
    ASSERT_EQ(::setenv("LD_DEBUG", "libs", 1), 0);
    const RunResult eval = run({"eval", "m.quarn"});
    const RunResult simulate = run({"simulate", "m.quarn", "--duration", "0"});
    const RunResult view = run({"view", "missing.quarn"});
    ::unsetenv("LD_DEBUG");
    const std::vector<std::string> viewerLibraries = {"libosg", "libOpenThreads", "libGL", "libX11", "libzmq",
                                                      "libprotobuf"};
    for (const RunResult* result : {&eval, &simulate}) {
        ASSERT_NE(result->err.find("libc.so"), std::string::npos) << *result;
        for (const auto& library : viewerLibraries) {
            EXPECT_EQ(result->err.find(library), std::string::npos) << library << '\n' << *result;
        }
    }
    EXPECT_EQ(eval.status, 0) << eval;
    EXPECT_EQ(view.status, 2);
    EXPECT_NE(view.err.find("quarn: cannot read \"missing.quarn\": no such file"), std::string::npos) << view;
    EXPECT_NE(view.err.find("libosg"), std::string::npos) << view;
    EXPECT_NE(view.err.find("libzmq"), std::string::npos) << view;
}

}  // namespace
}  // namespace Quarn::Testing
