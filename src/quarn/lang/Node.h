#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quarn/lang/NodeArena.h"
#include "quarn/lang/NodeList.h"
#include "quarn/lang/Token.h"

namespace Quarn {

enum class NodeType : std::int32_t {
#define QUARN_NODE(Name) Name,
#include "quarn/lang/NodeTypes.def"
};

std::string_view nodeTypeName(NodeType type);

#define QUARN_NODE(Name) class Name;
#include "quarn/lang/NodeTypes.def"
class Type;
class Expression;
class NodeVisitor;

// Base of every syntax-tree node. Nodes are made only by the static `create` of their concrete
// class (through `makeNode`, so that a parse makes them in its arena) and are always owned by
// std::shared_ptr; each concrete class derives from std::enable_shared_from_this of itself, so
// the casts below hand out shared ownership.
//
// Analysis stores back references (owning document, bound base, bound types) as strong
// pointers, which makes cycles; `unbind()` releases them for a node and all its children.
class Node {
public:
    explicit Node(NodeType type) : nodeType_(type) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    NodeType getNodeType() const { return nodeType_; }

#define QUARN_NODE(Name) \
    bool is##Name() const { return nodeType_ == NodeType::Name; }
#include "quarn/lang/NodeTypes.def"

    // True for the nodes that stand for a type of a value: primitive, model and array types.
    // A method declaration implements the type interface but is not a value type.
    bool isType() const { return isPrimitiveType() || isModelDeclaration() || isArrayType(); }

    bool isValid() const { return valid_; }
    void setValid(bool valid) { valid_ = valid; }

    // The source text this node's tokens point into, which the node keeps alive: the text set
    // here, else that of the parse whose arena the node was made in. Empty for nodes made from
    // tokens that own their text.
    const std::shared_ptr<const std::string>& getSourceText() const {
        if (const Origin* origin = ownOrigin()) {
            return origin->text;
        }
        return origin_ != 0 ? arena()->source() : noSourceText();
    }
    void setSourceText(std::shared_ptr<const std::string> text);

    // Records the arena the node was made in; called by `makeNode` on the node it has just made,
    // before anything else can give the node a text of its own. The node keeps the arena alive.
    void madeIn(NodeArena& arena) { origin_ = reinterpret_cast<std::uintptr_t>(&arena); }
    // The arena the node was made in; null for a node made outside a parse.
    NodeArena* arena() const {
        const Origin* origin = ownOrigin();
        return origin != nullptr ? origin->arena : reinterpret_cast<NodeArena*>(origin_);
    }

    // Each concrete class overrides its own cast; every other cast yields an empty pointer.
#define QUARN_NODE(Name) \
    virtual std::shared_ptr<Name> as##Name() { return {}; }
#include "quarn/lang/NodeTypes.def"
    virtual std::shared_ptr<Type> asType() { return {}; }

    // Calls the visitor operation of this node's own kind; never visits children.
    virtual void accept(NodeVisitor& visitor) = 0;
    // Releases the back references analysis stored here and unbinds the owned children.
    virtual void unbind() {}

    // Dotted names: the lexemes of name segments joined by ".".
    static std::string segmentsAsString(std::span<const Token> segments);
    static std::string segmentsUpToAsString(std::span<const Token> segments, size_t count);
    static std::string segmentsAsStringSkipLast(std::span<const Token> segments);

private:
    // The arena and the source text of a node whose text was set (`setSourceText`).
    struct Origin {
        NodeArena* arena;
        std::shared_ptr<const std::string> text;
    };
    static constexpr std::uintptr_t kOwnOrigin = 1;

    static const std::shared_ptr<const std::string>& noSourceText();
    Origin* ownOrigin() const {
        return (origin_ & kOwnOrigin) != 0 ? reinterpret_cast<Origin*>(origin_ & ~kOwnOrigin) : nullptr;
    }

    NodeType nodeType_;
    bool valid_ = true;
    // Where the node's text comes from, in one word: the arena it was made in (or 0), or, for the
    // few nodes whose text was set, their own `Origin` (marked by the low bit). Every parse makes
    // hundreds of thousands of nodes, so the rare case does not cost the others a field.
    std::uintptr_t origin_ = 0;
};

// The type interface: implemented by primitive, array and model types, and by methods.
class Type : public Node {
public:
    explicit Type(NodeType type) : Node(type) {}

    virtual std::string toString() = 0;
    virtual std::string toKey() = 0;
    virtual bool isAssignableTo(const std::shared_ptr<Type>& target) = 0;
};

// Visitor over node kinds. Every operation does nothing by default, so a visitor overrides only
// the kinds it cares about and walks the children it needs itself.
class NodeVisitor {
public:
    virtual ~NodeVisitor() = default;
#define QUARN_NODE(Name) \
    virtual void visit##Name(const std::shared_ptr<Name>&) {}
#include "quarn/lang/NodeTypes.def"
};

// Implements the own cast and `accept` of a concrete node class.
#define QUARN_NODE_BOILERPLATE(Name)                                                     \
    std::shared_ptr<Name> as##Name() override { return shared_from_this(); }             \
    void accept(NodeVisitor& visitor) override { visitor.visit##Name(shared_from_this()); }

}  // namespace Quarn
