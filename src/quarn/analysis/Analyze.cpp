/*
 * Drives the analysis passes over a set of documents and leaves their results on the documents and
 * in the analysis context. The entry points share one declaration stage, which fills the namespace
 * caches, binds owners and runs the declaration passes; expression typing and the symbol tree
 * follow as stages of their own. Documents that the context holds as analysed before are left out
 * of the list collected during owner binding, and the later passes are applied to that list alone.
 * A further model reuses the typed documents and rebuilds only the tree, and sorting value paths
 * reads whichever tree was built last.
 */
#include "quarn/analysis/Analyze.h"

#include <spdlog/spdlog.h>

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/BindExpressionTypesVisitor.h"
#include "quarn/analysis/BindExtendedSymbolsVisitor.h"
#include "quarn/analysis/BindImplicitRhsVisitor.h"
#include "quarn/analysis/BindLhsTypesVisitor.h"
#include "quarn/analysis/BindOwningModelAndDocumentVisitor.h"
#include "quarn/analysis/InvalidateGlobalDuplicateSymbolsVisitor.h"
#include "quarn/analysis/InvalidateLocalDuplicateSymbolsVisitor.h"
#include "quarn/analysis/InvalidateNestedDeclarationsVisitor.h"
#include "quarn/analysis/Pass1Visitor.h"
#include "quarn/analysis/Pass2Visitor.h"
#include "quarn/analysis/SymbolTree.h"
#include "quarn/analysis/TopologicalSort.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"

namespace Quarn::Analysis {
namespace {

using Documents = std::vector<std::shared_ptr<Document>>;

// Applies one pass to every document in order.
template <typename Apply>
void forEachDocument(const Documents& documents, Apply apply) {
    for (const auto& document : documents) {
        apply(document);
    }
}

// Binds the owners of every document in order, but those the context holds as analysed before,
// and collects them: the passes run over those. Stops at the first document context without a
// document (the documents before it stay bound); returns the documents, or nothing then.
bool bindOwners(const AnalysisContext& context, const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
                Documents& documents) {
    BindOwningModelAndDocumentVisitor owners;
    for (const auto& documentContext : documentContexts) {
        if (!documentContext || !documentContext->document) {
            SPDLOG_ERROR("Corrupt quarn context");
            return false;
        }
        // The test goes by the address of the document, not its content. With three contexts of
        // which the second was analysed before, `documents` ends up with the first and the third,
        // in that order.
        if (context.isAnalysed(*documentContext->document)) {
            continue;
        }
        owners.bind(documentContext->document);
        // Added only once bound, so after a failure the list holds exactly the documents bound by
        // this call.
        documents.push_back(documentContext->document);
    }
    return true;
}

// The passes from the first duplicate check up to the global one (steps 3 to 9).
void declareAndBind(AnalysisContext& context, const Documents& documents, bool nestedDeclarationsAllowed) {
    auto reporter = context.getErrorReporter();
    if (!nestedDeclarationsAllowed) {
        InvalidateNestedDeclarationsVisitor nested(reporter);
        forEachDocument(documents, [&](const auto& document) { nested.validate(document); });
    }
    InvalidateLocalDuplicateSymbolsVisitor localDuplicates(reporter);
    forEachDocument(documents, [&](const auto& document) { localDuplicates.validate(document); });
    Pass1Visitor pass1(context);
    forEachDocument(documents, [&](const auto& document) { document->accept(pass1); });
    // Runs once, after the first pass has gone through the whole list, because a model's base may
    // be declared in a later document. It has to come before inherited symbols are bound along
    // those chains.
    pass1.limitBaseChains();
    BindExtendedSymbolsVisitor extendedSymbols;
    forEachDocument(documents, [&](const auto& document) { extendedSymbols.bind(document); });
    BindImplicitRhsVisitor implicitValues;
    forEachDocument(documents, [&](const auto& document) { implicitValues.bind(document); });
    Pass2Visitor pass2(context);
    forEachDocument(documents, [&](const auto& document) { document->accept(pass2); });
    BindLhsTypesVisitor targetTypes(reporter);
    forEachDocument(documents, [&](const auto& document) { targetTypes.bind(document); });
    // The counts are taken once, before the first document is validated. A name defined in two
    // documents therefore already counts 2 when the first of them is checked, not only at the
    // second.
    InvalidateGlobalDuplicateSymbolsVisitor globalDuplicates(context.countSymbolsOfDocumentsToAnalyse(), reporter);
    forEachDocument(documents, [&](const auto& document) { globalDuplicates.validate(document); });
}

// Needs the declared types and operators that `declareAndBind` leaves behind, since values are
// checked against them.
void bindExpressionTypes(const std::shared_ptr<AnalysisContext>& context, const Documents& documents) {
    BindExpressionTypesVisitor expressionTypes(context, context->getErrorReporter());
    forEachDocument(documents, [&](const auto& document) { expressionTypes.bind(document); });
}

// Step 10: expression types of every document, then the symbol tree of the model.
void analyzeModel(const std::shared_ptr<AnalysisContext>& context, const Documents& documents,
                  const std::shared_ptr<ModelDeclaration>& model) {
    // Every document is typed, not just the model's own, because the tree's roots also include
    // const models and top-level assignments from anywhere in the context.
    bindExpressionTypes(context, documents);
    // The tree has to be set before the next line reads it: a new context starts with an empty
    // one.
    context->initSymbolTree(context->findTopoNodesFor(model));
    context->getSymbolTree()->invalidatePathsAndReportErrors();
}

}  // namespace

namespace {

// Steps up to the duplicates across documents over the documents not analysed before, which it
// collects; false when a document context holds no document.
bool declareAll(const std::shared_ptr<AnalysisContext>& context,
                const std::vector<std::shared_ptr<DocumentContext>>& documentContexts, bool nestedDeclarationsAllowed,
                Documents& documents) {
    if (!context) {
        return false;
    }
    // The caches are filled before the document contexts are checked, so they stay filled even
    // when owner binding fails and the result is false.
    context->cacheNsLookups();
    if (!bindOwners(*context, documentContexts, documents)) {
        return false;
    }
    declareAndBind(*context, documents, nestedDeclarationsAllowed);
    return true;
}

}  // namespace

// A null result means a null context or a document context without a document; errors found in the
// sources do not cause it. Without a model the run ends after the duplicates across documents, so
// expressions stay untyped and no tree is built.
std::shared_ptr<AnalysisContext> analyze(const std::shared_ptr<AnalysisContext>& context,
                                         const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
                                         const std::shared_ptr<ModelDeclaration>& model,
                                         bool nestedDeclarationsAllowed) {
    Documents documents;
    if (!declareAll(context, documentContexts, nestedDeclarationsAllowed, documents)) {
        return nullptr;
    }
    if (model) {
        analyzeModel(context, documents, model);
    }
    return context;
}

// Types expressions although no model is given, because analyses that take these documents over
// skip them in their own passes. It does not call `freezeForReuse`; the caller does that before
// handing the context to `useAnalysed`.
bool analyzeForSharing(const std::shared_ptr<AnalysisContext>& context,
                       const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
                       bool nestedDeclarationsAllowed) {
    Documents documents;
    if (!declareAll(context, documentContexts, nestedDeclarationsAllowed, documents)) {
        return false;
    }
    bindExpressionTypes(context, documents);
    return true;
}

std::shared_ptr<AnalysisContext> analyzeDocuments(
    const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
    const std::shared_ptr<ErrorReporter>& reporter, const std::shared_ptr<ModelDeclaration>& model,
    bool nestedDeclarationsAllowed) {
    // Only null entries are caught here, before a context is built. An entry that lacks its
    // document passes and is found later by `bindOwners`.
    for (const auto& documentContext : documentContexts) {
        if (!documentContext) {
            SPDLOG_ERROR("Corrupt quarn context");
            return nullptr;
        }
    }
    // The prepared context is held only for this call unless `analyze` returns it. On a null
    // result it is destroyed here, and its destructor unbinds the documents that were already
    // bound.
    return analyze(AnalysisContext::prepare(documentContexts, reporter), documentContexts, model,
                   nestedDeclarationsAllowed);
}

// Expression types are not computed again, so the earlier `analyze` must have had a model. The
// previous model's tree is replaced, so sort that model's value paths before calling this.
void analyzeFurtherModel(const std::shared_ptr<AnalysisContext>& context, const std::shared_ptr<ModelDeclaration>& model) {
    context->initSymbolTree(context->findTopoNodesFor(model));
    context->getSymbolTree()->invalidatePathsAndReportErrors();
}

// Call it while the context still holds the tree of this same model: after `releaseSymbolTree` the
// pointer passed on would be empty, and after `analyzeFurtherModel` it belongs to the other model.
void sortValuePaths(const AnalysisContext& context, const std::shared_ptr<ModelDeclaration>& model) {
    TopologicalSort::sortForModelDeclaration(model, context.getSymbolTree(), context.getErrorReporter());
}

}  // namespace Quarn::Analysis
