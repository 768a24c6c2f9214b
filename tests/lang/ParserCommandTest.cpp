// `quarn parse` and `quarn print`, run as the built program in a fresh directory.
#include <gtest/gtest.h>

#include "support/CommandTest.h"

namespace Quarn {
namespace {

using Testing::RunResult;
using ParserCommand = Testing::CommandTest;

// A clean file gives no output and status 0; any syntax error gives status 1, with the errors on
// standard output. They follow the order of the arguments, and the clean file between the two
// others adds nothing. In "    x: 1 +" the plus is in column 10 and the error is placed just after
// it, in column 11.
TEST_F(ParserCommand, ParsePrintsTheErrorsOfEveryFileInOrder) {
    write("ok.quarn", "Foo:\n    x: 1\n");
    write("bad.quarn", "Foo:\n    x: 1 +\nBar is\n");
    // The escape byte in the file name must come out as the four visible characters \x1B in the
    // error line.
    write("worse\x1b.quarn", "Foo QQQ\n");
    EXPECT_EQ((RunResult{0, "", ""}), run({"parse", "ok.quarn"}));
    EXPECT_EQ((RunResult{1,
                         "bad.quarn:2:11 Invalid expression\n"
                         "bad.quarn:3:8 Expected a model reference\n"
                         "worse\\x1B.quarn:1:5 Invalid syntax\n",
                         ""}),
              run({"parse", "bad.quarn", "ok.quarn", "worse\x1b.quarn"}));
}

// Status 2 for the unreadable file wins over the 1 that the syntax error alone would give. The two
// kinds of message are kept apart: syntax errors on standard output, the read failure on standard
// error.
TEST_F(ParserCommand, ParseGoesOnPastAnUnreadableFileAndExitsTwo) {
    write("bad.quarn", "Foo QQQ\n");
    const RunResult result = run({"parse", "missing.quarn", "bad.quarn"});
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("bad.quarn:1:5 Invalid syntax\n", result.out);
    EXPECT_EQ("quarn: cannot read \"missing.quarn\": No such file or directory\n", result.err);
}

// Here standard output carries the document, so syntax errors move to standard error, unlike with
// parse. The two-space indent comes back as four.
TEST_F(ParserCommand, PrintWritesTheDocumentBackWithErrorsApart) {
    write("ok.quarn", "const Wheel is Body:\n  .color: \"red\"\n  r: (1 + 2) * 3\n");
    EXPECT_EQ((RunResult{0, "const Wheel is Body:\n    .color: \"red\"\n    r: (1 + 2) * 3\n\n", ""}),
              run({"print", "ok.quarn"}));

    // Only the faulty member x is lost; y after it is still printed, and the status is 1.
    write("bad.quarn", "Foo:\n    x: 1 2\n    y: 2\n");
    EXPECT_EQ((RunResult{1, "Foo:\n    y: 2\n\n", "bad.quarn:2:10 Invalid expression\n"}),
              run({"print", "bad.quarn"}));
}

// The printer writes no import: the command writes them first, so that the text still loads,
// and prints back the same text again.
TEST_F(ParserCommand, PrintKeepsTheImports) {
    const std::string text =
        "import \"arm.urdf\" as Robots.`my-arm`:\n    .scale: 0.001\nimport \"x.urdf\"\n\nM:\n    x: 1\n\n";
    // The text is already in printed form, so the output must equal it exactly once the comment is
    // gone. The second run then prints that output again and must change nothing.
    write("m.quarn", "# a comment, not kept\n" + text);
    EXPECT_EQ(run({"print", "m.quarn"}), (RunResult{0, text, ""}));
    write("again.quarn", text);
    EXPECT_EQ(run({"print", "again.quarn"}), (RunResult{0, text, ""}));
}

// Control characters of the text reach no terminal as they are: escaped, with a warning.
TEST_F(ParserCommand, PrintEscapesControlCharacters) {
    // The string holds a raw escape byte and also a written backslash and n. Only the raw byte is
    // replaced; the written escape passes unchanged.
    write("m.quarn", "M:\n    s: \"a\x1b[31mb\\n\"\n");
    const RunResult printed = run({"print", "m.quarn"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.out, "M:\n    s: \"a\\x1B[31mb\\n\"\n\n");
    EXPECT_EQ(printed.err, "quarn: warning: control characters in the printed text are written escaped: it does not "
                           "read back as it was\n");
}

// Wrong argument counts and, for print, an unreadable file share status 2 and leave standard
// output empty.
TEST_F(ParserCommand, UsageErrorsExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"parse"}, "quarn: parse needs at least one FILE argument (usage: quarn parse FILE...)\n"},
        {{"print"}, "quarn: print needs exactly one FILE argument (usage: quarn print FILE)\n"},
        {{"print", "a", "b"}, "quarn: print needs exactly one FILE argument (usage: quarn print FILE)\n"},
        {{"print", "missing.quarn"}, "quarn: cannot read \"missing.quarn\": No such file or directory\n"},
    };
    for (const auto& [args, err] : cases) {
        EXPECT_EQ((RunResult{2, "", err}), run(args));
    }
}

}  // namespace
}  // namespace Quarn
