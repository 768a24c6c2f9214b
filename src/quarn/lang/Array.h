#pragma once

#include <memory>
#include <vector>

#include "quarn/lang/Expression.h"

namespace Quarn {

// An array literal [e1, e2, ...]. Expression typing gives a non-empty literal an anonymous
// ArrayType that refers back to the literal; `unbind` releases that type and so the cycle.
class Array : public Expression {
public:
    Array() : Expression(NodeType::Array) {}

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<Array> create(std::vector<std::shared_ptr<Expression>>&& elements,
                                         const Token& first, const Token& last);

    QUARN_NODE_BOILERPLATE(Array)
    // Unbinds every element in order, then releases the bound type.
    void unbind() override;

    const NodeList<NodeRef<Expression>>& getElements() const { return elements_; }
    void appendToElements(std::shared_ptr<Expression> element) {
        elements_.push_back({*this, std::move(element)});
    }

private:
    NodeList<NodeRef<Expression>> elements_;
};

}  // namespace Quarn
