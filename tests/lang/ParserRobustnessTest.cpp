// Any text parses to a document without crash, hang or stack overflow, also when it is nested
// thousands of levels deep; the trees returned stay shallow enough for recursive walks. Random
// inputs are drawn from fixed seeds, so every run sees the same texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"

namespace Quarn {
namespace {

struct Outcome {
    std::vector<unsigned long> codes;
    std::string printed;
};

// Parses, prints the tree back (a recursive walk over all of it) and releases it.
Outcome parseAndPrint(const std::string& text) {
    ErrorReporter reporter;
    auto document = Parser::parseDocument(text, "fuzz/input.quarn", reporter);
    EXPECT_NE(nullptr, document);
    Outcome outcome;
    for (const auto& error : reporter) {
        outcome.codes.push_back(error->getErrorCode());
    }
    if (document) {
        NodeToStringVisitor printer;
        document->accept(printer);
        outcome.printed = printer.getString();
    }
    return outcome;
}

std::string repeat(const std::string& fragment, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) {
        text += fragment;
    }
    return text;
}

// Text that parses without errors prints back to text that parses and prints the same.
void expectRoundTrip(const std::string& text, const Outcome& outcome) {
    if (!outcome.codes.empty()) {
        return;
    }
    const Outcome again = parseAndPrint(outcome.printed);
    EXPECT_TRUE(again.codes.empty()) << "input:\n" << text << "\nprinted:\n" << outcome.printed;
    EXPECT_EQ(outcome.printed, again.printed) << "input:\n" << text;
}

TEST(ParserRobustness, RandomBytes) {
    // Mostly bytes that mean something to the lexer, with some arbitrary ones mixed in.
    const std::string meaningful = "abxyz_019.-+*/:,()[]{}@\"`# \t\r\n\n\n    =<>";
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 120, '\0');
        for (char& c : text) {
            c = random() % 8 == 0 ? static_cast<char>(random() % 256) : meaningful[random() % meaningful.size()];
        }
        expectRoundTrip(text, parseAndPrint(text));
    }
}

// Random bytes make an error every few bytes: a large file would make millions of them and hold
// them all. The lexer and the parser stop reading a source after kSyntaxErrorsRead errors, so the
// errors (and the tokens) of any input stay bounded; the first ones are those of a full read.
TEST(ParserRobustness, SyntaxErrorsStopTheReadAtTheLimit) {
    std::mt19937 random(42);
    for (const std::string& meaningful : {std::string(), std::string("ab01:.()[] \n    ")}) {
        SCOPED_TRACE(meaningful.empty() ? "arbitrary bytes" : "token soup");
        std::string text(1 << 20, '\0');
        for (char& c : text) {
            c = meaningful.empty() || random() % 2 == 0 ? static_cast<char>(random() % 256)
                                                        : meaningful[random() % meaningful.size()];
        }
        ErrorReporter reporter;
        ASSERT_NE(Parser::parseDocument(text, "random.quarn", reporter), nullptr);
        EXPECT_GE(reporter.getErrorCount(), kSyntaxErrorsRead);
        EXPECT_LE(reporter.getErrorCount(), kSyntaxErrorsRead * 2 + 16) << "lexer and parser each stop at the limit";

        // A short prefix of the same text, far below the limit, reports what the full read did.
        const std::string head = text.substr(0, 200);
        ErrorReporter full;
        Parser::parseDocument(head, "random.quarn", full);
        ASSERT_LT(full.getErrorCount(), kSyntaxErrorsRead);
        ASSERT_GT(full.getErrorCount(), 0u);
        EXPECT_EQ(full.getErrors().front()->getLine(), reporter.getErrors().front()->getLine());
        EXPECT_EQ(full.getErrors().front()->getColumn(), reporter.getErrors().front()->getColumn());
    }
}

TEST(ParserRobustness, RandomTokenSoups) {
    const std::vector<std::string> fragments = {
        "Foo", "x", "y", "Real", "is", "becomes", "fn", "static", "const", "external", "import", "as",
        "operator", "true", "false", "(", ")", "[", "]", ".", "-", "+", "*", "/", ":", ",", "->", "1",
        "2.5", "\"s\"", "@\"p\"", "\"\"\"m\nl\"\"\"", "`a b`", "# c\n", "\n", "\n", "\n    ", "\n        ",
    };
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const size_t count = random() % 40;
        for (size_t i = 0; i < count; ++i) {
            text += fragments[random() % fragments.size()];
            text += random() % 3 == 0 ? "" : " ";
        }
        expectRoundTrip(text, parseAndPrint(text));
    }
}

// Well-formed fragments assembled at random: all of these parse, so the round trip is checked on
// many shapes of declarations, members and expressions.
TEST(ParserRobustness, RandomWellFormedModelsRoundTrip) {
    const std::vector<std::string> values = {
        "1", "-2.5", "a.b", "f(1, x)", "[1, [2], []]", "(1 + 2) * 3", "1 - (2 - 3)", "-a.b[0]",
        "\"s\"", "true", "g()()", "-(1 + 2)", "2 * -3", "a / (b / c)", "(-1).x", "[1][0]",
        "`my part`.x", "\"\"\"multi\nline\"\"\"", "@\"mesh.obj\"", "1e-3", ".5",
    };
    // "$" stands for a value, "#" for the member's number.
    const std::vector<std::string> members = {
        "m#: $", "m# is Real: $", "m# is Math.Vec3", "m# becomes Real[]", ".k#: -4", ".k#: \"doc\"",
        "fn f#(a: Real, b: X.Y[]) -> Real", "static fn s#()", "m#:\n        x: $\n        .d: 1",
        "a.b#.c: $", "`odd name #`: $",
    };
    const std::vector<std::string> headers = {"Foo#:", "const Foo# is external B.C:", "Foo# is Bar:"};
    std::mt19937 random(99);
    auto fill = [&](std::string text, size_t number) {
        std::string out;
        for (const char c : text) {
            if (c == '#') {
                out += std::to_string(number);
            } else if (c == '$') {
                std::string value = values[random() % values.size()];
                for (int depth = random() % 3; depth > 0; --depth) {
                    const char* operators[] = {" + ", " - ", " * ", " / "};
                    value = "(" + value + ")" + operators[random() % 4] + values[random() % values.size()];
                }
                out += value;
            } else {
                out += c;
            }
        }
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        std::string text = random() % 2 ? "operator + (a: X, b: Real) -> X\n" : "";
        for (size_t model = random() % 3; model < 3; ++model) {
            text += fill(headers[random() % headers.size()], model) + "\n";
            for (size_t i = random() % 5; i < 6; ++i) {
                text += "    " + fill(members[random() % members.size()], i) + "\n";
            }
        }
        text += random() % 2 ? fill("v is Real: $\n", 0) : "";
        const Outcome outcome = parseAndPrint(text);
        EXPECT_TRUE(outcome.codes.empty()) << text;
        expectRoundTrip(text, outcome);
    }
}

TEST(ParserRobustness, DeepNestingIsRefusedWithoutOverflow) {
    const size_t depth = 20000;
    const std::vector<std::string> values = {
        repeat("(", depth) + "1" + repeat(")", depth),
        repeat("[", depth) + repeat("]", depth),
        repeat("-", depth) + "1",
        repeat("f(", depth) + repeat(")", depth),
        "a" + repeat(".b", depth),
        "f" + repeat("()", depth),
        "a" + repeat("[0]", depth),
        "1" + repeat(" + 1", depth),
        "1" + repeat(" * 1", depth),
        repeat("[1, ", depth),
        repeat("(", depth),
    };
    for (const auto& value : values) {
        for (const std::string& text : {"Foo:\n    x: " + value + "\n", "x is Real: " + value + "\n",
                                        "Foo:\n    .a: " + value + "\n"}) {
            const Outcome outcome = parseAndPrint(text);
            EXPECT_EQ(std::vector<unsigned long>{ErrorCode::InvalidExpression}, outcome.codes)
                << text.substr(0, 40);
        }
    }
}

TEST(ParserRobustness, TreesAtTheNestingLimitPrintAndRoundTrip) {
    const std::vector<std::string> values = {
        repeat("[", 256) + repeat("]", 256),
        repeat("(", 255) + "1" + repeat(")", 255),
        repeat("-", 255) + "1",
        "1" + repeat(" + 1", 255),
        "a" + repeat(".b", 255),
        "f" + repeat("(1)", 255),
    };
    for (const auto& value : values) {
        const std::string text = "Foo:\n    x: " + value + "\n";
        const Outcome outcome = parseAndPrint(text);
        EXPECT_TRUE(outcome.codes.empty()) << value.substr(0, 40);
        expectRoundTrip(text, outcome);
    }
}

TEST(ParserRobustness, DeepBlocksAreRefusedWithoutOverflow) {
    std::string text = "Foo:\n";
    for (size_t level = 1; level <= 1000; ++level) {
        text += std::string(level, ' ') + "a:\n";
    }
    text += std::string(1001, ' ') + "x: 1\n";
    const Outcome outcome = parseAndPrint(text);
    EXPECT_EQ(std::vector<unsigned long>{ErrorCode::InvalidExpression}, outcome.codes);
}

}  // namespace
}  // namespace Quarn
