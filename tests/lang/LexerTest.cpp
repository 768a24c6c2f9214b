/*
 * Pins down what the scanner makes of a text: its tokens, their one-based positions and the errors
 * it reports. Table tests pass cases to expectLexes, which runs lex on each input and compares
 * readable descriptions of tokens and errors. Tests that need token types, lexeme pointers or an
 * exact length call the Lexer directly. Throughout, an error does not stop the scan, and the token
 * list still ends in EndOfFile.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/Lexer.h"

namespace Quarn {
namespace {

// What a user sees of one tokenize call: each token as "LINE:COLUMN Type lexeme" (no blank
// before an empty lexeme) and each error as the formatter renders it.
struct Lexed {
    std::vector<std::string> tokens;
    std::vector<std::string> errors;
};

std::string describe(const Token& token) {
    std::string text = std::to_string(token.line) + ":" + std::to_string(token.column) + " " +
                       std::string(tokenTypeName(token.type));
    return token.lexeme.empty() ? text : text + " " + token.lexeme;
}

// Tokenizes a copy of `text` held in a buffer of exactly its size, without a terminating NUL,
// so that a sanitizer build catches any read past the end.
Lexed lex(std::string_view text, const std::string& sourceId = "t.quarn") {
    // The buffer lives until lex returns, and the loop below turns each token into a string of its
    // own, so nothing refers to the buffer afterwards. For an empty text the array has no
    // elements, but the pointer is still not null.
    auto buffer = std::make_unique<char[]>(text.size());
    std::memcpy(buffer.get(), text.data(), text.size());
    ErrorReporter reporter;
    Lexed lexed;
    for (const Token& token : Lexer::tokenize(buffer.get(), text.size(), sourceId, reporter)) {
        lexed.tokens.push_back(describe(token));
    }
    ErrorFormatter formatter;
    for (const auto& error : reporter) {
        lexed.errors.push_back(formatter.format(*error));
    }
    return lexed;
}

// The errors default to an empty list, so a case that leaves them out asserts that none are
// reported. The input is a std::string and not a char pointer so that it can contain NUL bytes.
struct Case {
    std::string input;
    std::vector<std::string> tokens;
    std::vector<std::string> errors = {};
};

// A failure is reported at these shared lines, so the input is printed to tell which case it was.
// EXPECT is used so that the remaining cases still run.
void expectLexes(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const Lexed lexed = lex(c.input);
        EXPECT_EQ(lexed.tokens, c.tokens) << "input: " << c.input;
        EXPECT_EQ(lexed.errors, c.errors) << "input: " << c.input;
    }
}

// Two forms depend on the next byte: - directly followed by > is one Arrow, and a point followed
// by a digit starts a number, so x.5 is x and .5 rather than a member access. A leading minus is a
// token of its own and never part of the number.
TEST(Lexer, PunctuationAndEndOfFile) {
    expectLexes({
        {"", {"1:1 EndOfFile"}},
        {"a\n", {"1:1 Identifier a", "2:1 EndOfFile"}},
        {"( ) { } [ ] . - + : / * , ->",
         {"1:1 LeftParen (", "1:3 RightParen )", "1:5 LeftBrace {", "1:7 RightBrace }", "1:9 LeftBracket [",
          "1:11 RightBracket ]", "1:13 Dot .", "1:15 Minus -", "1:17 Plus +", "1:19 Colon :", "1:21 Slash /",
          "1:23 Star *", "1:25 Comma ,", "1:27 Arrow ->", "1:29 EndOfFile"}},
        {"a->b", {"1:1 Identifier a", "1:2 Arrow ->", "1:4 Identifier b", "1:5 EndOfFile"}},
        {"a - > b",
         {"1:1 Identifier a", "1:3 Minus -", "1:7 Identifier b", "1:8 EndOfFile"},
         {"t.quarn:1:6 Unexpected character"}},
        {"-1", {"1:1 Minus -", "1:2 Number 1", "1:3 EndOfFile"}},
        {"x.y", {"1:1 Identifier x", "1:2 Dot .", "1:3 Identifier y", "1:4 EndOfFile"}},
        {"x.5", {"1:1 Identifier x", "1:2 Number .5", "1:4 EndOfFile"}},
        {"f(a, [1])",
         {"1:1 Identifier f", "1:2 LeftParen (", "1:3 Identifier a", "1:4 Comma ,", "1:6 LeftBracket [",
          "1:7 Number 1", "1:8 RightBracket ]", "1:9 RightParen )", "1:10 EndOfFile"}},
    });
}

// An exponent needs a digit after e or after e-; a plus sign is not accepted. Otherwise the number
// before the e is still delivered, an error is reported where the digit was expected, and the rest
// up to the next blank is dropped: in 2Ex) the closing parenthesis is lost too. A point without
// digits after it ends the number, so 3.e5 is 3. and the name e5.
TEST(Lexer, Numbers) {
    expectLexes({
        {"12 0.5 .5 3.", {"1:1 Number 12", "1:4 Number 0.5", "1:8 Number .5", "1:11 Number 3.", "1:13 EndOfFile"}},
        {"1e-3 1E5", {"1:1 Number 1e-3", "1:6 Number 1E5", "1:9 EndOfFile"}},
        {"2.5e10 .5E-2", {"1:1 Number 2.5e10", "1:8 Number .5E-2", "1:13 EndOfFile"}},
        // A number that starts with a point may take a second fraction; one starting with a digit
        // stops at its second point.
        {".5.25", {"1:1 Number .5.25", "1:6 EndOfFile"}},
        {"1.5.25", {"1:1 Number 1.5", "1:4 Number .25", "1:7 EndOfFile"}},
        {"3.e5", {"1:1 Number 3.", "1:3 Identifier e5", "1:5 EndOfFile"}},
        {"1.x", {"1:1 Number 1.", "1:3 Identifier x", "1:4 EndOfFile"}},
        {"12ab", {"1:1 Number 12", "1:3 Identifier ab", "1:5 EndOfFile"}},
        {"2e", {"1:1 Number 2", "1:3 EndOfFile"}, {"t.quarn:1:3 Invalid expression"}},
        {"2e-", {"1:1 Number 2", "1:4 EndOfFile"}, {"t.quarn:1:4 Invalid expression"}},
        {"2e+3 x", {"1:1 Number 2", "1:6 Identifier x", "1:7 EndOfFile"}, {"t.quarn:1:3 Invalid expression"}},
        {"2Ex)\ty\nz",
         {"1:1 Number 2", "1:6 Identifier y", "2:1 Identifier z", "2:2 EndOfFile"},
         {"t.quarn:1:3 Invalid expression"}},
        {"7e-)\n8", {"1:1 Number 7", "2:1 Number 8", "2:2 EndOfFile"}, {"t.quarn:1:4 Invalid expression"}},
    });
}

// A keyword must match as a whole word and in lower case. The word this is an ordinary identifier
// for the lexer, which is why later stages recognize it by its text.
TEST(Lexer, NamesAndKeywords) {
    expectLexes({
        {"is becomes fn static true false operator const external import as",
         {"1:1 Is is", "1:4 Becomes becomes", "1:12 Fn fn", "1:15 Static static", "1:22 True true",
          "1:27 False false", "1:33 Operator operator", "1:42 Const const", "1:48 External external",
          "1:57 Import import", "1:64 As as", "1:66 EndOfFile"}},
        {"Is iss _is is2 True this",
         {"1:1 Identifier Is", "1:4 Identifier iss", "1:8 Identifier _is", "1:12 Identifier is2",
          "1:16 Identifier True", "1:21 Identifier this", "1:25 EndOfFile"}},
        {"Math.Vec3", {"1:1 Identifier Math", "1:5 Dot .", "1:6 Identifier Vec3", "1:10 EndOfFile"}},
    });
}

// The lexeme is the text between the backticks, while the position is that of the opening one and
// the columns count both. An empty name reports an error but still delivers an Identifier. An
// unterminated one delivers no token, and scanning goes on in the next line.
TEST(Lexer, BacktickNames) {
    expectLexes({
        {"`is`", {"1:1 Identifier is", "1:5 EndOfFile"}},
        {"a `front axle-2.x` b",
         {"1:1 Identifier a", "1:3 Identifier front axle-2.x", "1:20 Identifier b", "1:21 EndOfFile"}},
        {"x ``", {"1:1 Identifier x", "1:3 Identifier", "1:5 EndOfFile"},
         {"t.quarn:1:3 Identifier strings must be non-empty"}},
        {"`ab\ncd", {"2:1 Identifier cd", "2:3 EndOfFile"}, {"t.quarn:1:4 String not terminated"}},
        {"`abc", {"1:5 EndOfFile"}, {"t.quarn:1:5 String not terminated"}},
        {"`", {"1:2 EndOfFile"}, {"t.quarn:1:2 String not terminated"}},
    });
}

// Unlike backtick names, strings keep their quotes in the lexeme. Columns count bytes and not
// characters, so the two-byte letter moves the end of the text to column 8. A multiline string is
// placed where it opens, and what follows is counted from its last line, which puts x at 3:8. An
// unterminated string gives an error where the scan stopped and no token.
TEST(Lexer, Strings) {
    expectLexes({
        {"\"ab c\" x", {"1:1 String \"ab c\"", "1:8 Identifier x", "1:9 EndOfFile"}},
        {"\"\"", {"1:1 String \"\"", "1:3 EndOfFile"}},
        // No escapes: a backslash is an ordinary byte, so this string ends at the second quote.
        {"\"a\\\"b", {"1:1 String \"a\\\"", "1:5 Identifier b", "1:6 EndOfFile"}},
        {"\"caf\xC3\xA9\"", {"1:1 String \"caf\xC3\xA9\"", "1:8 EndOfFile"}},
        {"\"ab\nc", {"2:1 Identifier c", "2:2 EndOfFile"}, {"t.quarn:1:4 String not terminated"}},
        {"\"abc", {"1:5 EndOfFile"}, {"t.quarn:1:5 String not terminated"}},
        {"\"", {"1:2 EndOfFile"}, {"t.quarn:1:2 String not terminated"}},
        {"\"\"\"a\nb\n  c\"\"\" x", {"1:1 MultilineString \"\"\"a\nb\n  c\"\"\"", "3:8 Identifier x", "3:9 EndOfFile"}},
        {"x: \"\"\"\"\"\"", {"1:1 Identifier x", "1:2 Colon :", "1:4 MultilineString \"\"\"\"\"\"", "1:10 EndOfFile"}},
        {"\"\"\"ab\ncd\"\"", {"2:5 EndOfFile"}, {"t.quarn:2:5 String not terminated"}},
    });
}

// The lexeme keeps the @ and both quotes. When no quote follows the @, the error is reported at
// the next column and the rest of that line yields no tokens.
TEST(Lexer, AtStrings) {
    expectLexes({
        {"import @\"meshes/a.obj\"", {"1:1 Import import", "1:8 AtString @\"meshes/a.obj\"", "1:23 EndOfFile"}},
        {"@", {"1:2 EndOfFile"}, {"t.quarn:1:2 Unexpected end of file"}},
        {"@x \"y\"\nz", {"2:1 Identifier z", "2:2 EndOfFile"}, {"t.quarn:1:2 Unexpected character"}},
        {"@\"ab\ncd", {"2:1 Identifier cd", "2:3 EndOfFile"}, {"t.quarn:1:5 String not terminated"}},
        {"@\"", {"1:3 EndOfFile"}, {"t.quarn:1:3 String not terminated"}},
    });
}

// A tab counts as one column and a carriage return as a blank. A comment ends with its line, and a
// quote inside it opens no string.
TEST(Lexer, BlanksAndComments) {
    expectLexes({
        {"\tx", {"1:2 Identifier x", "1:3 EndOfFile"}},
        {"a\r\n  b", {"1:1 Identifier a", "2:3 Identifier b", "2:4 EndOfFile"}},
        {"a # b \"c\n d", {"1:1 Identifier a", "2:2 Identifier d", "2:3 EndOfFile"}},
        {"# only \xC3\xA9", {"1:10 EndOfFile"}},
    });
}

// The error is placed one column after the character, and the byte there is skipped with it: in
// a=b the error is at 1:3 and b is lost, while in a = b only a blank is. The skip counts a column
// even at the end of the text, so x; ends at 1:4.
TEST(Lexer, UnexpectedCharactersSkipTheNextByte) {
    expectLexes({
        {"a = b", {"1:1 Identifier a", "1:5 Identifier b", "1:6 EndOfFile"}, {"t.quarn:1:4 Unexpected character"}},
        {"a=b", {"1:1 Identifier a", "1:4 EndOfFile"}, {"t.quarn:1:3 Unexpected character"}},
        {"x;", {"1:1 Identifier x", "1:4 EndOfFile"}, {"t.quarn:1:3 Unexpected character"}},
        // The skipped byte still counts: skipping a newline starts the next line.
        {"q=\nr", {"1:1 Identifier q", "2:1 Identifier r", "2:2 EndOfFile"}, {"t.quarn:1:3 Unexpected character"}},
        {"=\n\n  x", {"3:3 Identifier x", "3:4 EndOfFile"}, {"t.quarn:1:2 Unexpected character"}},
        // A byte-order mark is not skipped here: two errors, and the byte after it is lost.
        {"\xEF\xBB\xBF" "ab",
         {"1:5 Identifier b", "1:6 EndOfFile"},
         {"t.quarn:1:2 Unexpected character", "t.quarn:1:4 Unexpected character"}},
        {"< > ! % & | ^ ~ ? $ ' \\ x",
         {"1:25 Identifier x", "1:26 EndOfFile"},
         {"t.quarn:1:2 Unexpected character", "t.quarn:1:4 Unexpected character", "t.quarn:1:6 Unexpected character",
          "t.quarn:1:8 Unexpected character", "t.quarn:1:10 Unexpected character",
          "t.quarn:1:12 Unexpected character", "t.quarn:1:14 Unexpected character",
          "t.quarn:1:16 Unexpected character", "t.quarn:1:18 Unexpected character",
          "t.quarn:1:20 Unexpected character", "t.quarn:1:22 Unexpected character",
          "t.quarn:1:24 Unexpected character"}},
    });
}

// A NUL is a byte like any other: it ends neither the text nor the comment or string it lies in.
TEST(Lexer, NulBytesDoNotEndTheText) {
    using namespace std::string_literals;
    // The s suffix is needed on each literal with a NUL in it; a plain literal would be cut at the
    // first NUL when converted to std::string. In the first case the NUL at column 2 is an
    // unexpected character and takes the b along.
    expectLexes({
        {"a\0b c"s, {"1:1 Identifier a", "1:5 Identifier c", "1:6 EndOfFile"}, {"t.quarn:1:3 Unexpected character"}},
        {"\"a\0b\" x"s, {"1:1 String \"a\0b\""s, "1:7 Identifier x", "1:8 EndOfFile"}},
        {"# \0 x\ny"s, {"2:1 Identifier y", "2:2 EndOfFile"}},
        {"`\0` \"\"\"\0\n\0\"\"\" z"s,
         {"1:1 Identifier \0"s, "1:5 MultilineString \"\"\"\0\n\0\"\"\""s, "2:6 Identifier z", "2:7 EndOfFile"}},
    });
}

// Text far denser than model text (three tokens in four bytes) makes more tokens than the first
// estimate holds: they all come out in order, each with its own lexeme and position.
TEST(Lexer, TextDenserThanTheEstimateKeepsEveryToken) {
    // Gives 12000 bytes and 9001 tokens, the last one being EndOfFile.
    constexpr size_t kRows = 3000;
    std::string text;
    for (size_t row = 0; row < kRows; ++row) {
        text += "[,]\n";
    }
    ErrorReporter reporter;
    // The text must be complete before this call and stay unchanged after it, because the lexemes
    // point into it, as the check of their data pointers shows.
    const auto tokens = Lexer::tokenizeInPlace(text.data(), text.size(), "t", reporter);
    EXPECT_EQ(reporter.getErrorCount(), 0u);
    ASSERT_EQ(tokens.size(), 3 * kRows + 1);
    const TokenType types[] = {TokenType::LeftBracket, TokenType::Comma, TokenType::RightBracket};
    // EndOfFile is left out here and checked after the loop. ASSERT ends the test at the first
    // mismatch, which avoids thousands of follow-up failures.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const size_t row = i / 3;
        const size_t column = i % 3;
        ASSERT_EQ(tokens[i].type, types[column]) << i;
        ASSERT_EQ(tokens[i].line, row + 1) << i;
        ASSERT_EQ(tokens[i].column, column + 1) << i;
        // A row takes four bytes with its newline. Token 4, for instance, is in row 1 at column 1
        // and must point at offset 5, the second comma.
        ASSERT_EQ(tokens[i].lexeme.data(), text.data() + 4 * row + column) << i;
        ASSERT_EQ(tokens[i].lexeme.size(), 1u) << i;
    }
    EXPECT_EQ(tokens.back(), Token(TokenType::EndOfFile, "", kRows + 1, 1));
}

// Each line holds an error of a different kind, and the tokens after it are still found. In the
// first line the skipped byte is the blank after =, so the 1 survives.
TEST(Lexer, ErrorsCarryTheSourceIdAndScanningGoesOn) {
    const Lexed lexed = lex("a = 1\nb: 2e\nc: \"x", "models/robot.quarn");
    EXPECT_EQ(lexed.tokens, (std::vector<std::string>{"1:1 Identifier a", "1:5 Number 1", "2:1 Identifier b",
                                                      "2:2 Colon :", "2:4 Number 2", "3:1 Identifier c",
                                                      "3:2 Colon :", "3:6 EndOfFile"}));
    EXPECT_EQ(lexed.errors,
              (std::vector<std::string>{"models/robot.quarn:1:4 Unexpected character",
                                        "models/robot.quarn:2:6 Invalid expression",
                                        "models/robot.quarn:3:6 String not terminated"}));
}

// Every short text over the bytes that start or end a token form ends in exactly one EndOfFile,
// and (under a sanitizer) no text makes the scan read past its end.
TEST(Lexer, AnyShortTextEndsInOneEndOfFile) {
    // Twelve bytes, tried in all texts of length 1 to 4, which makes 22620 texts. The last one is
    // outside ASCII and is negative where char is signed.
    const std::string alphabet = "\"`@#.-e1a=\n\x80";
    std::string text;
    // Captures the text by reference, so each call scans its current content. A failing ASSERT
    // leaves only the lambda, and the loops go on with the next text.
    const auto check = [&text] {
        // An array of exactly the text's size, because a std::string has a terminator behind its
        // content that would hide a read one byte too far.
        auto buffer = std::make_unique<char[]>(text.size());
        std::memcpy(buffer.get(), text.data(), text.size());
        ErrorReporter reporter;
        const auto tokens = Lexer::tokenize(buffer.get(), text.size(), "t", reporter);
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back().type, TokenType::EndOfFile) << text;
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            EXPECT_NE(tokens[i].type, TokenType::EndOfFile) << text;
            EXPECT_GE(tokens[i].line, 1u) << text;
            EXPECT_GE(tokens[i].column, 1u) << text;
        }
    };
    for (size_t length = 1; length <= 4; ++length) {
        // The digits are indexes into the alphabet and count like an odometer whose first position
        // moves fastest.
        std::vector<size_t> digits(length, 0);
        while (true) {
            text.clear();
            for (const size_t digit : digits) {
                text += alphabet[digit];
            }
            check();
            size_t position = 0;
            // A digit that reaches the alphabet's size returns to 0 and carries into the next
            // position: with length 2, {11, 0} is followed by {0, 1}.
            while (position < length && ++digits[position] == alphabet.size()) {
                digits[position++] = 0;
            }
            // The carry ran past the last position, so each combination of this length has been
            // checked.
            if (position == length) {
                break;
            }
        }
    }
}

// The scan must stop at the given length although more readable text follows. With length 2 the
// name is cut to ab.
TEST(Lexer, ReadsOnlyTheGivenLength) {
    const char text[] = "abc \"de\"";
    ErrorReporter reporter;
    const auto tokens = Lexer::tokenize(text, 2, "t", reporter);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], Token(TokenType::Identifier, "ab", 1, 1));
    EXPECT_EQ(tokens[1], Token(TokenType::EndOfFile, "", 1, 3));

    // Seven bytes leave out just the closing quote, so the string counts as unterminated even
    // though the quote is next in memory.
    const auto cut = Lexer::tokenize(text, 7, "t", reporter);
    EXPECT_EQ(cut.back(), Token(TokenType::EndOfFile, "", 1, 8));
    // Both calls share the reporter, so a count of 1 also shows that the first call reported
    // nothing.
    EXPECT_EQ(reporter.getErrorCount(), 1u);
}

}  // namespace
}  // namespace Quarn
