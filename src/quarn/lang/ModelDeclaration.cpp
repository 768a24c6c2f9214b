#include "quarn/lang/ModelDeclaration.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/MemberList.h"
#include "quarn/lang/MethodDeclaration.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn {

namespace {

// Each of segments[start..] followed by the separator, then the name.
std::string prefixedName(const std::vector<std::string>& segments, size_t start,
                         const std::string& separator, const std::string& name) {
    std::string text;
    for (size_t i = start; i < segments.size(); ++i) {
        text += segments[i];
        text += separator;
    }
    return text + name;
}

// A model member carries a name when it is a method of that name (tested first) or an
// assignment whose last target segment is that name.
bool memberHasName(const std::shared_ptr<Node>& member, const std::string& name) {
    if (member->isMethodDeclaration()) {
        return member->asMethodDeclaration()->getName() == name;
    }
    if (member->isVarAssignment()) {
        const auto& segments = member->asVarAssignment()->getTargetSegments();
        return !segments.empty() && segments.back().lexeme == name;
    }
    return false;
}

// The key under which a member is visible from outside the model: the name of a method, or
// the name of a member declaration "x is T" / "x becomes T" standing directly in the body.
// Other members declare nothing.
std::optional<std::string> outerKey(const std::shared_ptr<Node>& member) {
    if (member->isMethodDeclaration()) {
        return member->asMethodDeclaration()->getName();
    }
    if (member->isVarAssignment()) {
        auto assignment = member->asVarAssignment();
        if (assignment->isFormerVarDeclaration()) {
            return assignment->getTargetSegments().front().lexeme;
        }
    }
    return std::nullopt;
}

}  // namespace

ModelDeclaration::ModelDeclaration() : Type(NodeType::ModelDeclaration) {}

std::shared_ptr<ModelDeclaration> ModelDeclaration::create(
    const Token& qualifier, const Token& name, const Token& extendsQualifier,
    std::vector<Token>&& extendsSegments,
    std::vector<std::shared_ptr<Annotation>>&& annotations,
    std::vector<std::shared_ptr<Node>>&& members) {
    auto model = makeNode<ModelDeclaration>();
    model->qualifier_.set(qualifier, model->arena());
    model->name_.set(name, model->arena());
    model->extendsQualifier_.set(extendsQualifier, model->arena());
    model->extendsSegments_.assign(std::move(extendsSegments), model->arena());
    linkAll(*model, model->annotations_, std::move(annotations));
    // Moved element by element into a vector of its own, so that the caller's vector keeps its
    // room for the next list it gathers.
    linkAll(*model, model->members_, std::move(members));
    return model;
}

// Releases the owning document (keeping a copy of its namespace, so the model keeps its
// namespaced names), the bound base and the value paths, then unbinds annotations, members and
// the members removed since the last unbind (letting go of those).
// The value paths start at this model, so keeping them would keep the model alive for ever.
void ModelDeclaration::unbind() {
    if (owningDocument_) {
        namespaceSnapshot_ = owningDocument_->getNamespace();
    }
    owningDocument_.reset();
    extends_.reset();
    topologicalSort_.clear();
    for (const auto& annotation : annotations_) {
        annotation->unbind();
    }
    for (const auto& member : members_) {
        member->unbind();
    }
    Internal::unbindMembersSetAside(removedMembers_);
}

// --- names ---

const std::vector<std::string>& ModelDeclaration::namespaceSegments() const {
    return owningDocument_ ? owningDocument_->getNamespace() : namespaceSnapshot_;
}

std::string ModelDeclaration::getNameWithNamespace(const std::string& separator) const {
    return prefixedName(namespaceSegments(), 0, separator, name_->lexeme);
}

std::string ModelDeclaration::getNameWithNamespaceSkipFirst(const std::string& separator) const {
    return prefixedName(namespaceSegments(), 1, separator, name_->lexeme);
}

std::string ModelDeclaration::getNameWithNamespaceWithPrefix(const std::string& separator,
                                                             const std::string& prefix) const {
    return prefix + separator + getNameWithNamespace(separator);
}

std::string ModelDeclaration::toString() {
    return getNameWithNamespace(".");
}

std::string ModelDeclaration::toKey() {
    return getNameWithNamespace("_");
}

std::string ModelDeclaration::getSourceIdOrDefault() const {
    return owningDocument_ ? owningDocument_->getSourceId() : std::string();
}

// --- the base chain ---

// This model, its base, the base's base, ... cut before the first model that repeats. The repeat
// is found with two walkers, one twice as fast as the other (they meet only inside a cycle), so
// the walk costs time linear in the chain and allocates nothing: every lookup along the chain
// starts here, and a search of the chain walked so far at every step would make a deep chain of
// bases quadratic per lookup.
ModelDeclaration::BaseChain::BaseChain(const ModelDeclaration* first) : first_(first) {
    const auto base = [](const ModelDeclaration* model) { return model->extends_.get(); };
    const ModelDeclaration* slow = first;
    const ModelDeclaration* fast = first;
    while (fast && base(fast)) {
        slow = base(slow);
        fast = base(base(fast));
        if (slow == fast) {
            // Walkers started at the first model and at the meeting point meet at the first
            // model of the cycle.
            const ModelDeclaration* start = first;
            while (start != slow) {
                start = base(start);
                slow = base(slow);
            }
            cycleStart_ = start;
            return;
        }
    }
}

ModelDeclaration::BaseChain::Iterator& ModelDeclaration::BaseChain::Iterator::operator++() {
    model_ = model_->extends_.get();
    if (model_ && model_ == cycleStart_) {
        if (inCycle_) {
            model_ = nullptr;  // back at the start of the cycle: every model was met once
        }
        inCycle_ = true;
    }
    return *this;
}

std::size_t ModelDeclaration::BaseChain::size() const {
    std::size_t count = 0;
    for (auto it = begin(); it != end(); ++it) {
        ++count;
    }
    return count;
}

bool ModelDeclaration::isAssignableTo(const std::shared_ptr<Type>& target) {
    auto targetModel = target ? target->asModelDeclaration() : nullptr;
    if (!targetModel) {
        return false;
    }
    for (const ModelDeclaration* model : baseChain()) {
        if (model == targetModel.get()) {
            return true;
        }
    }
    return false;
}

std::uint64_t ModelDeclaration::countMembers() const {
    std::uint64_t count = 0;
    for (const ModelDeclaration* model : baseChain()) {
        count += model->members_.size();
    }
    return count;
}

// --- members ---

void ModelDeclaration::appendToMembers(std::shared_ptr<Node> member) {
    members_.emplace_back(*this, std::move(member));
    dropMemberIndex();
}

void ModelDeclaration::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
    annotations_.push_back({*this, std::move(annotation)});
}

void ModelDeclaration::extendMembers(const std::vector<std::shared_ptr<Node>>& members) {
    appendLinks(*this, members_, members);
    dropMemberIndex();
}

void ModelDeclaration::removeMember(const std::shared_ptr<Node>& member) {
    Internal::moveMembersIf(members_, removedMembers_,
                            [&](const std::shared_ptr<Node>& candidate) { return candidate == member; });
    dropMemberIndex();
}

void ModelDeclaration::removeInvalidMembers() {
    Internal::moveMembersIf(members_, removedMembers_,
                            [](const std::shared_ptr<Node>& member) { return !member->isValid(); });
    dropMemberIndex();
}


void ModelDeclaration::replaceExternalExtendsSegments(std::span<const Token> segments) {
    extendsQualifier_.set(Token::None(), arena());
    extendsSegments_ = std::vector<Token>(segments.begin(), segments.end());
}

void ModelDeclaration::collectMembersOfType(NodeType type,
                                            std::vector<std::shared_ptr<Node>>& out) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->members_) {
            if (member->getNodeType() == type) {
                out.push_back(member);
            }
        }
    }
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::findMembersOfType(NodeType type) const {
    std::vector<std::shared_ptr<Node>> found;
    collectMembersOfType(type, found);
    return found;
}

// --- symbol records ---

void ModelDeclaration::setIsNewSymbol(const std::string& name, std::shared_ptr<Node> node) {
    newSymbols_.try_emplace(name, *this, std::move(node));
}

void ModelDeclaration::setIsExtendedSymbol(const std::string& name) {
    extendedSymbols_.insert(name);
}

bool ModelDeclaration::hasNewSymbol(const std::string& name) const {
    for (const ModelDeclaration* model : baseChain()) {
        if (model->newSymbols_.contains(name)) {
            return true;
        }
    }
    return false;
}

bool ModelDeclaration::isExtendedSymbol(const std::string& name) const {
    for (const ModelDeclaration* model : baseChain()) {
        if (model->extendedSymbols_.contains(name)) {
            return true;
        }
    }
    return false;
}

// The first model along the chain that records an assignment under name gives it; a method
// recorded under the name is passed over.
std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclaration(const std::string& name) const {
    for (const ModelDeclaration* model : baseChain()) {
        auto found = model->newSymbols_.find(name);
        if (found != model->newSymbols_.end() && found->second->isVarAssignment()) {
            return found->second->asVarAssignment();
        }
    }
    return nullptr;
}

// Looks up the dotted path segments[first..last] in this model's own records, then along the
// base chain.
std::shared_ptr<VarAssignment> ModelDeclaration::lookupDeclarationFromSegments(
    std::span<const Token> segments, std::uint64_t first, std::uint64_t last) const {
    std::string key;
    for (std::uint64_t i = first; i <= last && i < segments.size(); ++i) {
        if (i > first) {
            key += '.';
        }
        key += segments[i].lexeme;
    }
    auto own = newSymbols_.find(key);
    if (own != newSymbols_.end() && own->second->isVarAssignment()) {
        return own->second->asVarAssignment();
    }
    return extends_ ? extends_->lookupDeclaration(key) : nullptr;
}

// --- members by name ---

template <typename Match>
std::shared_ptr<Node> ModelDeclaration::findFirstAlongChain(Match match) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->members_) {
            if (match(member)) {
                return member;
            }
        }
    }
    return nullptr;
}

std::shared_ptr<Node> ModelDeclaration::findFirstMember(const std::string& name) const {
    return findFirstAlongChain([&](const auto& member) { return memberHasName(member, name); });
}

std::shared_ptr<Node> ModelDeclaration::findFirstMemberOfType(const std::string& name,
                                                              NodeType type) const {
    return findFirstAlongChain([&](const auto& member) {
        return member->getNodeType() == type && memberHasName(member, name);
    });
}

std::shared_ptr<Node> ModelDeclaration::findFirstMemberExcludeType(const std::string& name,
                                                                   NodeType type) const {
    return findFirstAlongChain([&](const auto& member) {
        return member->getNodeType() != type && memberHasName(member, name);
    });
}

// The first declaration "name is T" (a single target segment with a type) along the chain.
std::shared_ptr<VarAssignment> ModelDeclaration::findFirstMemberWithType(const std::string& name) const {
    for (const ModelDeclaration* model : baseChain()) {
        if (auto found = model->findOwnMemberWithType(name)) {
            return found;
        }
    }
    return nullptr;
}

// Target and type segments never change after parsing, so the index stays right for as long as
// the member list does.
std::shared_ptr<VarAssignment> ModelDeclaration::findOwnMemberWithType(const std::string& name) const {
    if (!typedMembersIndexed_) {
        for (const auto& member : members_) {
            if (!member->isVarAssignment()) {
                continue;
            }
            auto assignment = member->asVarAssignment();
            const auto& segments = assignment->getTargetSegments();
            if (assignment->hasType() && segments.size() == 1) {
                typedMembersByName_.try_emplace(segments.front().lexeme, *this, std::move(assignment));
            }
        }
        typedMembersIndexed_ = true;
    }
    const auto found = typedMembersByName_.find(name);
    return found == typedMembersByName_.end() ? nullptr : found->second.shared();
}

void ModelDeclaration::dropMemberIndex() {
    typedMembersByName_.clear();
    typedMembersIndexed_ = false;
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::findMembers(const std::string& name) const {
    const auto baseChainModels = baseChain();
    const std::vector<const ModelDeclaration*> chain(baseChainModels.begin(), baseChainModels.end());
    std::vector<std::shared_ptr<Node>> found;
    for (auto model = chain.rbegin(); model != chain.rend(); ++model) {
        for (const auto& member : (*model)->members_) {
            if (outerKey(member) == name) {
                found.push_back(member);
            }
        }
    }
    return found;
}

std::vector<std::shared_ptr<Annotation>> ModelDeclaration::findModelAnnotations(
    const std::string& name) const {
    std::vector<std::shared_ptr<Annotation>> found;
    for (const auto& annotation : annotations_) {
        if (annotation->getIdentifier().lexeme == name) {
            found.push_back(annotation);
        }
    }
    return found;
}

void ModelDeclaration::collectOuterMembers(std::map<std::string, std::shared_ptr<Node>>& out) const {
    for (const ModelDeclaration* model : baseChain()) {
        for (const auto& member : model->members_) {
            if (auto key = outerKey(member)) {
                out.try_emplace(std::move(*key), member);
            }
        }
    }
}

std::vector<std::shared_ptr<Node>> ModelDeclaration::getOuterMembers() const {
    std::map<std::string, std::shared_ptr<Node>> members;
    collectOuterMembers(members);
    std::vector<std::shared_ptr<Node>> values;
    values.reserve(members.size());
    for (const auto& [key, member] : members) {
        values.push_back(member);
    }
    return values;
}

// --- emptiness ---

bool ModelDeclaration::isEmpty() const {
    // Most models answer from their own members (one with a value or of a plain type), without
    // visiting another model or making the set that the visit needs.
    if (!isValid() || !ownMembersMayBeEmpty()) {
        return false;
    }
    std::unordered_set<const ModelDeclaration*> seen;
    return isEmpty(seen);
}

// Whether every own member is valid and, if an assignment, one without value or members of its
// own whose declared type is a model.
bool ModelDeclaration::ownMembersMayBeEmpty() const {
    for (const auto& member : members_) {
        if (!member->isValid()) {
            return false;
        }
        if (!member->isVarAssignment()) {
            continue;
        }
        const auto& assignment = static_cast<const VarAssignment&>(*member);
        const auto& type = assignment.getType();
        if (!type || !type->isModelDeclaration() || assignment.getValue() || !assignment.getMembers().empty()) {
            return false;
        }
    }
    return true;
}

// A model already seen is either being checked further up (a cycle through bases or member
// types) or was found empty before, since any non-empty finding ends the whole check; either
// way it adds nothing new and counts as empty here. The model's own members are checked before
// any other model is visited: the answer is the same in any order, and a member with a value
// ends the check at once instead of after a walk through every model below it.
bool ModelDeclaration::isEmpty(std::unordered_set<const ModelDeclaration*>& seen) const {
    if (!isValid()) {
        return false;
    }
    if (!seen.insert(this).second) {
        return true;
    }
    if (!ownMembersMayBeEmpty()) {
        return false;
    }
    if (extends_ && extends_->isValid() && !extends_->isEmpty(seen)) {
        return false;
    }
    for (const auto& member : members_) {
        if (!member->isVarAssignment()) {
            continue;
        }
        const auto& assignment = static_cast<const VarAssignment&>(*member);
        if (!static_cast<const ModelDeclaration&>(*assignment.getType()).isEmpty(seen)) {
            return false;
        }
    }
    return true;
}

}  // namespace Quarn
