#pragma once

#include <memory>
#include <string>

#include "quarn/lang/Expression.h"
#include "quarn/lang/NodeToken.h"

namespace Quarn {

// A literal or a bare name: a number, string, multiline string, true, false or identifier token.
class Constant : public Expression {
public:
    Constant() : Expression(NodeType::Constant) {}

    // A constant of the token; the token is also its first and last token.
    static std::shared_ptr<Constant> create(const Token& token);

    QUARN_NODE_BOILERPLATE(Constant)
    // Releases the bound node and the bound type.
    void unbind() override;

    const Token& getToken() const { return token_; }
    std::shared_ptr<Node> getBoundNode() const { return boundNode_; }
    void setBoundNode(std::shared_ptr<Node> node) { boundNode_ = {*this, std::move(node)}; }

    // The text of a string literal without its quotes ("..." or """..."""); the empty string for
    // any other token. Throws std::out_of_range for a string lexeme too short to hold its quotes.
    std::string asString() const;

private:
    NodeToken token_;
    NodeRef<Node> boundNode_;
};

}  // namespace Quarn
