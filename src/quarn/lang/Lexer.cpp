#include "quarn/lang/Lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

namespace Quarn {
namespace LexerImpl {
namespace {

// Working state of one tokenize call. The scanners read through pointers: each takes the position
// after the byte that chose it and returns the position after what it scanned. A byte's column is
// its distance from the start of its line, so no column is counted byte by byte.
struct State {
    ErrorReporter& reporter;
    const char* const end;  // one past the last byte to read
    const char* lineStart;  // the first byte of the current line
    size_t line = 1;
    // 1 once the scan has skipped a byte past the end (an unexpected last byte takes the byte
    // after it along), which moves the end-of-file column one further.
    size_t pastEnd = 0;
    std::string sourceId;
    std::vector<Token> tokens;
    Token* next = nullptr;   // the slot for the next token
    Token* limit = nullptr;  // past the last slot
    size_t errors = 0;       // reported so far; the scan stops after kSyntaxErrorsRead
};

// The column of the byte at `at`, which lies on the current line.
size_t columnOf(const State& s, const char* at) {
    return static_cast<size_t>(at - s.lineStart) + 1;
}

// Starts the next line after the newline just before `next`.
void newLine(State& s, const char* next) {
    ++s.line;
    s.lineStart = next;
}

void reportError(State& s, unsigned long code, const char* at) {
    ++s.errors;
    s.reporter.reportError(Error::create(code, s.line, columnOf(s, at), s.sourceId));
}

// Tokens are written into slots the vector already holds: it grows by a block of blank tokens at a
// time, within the capacity reserved at the start while that lasts, and is cut back to the tokens
// made at the end. Appending each token to the vector would cost an out-of-line call per token.
constexpr size_t kTokenBlock = 512;

[[gnu::noinline]] void addTokenBlock(State& s) {
    const size_t made = static_cast<size_t>(s.next - s.tokens.data());
    const size_t room = s.tokens.capacity() - made;
    s.tokens.resize(made + (room == 0 ? kTokenBlock : std::min(room, kTokenBlock)));
    s.next = s.tokens.data() + made;
    s.limit = s.tokens.data() + s.tokens.size();
}

[[gnu::always_inline]] inline void makeToken(State& s, TokenType type, std::string_view text, size_t line,
                                             size_t column) {
    if (s.next == s.limit) {
        addTokenBlock(s);
    }
    Token& token = *s.next++;
    token.type = type;
    token.lexeme = Lexeme::view(text);
    token.line = Token::clamped(line);
    token.column = Token::clamped(column);
}

// Appends a token with the lexeme from `start` to `stop`, both on the current line.
[[gnu::always_inline]] inline void addToken(State& s, TokenType type, const char* start, const char* stop) {
    makeToken(s, type, std::string_view(start, static_cast<size_t>(stop - start)), s.line, columnOf(s, start));
}

// What each byte may start or continue, looked up once per byte instead of compared in ranges.
enum ByteClass : unsigned char {
    Other,      // starts no token
    Blank,      // space, tab, carriage return
    Newline,
    Comment,    // '#'
    Digit,
    NameStart,  // letters and '_'
    Punctuation,
    Minus,      // '-' or '->'
    Dot,        // '.' or a number
    Quote,      // '"'
    At,         // '@'
    Backtick,   // '`'
};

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

constexpr std::array<ByteClass, 256> kByteClass = [] {
    std::array<ByteClass, 256> table{};
    table.fill(Other);
    for (size_t c = 0; c < 256; ++c) {
        if (kPunctuation[c] != TokenType::EndOfFile) {
            table[c] = Punctuation;
        }
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        table[static_cast<unsigned char>(c)] = NameStart;
        table[static_cast<unsigned char>(c - 'a' + 'A')] = NameStart;
    }
    for (char c = '0'; c <= '9'; ++c) {
        table[static_cast<unsigned char>(c)] = Digit;
    }
    table['_'] = NameStart;
    table[' '] = Blank;
    table['\t'] = Blank;
    table['\r'] = Blank;
    table['\n'] = Newline;
    table['#'] = Comment;
    table['-'] = Minus;
    table['.'] = Dot;
    table['"'] = Quote;
    table['@'] = At;
    table['`'] = Backtick;
    return table;
}();

ByteClass classOf(char c) {
    return kByteClass[static_cast<unsigned char>(c)];
}

bool isDigit(char c) {
    return classOf(c) == Digit;
}

bool isNameByte(char c) {
    return classOf(c) == NameStart || classOf(c) == Digit;
}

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

TokenType nameType(const char* name, size_t length) {
    if (length > kLongestKeyword) {
        return TokenType::Identifier;
    }
    const unsigned char entry = kKeywordSlots[keywordSlot(length, name[0])];
    if (entry == 0) {
        return TokenType::Identifier;
    }
    // The slot fixes the length; a short loop beats a library call for words this short.
    const std::string_view word = kKeywords[entry - 1].word;
    for (size_t i = 0; i < length; ++i) {
        if (word[i] != name[i]) {
            return TokenType::Identifier;
        }
    }
    return kKeywords[entry - 1].type;
}

const char* skipDigits(const State& s, const char* p) {
    while (p != s.end && isDigit(*p)) {
        ++p;
    }
    return p;
}

// The first newline at or after `p`, or the end.
const char* lineEnd(const State& s, const char* p) {
    const void* newline = std::memchr(p, '\n', static_cast<size_t>(s.end - p));
    return newline != nullptr ? static_cast<const char*>(newline) : s.end;
}

// number -> digits [ "." digits ] [ ("e"|"E") ["-"] digits ]   (first digit or point consumed)
// A point not followed by a digit ends the number at once: "3." is complete, "3.e5" is 3. e5.
const char* number(State& s, const char* start, const char* p) {
    p = skipDigits(s, p);
    if (p != s.end && *p == '.') {
        if (p + 1 == s.end || !isDigit(p[1])) {
            ++p;
            addToken(s, TokenType::Number, start, p);
            return p;
        }
        p = skipDigits(s, p + 1);
    }
    if (p == s.end || (*p != 'e' && *p != 'E')) {
        addToken(s, TokenType::Number, start, p);
        return p;
    }
    const char* const exponent = p++;
    if (p != s.end && *p == '-') {
        ++p;
    }
    if (p != s.end && isDigit(*p)) {
        p = skipDigits(s, p);
        addToken(s, TokenType::Number, start, p);
        return p;
    }
    // An exponent without digits: keep the mantissa, drop the rest of the word.
    reportError(s, ErrorCode::InvalidExpression, p);
    addToken(s, TokenType::Number, start, exponent);
    while (p != s.end && *p != ' ' && *p != '\t' && *p != '\n') {
        ++p;
    }
    return p;
}

// name -> [A-Za-z_][A-Za-z0-9_]*   (first byte consumed); a keyword when the whole name is one.
const char* name(State& s, const char* start, const char* p) {
    while (p != s.end && isNameByte(*p)) {
        ++p;
    }
    addToken(s, nameType(start, static_cast<size_t>(p - start)), start, p);
    return p;
}

// Scans `p` to and past the closing `delimiter` of a one-line literal. On a newline or the end of
// input reports 10017 there (leaving `p` at the newline) and returns false.
bool closeOneLine(State& s, const char*& p, char delimiter) {
    while (p != s.end && *p != '\n' && *p != delimiter) {
        ++p;
    }
    if (p == s.end || *p == '\n') {
        reportError(s, ErrorCode::StringNotTerminated, p);
        return false;
    }
    ++p;
    return true;
}

// multiline -> '"""' any bytes '"""'   (first quote consumed, the next two are quotes)
const char* multilineString(State& s, const char* start, const char* p) {
    const size_t line = s.line;
    const size_t column = columnOf(s, start);
    p += 2;
    while (p != s.end && !(*p == '"' && s.end - p >= 3 && p[1] == '"' && p[2] == '"')) {
        if (*p == '\n') {
            newLine(s, p + 1);
        }
        ++p;
    }
    if (p == s.end) {
        reportError(s, ErrorCode::StringNotTerminated, p);
        return p;
    }
    p += 3;
    makeToken(s, TokenType::MultilineString, std::string_view(start, static_cast<size_t>(p - start)), line, column);
    return p;
}

// string -> '"' bytes but '"' and newline '"' | multiline   (first quote consumed)
const char* string(State& s, const char* start, const char* p) {
    if (s.end - p >= 2 && p[0] == '"' && p[1] == '"') {
        return multilineString(s, start, p);
    }
    if (closeOneLine(s, p, '"')) {
        addToken(s, TokenType::String, start, p);
    }
    return p;
}

// at-string -> '@' one-line string   (at sign consumed)
const char* atString(State& s, const char* start, const char* p) {
    if (p == s.end) {
        reportError(s, ErrorCode::UnexpectedEndOfFile, p);
        return p;
    }
    if (*p != '"') {
        reportError(s, ErrorCode::UnexpectedCharacter, p);
        return lineEnd(s, p);
    }
    ++p;
    if (closeOneLine(s, p, '"')) {
        addToken(s, TokenType::AtString, start, p);
    }
    return p;
}

// backtick name -> '`' bytes but '`' and newline '`'   (opening backtick consumed)
// The lexeme is the text between the backticks and is never a keyword.
const char* backtickName(State& s, const char* start, const char* p) {
    if (!closeOneLine(s, p, '`')) {
        return p;
    }
    const size_t column = columnOf(s, start);
    const size_t nameLength = static_cast<size_t>(p - start) - 2;
    if (nameLength == 0) {
        ++s.errors;
        s.reporter.reportError(Error::create(ErrorCode::EmptyIdentifierString, s.line, column, s.sourceId));
    }
    makeToken(s, TokenType::Identifier, std::string_view(start + 1, nameLength), s.line, column);
    return p;
}

// A byte that starts no token: report it and skip it together with the byte after it. The skipped
// byte still counts for the position, so skipping a newline starts the next line.
const char* unexpectedCharacter(State& s, const char* p) {
    reportError(s, ErrorCode::UnexpectedCharacter, p);
    if (p == s.end) {
        s.pastEnd = 1;
        return p;
    }
    if (*p == '\n') {
        newLine(s, p + 1);
    }
    return p + 1;
}

// Scans one token (or blank, newline or comment) starting at `start`, which is before the end;
// returns where the next one starts.
const char* scanToken(State& s, const char* start) {
    const char* p = start + 1;
    switch (classOf(*start)) {
    case Blank:
        // The whole run of blanks at once: indentation is most of them.
        while (p != s.end && classOf(*p) == Blank) {
            ++p;
        }
        return p;
    case Newline:
        newLine(s, p);
        return p;
    case Comment:
        return lineEnd(s, p);
    case Digit:
        return number(s, start, p);
    case NameStart:
        return name(s, start, p);
    case Punctuation:
        addToken(s, kPunctuation[static_cast<unsigned char>(*start)], start, p);
        return p;
    case Minus:
        if (p != s.end && *p == '>') {
            ++p;
            addToken(s, TokenType::Arrow, start, p);
        } else {
            addToken(s, TokenType::Minus, start, p);
        }
        return p;
    case Dot:
        if (p != s.end && isDigit(*p)) {
            return number(s, start, p);
        }
        addToken(s, TokenType::Dot, start, p);
        return p;
    case Quote:
        return string(s, start, p);
    case At:
        return atString(s, start, p);
    case Backtick:
        return backtickName(s, start, p);
    case Other:
        break;
    }
    return unexpectedCharacter(s, p);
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
    LexerImpl::State state{reporter, data + length, data, 1, 0, std::move(sourceId), {}};
    // Model text averages four to five bytes a token; sizing for one token in four bytes spares
    // the copy of every token that growing the vector would cost on all but the densest text.
    state.tokens.reserve(length / 4 + 16);
    state.next = state.limit = state.tokens.data();
    const char* p = data;
    // Text with more syntax errors than are read ends where the last one read was found.
    while (p != state.end && state.errors < kSyntaxErrorsRead) {
        p = LexerImpl::scanToken(state, p);
    }
    LexerImpl::makeToken(state, TokenType::EndOfFile, {}, state.line, LexerImpl::columnOf(state, p) + state.pastEnd);
    state.tokens.resize(static_cast<size_t>(state.next - state.tokens.data()));
    return std::move(state.tokens);
}

}  // namespace Quarn
