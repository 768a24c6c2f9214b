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

void Node::setSourceText(std::shared_ptr<const std::string> text) {
    NodeArena* madeIn = arena();
    delete ownOrigin();
    origin_ = reinterpret_cast<std::uintptr_t>(madeIn);
    if (text) {
        origin_ = reinterpret_cast<std::uintptr_t>(new Origin{madeIn, std::move(text)}) | kOwnOrigin;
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
