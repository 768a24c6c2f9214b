#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarn/lang/Node.h"
#include "quarn/lang/NodeToken.h"
#include "quarn/lang/Token.h"

namespace Quarn {

class TopologicalPath;

// One model declaration: a named model, optionally const, optionally based on another model
// ("is Base", optionally "external"), with annotations and members (assignments and methods).
// A model is also a type: values are declared with it.
//
// The base chain is the model, its bound base, that model's bound base and so on. Every walk
// along it stops at the first model that was already seen, so a cyclic chain in model text
// (`A is B` with `B is A`, or `A is A`) never loops.
class ModelDeclaration : public Type {
public:
    ModelDeclaration();
    ~ModelDeclaration() override = default;

    // Takes the elements of the lists by moving them; the vectors keep their room for the caller.
    static std::shared_ptr<ModelDeclaration> create(
        const Token& qualifier, const Token& name, const Token& extendsQualifier,
        std::vector<Token>&& extendsSegments,
        std::vector<std::shared_ptr<Annotation>>&& annotations,
        std::vector<std::shared_ptr<Node>>&& members);

    QUARN_NODE_BOILERPLATE(ModelDeclaration)
    std::shared_ptr<Type> asType() override { return shared(this); }
    void unbind() override;

    // --- the type interface ---
    // Namespace segments each followed by ".", then the name ("Physics3D.Bodies.RigidBody").
    std::string toString() override;
    // The namespaced name joined by "_" ("Physics3D_Bodies_RigidBody").
    std::string toKey() override;
    // True when target is this model or a model along its base chain (by identity).
    bool isAssignableTo(const std::shared_ptr<Type>& target) override;

    // --- tokens and names ---
    const Token& getQualifierToken() const { return qualifier_; }
    const Token& getNameToken() const { return name_; }
    const Token& getExtendsQualifierToken() const { return extendsQualifier_; }
    std::string getName() const { return name_->lexeme; }
    bool isConst() const { return qualifier_->type == TokenType::Const; }
    bool isExternal() const { return extendsQualifier_->type == TokenType::External; }
    const NodeList<Token>& getExtendsSegments() const { return extendsSegments_; }
    std::string extendsSegmentsAsString() const { return segmentsAsString(extendsSegments_); }

    std::string getNameWithNamespace(const std::string& separator) const;
    std::string getNameWithNamespaceSkipFirst(const std::string& separator) const;
    std::string getNameWithNamespaceWithPrefix(const std::string& separator,
                                               const std::string& prefix) const;

    // --- bound references ---
    std::shared_ptr<ModelDeclaration> getExtends() const { return extends_; }
    void setExtends(std::shared_ptr<ModelDeclaration> extends) { extends_ = {*this, std::move(extends)}; }
    std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
    void setOwningDocument(std::shared_ptr<Document> document) {
        owningDocument_ = {*this, std::move(document)};
    }
    std::string getSourceIdOrDefault() const;

    // --- members and annotations ---
    const std::vector<NodeRef<Node>>& getMembers() const { return members_; }
    const NodeList<NodeRef<Annotation>>& getAnnotations() const { return annotations_; }
    void appendToMembers(std::shared_ptr<Node> member);
    void appendToAnnotations(std::shared_ptr<Annotation> annotation);
    void extendMembers(const std::vector<std::shared_ptr<Node>>& members);
    // Both keep what they remove aside until the next `unbind` (see Document::removeMember).
    void removeMember(const std::shared_ptr<Node>& member);
    void removeInvalidMembers();
    // Member-list sizes summed along the base chain.
    std::uint64_t countMembers() const;
    // The base given as "external" becomes an ordinary base named by segments.
    void replaceExternalExtendsSegments(std::span<const Token> segments);

    // --- topological sort (value paths in dependency order) ---
    std::vector<std::shared_ptr<TopologicalPath>> getTopologicalSort() const { return topologicalSort_; }
    void setTopologicalSort(const std::vector<std::shared_ptr<TopologicalPath>>& paths) {
        topologicalSort_ = paths;
    }

    // --- symbol records ---
    // Records node under name unless the name is already recorded in this model.
    void setIsNewSymbol(const std::string& name, std::shared_ptr<Node> node);
    void setIsExtendedSymbol(const std::string& name);
    bool hasNewSymbol(const std::string& name) const;
    bool isExtendedSymbol(const std::string& name) const;
    std::shared_ptr<VarAssignment> lookupDeclaration(const std::string& name) const;
    std::shared_ptr<VarAssignment> lookupDeclarationFromSegments(std::span<const Token> segments,
                                                                 std::uint64_t first,
                                                                 std::uint64_t last) const;

    // --- members by node type ---
    std::vector<std::shared_ptr<Node>> findMembersOfType(NodeType type) const;
    void collectMembersOfType(NodeType type, std::vector<std::shared_ptr<Node>>& out) const;

    // --- members by name (own members first, then along the base chain) ---
    std::shared_ptr<Node> findFirstMember(const std::string& name) const;
    std::shared_ptr<Node> findFirstMemberOfType(const std::string& name, NodeType type) const;
    std::shared_ptr<Node> findFirstMemberExcludeType(const std::string& name, NodeType type) const;
    std::shared_ptr<VarAssignment> findFirstMemberWithType(const std::string& name) const;
    // Every declaration of name along the chain, base results first.
    std::vector<std::shared_ptr<Node>> findMembers(const std::string& name) const;
    std::vector<std::shared_ptr<Annotation>> findModelAnnotations(const std::string& name) const;
    // Declarations visible in the model: its own shadow those of its bases.
    void collectOuterMembers(std::map<std::string, std::shared_ptr<Node>>& out) const;
    std::vector<std::shared_ptr<Node>> getOuterMembers() const;

    // True when the model carries no value at all: it is valid, its base is missing, invalid or
    // empty, and every member is valid; every member assignment is typed by an empty model and
    // has neither a value nor nested assignments.
    bool isEmpty() const;

    // The models of the base chain from this one, cut before the first repeated model: a range
    // walked along the bases, without copying the chain.
    class BaseChain {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = const ModelDeclaration*;
            using difference_type = std::ptrdiff_t;
            using pointer = const value_type*;
            using reference = const value_type&;

            Iterator(const ModelDeclaration* model, const ModelDeclaration* cycleStart)
                : model_(model), cycleStart_(cycleStart), inCycle_(model && model == cycleStart) {}
            const ModelDeclaration* operator*() const { return model_; }
            Iterator& operator++();
            bool operator==(const Iterator& other) const { return model_ == other.model_; }
            bool operator!=(const Iterator& other) const { return model_ != other.model_; }

        private:
            const ModelDeclaration* model_;
            const ModelDeclaration* cycleStart_;  // the first model of a cycle, else empty
            bool inCycle_;                        // cycleStart_ has been passed
        };

        explicit BaseChain(const ModelDeclaration* first);
        Iterator begin() const { return Iterator(first_, cycleStart_); }
        Iterator end() const { return Iterator(nullptr, nullptr); }
        std::size_t size() const;

    private:
        const ModelDeclaration* first_;
        const ModelDeclaration* cycleStart_ = nullptr;
    };
    BaseChain baseChain() const { return BaseChain(this); }

private:
    template <typename Match>
    std::shared_ptr<Node> findFirstAlongChain(Match match) const;
    bool isEmpty(std::unordered_set<const ModelDeclaration*>& seen) const;
    bool ownMembersMayBeEmpty() const;
    // The own declaration "name is T" (a single target segment with a type) first in list order.
    std::shared_ptr<VarAssignment> findOwnMemberWithType(const std::string& name) const;
    void dropMemberIndex();
    const std::vector<std::string>& namespaceSegments() const;

    NodeToken qualifier_;
    NodeToken name_;
    NodeToken extendsQualifier_;
    NodeList<Token> extendsSegments_;
    NodeRef<ModelDeclaration> extends_;
    NodeList<NodeRef<Annotation>> annotations_;
    std::vector<NodeRef<Node>> members_;
    std::vector<NodeRef<Node>> removedMembers_;  // unbound and released by `unbind`
    // The first "name is T" declaration of the own member list under each name: analysis looks
    // a name up for every reference and every member path, so a scan of the list each time would
    // make a model's analysis quadratic in its size. Built on the first lookup, dropped whenever
    // the member list changes.
    mutable std::unordered_map<std::string, NodeRef<VarAssignment>> typedMembersByName_;
    mutable bool typedMembersIndexed_ = false;
    NodeRef<Document> owningDocument_;
    std::vector<std::shared_ptr<TopologicalPath>> topologicalSort_;
    std::vector<std::string> namespaceSnapshot_;
    std::unordered_map<std::string, NodeRef<Node>> newSymbols_;
    std::unordered_set<std::string> extendedSymbols_;
};

}  // namespace Quarn
