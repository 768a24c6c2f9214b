#include "quarn/lang/Constant.h"

namespace Quarn {

std::shared_ptr<Constant> Constant::create(const Token& token) {
    auto constant = makeNode<Constant>();
    constant->token_.set(token, constant->arena());
    constant->setFirstToken(token);
    constant->setLastToken(token);
    return constant;
}

void Constant::unbind() {
    boundNode_.reset();
    Expression::unbind();
}

std::string Constant::asString() const {
    const std::string& lexeme = token_->lexeme;
    switch (token_->type) {
    case TokenType::String:
        // Drops the two double quotes; substr throws std::out_of_range for an empty lexeme.
        return lexeme.substr(1, lexeme.size() < 2 ? 0 : lexeme.size() - 2);
    case TokenType::MultilineString:
        // Drops three double quotes at each end; substr throws below three characters.
        return lexeme.substr(3, lexeme.size() < 6 ? std::string::npos : lexeme.size() - 6);
    default:
        return {};
    }
}

}  // namespace Quarn
