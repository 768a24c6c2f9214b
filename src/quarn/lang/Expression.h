#pragma once

#include <memory>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// Base of the expression nodes. Holds what every expression shares: the type that expression
// typing binds to it and the first and last tokens of its source text (the parser sets them;
// nodes built directly through `create` keep what `create` set, by default `Unset` tokens at
// line 0, column 0).
class Expression : public Node {
public:
    explicit Expression(NodeType type) : Node(type) {}

    // Releases the bound type.
    void unbind() override;

    const Token& getFirstToken() const { return firstToken_; }
    void setFirstToken(const Token& token) { firstToken_.set(token, arena()); }
    const Token& getLastToken() const { return lastToken_; }
    void setLastToken(const Token& token) { lastToken_.set(token, arena()); }

    std::shared_ptr<Type> getType() const { return type_; }
    void setType(std::shared_ptr<Type> type) { type_ = {*this, std::move(type)}; }

private:
    NodeRef<Type> type_;
    NodeToken firstToken_;
    NodeToken lastToken_;
};

}  // namespace Quarn
