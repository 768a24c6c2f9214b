#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Quarn {

enum class TokenType : std::int32_t {
#define QUARN_TOKEN(Name) Name,
#include "quarn/lang/TokenTypes.def"
};

// The enumerator name of a token type ("Identifier", "EndOfFile", ...).
std::string_view tokenTypeName(TokenType type);

// One token of model text. Line and column count from 1 (the column in bytes, a tab is one
// column); tokens that were not read from text carry line 0 and column 0.
struct Token {
    TokenType type = TokenType::Unset;
    std::string lexeme;
    size_t line = 0;
    size_t column = 0;

    Token() = default;
    Token(TokenType type, std::string lexeme, size_t line, size_t column)
        : type(type), lexeme(std::move(lexeme)), line(line), column(column) {}

    // The placeholder that nodes hold for an absent optional part.
    static Token None() { return Token(TokenType::None, {}, 0, 0); }
    // A keyword token made without text; its lexeme is the keyword's word.
    static Token Keyword(TokenType type);

    bool operator==(const Token&) const = default;
};

}  // namespace Quarn
