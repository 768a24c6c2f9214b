#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// "import "file" [as Dotted.Type]" at document level, with an optional block of annotations
// that the import plug-ins read as options.
class Import : public Node {
public:
    Import() : Node(NodeType::Import) {}

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<Import> create(const Token& path, std::vector<Token>&& typeSegments,
                                          std::vector<std::shared_ptr<Annotation>>&& annotations);

    QUARN_NODE_BOILERPLATE(Import)
    // Releases the owning document; the annotations are left as they are.
    void unbind() override { owningDocument_.reset(); }

    const Token& getPathToken() const { return pathToken_; }
    // The path without its double quotes for a string token; any other lexeme unchanged.
    std::string getPath() const;
    const NodeList<Token>& getTypeSegments() const { return typeSegments_; }
    std::string typeSegmentsAsString() const { return segmentsAsString(typeSegments_); }
    const NodeList<NodeRef<Annotation>>& getAnnotations() const { return annotations_; }
    std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
    void setOwningDocument(std::shared_ptr<Document> document) {
        owningDocument_ = {*this, std::move(document)};
    }
    // The owning document's source id, or "".
    std::string getSourceIdOrDefault() const;

private:
    NodeToken pathToken_;
    NodeList<Token> typeSegments_;
    NodeList<NodeRef<Annotation>> annotations_;
    NodeRef<Document> owningDocument_;
};

}  // namespace Quarn
