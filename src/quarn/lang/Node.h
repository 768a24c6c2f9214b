#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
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
// class (through `makeNode`). A node made during a parse lives in the parse's arena and is owned
// with all the other nodes of that arena by the arena's one count; a node made outside a parse is
// owned by a count of its own. Either way a std::shared_ptr to a node shares the right count: the
// casts below and `owner` hand out such pointers, and links between nodes are `NodeRef`s, which
// hold no count when both ends live in the same arena.
//
// Analysis stores back references (owning document, bound base, bound types); those to nodes of
// other documents own them, which can make cycles between documents; `unbind()` releases them for
// a node and all its children.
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
        const NodeArena* madeIn = arena();
        return madeIn != nullptr ? madeIn->source() : noSourceText();
    }
    void setSourceText(std::shared_ptr<const std::string> text);

    // Records the arena the node was made in; called by `makeNode` on the node it has just made,
    // before anything else can give the node a text of its own.
    void madeIn(NodeArena& arena) { origin_ = reinterpret_cast<std::uintptr_t>(&arena); }
    // Records where the count of a node made outside a parse is found (`self` lies in the same
    // allocation as the node); called by `makeNode` likewise.
    void madeAlone(const std::weak_ptr<Node>& self) { origin_ = reinterpret_cast<std::uintptr_t>(&self) | kAlone; }
    // The arena the node was made in; null for a node made outside a parse.
    NodeArena* arena() const {
        if ((origin_ & kTags) == 0) {
            return reinterpret_cast<NodeArena*>(origin_);
        }
        const Origin* origin = ownOrigin();
        return origin != nullptr ? origin->arena : nullptr;
    }

    // Shared ownership of this node: the count of its arena, or its own for a node made outside
    // a parse. Only while someone owns the node, which holds whenever it is reachable.
    std::shared_ptr<void> owner() const {
        switch (origin_ & kTags) {
        case kOwnOrigin:
            return ownOrigin()->owner();
        case kAlone:
            return alone()->lock();
        default:
            return origin_ != 0 ? reinterpret_cast<NodeArena*>(origin_)->owner() : nullptr;
        }
    }
    // `self` as a std::shared_ptr that shares this node's count; `self` is this node.
    template <typename NodeClass>
    std::shared_ptr<NodeClass> shared(NodeClass* self) const {
        return std::shared_ptr<NodeClass>(owner(), self);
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
    // The arena and the source text of a node whose text was set (`setSourceText`), and the count
    // of a node made outside a parse.
    struct Origin {
        NodeArena* arena;
        std::shared_ptr<const std::string> text;
        const std::weak_ptr<Node>* self;  // for a node made outside a parse

        std::shared_ptr<void> owner() const {
            return arena != nullptr ? std::shared_ptr<void>(arena->owner()) : std::shared_ptr<void>(self->lock());
        }
    };
    static constexpr std::uintptr_t kOwnOrigin = 1;
    static constexpr std::uintptr_t kAlone = 2;
    static constexpr std::uintptr_t kTags = kOwnOrigin | kAlone;

    const std::weak_ptr<Node>* alone() const {
        return reinterpret_cast<const std::weak_ptr<Node>*>(origin_ & ~kTags);
    }

    static const std::shared_ptr<const std::string>& noSourceText();
    Origin* ownOrigin() const {
        return (origin_ & kOwnOrigin) != 0 ? reinterpret_cast<Origin*>(origin_ & ~kOwnOrigin) : nullptr;
    }

    NodeType nodeType_;
    bool valid_ = true;
    // Where the node's text and ownership come from, in one word: the arena it was made in; for a
    // node made outside a parse, its count (marked by `kAlone`); for the few nodes whose text was
    // set, their own `Origin` (marked by `kOwnOrigin`). Every parse makes hundreds of thousands of
    // nodes, so the rare cases do not cost the others a field.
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
#define QUARN_NODE_BOILERPLATE(Name)                                          \
    std::shared_ptr<Name> as##Name() override { return shared(this); }        \
    void accept(NodeVisitor& visitor) override { visitor.visit##Name(shared(this)); }

// A link from one node (the holder) to another. A link to a node of the holder's own arena holds
// no count: the arena keeps both ends alive as long as anyone owns one of them. Any other link (to
// or from a node made outside a parse, or across documents) shares ownership of its node, as a
// std::shared_ptr does.
//
// A link reads like a pointer. Converting it to a std::shared_ptr, which is what every getter and
// every holder outside the tree does, takes a share of the node's count, and so does a copy of
// the link: a node kept either way stays alive whatever happens to its holder. Only a move keeps
// a link as it is.
template <typename T>
class NodeRef {
public:
    using element_type = T;

    NodeRef() noexcept = default;
    NodeRef(std::nullptr_t) noexcept {}  // NOLINT: as a null pointer converts
    NodeRef(const NodeRef& other) noexcept : node_(other.shared()) {}
    NodeRef(NodeRef&&) noexcept = default;
    NodeRef& operator=(const NodeRef& other) noexcept {
        node_ = other.shared();
        return *this;
    }
    NodeRef& operator=(NodeRef&&) noexcept = default;
    ~NodeRef() = default;
    // Links `holder` to `node`.
    NodeRef(const Node& holder, std::shared_ptr<T> node) noexcept : node_(std::move(node)) {
        if (node_ == nullptr) {
            return;
        }
        const NodeArena* arena = holder.arena();
        const bool counted = holdsCount();
        // A pointer without a count comes from `makeNode` in the parse running on this thread, so
        // a holder made in that parse can keep it as it is without reading the node.
        if (!counted && arena != nullptr && arena == NodeArena::current()) {
            return;
        }
        if (arena != nullptr && asNode(node_.get())->arena() == arena) {
            if (counted) {
                node_ = std::shared_ptr<T>(std::shared_ptr<T>(), node_.get());
            }
        } else if (!counted) {
            // A node of the parse still running, linked from elsewhere: take a share.
            node_ = shared();
        }
    }

    // The link `other` as a link to a node of class T, which the node must be; held as `other`
    // is, so it is read while `other`'s holder is.
    template <typename U>
    static NodeRef staticCast(const NodeRef<U>& other) noexcept {
        NodeRef link;
        link.node_ = std::static_pointer_cast<T>(other.node_);
        return link;
    }

    T* get() const noexcept { return node_.get(); }
    T* operator->() const noexcept { return node_.get(); }
    T& operator*() const noexcept { return *node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }

    // The node, sharing its count.
    std::shared_ptr<T> shared() const noexcept {
        if (node_ == nullptr || holdsCount()) {
            return node_;
        }
        return std::shared_ptr<T>(asNode(node_.get())->owner(), node_.get());
    }
    template <typename U>
        requires std::is_convertible_v<T*, U*>
    operator std::shared_ptr<U>() const {  // NOLINT: a link converts as the pointer it stands for
        return shared();
    }

    void reset() noexcept { node_.reset(); }

    friend bool operator==(const NodeRef& a, const NodeRef& b) noexcept { return a.get() == b.get(); }
    template <typename U>
    friend bool operator==(const NodeRef& a, const std::shared_ptr<U>& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator==(const NodeRef& a, std::nullptr_t) noexcept { return a.get() == nullptr; }

private:
    template <typename U>
    friend class NodeRef;

    // The node base of a node of class T, which need not be complete here: every node class
    // derives from Node alone, through a chain of single bases, so the base starts the object
    // (`makeNode` checks it for each class it makes).
    static const Node* asNode(const T* node) noexcept {
        return static_cast<const Node*>(static_cast<const void*>(node));
    }
    bool holdsCount() const noexcept { return std::shared_ptr<void>().owner_before(node_); }

    std::shared_ptr<T> node_;
};

// The nodes of a list of links, each sharing its count.
template <typename List>
auto sharedNodes(const List& links) {
    std::vector<std::shared_ptr<typename List::value_type::element_type>> nodes;
    nodes.reserve(links.size());
    for (const auto& link : links) {
        nodes.push_back(link.shared());
    }
    return nodes;
}

// Links `holder` to each of `nodes` in `list`, moving them out of `nodes` (whose room stays with
// the caller).
template <typename T, typename U>
void linkAll(const Node& holder, NodeList<NodeRef<T>>& list, std::vector<std::shared_ptr<U>>&& nodes) {
    list.assign(std::move(nodes), holder.arena(),
                [&holder](std::shared_ptr<U>& node) { return NodeRef<T>(holder, std::move(node)); });
}
// Appends to `list` links from `holder` to each of `nodes`, moved out of `nodes` when it is an rvalue.
template <typename T, typename Nodes>
void appendLinks(const Node& holder, std::vector<NodeRef<T>>& list, Nodes&& nodes) {
    list.reserve(list.size() + nodes.size());
    for (auto& node : nodes) {
        if constexpr (std::is_rvalue_reference_v<Nodes&&>) {
            list.emplace_back(holder, std::move(node));
        } else {
            list.emplace_back(holder, node);
        }
    }
}
template <typename T, typename Nodes>
void linkAll(const Node& holder, std::vector<NodeRef<T>>& list, Nodes&& nodes) {
    list.clear();
    appendLinks(holder, list, std::forward<Nodes>(nodes));
}

// A node made outside a parse, in one allocation with what finds its count.
template <typename NodeClass>
class AloneNode final : public NodeClass {
public:
    using NodeClass::NodeClass;
    std::weak_ptr<Node> self;
};

// Makes a node: in the arena installed on this thread when there is one, else on the heap with a
// count of its own. A node made in an arena comes as a pointer without a count: during the parse
// the arena is owned by the parse, and the parse takes a share (`owner`) for what it hands out.
template <typename NodeClass, typename... Args>
std::shared_ptr<NodeClass> makeNode(Args&&... args) {
    static_assert(std::is_base_of_v<Node, NodeClass>);
    const auto startsWithItsBase = [](NodeClass* node) {
        // Folded at compile time; `NodeRef` relies on it.
        if (static_cast<void*>(static_cast<Node*>(node)) != static_cast<void*>(node)) {
            std::terminate();
        }
    };
    if (NodeArena* arena = NodeArena::current()) {
        NodeClass* node = arena->make<NodeClass>(std::forward<Args>(args)...);
        startsWithItsBase(node);
        node->madeIn(*arena);
        return std::shared_ptr<NodeClass>(std::shared_ptr<NodeClass>(), node);
    }
    auto node = std::make_shared<AloneNode<NodeClass>>(std::forward<Args>(args)...);
    startsWithItsBase(node.get());
    node->self = node;
    node->madeAlone(node->self);
    return node;
}

}  // namespace Quarn
