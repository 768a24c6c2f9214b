/*
 * Runs the tokens command on small source files and compares its exit status, standard output and
 * standard error as whole strings. Each test writes its files through the fixture, runs the
 * command and checks the result. Token lines come first and source errors follow them, both on
 * standard output. The status is 0 without errors, 1 with source errors and 2 for a wrong argument
 * count or an unreadable file, which is reported on standard error alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/CommandTest.h"

namespace Quarn {
namespace {

namespace fs = std::filesystem;
using Testing::RunResult;

// Runs `quarn tokens ARGS...` in a fresh directory holding the test's files.
class TokensCommand : public Testing::CommandTest {
protected:
    RunResult runTokens(std::vector<std::string> args) {
        args.insert(args.begin(), "tokens");
        return run(args);
    }
};

TEST_F(TokensCommand, PrintsTokensThenErrors) {
    // The file starts with a UTF-8 byte order mark, which must not shift columns: Wheel is still
    // at 1:1. The = gives no token, only the error after the list.
    const std::string path = write("m.quarn", "\xEF\xBB\xBF" "Wheel is Body:\n    r: 0.5 = 1\n").string();
    const RunResult result = runTokens({path});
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
    const RunResult result = runTokens({"ok.quarn"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "1:1 Identifier x\n1:3 Is is\n1:6 Identifier Real\n1:10 Colon :\n1:12 Number 1\n2:1 EndOfFile\n");

    // Even a file without any text has its end token.
    const RunResult empty = runTokens({write("empty.quarn", "").string()});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "1:1 EndOfFile\n");
}

TEST_F(TokensCommand, EscapesControlBytesSoEachTokenAndErrorIsOneLine) {
    const std::string path = write("odd\nname.quarn", "d: \"\"\"a\n\tb\\\"\"\"\n`x\x01y` \x1b[2J\n").string();
    const RunResult result = runTokens({path});
    EXPECT_EQ(result.status, 1);
    const std::string escapedPath = (dir() / "odd\\nname.quarn").string();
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
    const fs::path missing = dir() / "missing.quarn";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{missing.string()}, "quarn: cannot read \"" + missing.string() + "\": No such file or directory\n"},
        {{dir().string()}, "quarn: cannot read \"" + dir().string() + "\": Is a directory\n"},
        {{}, "quarn: tokens needs exactly one FILE argument (usage: quarn tokens FILE)\n"},
        {{"a", "b"}, "quarn: tokens needs exactly one FILE argument (usage: quarn tokens FILE)\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = runTokens(c.args);
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.out, "") << c.err;
        EXPECT_EQ(result.err, c.err);
    }
}

}  // namespace
}  // namespace Quarn
