#pragma once

// Tokens and text checks shared by the steps of the URDF conversion.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn::Plugins::Urdf {

// An identifier token of a name that the program holds for its whole run (a string literal):
// the token points at the text instead of holding a copy.
inline Token fixedName(std::string_view name) {
    return Token::view(TokenType::Identifier, name, 0, 0);
}

inline std::vector<Token> fixedNames(std::initializer_list<std::string_view> names) {
    std::vector<Token> tokens;
    tokens.reserve(names.size());
    for (const auto name : names) {
        tokens.push_back(fixedName(name));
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
