#include "quarn/lang/ParserState.h"

#include <spdlog/spdlog.h>

#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"

namespace Quarn::ParserImpl {
namespace {

Token noToken() { return Token(TokenType::NoToken, {}, 0, 0); }

// Moves past every token that stands on the current token's line, stopping at EndOfFile.
void skipCurrentLine(ParserState& state) {
    const size_t line = peekLine(state);
    while (peekType(state) != TokenType::EndOfFile && peekLine(state) == line) {
        advance(state);
    }
}

}  // namespace

bool pastEnd(ParserState& state, const char* operation, int sourceLine) {
    if (state.current < state.end) {
        return false;
    }
    spdlog::default_logger_raw()->log(spdlog::source_loc{"src/quarn/Parser", sourceLine, operation},
                                      spdlog::level::err, "Unexpected end of tokens in {}", state.sourceId);
    return true;
}

TokenType peekType(ParserState& state) {
    return QUARN_PARSER_PAST_END(state) ? TokenType::EndOfFile : state.current->type;
}

size_t peekLine(ParserState& state) {
    return QUARN_PARSER_PAST_END(state) ? 0 : state.current->line;
}

size_t peekColumn(ParserState& state) {
    return QUARN_PARSER_PAST_END(state) ? 0 : state.current->column;
}

TokenType peekNextType(ParserState& state) {
    if (QUARN_PARSER_PAST_END(state) || state.current + 1 >= state.end) {
        return TokenType::NoToken;
    }
    return state.current[1].type;
}

Token peekPrevToken(ParserState& state) {
    return state.current > state.first ? state.current[-1] : noToken();
}

bool check(ParserState& state, TokenType type, size_t line) {
    return !QUARN_PARSER_PAST_END(state) && state.current->type == type && state.current->line == line;
}

bool check2(ParserState& state, TokenType type1, TokenType type2, size_t line) {
    return !QUARN_PARSER_PAST_END(state) && (state.current->type == type1 || state.current->type == type2) &&
           state.current->line == line;
}

bool match(ParserState& state, TokenType type, size_t line) {
    if (QUARN_PARSER_PAST_END(state) || state.current->type != type || state.current->line != line) {
        return false;
    }
    ++state.current;
    return true;
}

Token consume(ParserState& state) {
    if (QUARN_PARSER_PAST_END(state)) {
        return noToken();
    }
    return *state.current++;
}

void advance(ParserState& state) {
    if (!QUARN_PARSER_PAST_END(state)) {
        ++state.current;
    }
}

void reportError(ParserState& state, unsigned long code, unsigned long line, unsigned long column) {
    state.reporter->reportError(Error::create(code, line, column, state.sourceId));
}

void reportErrorAtCurrent(ParserState& state, unsigned long code) {
    reportError(state, code, peekLine(state), peekColumn(state));
}

void sync_from_curr_line_to_next_indent_leq(ParserState& state, size_t n) {
    while (peekType(state) != TokenType::EndOfFile && peekColumn(state) > n) {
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

NestingLevel::NestingLevel(ParserState& state, const Token& at)
    : state_(state), entered_(!exceedsNesting(state, ++state.nesting, at)) {}

bool resolve_at_string(ParserState& state, Token& token) {
    const std::string& lexeme = token.lexeme;
    const bool wellFormed = token.type == TokenType::AtString && lexeme.size() >= 3 &&
                            lexeme.starts_with("@\"") && lexeme.back() == '"';
    if (!wellFormed) {
        reportError(state, ErrorCode::InvalidSyntax, token.line, token.column);
        return false;
    }
    const std::string path = lexeme.substr(2, lexeme.size() - 3);
    const size_t lastSeparator = state.sourceId.find_last_of("/\\");
    const std::string directory =
        lastSeparator == std::string::npos ? std::string() : state.sourceId.substr(0, lastSeparator + 1);
    token.type = TokenType::String;
    token.lexeme = '"' + directory + path + '"';
    return true;
}

}  // namespace Quarn::ParserImpl
