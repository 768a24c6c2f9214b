#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quarn {

class Node;

// The relative paths through which a document in namespace `from` reaches the declarations of
// namespace `to`, the least qualified first: `to` with its first k segments left out, for every
// k up to the number of leading segments the two namespaces share.
std::vector<std::string> relativeNamespacePaths(const std::vector<std::string>& from,
                                                const std::vector<std::string>& to);

// Every top-level model and assignment of the documents of one analysis, by the name under
// which each is declared, in document order and member order within a document. Built once per
// analysis and shared by the lookups of all its documents, so that nothing is spent on names no
// document ever asks for.
class NamespaceIndex {
public:
    NamespaceIndex() = default;
    // An index that also holds every declaration of `base`, an index of other documents that
    // declare none of the names this one declares (so the two never offer for the same name).
    explicit NamespaceIndex(std::shared_ptr<const NamespaceIndex> base) : base_(std::move(base)) {}

    // Starts the next declaring document; its declarations follow until the next call.
    void beginDocument(std::vector<std::string> documentNamespace);
    void add(const std::string& name, std::shared_ptr<Node> declaration);

private:
    friend class NamespaceLookup;

    struct Declaration {
        std::shared_ptr<Node> node;
        std::size_t document;  // index into namespaces_
        std::size_t order;     // position over all declarations, in document and member order
    };

    // The declarations of that name, from this index or else from its base, with the namespaces
    // their `document` indexes into; null when there are none.
    const std::vector<Declaration>* declarationsOf(const std::string& name,
                                                   const std::vector<std::vector<std::string>>*& namespaces) const;

    std::vector<std::vector<std::string>> namespaces_;
    std::unordered_map<std::string, std::vector<Declaration>> byName_;
    std::size_t count_ = 0;
    std::shared_ptr<const NamespaceIndex> base_;
};

// The names as they may be written inside the documents of one namespace, each answered on first
// use from the shared index and remembered. A name reaches every declaration whose namespace,
// less some leading segments shared with this namespace, spells the name's prefix. Of several
// such declarations the first in document order wins, unless a later one comes from a namespace
// that shares more leading segments with this one than the name itself spells out: then the last
// of those wins, so a closer declaration beats one reached only through an explicit prefix.
class NamespaceLookup {
public:
    // `previous` and `previousEntries` hold what the first document of the namespace could look
    // up before: an answer from there counts as the first offer for its name.
    NamespaceLookup(std::vector<std::string> viewingNamespace, std::shared_ptr<const NamespaceIndex> index,
                    std::shared_ptr<const NamespaceLookup> previous,
                    std::unordered_map<std::string, std::shared_ptr<Node>> previousEntries);

    std::shared_ptr<Node> find(const std::string& name) const;
    // From now on names not answered before are resolved on every use and not remembered, so
    // that the lookup is never written again and may be read by several threads at once. Also
    // freezes the lookups this one starts from.
    void freeze() const;

private:
    std::shared_ptr<Node> resolve(const std::string& name) const;
    // Whether some relative path to the namespace, joined with the declared name, gives `name`.
    bool reaches(const std::string& name, const std::string& declaredName,
                 const std::vector<std::string>& declaringNamespace) const;

    std::vector<std::string> namespace_;
    std::shared_ptr<const NamespaceIndex> index_;
    std::shared_ptr<const NamespaceLookup> previous_;
    std::unordered_map<std::string, std::shared_ptr<Node>> previousEntries_;
    mutable std::unordered_map<std::string, std::shared_ptr<Node>> answers_;
    mutable bool frozen_ = false;
};

}  // namespace Quarn
