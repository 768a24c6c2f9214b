// The parser's token cursor, its two recovery rules and at-string resolution.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"
#include "quarn/lang/ParserState.h"
#include "support/LogCapture.h"

namespace Quarn::ParserImpl {
namespace {

// A parse state over the tokens of `text`, cursor at the first token.
class ParserStateTest : public testing::Test {
protected:
    // Each call replaces the tokens and the state, so a reference from an earlier call must not be
    // used as the old state afterwards. The reporter is not reset: errors add up over all calls
    // within a test.
    ParserState& stateOver(const std::string& text, const std::string& sourceId = "src.quarn") {
        tokens_ = Lexer::tokenize(text.data(), text.size(), sourceId, reporter_);
        state_.emplace(tokens_, sourceId, reporter_);
        return *state_;
    }

    // The current token as "lexeme@line:column" (EndOfFile as "<eof>@line:column").
    std::string current() {
        ParserState& state = *state_;
        const std::string lexeme = peekType(state) == TokenType::EndOfFile ? "<eof>" : state.current->lexeme;
        return lexeme + "@" + std::to_string(peekLine(state)) + ":" + std::to_string(peekColumn(state));
    }

    // Members are destroyed in reverse order, so the state goes first, before the tokens and the
    // reporter it was built with.
    ErrorReporter reporter_;
    std::vector<Token> tokens_;
    std::optional<ParserState> state_;
};

// There is nothing in front of the first token, so a placeholder at 0:0 is returned instead of a
// read before the start.
TEST_F(ParserStateTest, PreviousTokenAtTheFirstTokenIsNoToken) {
    ParserState& state = stateOver("a b");
    EXPECT_EQ(Token(TokenType::NoToken, "", 0, 0), peekPrevToken(state));
    advance(state);
    EXPECT_EQ(Token(TokenType::Identifier, "a", 1, 1), peekPrevToken(state));
}

TEST_F(ParserStateTest, ReadingPastTheEndLogsAndYieldsNeutralValues) {
    ParserState& state = stateOver("a");
    advance(state);
    advance(state);  // past EndOfFile: the end of the vector
    // Capturing starts after the two advances, so just the six reads below are counted: consume,
    // peekType, peekLine, peekColumn, check and match, one log line each. The consume leaves the
    // cursor at the end. Although peekType answers EndOfFile there, check and match refuse that
    // same type, and nothing reaches the error reporter.
    Testing::LogCapture log;
    EXPECT_EQ(Token(TokenType::NoToken, "", 0, 0), consume(state));
    EXPECT_EQ(state.end, state.current);
    EXPECT_EQ(TokenType::EndOfFile, peekType(state));
    EXPECT_EQ(0u, peekLine(state));
    EXPECT_EQ(0u, peekColumn(state));
    EXPECT_FALSE(check(state, TokenType::EndOfFile, 0));
    EXPECT_FALSE(match(state, TokenType::EndOfFile, 0));
    EXPECT_EQ(std::vector<std::string>(6, "Unexpected end of tokens in src.quarn"), log.texts(spdlog::level::err));
    EXPECT_EQ(0u, reporter_.getErrorCount());
}

TEST_F(ParserStateTest, NextTypeAtTheLastTokenIsNoToken) {
    ParserState& state = stateOver("a");
    EXPECT_EQ(TokenType::EndOfFile, peekNextType(state));
    advance(state);
    EXPECT_EQ(TokenType::NoToken, peekNextType(state));
}

TEST_F(ParserStateTest, SkipFromCurrentTokenStopsAtOrLeftOfTheIndent) {
    ParserState& state = stateOver("a  b c\n  d\n    e\n   f\n");
    advance(state);  // b, column 4
    // The current token counts too: b is in column 4, which is not right of 4, so the cursor
    // stays.
    sync_from_curr_line_to_next_indent_leq(state, 4);
    EXPECT_EQ("b@1:4", current());

    // With limit 3, b (column 4) and c (column 6) are skipped and d in column 3 stops the skip.
    sync_from_curr_line_to_next_indent_leq(state, 3);  // the rest of b's line goes
    EXPECT_EQ("d@2:3", current());

    advance(state);  // e, column 5
    sync_from_curr_line_to_next_indent_leq(state, 4);
    EXPECT_EQ("f@4:4", current());
}

// The cursor starts on a in column 1, which already meets the limit, and still leaves the line.
// This is what sets it apart from the skip that starts at the current token: b goes with its line,
// c in column 3 is too far right, and d stops it.
TEST_F(ParserStateTest, SkipFromNextLineAlwaysLeavesTheCurrentLine) {
    ParserState& state = stateOver("a b\n  c\nd\n");
    sync_from_next_line_to_next_indent_leq(state, 1);
    EXPECT_EQ("d@3:1", current());
}

// The end of the file stands in column 6, right of the limit 1, yet it stops both skips. A second
// skip from there does not move, so recovery cannot run past the last token.
TEST_F(ParserStateTest, BothSkipsStopInFrontOfEndOfFile) {
    ParserState& state = stateOver("a\n  b c");
    advance(state);
    sync_from_curr_line_to_next_indent_leq(state, 1);
    EXPECT_EQ("<eof>@2:6", current());
    sync_from_next_line_to_next_indent_leq(state, 1);
    EXPECT_EQ("<eof>@2:6", current());

    ParserState& other = stateOver("a\n  b");
    sync_from_next_line_to_next_indent_leq(other, 1);
    EXPECT_EQ("<eof>@2:4", current());
}

// The directory is the source id up to and including its last slash or backslash:
// "/models/robot.quarn" gives "/models/", put in front of "meshes/a.obj" inside the quotes. An id
// with no separator adds nothing, and "dir/" is all directory. The token is rewritten in place as
// a String and keeps its position.
TEST_F(ParserStateTest, AtStringsBecomeStringsRelativeToTheSourceDirectory) {
    struct Case {
        const char* sourceId;
        const char* lexeme;
        const char* expected;
    };
    const Case cases[] = {
        {"/models/robot.quarn", "@\"meshes/a.obj\"", "\"/models/meshes/a.obj\""},
        {"C:\\models\\robot.quarn", "@\"a.obj\"", "\"C:\\models\\a.obj\""},
        {"robot.quarn", "@\"meshes/a.obj\"", "\"meshes/a.obj\""},
        {"<unknown>", "@\"\"", "\"\""},
        {"dir/", "@\"a\"", "\"dir/a\""},
    };
    for (const auto& [sourceId, lexeme, expected] : cases) {
        ParserState& state = stateOver("", sourceId);
        Token token(TokenType::AtString, lexeme, 3, 7);
        ASSERT_TRUE(resolve_at_string(state, token)) << lexeme;
        EXPECT_EQ(Token(TokenType::String, expected, 3, 7), token) << sourceId;
    }
}

// A valid lexeme needs the @ and two separate quotes, so the lone quote in @" cannot serve as
// both. A rejected token stays as it was, and each of the five rejections reports one error at the
// token's position.
TEST_F(ParserStateTest, MalformedAtStringsAreRejected) {
    for (const char* lexeme : {"", "@", "@\"", "\"a\"", "@\"a"}) {
        ParserState& state = stateOver("");
        Token token(TokenType::AtString, lexeme, 2, 5);
        EXPECT_FALSE(resolve_at_string(state, token)) << lexeme;
        EXPECT_EQ(Token(TokenType::AtString, lexeme, 2, 5), token);
    }
    ASSERT_EQ(5u, reporter_.getErrorCount());
    EXPECT_EQ(ErrorCode::InvalidSyntax, reporter_.getErrors()[0]->getErrorCode());
    EXPECT_EQ(2u, reporter_.getErrors()[0]->getLine());
    EXPECT_EQ(5u, reporter_.getErrors()[0]->getColumn());
}

// Exactly kMaxNesting levels may be open at once. One more is not entered and reports a single
// error at the token it was given.
TEST_F(ParserStateTest, NestingLevelsAreRefusedBeyondTheLimit) {
    ParserState& state = stateOver("");
    const Token at(TokenType::LeftParen, "(", 4, 9);
    std::vector<std::unique_ptr<NestingLevel>> levels;
    for (size_t i = 0; i < kMaxNesting; ++i) {
        levels.push_back(std::make_unique<NestingLevel>(state, at));
        ASSERT_TRUE(levels.back()->entered());
    }
    {
        const NestingLevel tooDeep(state, at);
        EXPECT_FALSE(tooDeep.entered());
    }
    ASSERT_EQ(1u, reporter_.getErrorCount());
    EXPECT_EQ(ErrorCode::InvalidExpression, reporter_.getErrors()[0]->getErrorCode());
    EXPECT_EQ(4u, reporter_.getErrors()[0]->getLine());
    EXPECT_EQ(9u, reporter_.getErrors()[0]->getColumn());

    levels.clear();
    // Every level, the refused one included, must leave the counter balanced when it ends;
    // otherwise later expressions would meet the limit too early or too late.
    EXPECT_EQ(0u, state.nesting);
}

}  // namespace
}  // namespace Quarn::ParserImpl
