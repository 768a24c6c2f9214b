#pragma once

// The state of one parse and the machinery every grammar rule shares: the token cursor, the
// reporting of syntax errors, the two recovery rules, the nesting guard and at-string resolution.
// Internal to the parser; the public entry points are in Parser.h.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn {

class Annotation;
class ErrorReporter;
class Expression;
class Node;
class Parameter;
class VarAssignment;

namespace ParserImpl {

// The deepest nesting the parser accepts: recursion into operands, brackets and nested blocks,
// and the height of every expression tree it builds. Deeper input is refused with 10016, so no
// accepted tree can overflow the stack of a later recursive walk (printer, analysis, evaluator).
inline constexpr size_t kMaxNesting = 256;

// Vectors in which the rules gather the elements of lists (segments, members, arguments, ...)
// before a node takes them into room of its own. They are kept for the whole parse, so that
// gathering a list costs no heap allocation once the spares have grown to the longest lists.
// A rule takes one per list it gathers while it runs, so nested rules never share one.
template <typename T>
class SpareVectors {
public:
    // An empty vector no other rule holds until `giveBack`.
    std::vector<T>& take() {
        if (inUse_ == spares_.size()) {
            spares_.emplace_back();
        }
        return spares_[inUse_++];
    }
    // Empties the vector taken last and keeps its room for the next `take`.
    void giveBack() noexcept { spares_[--inUse_].clear(); }

private:
    std::deque<std::vector<T>> spares_;  // a deque: adding one never moves those in use
    std::size_t inUse_ = 0;
};

// The spare vectors of one parse, one set per kind of element.
using ParserSpares = std::tuple<SpareVectors<Token>, SpareVectors<std::shared_ptr<Expression>>,
                                SpareVectors<std::shared_ptr<Annotation>>,
                                SpareVectors<std::shared_ptr<VarAssignment>>,
                                SpareVectors<std::shared_ptr<Parameter>>, SpareVectors<std::shared_ptr<Node>>>;

// The whole state of one parse. It reads the tokens and never owns or changes them; it lives on
// the stack of the entry point for one parse.
struct ParserState {
    const Token* current;  // the cursor
    const Token* first;
    const Token* end;
    std::string sourceId;  // put into every error
    ErrorReporter* reporter;
    size_t nesting = 0;  // levels entered through `NestingLevel`
    size_t errors = 0;   // reported so far; after kSyntaxErrorsRead the rest of the tokens is skipped
    ParserSpares spares;  // taken through `Spare`

    ParserState(const std::vector<Token>& tokens, std::string sourceId, ErrorReporter& reporter)
        : current(tokens.data()),
          first(tokens.data()),
          end(tokens.data() + tokens.size()),
          sourceId(std::move(sourceId)),
          reporter(&reporter) {}
};

// A spare vector of `T` held for the scope of the rule that gathers a list in it; it is empty
// when taken, and emptied and given back on leaving the scope. The node the list is for moves
// the elements out and leaves the vector's room to the next list.
template <typename T>
class Spare {
public:
    explicit Spare(ParserState& state)
        : spares_(std::get<SpareVectors<T>>(state.spares)), list_(spares_.take()) {}
    ~Spare() { spares_.giveBack(); }
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;

    std::vector<T>& operator*() const noexcept { return list_; }
    std::vector<T>* operator->() const noexcept { return &list_; }

private:
    SpareVectors<T>& spares_;
    std::vector<T>& list_;
};

// --- token cursor -------------------------------------------------------------------------
// Past the end of the vector each operation logs "Unexpected end of tokens in <source id>" and
// yields the neutral value noted on it. With a lexer-made vector that never happens: the rules
// never consume the closing EndOfFile. The operations are inline: the end is one comparison,
// and only reading past it leaves the inline path.

// Logs "Unexpected end of tokens in <source id>" at level error when the cursor is at the end
// position, naming `operation` as the function, and returns whether it is.
bool pastEnd(ParserState& state, const char* operation, int sourceLine);
// True when the cursor is at the end position, which is then logged as above; the cursor
// operations pass their own name.
#define QUARN_PARSER_PAST_END(state) \
    ((state).current >= (state).end && ::Quarn::ParserImpl::pastEnd(state, __func__, __LINE__))

// The NoToken token at line 0, column 0.
const Token& noToken();

// EndOfFile past the end
inline TokenType peekType(ParserState& state) {
    return QUARN_PARSER_PAST_END(state) ? TokenType::EndOfFile : state.current->type;
}
// 0 past the end
inline size_t peekLine(ParserState& state) {
    return QUARN_PARSER_PAST_END(state) ? 0 : state.current->line;
}
// 0 past the end
inline size_t peekColumn(ParserState& state) {
    return QUARN_PARSER_PAST_END(state) ? 0 : state.current->column;
}
// The type of the token after the current one; NoToken when there is none.
inline TokenType peekNextType(ParserState& state) {
    if (QUARN_PARSER_PAST_END(state) || state.current + 1 >= state.end) {
        return TokenType::NoToken;
    }
    return state.current[1].type;
}
// A copy of the token before the cursor; a NoToken token at line 0, column 0 at the first token.
Token peekPrevToken(ParserState& state);
// The current token has the type and stands on the line.
inline bool check(ParserState& state, TokenType type, size_t line) {
    return !QUARN_PARSER_PAST_END(state) && state.current->type == type && state.current->line == line;
}
inline bool check2(ParserState& state, TokenType type1, TokenType type2, size_t line) {
    return !QUARN_PARSER_PAST_END(state) && (state.current->type == type1 || state.current->type == type2) &&
           state.current->line == line;
}
// As `check`, and moves past the token when it holds.
inline bool match(ParserState& state, TokenType type, size_t line) {
    if (QUARN_PARSER_PAST_END(state) || state.current->type != type || state.current->line != line) {
        return false;
    }
    ++state.current;
    return true;
}
// The current token, moving past it; the NoToken token (cursor unmoved) past the end.
inline const Token& consume(ParserState& state) {
    if (QUARN_PARSER_PAST_END(state)) {
        return noToken();
    }
    return *state.current++;
}
inline void advance(ParserState& state) {
    if (!QUARN_PARSER_PAST_END(state)) {
        ++state.current;
    }
}

// The column just after a token.
inline size_t endOf(const Token& token) { return token.column + token.lexeme.size(); }

// --- errors and recovery ------------------------------------------------------------------

// Reports one syntax error with the parse's source id.
void reportError(ParserState& state, unsigned long code, unsigned long line, unsigned long column);
// Reports `code` at the current token's position.
void reportErrorAtCurrent(ParserState& state, unsigned long code);

// Resumes at the current token when it stands at column n or further left, otherwise at the
// first following line whose first token does. Never skips EndOfFile.
//     Foo is Bar: 1 2      <- after an error at `2` with n = 1 the rest of the line goes,
//         deeper              and so does every following line indented further than n
void sync_from_curr_line_to_next_indent_leq(ParserState& state, size_t n);
// Always leaves the current line, then resumes at the first following line whose first token
// stands at column n or further left. Never skips EndOfFile.
void sync_from_next_line_to_next_indent_leq(ParserState& state, size_t n);

// --- nesting guard ------------------------------------------------------------------------

// True, after reporting 10016 "Invalid expression" at `at`, when `level` exceeds kMaxNesting.
bool exceedsNesting(ParserState& state, size_t level, const Token& at);

// One level of recursion into a nested construct, held for the scope of the rule that entered
// it. `entered()` is false when the level was refused (the error is already reported).
class NestingLevel {
public:
    NestingLevel(ParserState& state, const Token& at);
    ~NestingLevel() { --state_.nesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

    bool entered() const { return entered_; }

private:
    ParserState& state_;
    bool entered_;
};

// --- at-strings ---------------------------------------------------------------------------

// Turns an AtString token in place into a String token that names the path relative to the
// directory of the source file: @"meshes/a.obj" in /models/robot.quarn becomes
// "/models/meshes/a.obj". A token that is not a well-formed at-string is rejected with 10007
// at its position and false is returned, leaving it unchanged.
bool resolve_at_string(ParserState& state, Token& token);

}  // namespace ParserImpl
}  // namespace Quarn
