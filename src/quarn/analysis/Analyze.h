#pragma once

#include <memory>
#include <vector>

#include "quarn/analysis/DocumentContext.h"

namespace Quarn {
class ErrorReporter;
class ModelDeclaration;
}  // namespace Quarn

namespace Quarn::Analysis {

class AnalysisContext;

// Runs the analysis passes, in their fixed order, over the documents of a freshly prepared
// analysis context. Each pass is made once and applied to every document, in the order of
// `documentContexts`, before the next pass begins:
//
//    namespace caches of every document (`cacheNsLookups`)
//    owners of every node
//    nested declarations (only when disallowed)
//    duplicates within one document or model
//    first declaration pass (bases and declared types)
//    inherited symbols, then implicit values
//    second declaration pass (operators)
//    target types of assignments
//    duplicates across documents (`countSymbolsOfDocumentsToAnalyse`)
//    with a model only: expression types, then the symbol tree of the model and its check for
//    members left without a value
//
// No step looks at the errors reported so far; every step works on what the earlier ones left
// valid. Errors go to the analysis context's reporter.
//
// Returns `context`, or null when a document context holds no document: "Corrupt quarn context"
// is logged at error level, the documents before it keep their owners and nothing else runs.
std::shared_ptr<AnalysisContext> analyze(const std::shared_ptr<AnalysisContext>& context,
                                         const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
                                         const std::shared_ptr<ModelDeclaration>& model,
                                         bool nestedDeclarationsAllowed = true);

// The analysis of documents that later analyses take as analysed before
// (AnalysisContext::useAnalysed): the steps of `analyze` up to and with the expression types of
// every document, no symbol tree. False when a document context holds no document.
bool analyzeForSharing(const std::shared_ptr<AnalysisContext>& context,
                       const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
                       bool nestedDeclarationsAllowed);

// Prepares an analysis context over the document contexts (grouped by bundle) that reports into
// `reporter`, then runs `analyze` on it. The documents stay bound while the result lives; on a
// null result (a context without a document, also a null entry) nothing holds them bound.
std::shared_ptr<AnalysisContext> analyzeDocuments(
    const std::vector<std::shared_ptr<DocumentContext>>& documentContexts,
    const std::shared_ptr<ErrorReporter>& reporter, const std::shared_ptr<ModelDeclaration>& model,
    bool nestedDeclarationsAllowed = true);

// For documents that `analyze` went through with a model: the symbol tree of another model of
// them, which replaces the context's tree, and its check for members left without a value.
void analyzeFurtherModel(const std::shared_ptr<AnalysisContext>& context, const std::shared_ptr<ModelDeclaration>& model);

// The step after `analyze` with a model: puts the model's value paths in dependency order on
// the model (`ModelDeclaration::getTopologicalSort`), reporting into the context's reporter.
void sortValuePaths(const AnalysisContext& context, const std::shared_ptr<ModelDeclaration>& model);

}  // namespace Quarn::Analysis
