#include "quarn/lang/Node.h"

namespace Quarn {

std::string_view nodeTypeName(NodeType type) {
    switch (type) {
#define QUARN_NODE(Name) \
    case NodeType::Name: \
        return #Name;
#include "quarn/lang/NodeTypes.def"
    }
    return "?";
}

Node::~Node() { delete ownOrigin(); }

void Node::madeAlone(const std::shared_ptr<Node>& self) {
    origin_ = reinterpret_cast<std::uintptr_t>(new Origin{nullptr, nullptr, self}) | kOwnOrigin;
}

void Node::setSourceText(std::shared_ptr<const std::string> text) {
    if (Origin* origin = ownOrigin()) {
        // A node made outside a parse keeps its record, which holds its count.
        if (text || origin->arena == nullptr) {
            origin->text = std::move(text);
            return;
        }
        NodeArena* madeIn = origin->arena;
        delete origin;
        origin_ = reinterpret_cast<std::uintptr_t>(madeIn);
    } else if (text) {
        NodeArena* madeIn = arena();
        origin_ = reinterpret_cast<std::uintptr_t>(new Origin{madeIn, std::move(text), {}}) | kOwnOrigin;
    }
}

const std::shared_ptr<const std::string>& Node::noSourceText() {
    static const std::shared_ptr<const std::string> none;
    return none;
}

std::string Node::segmentsUpToAsString(std::span<const Token> segments, size_t count) {
    std::string text;
    if (segments.empty()) {
        return text;
    }
    for (size_t i = 0; i < count && i < segments.size(); ++i) {
        if (i > 0) {
            text += '.';
        }
        text += segments[i].lexeme;
    }
    return text;
}

std::string Node::segmentsAsString(std::span<const Token> segments) {
    return segmentsUpToAsString(segments, segments.size());
}

std::string Node::segmentsAsStringSkipLast(std::span<const Token> segments) {
    return segments.empty() ? std::string() : segmentsUpToAsString(segments, segments.size() - 1);
}

}  // namespace Quarn
