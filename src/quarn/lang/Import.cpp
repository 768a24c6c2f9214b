/*
 * Builds import nodes from parsed parts and works out the path text and source id on each request.
 */
#include "quarn/lang/Import.h"

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"

namespace Quarn {

std::shared_ptr<Import> Import::create(const Token& path, std::vector<Token>&& typeSegments,
                                       std::vector<std::shared_ptr<Annotation>>&& annotations) {
    // The node comes first because its arena is handed to the token and the segment list below.
    auto import = makeNode<Import>();
    import->pathToken_.set(path, import->arena());
    import->typeSegments_.assign(std::move(typeSegments), import->arena());
    linkAll(*import, import->annotations_, std::move(annotations));
    return import;
}

std::string Import::getPath() const {
    const std::string& lexeme = pathToken_->lexeme;
    if (pathToken_->type != TokenType::String) {
        return lexeme;
    }
    // The lexeme "ab" with its quotes has 4 characters, so 2 are kept from position 1; below 2
    // characters the subtraction would wrap around.
    return lexeme.size() < 2 ? std::string() : lexeme.substr(1, lexeme.size() - 2);
}

std::string Import::getSourceIdOrDefault() const {
    return owningDocument_ ? owningDocument_->getSourceId() : std::string();
}

}  // namespace Quarn
