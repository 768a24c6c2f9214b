#include "quarn/lang/Lexer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

namespace Quarn {
namespace LexerImpl {
namespace {

// Working state of one tokenize call.
struct State {
    ErrorReporter& reporter;
    const char* data;
    size_t length;
    size_t start = 0;    // index where the token being scanned begins
    size_t current = 0;  // the next byte to read
    size_t line = 1;
    size_t column = 1;   // always the column of the byte at `current`
    std::string sourceId;
    std::vector<Token> tokens;
};

// The reserved words, matched case-sensitively against a whole name.
struct Keyword {
    std::string_view word;
    TokenType type;
};
constexpr Keyword kKeywords[] = {
#define QUARN_TOKEN(Name)
#define QUARN_KEYWORD(Name, Word) {Word, TokenType::Name},
#include "quarn/lang/TokenTypes.def"
};

// The longest reserved word; longer names are identifiers without a lookup.
constexpr size_t kLongestKeyword = [] {
    size_t longest = 0;
    for (const Keyword& keyword : kKeywords) {
        longest = std::max(longest, keyword.word.size());
    }
    return longest;
}();

// A name's slot in kKeywordSlots: its length and first byte. No two reserved words share a slot,
// so a name needs one comparison at most.
constexpr size_t keywordSlot(size_t length, char first) {
    return length * 32 + (static_cast<unsigned char>(first) & 31);
}
constexpr size_t kKeywordSlotCount = (kLongestKeyword + 1) * 32;

// The index into kKeywords plus one for each slot; 0 for a slot without a reserved word.
constexpr std::array<unsigned char, kKeywordSlotCount> kKeywordSlots = [] {
    std::array<unsigned char, kKeywordSlotCount> slots{};
    for (size_t i = 0; i < std::size(kKeywords); ++i) {
        const size_t slot = keywordSlot(kKeywords[i].word.size(), kKeywords[i].word[0]);
        if (slots[slot] != 0) {
            throw "two reserved words share a slot";  // stops the compilation
        }
        slots[slot] = static_cast<unsigned char>(i + 1);
    }
    return slots;
}();

TokenType nameType(std::string_view name) {
    if (name.size() > kLongestKeyword) {
        return TokenType::Identifier;
    }
    const unsigned char entry = kKeywordSlots[keywordSlot(name.size(), name[0])];
    if (entry != 0 && kKeywords[entry - 1].word == name) {
        return kKeywords[entry - 1].type;
    }
    return TokenType::Identifier;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isNameByte(char c) {
    return isNameStart(c) || isDigit(c);
}

bool atEnd(const State& s) {
    return s.current >= s.length;
}

// The byte `ahead` positions after the current one, or NUL past the end of the input.
char peek(const State& s, size_t ahead = 0) {
    return s.current + ahead < s.length ? s.data[s.current + ahead] : '\0';
}

// Consumes one byte, keeping line and column in step with it.
void advance(State& s) {
    if (s.data[s.current] == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
    ++s.current;
}

void reportError(State& s, unsigned long code) {
    s.reporter.reportError(Error::create(code, s.line, s.column, s.sourceId));
}

// Appends a token whose lexeme runs from the token start to the current index, less `dropLast`
// trailing bytes; it must not span a newline, since its column is derived from the current one.
void addToken(State& s, TokenType type, long dropLast = 0) {
    const size_t scanned = s.current - s.start;
    // Filled in place: a token made aside and moved in costs a move and a destruction each.
    Token& token = s.tokens.emplace_back();
    token.type = type;
    token.lexeme = Lexeme::view(std::string_view(s.data + s.start, scanned - static_cast<size_t>(dropLast)));
    token.line = Token::clamped(s.line);
    token.column = Token::clamped(s.column - scanned);
}

// Skips bytes up to, not including, the first one for which `stop` holds, or to the end.
template <typename Stop>
void skipUntil(State& s, Stop stop) {
    while (!atEnd(s) && !stop(peek(s))) {
        advance(s);
    }
}

void skipDigits(State& s) {
    skipUntil(s, [](char c) { return !isDigit(c); });
}

// number -> digits [ "." digits ] [ ("e"|"E") ["-"] digits ]   (first digit or point consumed)
// A point not followed by a digit ends the number at once: "3." is complete, "3.e5" is 3. e5.
void number(State& s) {
    skipDigits(s);
    if (peek(s) == '.') {
        if (!isDigit(peek(s, 1))) {
            advance(s);
            addToken(s, TokenType::Number);
            return;
        }
        advance(s);
        skipDigits(s);
    }
    if (peek(s) != 'e' && peek(s) != 'E') {
        addToken(s, TokenType::Number);
        return;
    }
    advance(s);
    long exponentBytes = 1;
    if (peek(s) == '-') {
        advance(s);
        exponentBytes = 2;
    }
    if (isDigit(peek(s))) {
        skipDigits(s);
        addToken(s, TokenType::Number);
        return;
    }
    // An exponent without digits: keep the mantissa, drop the rest of the word.
    reportError(s, ErrorCode::InvalidExpression);
    addToken(s, TokenType::Number, exponentBytes);
    skipUntil(s, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

// name -> [A-Za-z_][A-Za-z0-9_]*   (first byte consumed); a keyword when the whole name is one.
void name(State& s) {
    skipUntil(s, [](char c) { return !isNameByte(c); });
    addToken(s, nameType(std::string_view(s.data + s.start, s.current - s.start)));
}

// Scans to and past the closing `delimiter` of a one-line literal. On a newline or the end of
// input reports 10017 there (leaving the newline unread) and returns false.
bool closeOneLine(State& s, char delimiter) {
    while (!atEnd(s) && peek(s) != '\n' && peek(s) != delimiter) {
        advance(s);
    }
    if (atEnd(s) || peek(s) == '\n') {
        reportError(s, ErrorCode::StringNotTerminated);
        return false;
    }
    advance(s);
    return true;
}

// multiline -> '"""' any bytes '"""'   (first quote consumed, the next two are quotes)
void multilineString(State& s) {
    const size_t line = s.line;
    const size_t column = s.column - 1;
    advance(s);
    advance(s);
    while (!atEnd(s) && !(peek(s) == '"' && peek(s, 1) == '"' && peek(s, 2) == '"')) {
        advance(s);
    }
    if (atEnd(s)) {
        reportError(s, ErrorCode::StringNotTerminated);
        return;
    }
    advance(s);
    advance(s);
    advance(s);
    s.tokens.push_back(
        Token::view(TokenType::MultilineString, std::string_view(s.data + s.start, s.current - s.start), line, column));
}

// string -> '"' bytes but '"' and newline '"' | multiline   (first quote consumed)
void string(State& s) {
    if (peek(s) == '"' && peek(s, 1) == '"') {
        multilineString(s);
        return;
    }
    if (closeOneLine(s, '"')) {
        addToken(s, TokenType::String);
    }
}

// at-string -> '@' one-line string   (at sign consumed)
void atString(State& s) {
    if (atEnd(s)) {
        reportError(s, ErrorCode::UnexpectedEndOfFile);
        return;
    }
    if (peek(s) != '"') {
        reportError(s, ErrorCode::UnexpectedCharacter);
        skipUntil(s, [](char c) { return c == '\n'; });
        return;
    }
    advance(s);
    if (closeOneLine(s, '"')) {
        addToken(s, TokenType::AtString);
    }
}

// backtick name -> '`' bytes but '`' and newline '`'   (opening backtick consumed)
// The lexeme is the text between the backticks and is never a keyword.
void backtickName(State& s) {
    const size_t line = s.line;
    const size_t column = s.column - 1;
    if (!closeOneLine(s, '`')) {
        return;
    }
    const size_t nameLength = s.current - s.start - 2;
    if (nameLength == 0) {
        s.reporter.reportError(Error::create(ErrorCode::EmptyIdentifierString, line, column, s.sourceId));
    }
    s.tokens.push_back(Token::view(TokenType::Identifier, std::string_view(s.data + s.start + 1, nameLength), line, column));
}

// A byte that starts no token: report it and skip it together with the byte after it. The skipped
// byte still counts for the position, so skipping a newline starts the next line.
void unexpectedCharacter(State& s) {
    reportError(s, ErrorCode::UnexpectedCharacter);
    if (atEnd(s)) {
        ++s.current;
        ++s.column;
        return;
    }
    advance(s);
}

// The token type of each one-byte punctuation mark by byte value; EndOfFile for other bytes.
constexpr std::array<TokenType, 256> kPunctuation = [] {
    std::array<TokenType, 256> table{};
    table.fill(TokenType::EndOfFile);
#define QUARN_TOKEN(Name)
#define QUARN_PUNCT(Name, Text)                                         \
    if (sizeof(Text) == 2) {                                            \
        table[static_cast<unsigned char>(Text[0])] = TokenType::Name;   \
    }
#include "quarn/lang/TokenTypes.def"
    return table;
}();

// Scans one token (or blank, newline or comment) starting at the current index.
void scanToken(State& s) {
    s.start = s.current;
    const char c = s.data[s.current];
    advance(s);
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
        // The whole run of blanks at once: indentation is most of them.
        while (s.current < s.length && (s.data[s.current] == ' ' || s.data[s.current] == '\t' ||
                                        s.data[s.current] == '\r')) {
            ++s.current;
            ++s.column;
        }
        return;
    case '\n':
        return;
    case '#':
        skipUntil(s, [](char next) { return next == '\n'; });
        return;
    case '-':
        if (peek(s) == '>') {
            advance(s);
            addToken(s, TokenType::Arrow);
        } else {
            addToken(s, TokenType::Minus);
        }
        return;
    case '.':
        if (isDigit(peek(s))) {
            number(s);
        } else {
            addToken(s, TokenType::Dot);
        }
        return;
    case '"':
        string(s);
        return;
    case '@':
        atString(s);
        return;
    case '`':
        backtickName(s);
        return;
    default:
        break;
    }
    if (isDigit(c)) {
        number(s);
    } else if (isNameStart(c)) {
        name(s);
    } else if (const TokenType type = kPunctuation[static_cast<unsigned char>(c)]; type != TokenType::EndOfFile) {
        addToken(s, type);
    } else {
        unexpectedCharacter(s);
    }
}

}  // namespace
}  // namespace LexerImpl

std::vector<Token> Lexer::tokenize(const char* data, size_t length, std::string sourceId, ErrorReporter& reporter) {
    auto text = std::make_shared<const std::string>(data, length);
    std::vector<Token> tokens = tokenizeInPlace(text->data(), text->size(), std::move(sourceId), reporter);
    // One keeper for all the tokens: each shares the copy the first one keeps.
    const Lexeme whole = Lexeme::sharing(*text, text);
    for (Token& token : tokens) {
        token.lexeme = whole.within(token.lexeme);
    }
    return tokens;
}

std::vector<Token> Lexer::tokenizeInPlace(const char* data, size_t length, std::string sourceId,
                                          ErrorReporter& reporter) {
    LexerImpl::State state{reporter, data, length, 0, 0, 1, 1, std::move(sourceId), {}};
    // Model text averages four to five bytes a token; sizing for one token in four bytes spares
    // the copy of every token that growing the vector would cost on all but the densest text.
    state.tokens.reserve(length / 4 + 16);
    while (state.current < state.length) {
        LexerImpl::scanToken(state);
    }
    state.tokens.push_back(Token::view(TokenType::EndOfFile, {}, state.line, state.column));
    return std::move(state.tokens);
}

}  // namespace Quarn
