#include "quarn/lang/Token.h"

#include <ostream>

namespace Quarn {

std::string_view tokenTypeName(TokenType type) {
    switch (type) {
#define QUARN_TOKEN(Name) \
    case TokenType::Name: \
        return #Name;
#include "quarn/lang/TokenTypes.def"
    }
    return "?";
}

Lexeme::Lexeme(std::string text) {
    if (!text.empty()) {
        owned_ = std::make_shared<const std::string>(std::move(text));
        text_ = *owned_;
    }
}

std::string Lexeme::concat(std::string_view a, std::string_view b) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return joined;
}

std::ostream& operator<<(std::ostream& out, const Lexeme& lexeme) {
    return out << lexeme.text_;
}

Token Token::Keyword(TokenType type) {
    switch (type) {
#define QUARN_TOKEN(Name)
#define QUARN_KEYWORD(Name, Word) \
    case TokenType::Name:         \
        return view(type, Word, 0, 0);
#include "quarn/lang/TokenTypes.def"
    default:
        return view(type, {}, 0, 0);
    }
}

}  // namespace Quarn
