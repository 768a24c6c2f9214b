#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace Quarn {

enum class TokenType : std::int32_t {
#define QUARN_TOKEN(Name) Name,
#include "quarn/lang/TokenTypes.def"
};

// The enumerator name of a token type ("Identifier", "EndOfFile", ...).
std::string_view tokenTypeName(TokenType type);

// The text of a token. It reads as a std::string_view and converts to std::string where one is
// needed, so code written for string text keeps working.
//
// A lexeme either points into text that something else keeps alive (the source of a parsed
// document, which that document and each of its nodes hold, or a string literal), or owns its
// text (tokens made by code rather than read from a source). Copying a lexeme never copies the
// text: an owned text is shared between the copies.
class Lexeme {
public:
    Lexeme() = default;
    // Owns `text`. Explicit, so that a choice between a lexeme and a string is a string.
    explicit Lexeme(std::string text);
    // An owned copy of `text`.
    Lexeme(const char* text) : Lexeme(std::string(text)) {}  // NOLINT: implicit, reads as a literal

    // A lexeme of `text` without a copy; whoever made `text` keeps it alive and unchanged as long
    // as this lexeme or a copy of it is used.
    static Lexeme view(std::string_view text) {
        Lexeme lexeme;
        lexeme.text_ = text;
        return lexeme;
    }

    // A lexeme of `text`, which lies inside `keeper`; the lexeme and its copies keep it alive.
    static Lexeme sharing(std::string_view text, std::shared_ptr<const std::string> keeper) {
        Lexeme lexeme;
        lexeme.text_ = text;
        lexeme.owned_ = std::move(keeper);
        return lexeme;
    }

    operator std::string_view() const noexcept { return text_; }  // NOLINT: reads as a view
    operator std::string() const { return std::string(text_); }   // NOLINT: and as a string
    std::string_view view() const noexcept { return text_; }
    std::string str() const { return std::string(text_); }

    const char* data() const noexcept { return text_.data(); }
    size_t size() const noexcept { return text_.size(); }
    size_t length() const noexcept { return text_.size(); }
    bool empty() const noexcept { return text_.empty(); }
    std::string_view::const_iterator begin() const noexcept { return text_.begin(); }
    std::string_view::const_iterator end() const noexcept { return text_.end(); }
    char front() const { return text_.front(); }
    char back() const { return text_.back(); }
    char operator[](size_t index) const { return text_[index]; }

    bool starts_with(std::string_view prefix) const noexcept { return text_.starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return text_.ends_with(suffix); }
    size_t find(std::string_view what, size_t from = 0) const noexcept { return text_.find(what, from); }
    size_t find(char what, size_t from = 0) const noexcept { return text_.find(what, from); }
    size_t find_first_of(std::string_view any, size_t from = 0) const noexcept {
        return text_.find_first_of(any, from);
    }
    // As std::string::substr: a copy of the part, std::out_of_range when `from` is past the end.
    std::string substr(size_t from, size_t count = std::string::npos) const {
        return std::string(text_.substr(from, count));
    }

    friend bool operator==(const Lexeme& a, const Lexeme& b) noexcept { return a.text_ == b.text_; }
    friend bool operator==(const Lexeme& a, std::string_view b) noexcept { return a.text_ == b; }
    friend bool operator==(const Lexeme& a, const std::string& b) noexcept { return a.text_ == b; }
    friend bool operator==(const Lexeme& a, const char* b) noexcept { return a.text_ == b; }

    friend std::string operator+(const Lexeme& a, std::string_view b) { return concat(a.text_, b); }
    friend std::string operator+(std::string_view a, const Lexeme& b) { return concat(a, b.text_); }
    friend std::string operator+(const Lexeme& a, const Lexeme& b) { return concat(a.text_, b.text_); }
    friend std::string operator+(const Lexeme& a, const std::string& b) { return concat(a.text_, b); }
    friend std::string operator+(const std::string& a, const Lexeme& b) { return concat(a, b.text_); }
    friend std::string operator+(std::string&& a, const Lexeme& b) { return std::move(a.append(b.text_)); }
    friend std::string operator+(const Lexeme& a, const char* b) { return concat(a.text_, b); }
    friend std::string operator+(const char* a, const Lexeme& b) { return concat(a, b.text_); }
    friend std::string operator+(const Lexeme& a, char b) { return concat(a.text_, std::string_view(&b, 1)); }
    friend std::string operator+(char a, const Lexeme& b) { return concat(std::string_view(&a, 1), b.text_); }

    friend std::ostream& operator<<(std::ostream& out, const Lexeme& lexeme);

private:
    static std::string concat(std::string_view a, std::string_view b);

    std::string_view text_{"", 0};
    std::shared_ptr<const std::string> owned_;  // the text's keeper when the lexeme owns or shares it
};

// One token of model text. Line and column count from 1 (the column in bytes, a tab is one
// column); tokens that were not read from text carry line 0 and column 0.
struct Token {
    TokenType type = TokenType::Unset;
    Lexeme lexeme;
    size_t line = 0;
    size_t column = 0;

    Token() = default;
    // A token that owns a copy of its text.
    Token(TokenType type, std::string lexeme, size_t line, size_t column)
        : type(type), lexeme(std::move(lexeme)), line(line), column(column) {}

    // A token whose lexeme points at `text` (see Lexeme::view).
    static Token view(TokenType type, std::string_view text, size_t line, size_t column) {
        Token token;
        token.type = type;
        token.lexeme = Lexeme::view(text);
        token.line = line;
        token.column = column;
        return token;
    }

    // The placeholder that nodes hold for an absent optional part.
    static Token None() { return view(TokenType::None, {}, 0, 0); }
    // A keyword token made without text; its lexeme is the keyword's word.
    static Token Keyword(TokenType type);

    bool operator==(const Token&) const = default;
};

}  // namespace Quarn

// Lexemes format as their text.
template <>
struct fmt::formatter<Quarn::Lexeme> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const Quarn::Lexeme& lexeme, FormatContext& context) const {
        return fmt::formatter<std::string_view>::format(lexeme.view(), context);
    }
};
