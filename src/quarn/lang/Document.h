#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/lang/NamespaceLookup.h"
#include "quarn/lang/Node.h"

namespace Quarn {

// Root of the syntax tree of one source: its top-level members in source order, the source id
// used in error positions, the namespace its declarations live in, and a cache that maps every
// name as it may be written inside this document to the declaration it denotes.
//
// The cache holds strong references into other documents; `unbind` or `clearNsCache` must run
// before the trees can be freed. Names offered one by one (`cacheNsLookup`) are answered first;
// other names go to the lookup the document shares with the documents of its namespace
// (`shareNsLookup`).
class Document : public Node {
public:
    Document();
    ~Document() override = default;

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<Document> create(const std::string& sourceId,
                                            std::vector<std::shared_ptr<Node>>&& members);

    QUARN_NODE_BOILERPLATE(Document)
    // Clears the lookup cache, then unbinds every member in list order and every member removed
    // since the last unbind (and lets go of those).
    void unbind() override;

    // --- source id ---
    std::string getSourceId() const { return sourceId_; }
    void setSourceId(const std::string& sourceId) { sourceId_ = sourceId; }

    // --- where an import plug-in's document was imported ---
    // For a document that an import plug-in made: the importing document's source id and the
    // position of the import's path there. Errors about nodes of such a document that have no
    // position of their own (a scene file's) stand at the import. Unset for parsed text.
    struct ImportPlace {
        std::string sourceId;
        unsigned long line = 0;
        unsigned long column = 0;
    };
    const std::optional<ImportPlace>& getImportedAt() const { return importedAt_; }
    void setImportedAt(ImportPlace place) { importedAt_ = std::move(place); }

    // --- members ---
    const std::vector<NodeRef<Node>>& getMembers() const { return members_; }
    void appendToMembers(std::shared_ptr<Node> member);
    // Both keep what they remove aside until the next `unbind`: analysis removes members after it
    // bound their back references, and a removed member with nested members would otherwise keep
    // itself, its model and this document alive through those references.
    void removeMember(const std::shared_ptr<Node>& member);
    void removeInvalidMembers();
    std::shared_ptr<Node> findLastMemberOfType(NodeType type) const;
    std::vector<std::shared_ptr<Import>> findImports() const;

    // Members by name: a model by its name, an assignment by its whole dotted target.
    std::shared_ptr<Node> findFirstMember(const std::string& name) const;
    std::shared_ptr<Node> findFirstMemberOfType(const std::string& name, NodeType type) const;
    std::vector<std::shared_ptr<Node>> findMembers(const std::string& name) const;

    // --- namespace ---
    const std::vector<std::string>& getNamespace() const { return namespace_; }
    void appendToNamespace(std::string segment);
    void copyNamespace(Document& other);
    bool compareNamespace(const Document& other) const;
    std::string joinNamespace(const std::string& separator) const;
    std::string joinNamespaceSkipFirst(const std::string& separator) const;
    std::string joinNamespaceWithPrefix(const std::string& separator, const std::string& prefix) const;

    // --- namespace lookup cache ---
    void cacheNsLookup(const std::string& name, std::shared_ptr<Node> node,
                       const std::shared_ptr<Document>& declaringDocument);
    std::shared_ptr<Node> nsLookup(const std::string& name) const;
    // The cached node when it is an assignment or a const model; empty otherwise.
    std::shared_ptr<Node> nsLookupConstOrVar(const std::string& name) const;
    // Takes over the other document's offered names and shared lookup, replacing its own.
    void copyNsCacheFrom(Document& other);
    // Answers names not offered one by one from the shared lookup, which starts from what this
    // document could look up so far; the offered names are handed to it.
    void shareNsLookup(const std::shared_ptr<const NamespaceIndex>& index);
    // Makes the shared lookup answer without remembering (NamespaceLookup::freeze): the document
    // is then only read by lookups.
    void freezeNsLookup() const;
    void clearNsCache() {
        nsCache_.clear();
        nsLookup_.reset();
    }

private:

    std::string sourceId_;
    std::optional<ImportPlace> importedAt_;
    std::vector<std::string> namespace_;
    std::vector<NodeRef<Node>> members_;
    std::vector<NodeRef<Node>> removedMembers_;  // unbound and released by `unbind`
    std::unordered_map<std::string, std::shared_ptr<Node>> nsCache_;
    std::shared_ptr<const NamespaceLookup> nsLookup_;
};

}  // namespace Quarn
