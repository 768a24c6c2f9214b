/*
 * Keeps the documents of an analysis grouped by bundle and answers lookups over them: types,
 * models, member paths, operator overloads, symbol counts and topology roots. Documents arrive
 * through prepare, which groups them, and most lookups then walk the groups with forEachDocument
 * or forEachTopLevelMember. Lookup of models by name goes through each document's namespace lookup
 * instead, so cacheNsLookups has to run before it. A context can build on an earlier one through
 * useAnalysed, which must come before cacheNsLookups; the earlier documents stay visible here but
 * are neither indexed again, where their index exists, nor cleared or unbound.
 */
#include "quarn/analysis/AnalysisContext.h"

#include <algorithm>
#include <utility>

#include "quarn/analysis/SymbolTree.h"
#include "quarn/lang/ArrayType.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/NamespaceLookup.h"
#include "quarn/lang/OperatorOverload.h"
#include "quarn/lang/Parameter.h"
#include "quarn/lang/PrimitiveType.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"

namespace Quarn::Analysis {

namespace {

// The name under which a top-level member is cached: a model by its name, an assignment by its
// first target segment. Other members (operators, imports) are not cached.
std::string cachedNameOf(const std::shared_ptr<Node>& member) {
    if (member->isModelDeclaration()) {
        return member->asModelDeclaration()->getName();
    }
    if (member->isVarAssignment()) {
        const auto& segments = member->asVarAssignment()->getTargetSegments();
        // The target a.b.c is cached as a, since a lookup enters the path at its first name. A
        // target without segments gives the empty name, which cacheNsLookups leaves out of the
        // index.
        return segments.empty() ? std::string() : segments.front().lexeme;
    }
    return {};
}

// The namespaced name a top-level member defines globally: a model's, an assignment's; empty
// for the others.
std::string globalKeyOf(const std::shared_ptr<Node>& member) {
    if (member->isModelDeclaration()) {
        return member->asModelDeclaration()->getNameWithNamespace(".");
    }
    if (member->isVarAssignment()) {
        return member->asVarAssignment()->getNameWithNamespace(".");
    }
    return {};
}

// Adds the namespaced names the document's top-level members define to `counts`.
void countSymbolsOf(const Document& document, std::unordered_map<std::string, unsigned long>& counts) {
    for (const auto& member : document.getMembers()) {
        std::string key = globalKeyOf(member);
        // Operators and imports have an empty key; counting them would pile them all up under one
        // shared name.
        if (!key.empty()) {
            ++counts[key];
        }
    }
}

// Whether `type` is bound and assignable to the bound type of the parameter.
bool acceptsOperand(const std::shared_ptr<Parameter>& parameter, const std::shared_ptr<Type>& type) {
    auto parameterType = parameter->getType();
    // The direction matters: the operand has to fit the parameter, not the other way round. The
    // two null tests come first because the assignability call goes through type.
    return parameterType && type && type->isAssignableTo(parameterType);
}

}  // namespace

// Bundles come out in the order of their first document, and documents keep their given order
// within a bundle. Contexts from bundles a, b, a give a with the first and third, then b with the
// second. This order is the one every later walk follows, so it decides which of several matching
// declarations is found first. Each context must be non-null, as its bundle name is read.
std::vector<BundleLookup> groupByBundle(const std::vector<std::shared_ptr<DocumentContext>>& documentContexts) {
    std::vector<BundleLookup> lookups;
    for (const auto& documentContext : documentContexts) {
        const std::string& name = documentContext->bundle.name;
        auto lookup = std::find_if(lookups.begin(), lookups.end(),
                                   [&](const BundleLookup& candidate) { return candidate.name == name; });
        if (lookup == lookups.end()) {
            lookups.push_back(BundleLookup{name, {documentContext}});
        } else {
            lookup->documents.push_back(documentContext);
        }
    }
    return lookups;
}

AnalysisContext::AnalysisContext(std::vector<BundleLookup> bundles, std::shared_ptr<ErrorReporter> errorReporter)
    : realType_(PrimitiveType::create(PrimitiveTypeType::Real)),
      stringType_(PrimitiveType::create(PrimitiveTypeType::String)),
      boolType_(PrimitiveType::create(PrimitiveTypeType::Bool)),
      intType_(PrimitiveType::create(PrimitiveTypeType::Int)),
      bundles_(std::move(bundles)),
      errorReporter_(std::move(errorReporter)),
      symbolTreeNodeLimit_(SymbolTree::defaultNodeLimit) {}

// Unbinds only the documents this context analysed itself; those taken over through useAnalysed
// keep their bindings for the context they came from. Members are destroyed after this body, so
// the analysed record is still there for isAnalysed to consult.
AnalysisContext::~AnalysisContext() {
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        if (!isAnalysed(*document)) {
            document->unbind();
        }
        // Returning false tells the walk to go on; true would end it after the first document.
        return false;
    });
}

std::shared_ptr<const AnalysisContext::Frozen> AnalysisContext::frozenOf(const AnalysisContext& context) {
    auto frozen = std::make_shared<Frozen>();
    context.forEachDocument([&](const std::shared_ptr<Document>& document) {
        // Documents are recorded by address only, for a membership test. The record does not keep
        // them alive, which is why useAnalysed takes a separate owner.
        frozen->documents.insert(document.get());
        return false;
    });
    frozen->symbolCounts = context.countSymbols();
    return frozen;
}

// Takes the snapshot once, so that each later useAnalysed on this context shares it instead of
// walking and counting all documents again. Documents or names that change afterwards are not
// reflected until this is called again.
void AnalysisContext::freezeForReuse() {
    frozen_ = frozenOf(*this);
}

// Call this before types are looked up and before cacheNsLookups. The primitive types made by the
// constructor are replaced, so that both contexts hand out the same type objects, and
// cacheNsLookups reads the index set here.
void AnalysisContext::useAnalysed(const AnalysisContext& analysed, std::shared_ptr<const void> keepAlive) {
    realType_ = analysed.realType_;
    stringType_ = analysed.stringType_;
    boolType_ = analysed.boolType_;
    intType_ = analysed.intType_;
    // Uses the frozen snapshot where there is one, else makes one now for this context alone.
    analysed_ = analysed.frozen_ ? analysed.frozen_ : frozenOf(analysed);
    // Null when the earlier context has not run cacheNsLookups; this context then indexes the
    // earlier documents along with its own.
    analysedIndex_ = analysed.namespaceIndex_;
    // Has to own whatever keeps the earlier documents alive, since the snapshot holds bare
    // addresses: a freed document's address could be reused by a new one, which would then pass
    // for analysed.
    analysedKeepAlive_ = std::move(keepAlive);
}

std::shared_ptr<AnalysisContext> AnalysisContext::prepare(
    const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
    std::shared_ptr<ErrorReporter> errorReporter) {
    return std::make_shared<AnalysisContext>(groupByBundle(documentContexts), std::move(errorReporter));
}

// --- documents ---

std::vector<std::shared_ptr<Document>> AnalysisContext::findAllDocuments() const {
    std::vector<std::shared_ptr<Document>> documents;
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        documents.push_back(document);
        return false;
    });
    return documents;
}

template <typename Visit>
void AnalysisContext::forEachDocument(Visit visit) const {
    for (const auto& bundle : bundles_) {
        for (const auto& documentContext : bundle.documents) {
            // Contexts without a document are skipped, so visitors may dereference what they get.
            // The visitor's true ends the whole walk, not just the current bundle.
            if (documentContext && documentContext->document && visit(documentContext->document)) {
                return;
            }
        }
    }
}

template <typename Visit>
void AnalysisContext::forEachTopLevelMember(Visit visit) const {
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        for (const auto& member : document->getMembers()) {
            if (visit(member)) {
                // Passes the stop on to forEachDocument, so that no further document is visited
                // either.
                return true;
            }
        }
        return false;
    });
}

// --- namespace caches ---

std::vector<std::string> AnalysisContext::resolveNsPaths(Document& from, Document& to) {
    return relativeNamespacePaths(from.getNamespace(), to.getNamespace());
}

// Every document sees every top-level model and assignment of every document under each
// relative path through which it reaches it. Those declarations are indexed once; documents
// sharing a namespace see the same names, so they share one lookup, which answers a name on its
// first use.
void AnalysisContext::cacheNsLookups() {
    // The documents analysed before declare no name the others declare (see useAnalysed), so
    // their own index serves as the base of this one.
    const bool analysedIndexed = analysed_ && analysedIndex_;
    auto index = analysedIndexed ? std::make_shared<NamespaceIndex>(analysedIndex_) : std::make_shared<NamespaceIndex>();
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        if (analysedIndexed && isAnalysed(*document)) {
            // Already covered by the base index; adding its members again would list them twice.
            return false;
        }
        // Sets the namespace for the members added next, so it must precede the adds of each
        // document.
        index->beginDocument(document->getNamespace());
        for (const auto& member : document->getMembers()) {
            std::string name = cachedNameOf(member);
            if (!name.empty()) {
                index->add(name, member);
            }
        }
        return false;
    });
    // A second pass, because a document may see names declared in any other one: the index must be
    // complete before a lookup is given out.
    std::unordered_map<std::string, Document*> firstWithNamespace;
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        if (isAnalysed(*document)) {
            return false;
        }
        // With namespaces a.b, a.b and c, the first and third documents get the index directly,
        // and the second copies from the first. The first of a namespace has its lookup by then,
        // as it received it earlier in this same pass.
        auto [first, inserted] = firstWithNamespace.try_emplace(document->joinNamespace("."), document.get());
        if (inserted) {
            document->shareNsLookup(index);
        } else {
            document->copyNsCacheFrom(*first->second);
        }
        return false;
    });
    // Kept so that a later context can take it over as its base in useAnalysed.
    namespaceIndex_ = std::move(index);
}

void AnalysisContext::clearNsLookups() {
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        // Analysed documents keep their lookups, because cacheNsLookups skips them and would not
        // restore them.
        if (!isAnalysed(*document)) {
            document->clearNsCache();
        }
        return false;
    });
}

// --- types and models ---

std::shared_ptr<Type> AnalysisContext::findPrimitiveType(const std::string& name) const {
    const std::pair<const char*, std::shared_ptr<PrimitiveType>> primitives[] = {
        {"Real", realType_}, {"Bool", boolType_}, {"String", stringType_}, {"Int", intType_}};
    for (const auto& [primitiveName, type] : primitives) {
        if (name == primitiveName) {
            return type;
        }
    }
    return nullptr;
}

std::shared_ptr<Type> AnalysisContext::findType(Document& document, std::span<const Token> typeSegments) {
    if (typeSegments.size() == 1) {
        // Primitive names are tried before models, so a model named Real is not reachable by its
        // bare name here.
        if (auto primitive = findPrimitiveType(typeSegments.front().lexeme)) {
            return primitive;
        }
    }
    // An array type ends in a bracket pair, and dropping those two tokens leaves the element type.
    // Real[][] has five tokens, then three, then one: an array of arrays of Real. More than two
    // tokens are required so that an element name remains.
    if (typeSegments.size() > 2 && typeSegments.back().type == TokenType::RightBracket) {
        const std::vector<Token> elementSegments(typeSegments.begin(), typeSegments.end() - 2);
        auto element = findType(document, elementSegments);
        // An unknown element type makes the whole type unknown, rather than an array of nothing.
        return element ? ArrayType::create(element) : nullptr;
    }
    return findModelDeclaration(document, typeSegments);
}

std::shared_ptr<ModelDeclaration> AnalysisContext::findModelDeclaration(Document& document,
                                                                        std::span<const Token> segments) {
    auto node = document.nsLookup(Node::segmentsAsString(segments));
    return node ? node->asModelDeclaration() : nullptr;
}

std::shared_ptr<ModelDeclaration> AnalysisContext::findModelDeclarationByNameIn(const std::string& name,
                                                                                Document& document) {
    // Compares the plain name with this document's own members and does not use the namespace
    // lookup, so it also works before cacheNsLookups. The first match wins.
    for (const auto& member : document.getMembers()) {
        if (member->isModelDeclaration() && member->asModelDeclaration()->getName() == name) {
            return member->asModelDeclaration();
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<Node>> AnalysisContext::findMembersInAllDocuments(const Token& name,
                                                                              Document& document) {
    std::vector<std::shared_ptr<Node>> members;
    forEachDocument([&](const std::shared_ptr<Document>& candidate) {
        if (document.compareNamespace(*candidate)) {
            auto found = candidate->findMembers(name.lexeme);
            members.insert(members.end(), found.begin(), found.end());
        }
        return false;
    });
    return members;
}

// --- member paths ---

std::vector<std::shared_ptr<VarAssignment>> AnalysisContext::findTypeOf(std::span<const Token> segments,
                                                                        ModelDeclaration& model) {
    std::vector<std::shared_ptr<VarAssignment>> chain;
    // The chain holds one assignment per segment, or is empty when the path is empty or fails
    // anywhere; a partly resolved path is never returned.
    findTypeOfWithOffset(segments, model, chain, 0);
    return chain;
}

// Walks the member path segment by segment, each segment looked up in the model type of the
// previous one. A chain of member types that returns to an earlier model (a member typed by its
// own model) still ends: every step consumes one segment.
void AnalysisContext::findTypeOfWithOffset(std::span<const Token> segments, ModelDeclaration& model,
                                           std::vector<std::shared_ptr<VarAssignment>>& chain,
                                           unsigned long offset) {
    ModelDeclaration* current = &model;
    std::shared_ptr<ModelDeclaration> keepAlive;
    for (unsigned long index = offset; index < segments.size(); ++index) {
        auto member = current->findFirstMemberWithType(segments[index].lexeme);
        if (!member || !member->isFormerVarDeclaration()) {
            chain.clear();
            return;
        }
        // The last segment only has to exist as a declaration. Its type need not be a model, so
        // for a.b.c only a and b must be typed by models.
        if (index + 1 == segments.size()) {
            chain.push_back(member);
            return;
        }
        auto type = member->getType();
        // Owns the model that current will point to during the next step.
        keepAlive = type ? type->asModelDeclaration() : nullptr;
        if (!keepAlive) {
            chain.clear();
            return;
        }
        chain.push_back(member);
        current = keepAlive.get();
    }
}

Token AnalysisContext::findFirstMissingType(std::span<const Token> segments, ModelDeclaration& model) {
    // Meant for a path that did not resolve: when all earlier segments are fine, the last one is
    // returned without being looked up. An empty path gives a default token.
    const unsigned long index = findFirstMissingTypeWithOffset(segments, model, 0);
    return index < segments.size() ? segments[index] : Token();
}

unsigned long findFirstMissingTypeWithOffset(std::span<const Token> segments, ModelDeclaration& model,
                                             unsigned long offset) {
    ModelDeclaration* current = &model;
    std::shared_ptr<ModelDeclaration> keepAlive;
    unsigned long index = offset;
    // Written as index + 1 rather than size() - 1, which would wrap around for an empty path.
    while (index + 1 < segments.size()) {
        auto member = current->findFirstMemberWithType(segments[index].lexeme);
        if (!member || !member->isFormerVarDeclaration()) {
            return index;
        }
        auto type = member->getType();
        keepAlive = type ? type->asModelDeclaration() : nullptr;
        ++index;
        if (!keepAlive) {
            // The segment exists but its type is not a model, so the next one is the first that
            // cannot be found. In a.b.c with a typed Real, this returns 1, for b.
            return index;
        }
        current = keepAlive.get();
    }
    return index;
}

// --- operator overloads ---

std::shared_ptr<OperatorOverload> AnalysisContext::findOperator(
    TokenType op, const std::vector<std::shared_ptr<Type>>& operands) const {
    std::shared_ptr<OperatorOverload> found;
    forEachTopLevelMember([&](const std::shared_ptr<Node>& member) {
        if (!member->isOperatorOverload()) {
            return false;
        }
        auto overload = member->asOperatorOverload();
        const auto& parameters = overload->getParameters();
        // Comparing the counts first keeps the indexing below in range, and separates unary from
        // binary overloads of the same token.
        if (overload->getOpToken().type != op || parameters.size() != operands.size()) {
            return false;
        }
        for (size_t i = 0; i < operands.size(); ++i) {
            if (!acceptsOperand(parameters[i], operands[i])) {
                return false;
            }
        }
        // The first fitting overload in document order is taken; a closer match further on is not
        // considered.
        found = overload;
        return true;
    });
    return found;
}

std::shared_ptr<OperatorOverload> AnalysisContext::findBinaryOperator(TokenType op,
                                                                      const std::shared_ptr<Type>& left,
                                                                      const std::shared_ptr<Type>& right) {
    return findOperator(op, {left, right});
}

std::shared_ptr<OperatorOverload> AnalysisContext::findUnaryOperator(TokenType op,
                                                                     const std::shared_ptr<Type>& operand) {
    return findOperator(op, {operand});
}

// --- symbols ---

std::unordered_map<std::string, unsigned long> AnalysisContext::countSymbols() const {
    std::unordered_map<std::string, unsigned long> counts;
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        countSymbolsOf(*document, counts);
        return false;
    });
    return counts;
}

std::unordered_map<std::string, unsigned long> AnalysisContext::countSymbolsOfDocumentsToAnalyse() {
    if (!analysed_) {
        return countSymbols();
    }
    std::unordered_map<std::string, unsigned long> counts;
    forEachDocument([&](const std::shared_ptr<Document>& document) {
        if (!isAnalysed(*document)) {
            countSymbolsOf(*document, counts);
        }
        return false;
    });
    // Adds the earlier counts only for names declared here, so a clash across both sets shows: a
    // name declared once in each gives 2. Names found only in analysed documents are left out.
    for (auto& [key, count] : counts) {
        if (auto analysed = analysed_->symbolCounts.find(key); analysed != analysed_->symbolCounts.end()) {
            count += analysed->second;
        }
    }
    return counts;
}

// --- symbol tree ---

std::vector<std::shared_ptr<Node>> AnalysisContext::findTopoNodesFor(const std::shared_ptr<ModelDeclaration>& model) {
    std::vector<std::shared_ptr<Node>> roots;
    forEachTopLevelMember([&](const std::shared_ptr<Node>& member) {
        // The requested model is matched by identity, not by name. A single test covers all cases,
        // so a requested model that is also const is listed once, and the roots keep document
        // order.
        const bool isRoot = member->isVarAssignment() || member == model ||
                            (member->isModelDeclaration() && member->asModelDeclaration()->isConst());
        if (isRoot) {
            roots.push_back(member);
        }
        return false;
    });
    return roots;
}

}  // namespace Quarn::Analysis
