#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarn/analysis/BundleLookup.h"
#include "quarn/analysis/DocumentContext.h"
#include "quarn/lang/Token.h"

namespace Quarn {
class Document;
class ErrorReporter;
class ModelDeclaration;
class NamespaceIndex;
class Node;
class OperatorOverload;
class PrimitiveType;
class SymbolTree;
class Type;
class VarAssignment;
}  // namespace Quarn

namespace Quarn::Analysis {

// The shared state of one analysis run over all documents of a context: the documents grouped
// by bundle, the four primitive types, the reporter every pass reports into, and the symbol
// tree of the chosen model. It answers the name and type questions of the passes.
//
// Searches over all documents visit the bundles in list order and, within a bundle, its
// documents in list order; within a document its members in order. That order decides every
// first match. No lookup reports an error: a failed lookup gives an empty pointer or vector.
//
// The trees of the listed documents receive back references during analysis; the destructor
// unbinds every listed document so that nothing keeps them alive.
class AnalysisContext {
public:
    // Takes the bundle lookups and the reporter over and creates the four primitive types; the
    // symbol tree starts empty.
    AnalysisContext(std::vector<BundleLookup> bundles, std::shared_ptr<ErrorReporter> errorReporter);
    AnalysisContext(const AnalysisContext&) = delete;
    AnalysisContext& operator=(const AnalysisContext&) = delete;
    // Unbinds the document of every listed document context, in bundle order.
    ~AnalysisContext();

    // Groups the document contexts by bundle name (`groupByBundle`) and builds a new analysis
    // context over them that reports into the given reporter.
    static std::shared_ptr<AnalysisContext> prepare(
        const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
        std::shared_ptr<ErrorReporter> errorReporter);

    // --- documents analysed before ---
    // Takes the documents of `analysed` (an analysis of their own, complete with expression
    // types, never to be written again) as already analysed: the passes skip them, the namespace
    // lookups of the other documents still see them, this context uses the primitive types their
    // nodes are bound to, and they are neither given new lookups nor unbound here. `keepAlive`
    // holds them for as long as this context lives. The other documents must declare no
    // top-level name that the analysed ones declare: their lookups read the analysed documents'
    // declarations from the index of `analysed`, and their duplicate check its symbol counts.
    void useAnalysed(const AnalysisContext& analysed, std::shared_ptr<const void> keepAlive);
    bool isAnalysed(const Document& document) const {
        return analysed_ && analysed_->documents.count(&document) != 0;
    }
    // Keeps, once this analysis is complete and before other analyses take its documents, what
    // they need to know of them: which documents they are and how often each of their top-level
    // names is defined. Never written again afterwards, so several threads may read it at once.
    void freezeForReuse();

    // --- namespace caches ---
    // Fills the namespace cache of every document (but those analysed before) with the names
    // under which it sees every top-level model and assignment of every document of the context.
    // The declarations of documents analysed before come from their own analysis's index.
    void cacheNsLookups();
    void clearNsLookups();
    // The relative namespace paths from `from` to `to`, the least qualified first.
    static std::vector<std::string> resolveNsPaths(Document& from, Document& to);

    // --- documents ---
    std::vector<BundleLookup> getBundles() const { return bundles_; }
    std::vector<std::shared_ptr<Document>> findAllDocuments() const;

    // --- types and models ---
    // The type named by the tokens of a type reference as seen from the document: a primitive
    // (always the same instance), an array type (segments ending in "[" "]") or a model.
    std::shared_ptr<Type> findType(Document& document, std::span<const Token> typeSegments);
    std::shared_ptr<ModelDeclaration> findModelDeclaration(Document& document,
                                                           std::span<const Token> segments);
    std::shared_ptr<ModelDeclaration> findModelDeclarationByNameIn(const std::string& name,
                                                                   Document& document);
    // The members of that name in every document whose namespace equals the given document's.
    std::vector<std::shared_ptr<Node>> findMembersInAllDocuments(const Token& name, Document& document);

    // --- member paths ---
    // The declaration of each segment of a member path walked from the model, or empty when
    // some segment does not resolve.
    std::vector<std::shared_ptr<VarAssignment>> findTypeOf(std::span<const Token> segments,
                                                           ModelDeclaration& model);
    void findTypeOfWithOffset(std::span<const Token> segments, ModelDeclaration& model,
                              std::vector<std::shared_ptr<VarAssignment>>& chain, unsigned long offset);
    // The segment at which a member path stops resolving.
    Token findFirstMissingType(std::span<const Token> segments, ModelDeclaration& model);

    // --- operator overloads ---
    // The first overload of the operator, in bundle order, whose parameter types accept the
    // operand types; empty when none does.
    std::shared_ptr<OperatorOverload> findBinaryOperator(TokenType op, const std::shared_ptr<Type>& left,
                                                         const std::shared_ptr<Type>& right);
    std::shared_ptr<OperatorOverload> findUnaryOperator(TokenType op, const std::shared_ptr<Type>& operand);

    // --- symbols ---
    // How often each namespaced top-level name is defined over all documents.
    std::unordered_map<std::string, unsigned long> countSymbols() const;
    // The same for the names of the documents not analysed before only (what the check for
    // duplicates across documents asks), counted over all documents.
    std::unordered_map<std::string, unsigned long> countSymbolsOfDocumentsToAnalyse();

    // --- symbol tree ---
    // The roots of the symbol tree for the model: every const model, the model itself and every
    // top-level assignment, in bundle order.
    std::vector<std::shared_ptr<Node>> findTopoNodesFor(const std::shared_ptr<ModelDeclaration>& model);
    void initSymbolTree(const std::vector<std::shared_ptr<Node>>& rootNodes);
    std::shared_ptr<SymbolTree> getSymbolTree() const { return symbolTree_; }
    // Lets the symbol tree go: a load does so once the model's value paths are sorted, since
    // evaluation reads only the sorted paths, so that the tree is not held beside the objects.
    void releaseSymbolTree() { symbolTree_.reset(); }
    // The most members the symbol tree may hold (SymbolTree::defaultNodeLimit unless set).
    void setSymbolTreeNodeLimit(std::size_t limit) { symbolTreeNodeLimit_ = limit; }
    std::size_t getSymbolTreeNodeLimit() const { return symbolTreeNodeLimit_; }

    // Empties the bundle list only, so that destruction unbinds nothing.
    void release() { bundles_.clear(); }

    // --- shared state ---
    std::shared_ptr<PrimitiveType> getRealType() const { return realType_; }
    std::shared_ptr<PrimitiveType> getStringType() const { return stringType_; }
    std::shared_ptr<PrimitiveType> getBoolType() const { return boolType_; }
    std::shared_ptr<PrimitiveType> getIntType() const { return intType_; }
    std::shared_ptr<ErrorReporter> getErrorReporter() const { return errorReporter_; }

private:
    // The primitive type of that exact name, or empty.
    std::shared_ptr<Type> findPrimitiveType(const std::string& name) const;
    // Every document, bundle order; `visit` returning true stops.
    template <typename Visit>
    void forEachDocument(Visit visit) const;
    // Every top-level member of every document, bundle order; `visit` returning true stops.
    template <typename Visit>
    void forEachTopLevelMember(Visit visit) const;
    std::shared_ptr<OperatorOverload> findOperator(TokenType op,
                                                   const std::vector<std::shared_ptr<Type>>& operands) const;

    std::shared_ptr<PrimitiveType> realType_;
    std::shared_ptr<PrimitiveType> stringType_;
    std::shared_ptr<PrimitiveType> boolType_;
    std::shared_ptr<PrimitiveType> intType_;
    std::vector<BundleLookup> bundles_;
    std::shared_ptr<ErrorReporter> errorReporter_;
    std::shared_ptr<SymbolTree> symbolTree_;
    std::size_t symbolTreeNodeLimit_;
    // What freezeForReuse keeps.
    struct Frozen {
        std::unordered_set<const Document*> documents;
        std::unordered_map<std::string, unsigned long> symbolCounts;
    };
    static std::shared_ptr<const Frozen> frozenOf(const AnalysisContext& context);
    std::shared_ptr<const Frozen> frozen_;
    // The index of the latest cacheNsLookups.
    std::shared_ptr<const NamespaceIndex> namespaceIndex_;
    // Of the analysis whose documents this one took as analysed.
    std::shared_ptr<const Frozen> analysed_;
    std::shared_ptr<const NamespaceIndex> analysedIndex_;
    std::shared_ptr<const void> analysedKeepAlive_;
};

// The index of the segment at which a member path walked from the model stops resolving,
// starting at the given index: the first segment without a typed member, the segment after a
// member whose type is not a model, or the last segment.
unsigned long findFirstMissingTypeWithOffset(std::span<const Token> segments, ModelDeclaration& model,
                                             unsigned long offset);

}  // namespace Quarn::Analysis
