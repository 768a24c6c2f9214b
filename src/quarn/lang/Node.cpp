/*
 * Implements the node kind names, the joining of dotted names and the case of a node given its own
 * source text. For that case setSourceText swaps the tagged word origin_ from an arena or count
 * pointer to a heap Origin, which the node owns until the text is cleared or the node is
 * destroyed.
 */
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
    if (Origin* origin = ownOrigin()) {
        if (text) {
            origin->text = std::move(text);
            return;
        }
        // Back to what the node had before its text was set.
        origin_ = origin->self != nullptr ? reinterpret_cast<std::uintptr_t>(origin->self) | kAlone
                                          : reinterpret_cast<std::uintptr_t>(origin->arena);
        // Deleted only now, since origin_ was just rebuilt from its fields.
        delete origin;
    } else if (text) {
        // The tag is tested first because alone() would turn an arena address into a count
        // pointer.
        const std::weak_ptr<Node>* self = (origin_ & kAlone) != 0 ? alone() : nullptr;
        origin_ = reinterpret_cast<std::uintptr_t>(new Origin{arena(), std::move(text), self}) | kOwnOrigin;
    }
}

const std::shared_ptr<const std::string>& Node::noSourceText() {
    // getSourceText returns a reference, so the empty text must outlive the call.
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
