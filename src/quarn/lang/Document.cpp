/*
 * Keeps a source's top-level members and answers two kinds of question about them: searches
 * through the member list, and lookups of names as written inside the document. A name lookup
 * tries the names offered to this document first and then the index shared with its namespace.
 * Sharing hands the offered names over to that index, so offers made afterwards take precedence
 * again. Members taken out of the list are parked until the next unbind, which also empties both
 * lookup layers, so names must be offered or shared anew after it.
 */
#include "quarn/lang/Document.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

#include "quarn/lang/MemberList.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

// A document member carries a name when it is a model (its name) or an assignment (its whole
// dotted target); no other kind matches a name.
bool memberHasName(const std::shared_ptr<Node>& member, const std::string& name) {
    if (member->isVarAssignment()) {
        return member->asVarAssignment()->targetSegmentsAsString() == name;
    }
    if (member->isModelDeclaration()) {
        return member->asModelDeclaration()->getName() == name;
    }
    return false;
}

}  // namespace

Document::Document() : Node(NodeType::Document) {}

std::shared_ptr<Document> Document::create(const std::string& sourceId,
                                           std::vector<std::shared_ptr<Node>>&& members) {
    auto document = makeNode<Document>();
    document->sourceId_ = sourceId;
    // Moved element by element, leaving the caller's vector its room (see ModelDeclaration).
    linkAll(*document, document->members_, std::move(members));
    return document;
}

void Document::unbind() {
    clearNsCache();
    for (const auto& member : members_) {
        member->unbind();
    }
    Internal::unbindMembersSetAside(removedMembers_);
}

// The member must not be null: unbind and the searches call through every entry unchecked.
void Document::appendToMembers(std::shared_ptr<Node> member) {
    members_.emplace_back(*this, std::move(member));
}

void Document::removeMember(const std::shared_ptr<Node>& member) {
    // Matches by identity, not by name, so another member of the same name stays. The match moves
    // to removedMembers_, where unbind still reaches it.
    Internal::moveMembersIf(members_, removedMembers_,
                            [&](const std::shared_ptr<Node>& candidate) { return candidate == member; });
}

void Document::removeInvalidMembers() {
    Internal::moveMembersIf(members_, removedMembers_,
                            [](const std::shared_ptr<Node>& member) { return !member->isValid(); });
}


std::shared_ptr<Node> Document::findLastMemberOfType(NodeType type) const {
    // Searches from the back, so with several members of the type the one latest in the source is
    // found; null when there is none.
    auto found = std::find_if(members_.rbegin(), members_.rend(),
                              [type](const auto& member) { return member->getNodeType() == type; });
    return found == members_.rend() ? nullptr : *found;
}

std::vector<std::shared_ptr<Import>> Document::findImports() const {
    std::vector<std::shared_ptr<Import>> imports;
    for (const auto& member : members_) {
        if (member->isImport()) {
            imports.push_back(member->asImport());
        }
    }
    return imports;
}

std::shared_ptr<Node> Document::findFirstMember(const std::string& name) const {
    for (const auto& member : members_) {
        if (memberHasName(member, name)) {
            return member;
        }
    }
    return nullptr;
}

std::shared_ptr<Node> Document::findFirstMemberOfType(const std::string& name, NodeType type) const {
    for (const auto& member : members_) {
        // Both must match, so a model is passed over when an assignment of the same name is
        // wanted. Types that carry no name give null whatever the name.
        if (member->getNodeType() == type && memberHasName(member, name)) {
            return member;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<Node>> Document::findMembers(const std::string& name) const {
    std::vector<std::shared_ptr<Node>> found;
    for (const auto& member : members_) {
        if (memberHasName(member, name)) {
            found.push_back(member);
        }
    }
    return found;
}

void Document::appendToNamespace(std::string segment) {
    namespace_.push_back(std::move(segment));
}

void Document::copyNamespace(Document& other) {
    // Replaces the segments held so far rather than adding to them.
    namespace_ = other.namespace_;
}

bool Document::compareNamespace(const Document& other) const {
    // Segments must agree in number and order: a.b equals neither a nor b.a.
    return namespace_ == other.namespace_;
}

std::string Document::joinNamespace(const std::string& separator) const {
    return Internal::join(namespace_, separator, 0);
}

std::string Document::joinNamespaceSkipFirst(const std::string& separator) const {
    // Starts at the second segment: a.b.c joined with "." gives "b.c".
    return Internal::join(namespace_, separator, 1);
}

std::string Document::joinNamespaceWithPrefix(const std::string& separator,
                                              const std::string& prefix) const {
    // The separator follows the prefix even when the namespace has no segments.
    return prefix + separator + joinNamespace(separator);
}

// The first offer for a name is stored. A later offer displaces the cached node only when its
// declaring document shares more leading namespace segments with this document than the name
// itself spells out, so a declaration from a closer namespace wins over one that is reached
// only through an explicit prefix. A missing declaring document shares nothing.
void Document::cacheNsLookup(const std::string& name, std::shared_ptr<Node> node,
                             const std::shared_ptr<Document>& declaringDocument) {
    // Stores a copy of the pointer, so node is still intact for the move below.
    auto [entry, inserted] = nsCache_.try_emplace(name, node);
    if (inserted) {
        return;
    }
    const size_t shared =
        declaringDocument ? Internal::sharedPrefixLength(namespace_, declaringDocument->namespace_) : 0;
    const size_t spelled = Internal::sharedPrefixLength(namespace_, Internal::split(name, "."));
    // In namespace a.b.c, the name a.T spells out one segment. A later offer from a document in
    // a.b shares two and displaces the entry; one from a.x shares one and does not. The cached
    // node's own closeness is not compared, so among several qualifying offers the last one wins.
    if (shared > spelled) {
        entry->second = std::move(node);
    }
}

std::shared_ptr<Node> Document::nsLookup(const std::string& name) const {
    auto found = nsCache_.find(name);
    // An offered name settles the answer even if its node is null; the shared lookup is then not
    // asked.
    if (found != nsCache_.end()) {
        return found->second;
    }
    return nsLookup_ ? nsLookup_->find(name) : nullptr;
}

std::shared_ptr<Node> Document::nsLookupConstOrVar(const std::string& name) const {
    auto node = nsLookup(name);
    if (!node) {
        return nullptr;
    }
    // A non-const model yields null; the search does not go on to another declaration of that
    // name.
    if (node->isVarAssignment() || (node->isModelDeclaration() && node->asModelDeclaration()->isConst())) {
        return node;
    }
    return nullptr;
}

void Document::copyNsCacheFrom(Document& other) {
    if (&other != this) {
        // Replaces both layers, so names offered here before are lost. The offered names are
        // copied, but the shared lookup is the same object afterwards: freezing it through one
        // document freezes it for the other.
        nsCache_ = other.nsCache_;
        nsLookup_ = other.nsLookup_;
    }
}

void Document::freezeNsLookup() const {
    if (nsLookup_) {
        nsLookup_->freeze();
    }
}

void Document::shareNsLookup(const std::shared_ptr<const NamespaceIndex>& index) {
    // The previous lookup and the offered names go into the new one, so names resolved before
    // remain known to it.
    nsLookup_ = std::make_shared<NamespaceLookup>(namespace_, index, std::move(nsLookup_), std::move(nsCache_));
    // A moved-from map has unspecified contents; clearing makes sure no stale entry answers ahead
    // of the shared lookup.
    nsCache_.clear();
}

}  // namespace Quarn
