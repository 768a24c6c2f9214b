#pragma once

#include <cstdint>

#include "quarn/lang/NodeArena.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// A token held by a syntax node, in one pointer instead of a 32-byte copy.
//
// A token of the parse that made the node is a pointer into that parse's token table, which the
// arena keeps as long as the node lives; a token not yet set (`Token()`) is a null pointer, and the
// placeholder of an absent part (`Token::None()`) points at one shared copy; any other token (made
// by code, modified by the parser, read from another document) is a copy of its own on the heap.
// Nodes hold several tokens each, and a parse makes hundreds of thousands of nodes, so this is most
// of what keeps a parsed tree small.
class NodeToken {
public:
    NodeToken() noexcept = default;
    NodeToken(const NodeToken&) = delete;
    NodeToken& operator=(const NodeToken&) = delete;
    ~NodeToken() { reset(); }

    const Token& get() const noexcept { return bits_ == 0 ? unset() : *pointer(); }
    operator const Token&() const noexcept { return get(); }  // NOLINT: reads as the token
    const Token* operator->() const noexcept { return &get(); }

    // `Token::None()`, the placeholder for an absent part, as a reference that lasts.
    static const Token& absent() noexcept {
        static const Token token = Token::None();
        return token;
    }

    // Holds `token`: by reference when it lies in the token table of `arena` (the arena of the
    // node holding this), otherwise as a copy.
    void set(const Token& token, const NodeArena* arena) {
        if (arena != nullptr && arena->holdsToken(&token)) {
            reset();
            bits_ = reinterpret_cast<std::uintptr_t>(&token);
        } else {
            setOutsideTable(token);
        }
    }

private:
    static constexpr std::uintptr_t kOwned = 1;  // the pointer is to a copy this holds
    static_assert(alignof(Token) > 1, "the low bit of a token's address is free");

    const Token* pointer() const noexcept { return reinterpret_cast<const Token*>(bits_ & ~kOwned); }
    static const Token& unset() noexcept {
        static const Token token;
        return token;
    }
    // A token of `type` without text or position, which every such token equals.
    static bool isBare(const Token& token, TokenType type) noexcept {
        return token.type == type && token.line == 0 && token.column == 0 && token.lexeme.empty();
    }
    void reset() noexcept {
        if ((bits_ & kOwned) != 0) {
            delete pointer();
        }
        bits_ = 0;
    }

    void setOutsideTable(const Token& token) {
        if (bits_ != 0 && &token == pointer()) {
            return;
        }
        std::uintptr_t bits = 0;
        if (isBare(token, TokenType::None)) {
            bits = reinterpret_cast<std::uintptr_t>(&absent());
        } else if (!isBare(token, TokenType::Unset)) {
            bits = reinterpret_cast<std::uintptr_t>(new Token(token)) | kOwned;
        }
        reset();
        bits_ = bits;
    }

    std::uintptr_t bits_ = 0;
};

}  // namespace Quarn
