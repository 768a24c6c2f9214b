/*
 * Backs tokens with type names, keyword tokens and the counted storage of lexeme text. A lexeme
 * that owns or shares text points to a heap Keeper whose count starts at one for its maker; a
 * plain view has no keeper and needs no counting.
 */
#include "quarn/lang/Token.h"

#include <atomic>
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

struct Lexeme::Keeper {
    std::atomic<size_t> references{1};
    std::string owned;                            // the text of an owned lexeme
    std::shared_ptr<const std::string> shared;  // the text a shared lexeme points into
};

Lexeme::Lexeme(std::string text) {
    if (!text.empty()) {
        keeper_ = new Keeper;
        keeper_->owned = std::move(text);
        // Taken after the move: a short string keeps its bytes inside the object, so a pointer
        // into `text` would dangle.
        data_ = keeper_->owned.data();
        size_ = clampedSize(keeper_->owned.size());
    }
}

Lexeme Lexeme::sharing(std::string_view text, std::shared_ptr<const std::string> keeper) {
    Lexeme lexeme = view(text);
    if (keeper) {
        lexeme.keeper_ = new Keeper;
        lexeme.keeper_->shared = std::move(keeper);
    }
    return lexeme;
}

void Lexeme::retain(Keeper& keeper) noexcept {
    // Relaxed is enough, as the caller's own reference keeps the count above zero.
    keeper.references.fetch_add(1, std::memory_order_relaxed);
}

void Lexeme::release(Keeper& keeper) noexcept {
    if (keeper.references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete &keeper;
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
    return out << lexeme.view();
}

Token Token::Keyword(TokenType type) {
    switch (type) {
#define QUARN_TOKEN(Name)
#define QUARN_KEYWORD(Name, Word) \
    case TokenType::Name:         \
        return view(type, Word, 0, 0);
#include "quarn/lang/TokenTypes.def"
    default:
        // Types without a keyword word get an empty lexeme.
        return view(type, {}, 0, 0);
    }
}

}  // namespace Quarn
