/*
 * Holds the parts of the parser's shared machinery that are not inline: error reporting, recovery
 * by indentation, the nesting count and the rewriting of at-strings. The functions share one
 * ParserState, whose cursor, error count and nesting count carry over from call to call. Reporting
 * an error can itself move the cursor, so a rule must read any position it still needs beforehand.
 */
#include "quarn/lang/ParserState.h"

#include <spdlog/spdlog.h>

#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"

namespace Quarn::ParserImpl {
namespace {

// Moves past every token that stands on the current token's line, stopping at EndOfFile.
void skipCurrentLine(ParserState& state) {
    // Taken before the loop because each advance can change what peekLine returns.
    const size_t line = peekLine(state);
    while (peekType(state) != TokenType::EndOfFile && peekLine(state) == line) {
        advance(state);
    }
}

}  // namespace

const Token& noToken() {
    // Static, so the reference that consume returns past the end stays valid.
    static const Token token = Token::view(TokenType::NoToken, {}, 0, 0);
    return token;
}

bool pastEnd(ParserState& state, const char* operation, int sourceLine) {
    if (state.current < state.end) {
        return false;
    }
    spdlog::default_logger_raw()->log(spdlog::source_loc{"src/quarn/Parser", sourceLine, operation},
                                      spdlog::level::err, "Unexpected end of tokens in {}", state.sourceId);
    return true;
}

Token peekPrevToken(ParserState& state) {
    return state.current > state.first ? state.current[-1] : noToken();
}

// The jump starts with the error that brings the count to kSyntaxErrorsRead. The range is checked
// for being empty first, because end[-1] would then lie outside it.
void reportError(ParserState& state, unsigned long code, unsigned long line, unsigned long column) {
    state.reporter->reportError(Error::create(code, line, column, state.sourceId));
    // Past the limit the parse goes straight to the closing EndOfFile: every rule stops there.
    if (++state.errors >= kSyntaxErrorsRead && state.end != state.first && state.end[-1].type == TokenType::EndOfFile) {
        state.current = state.end - 1;
    }
}

void reportErrorAtCurrent(ParserState& state, unsigned long code) {
    reportError(state, code, peekLine(state), peekColumn(state));
}

void sync_from_curr_line_to_next_indent_leq(ParserState& state, size_t n) {
    while (peekType(state) != TokenType::EndOfFile && peekColumn(state) > n) {
        // Leaves the cursor on the first token of another line, so the next column tested is that
        // line's indentation: with n = 1, a line starting at column 5 is skipped and one at column
        // 1 ends the loop.
        skipCurrentLine(state);
    }
}

void sync_from_next_line_to_next_indent_leq(ParserState& state, size_t n) {
    skipCurrentLine(state);
    sync_from_curr_line_to_next_indent_leq(state, n);
}

bool exceedsNesting(ParserState& state, size_t level, const Token& at) {
    if (level <= kMaxNesting) {
        return false;
    }
    reportError(state, ErrorCode::InvalidExpression, at.line, at.column);
    // The error text alone ("Invalid expression") does not say that a limit was met.
    spdlog::error("Syntax nested deeper than {} levels is not read at {}:{}", kMaxNesting, at.line, at.column);
    return true;
}

// The count goes up before the check and stays up even when the level is refused, because the
// destructor lowers it in both cases. Level 256 is entered, 257 is refused.
NestingLevel::NestingLevel(ParserState& state, const Token& at)
    : state_(state), entered_(!exceedsNesting(state, ++state.nesting, at)) {}

bool resolve_at_string(ParserState& state, Token& token) {
    const std::string_view lexeme = token.lexeme;
    // The length test rejects a lone @", whose single quote would otherwise pass as both the
    // opening and the closing one.
    const bool wellFormed = token.type == TokenType::AtString && lexeme.size() >= 3 &&
                            lexeme.starts_with("@\"") && lexeme.back() == '"';
    if (!wellFormed) {
        reportError(state, ErrorCode::InvalidSyntax, token.line, token.column);
        return false;
    }
    const std::string_view path = lexeme.substr(2, lexeme.size() - 3);
    const size_t lastSeparator = state.sourceId.find_last_of("/\\");
    // Keeps the separator: /models/robot.quarn gives "/models/". A source id without one leaves
    // the path as written.
    const std::string directory =
        lastSeparator == std::string::npos ? std::string() : state.sourceId.substr(0, lastSeparator + 1);
    token.type = TokenType::String;
    // Built in full before the token's lexeme is replaced, since path still views the old text.
    std::string resolved;
    resolved.reserve(directory.size() + path.size() + 2);
    resolved.append(1, '"').append(directory).append(path).append(1, '"');
    token.lexeme = Lexeme(std::move(resolved));
    return true;
}

}  // namespace Quarn::ParserImpl
