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

    Lexeme(const Lexeme& other) noexcept : data_(other.data_), keeper_(other.keeper_), size_(other.size_) {
        retain();
    }
    Lexeme(Lexeme&& other) noexcept : data_(other.data_), keeper_(other.keeper_), size_(other.size_) {
        other.keeper_ = nullptr;
    }
    Lexeme& operator=(const Lexeme& other) noexcept {
        if (this != &other) {
            other.retain();
            release();
            data_ = other.data_;
            size_ = other.size_;
            keeper_ = other.keeper_;
        }
        return *this;
    }
    Lexeme& operator=(Lexeme&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            size_ = other.size_;
            keeper_ = other.keeper_;
            other.keeper_ = nullptr;
        }
        return *this;
    }
    ~Lexeme() { release(); }

    // A lexeme of `text` without a copy; whoever made `text` keeps it alive and unchanged as long
    // as this lexeme or a copy of it is used.
    static Lexeme view(std::string_view text) noexcept {
        Lexeme lexeme;
        lexeme.data_ = text.data();
        lexeme.size_ = clampedSize(text.size());
        return lexeme;
    }

    // A lexeme of `text`, which lies inside `keeper`; the lexeme and its copies keep it alive.
    static Lexeme sharing(std::string_view text, std::shared_ptr<const std::string> keeper);

    // A lexeme of `part`, which lies inside this lexeme's text, keeping that text alive as this
    // lexeme does (a view when this lexeme is one).
    Lexeme within(std::string_view part) const noexcept {
        Lexeme lexeme = *this;
        lexeme.data_ = part.data();
        lexeme.size_ = clampedSize(part.size());
        return lexeme;
    }

    operator std::string_view() const noexcept { return view(); }  // NOLINT: reads as a view
    operator std::string() const { return str(); }                 // NOLINT: and as a string
    std::string_view view() const noexcept { return std::string_view(data_, size_); }
    std::string str() const { return std::string(data_, size_); }

    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    size_t length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view::const_iterator begin() const noexcept { return view().begin(); }
    std::string_view::const_iterator end() const noexcept { return view().end(); }
    char front() const { return view().front(); }
    char back() const { return view().back(); }
    char operator[](size_t index) const { return data_[index]; }

    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    size_t find(std::string_view what, size_t from = 0) const noexcept { return view().find(what, from); }
    size_t find(char what, size_t from = 0) const noexcept { return view().find(what, from); }
    size_t find_first_of(std::string_view any, size_t from = 0) const noexcept {
        return view().find_first_of(any, from);
    }
    // As std::string::substr: a copy of the part, std::out_of_range when `from` is past the end.
    std::string substr(size_t from, size_t count = std::string::npos) const {
        return std::string(view().substr(from, count));
    }

    friend bool operator==(const Lexeme& a, const Lexeme& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Lexeme& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const Lexeme& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const Lexeme& a, const char* b) noexcept { return a.view() == b; }

    friend std::string operator+(const Lexeme& a, std::string_view b) { return concat(a.view(), b); }
    friend std::string operator+(std::string_view a, const Lexeme& b) { return concat(a, b.view()); }
    friend std::string operator+(const Lexeme& a, const Lexeme& b) { return concat(a.view(), b.view()); }
    friend std::string operator+(const Lexeme& a, const std::string& b) { return concat(a.view(), b); }
    friend std::string operator+(const std::string& a, const Lexeme& b) { return concat(a, b.view()); }
    friend std::string operator+(std::string&& a, const Lexeme& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const Lexeme& a, const char* b) { return concat(a.view(), b); }
    friend std::string operator+(const char* a, const Lexeme& b) { return concat(a, b.view()); }
    friend std::string operator+(const Lexeme& a, char b) { return concat(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(char a, const Lexeme& b) { return concat(std::string_view(&a, 1), b.view()); }

    friend std::ostream& operator<<(std::ostream& out, const Lexeme& lexeme);

private:
    // What keeps an owned or shared text alive: counted by the lexemes that point into it.
    struct Keeper;

    // The size kept for a text of `size` bytes: texts past 4 GiB, which no model holds in one
    // token, are cut there rather than read out of bounds.
    static std::uint32_t clampedSize(size_t size) noexcept {
        return size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size);
    }
    static std::string concat(std::string_view a, std::string_view b);
    static void retain(Keeper& keeper) noexcept;
    static void release(Keeper& keeper) noexcept;
    void retain() const noexcept {
        if (keeper_ != nullptr) {
            retain(*keeper_);
        }
    }
    void release() noexcept {
        if (keeper_ != nullptr) {
            release(*keeper_);
        }
    }

    // A pointer and a 32-bit length rather than a std::string_view, and a single pointer to the
    // keeper, keep a lexeme, and with it every token and syntax node, small; a token places its
    // own fields after the length.
    const char* data_ = "";
    Keeper* keeper_ = nullptr;  // the text's keeper when the lexeme owns or shares it
    std::uint32_t size_ = 0;
};

// One token of model text. Line and column count from 1 (the column in bytes, a tab is one
// column); tokens that were not read from text carry line 0 and column 0. Lines and columns past
// 2^32 - 1 are kept as that number.
//
// A token takes 32 bytes: the type, line and column lie in what would be the lexeme's padding.
struct Token {
    [[no_unique_address]] Lexeme lexeme;
    TokenType type = TokenType::Unset;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    Token() = default;
    // A token that owns a copy of its text.
    Token(TokenType type, std::string lexeme, size_t line, size_t column)
        : lexeme(std::move(lexeme)), type(type), line(clamped(line)), column(clamped(column)) {}

    // A token whose lexeme points at `text` (see Lexeme::view).
    static Token view(TokenType type, std::string_view text, size_t line, size_t column) {
        Token token;
        token.type = type;
        token.lexeme = Lexeme::view(text);
        token.line = clamped(line);
        token.column = clamped(column);
        return token;
    }

    // A line or column as a token keeps it.
    static std::uint32_t clamped(size_t position) noexcept {
        return position > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(position);
    }

    // The placeholder that nodes hold for an absent optional part.
    static Token None() { return view(TokenType::None, {}, 0, 0); }
    // A keyword token made without text; its lexeme is the keyword's word.
    static Token Keyword(TokenType type);

    bool operator==(const Token&) const = default;
};
static_assert(sizeof(Token) <= 32, "a token's fields share the lexeme's padding");

}  // namespace Quarn

// Lexemes format as their text.
template <>
struct fmt::formatter<Quarn::Lexeme> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const Quarn::Lexeme& lexeme, FormatContext& context) const {
        return fmt::formatter<std::string_view>::format(lexeme.view(), context);
    }
};
