#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// One name with a dotted type in the parameter list of a method or an operator overload.
class Parameter : public Node {
public:
    Parameter() : Node(NodeType::Parameter) {}

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<Parameter> create(const Token& name, std::vector<Token>&& typeSegments);

    QUARN_NODE_BOILERPLATE(Parameter)
    // Releases the bound type.
    void unbind() override { type_.reset(); }

    const Token& getNameToken() const { return nameToken_; }
    std::string getName() const { return nameToken_->lexeme; }
    const NodeList<Token>& getTypeSegments() const { return typeSegments_; }
    std::shared_ptr<Type> getType() const { return type_; }
    void setType(std::shared_ptr<Type> type) { type_ = {*this, std::move(type)}; }

private:
    NodeToken nameToken_;
    NodeList<Token> typeSegments_;
    NodeRef<Type> type_;
};

}  // namespace Quarn
