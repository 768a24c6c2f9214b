#include "quarn/lang/Token.h"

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

Token Token::Keyword(TokenType type) {
    switch (type) {
#define QUARN_TOKEN(Name)
#define QUARN_KEYWORD(Name, Word) \
    case TokenType::Name:         \
        return Token(type, Word, 0, 0);
#include "quarn/lang/TokenTypes.def"
    default:
        return Token(type, {}, 0, 0);
    }
}

}  // namespace Quarn
