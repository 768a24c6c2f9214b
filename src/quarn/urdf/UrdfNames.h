#pragma once

// Tokens and text checks shared by the steps of the URDF conversion.
#include <string>
#include <string_view>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn::Plugins::Urdf {

// An identifier token holding the text as one name, dots and blanks included.
inline Token identifier(const std::string& text) {
    return Token(TokenType::Identifier, text, 0, 0);
}

inline std::vector<Token> identifiers(const std::vector<std::string>& texts) {
    std::vector<Token> tokens;
    tokens.reserve(texts.size());
    for (const auto& text : texts) {
        tokens.push_back(identifier(text));
    }
    return tokens;
}

// Why the text cannot stand between the double quotes of a one-line string literal, which has
// no escapes; empty when it can.
inline std::string_view unwritableStringReason(std::string_view text) {
    if (text.find('"') != std::string_view::npos) {
        return "contains a double quote";
    }
    if (text.find('\n') != std::string_view::npos) {
        return "contains a line break";
    }
    return {};
}

}  // namespace Quarn::Plugins::Urdf
