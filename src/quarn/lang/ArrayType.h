#pragma once

#include <memory>
#include <string>

#include "quarn/lang/Node.h"

namespace Quarn {

// The type of an array. Its node is either the element type (a named array type such as
// Real[]) or the array literal whose type it is (an anonymous array type); the type of an empty
// literal has no node and is marked empty.
//
// An anonymous array type and its literal refer to each other (the literal binds this type);
// `unbind` here, or on the literal, breaks that cycle.
class ArrayType : public Type {
public:
    explicit ArrayType(bool empty) : Type(NodeType::ArrayType), empty_(empty) {}

    // An array type over the node (element type or array literal).
    static std::shared_ptr<ArrayType> create(std::shared_ptr<Node> node);
    // The type of an empty array literal.
    static std::shared_ptr<ArrayType> empty();

    QUARN_NODE_BOILERPLATE(ArrayType)
    std::shared_ptr<Type> asType() override { return shared(this); }
    // Releases the node.
    void unbind() override { node_.reset(); }

    bool isEmpty() const { return empty_; }
    // True without a node or when the node is an array literal.
    bool isAnonymousArray() const;
    // The element type; empty for anonymous array types.
    std::shared_ptr<Type> getTypeOfArray() const;

    // Element text followed by "[]", or "<anonymous array - no type known>".
    std::string toString() override;
    // Element key followed by "_arr", or "anon_array".
    std::string toKey() override;
    bool isAssignableTo(const std::shared_ptr<Type>& target) override;

private:
    // Whether every element of the literal is typed and assignable to the element type.
    bool literalElementsAssignableTo(const std::shared_ptr<Type>& elementType) const;

    NodeRef<Node> node_;
    bool empty_;
};

}  // namespace Quarn
