#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// One element of a topological path: a model declaration (a model element), or one target
// segment of an assignment or an annotation (a symbol element, which contributes a name).
class PathNode {
public:
    PathNode(std::shared_ptr<Node> node, std::string symbol, unsigned long segmentIndex);
    PathNode(const PathNode&) = default;
    PathNode(PathNode&&) = default;
    PathNode& operator=(const PathNode&) = default;
    PathNode& operator=(PathNode&&) = default;

    // Makes the elements of one node: one per target segment of an assignment, one for a
    // model or an annotation, none for anything else. Returns how many symbol elements it
    // made.
    // Each element is handed to emit(context, element), in order.
    static unsigned long createEach(const std::shared_ptr<Node>& node, void (*emit)(void*, PathNode&&),
                                    void* context);

    const std::shared_ptr<Node>& getNode() const { return node_; }
    const std::string& getSymbol() const { return symbol_; }
    unsigned long getSegmentIndex() const { return segmentIndex_; }

    bool isModel() const;
    bool isSymbol() const { return !isModel(); }
    // The node's valid flag (false without node).
    bool isValid() const;
    bool isConstModel() const;

    // The value of an assignment element; empty for every other element.
    std::shared_ptr<Expression> getValue() const;
    // A model element: the model itself. An assignment element: its declared type, else the
    // type of the declaration that analysis bound to this segment. An annotation element: the
    // type of its value. Empty when not known.
    std::shared_ptr<Type> getType() const;
    std::shared_ptr<Document> getOwningDocument() const;
    // The owning document's source id, or "<null>".
    std::string getSourceId() const;
    // The model's name, the annotation's identifier or this segment's token; Token::None()
    // otherwise.
    Token getNameToken() const;
    // The namespaced model name joined by "." for a model element, else the symbol.
    std::string toString() const;

    // Model elements are equal when they hold the same model; any other pair when their symbols
    // are equal.
    bool operator==(const PathNode& other) const;
    bool operator!=(const PathNode& other) const { return !(*this == other); }

    void setOuterType(std::shared_ptr<Type> type) { outerType_ = std::move(type); }
    std::shared_ptr<Type> getOuterType() const { return outerType_; }

private:
    std::shared_ptr<Node> node_;
    std::shared_ptr<Type> outerType_;
    std::string symbol_;
    unsigned long segmentIndex_;
};

}  // namespace Quarn
