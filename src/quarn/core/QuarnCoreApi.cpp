/*
 * Free functions that parse sources, analyse a model and evaluate it into an object tree, all
 * working on the state held in the context's internal part. The load functions first obtain a
 * document, then hand it to analyzeAndEvaluate, which chooses a model, analyses it, evaluates it
 * and runs its initialisation hooks. Parsing comes first because analysis reads the context's
 * document list. Failures in choosing a model or running hooks go to the shared error reporter, so
 * callers must check it as well as the returned pointer.
 */
#include "quarn/core/QuarnCoreApi.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/core/Evaluator.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"

namespace Quarn::Core::Api {
namespace {

// Call this after the parse: the list is a snapshot of the documents the context holds at that
// moment. Null entries are kept, and a null document still yields a result carrying the list.
ParseResult withAllDocuments(std::shared_ptr<Document> document, QuarnContextInternal& internal) {
    std::vector<std::shared_ptr<Document>> all;
    for (const auto& documentContext : internal.documents()) {
        all.push_back(documentContext->document);
    }
    return {std::move(document), std::move(all)};
}

// The model to evaluate: by exact name among the document's own top-level members, or its last
// model declaration.
std::shared_ptr<ModelDeclaration> chooseModel(const Document& document, const std::optional<std::string>& modelName) {
    const auto found = modelName ? document.findFirstMemberOfType(*modelName, NodeType::ModelDeclaration)
                                 : document.findLastMemberOfType(NodeType::ModelDeclaration);
    return found ? found->asModelDeclaration() : nullptr;
}

void reportModelNotFound(QuarnContextInternal& internal, const std::string& sourceId,
                         const std::optional<std::string>& modelName) {
    // There is no declaration to point at, so the error is placed at 1, 1, and a request without a
    // name is reported with an empty one.
    internal.getErrorReporter()->reportError(ModelDeclarationNotFound::create(1, 1, sourceId, modelName.value_or("")));
    // Only repeats the reported error (30008), so it is for debugging.
    SPDLOG_DEBUG("No model declaration could be found {} in {}",
                 modelName ? "for model named \"" + *modelName + "\" " : std::string(), sourceId);
}

// Runs the initialisation hooks of the tree. A hook that throws is reported at the model's name
// (30006) instead of leaving the load.
void initialise(const std::shared_ptr<Object>& root, const ModelDeclaration& model, ErrorReporter& reporter) {
    // Only exceptions derived from std::exception are stopped here; anything else still reaches
    // the caller.
    try {
        root->triggerOnInit();
    } catch (const std::exception& exception) {
        SPDLOG_DEBUG("Initialisation of {} failed: {}", model.getName(), exception.what());
        const Token at = model.getNameToken();
        reporter.reportError(CaughtFailureError::create(at, model.getSourceIdOrDefault(), exception));
    }
}

}  // namespace

ParseResult parseFromFile(const std::filesystem::path& path, QuarnContext& context) {
    auto document = context.internal->parseFile(path);
    return withAllDocuments(std::move(document), *context.internal);
}

ParseResult parseFromString(const std::string& text, QuarnContext& context) {
    auto document = context.internal->parseString(text);
    return withAllDocuments(std::move(document), *context.internal);
}

std::optional<Bundle::BundleConfig> parseBundle(const std::filesystem::path& path, QuarnContext& context) {
    return context.internal->parseBundle(path);
}

std::vector<std::shared_ptr<Document>> bundleDocuments(const std::string& bundleName, QuarnContext& context) {
    std::vector<std::shared_ptr<Document>> documents;
    for (const auto& documentContext : context.internal->documents()) {
        // Contexts without a document are skipped, so the result holds no null pointers. An
        // unknown bundle name gives an empty list.
        if (documentContext->bundle.name == bundleName && documentContext->document) {
            documents.push_back(documentContext->document);
        }
    }
    return documents;
}

// Registers a set of files as one bundle. The list must not be empty, and the entries after the
// first are moved from, so the caller should not use them afterwards.
void parseBundlesWithFiles(std::vector<DocumentContext>& files, QuarnContext& context) {
    auto& internal = *context.internal;
    // The trees are collected before the loop below moves the contexts away, because the import
    // step still needs them all.
    std::vector<std::shared_ptr<Document>> trees;
    for (const auto& file : files) {
        trees.push_back(file.document);
    }
    internal.parseBundlesWithDocument(files.front().document);
    // The bundle is taken from the last registered context, so it has to be read before more are
    // appended. With three files, the loop then appends those at index 1 and 2 under this bundle;
    // the first was handled by the call above.
    const Bundle::BundleConfig bundle = internal.documents().back()->bundle;
    for (size_t index = 1; index < files.size(); ++index) {
        files[index].bundle = bundle;
        internal.documents().push_back(std::make_shared<DocumentContext>(std::move(files[index])));
    }
    // Imports come last, when the whole set is already in the document list.
    internal.importFilesOf(trees);
}

namespace {

// The analysis of the model, and the model analysed: the same model of a fresh tree when the
// given one lies in a shared bundle tree that this analysis does not use.
std::pair<std::shared_ptr<Analysis::AnalysisContext>, std::shared_ptr<ModelDeclaration>> analyzeModel(
    QuarnContext& context, std::shared_ptr<ModelDeclaration> model) {
    auto& internal = *context.internal;
    // The returned model may differ from the one passed in, so everything after this must use the
    // new one.
    model = internal.prepareAnalysis(std::move(model));
    auto analysisContext = Analysis::analyze(internal.analysisContext(), internal.documents(), model,
                                             internal.isNestedDeclarationsAllowed());
    return {std::move(analysisContext), std::move(model)};
}

}  // namespace

std::shared_ptr<Analysis::AnalysisContext> analyze(QuarnContext& context, std::shared_ptr<ModelDeclaration> model) {
    return analyzeModel(context, std::move(model)).first;
}

std::shared_ptr<Object> analyzeAndEvaluate(QuarnContext& context, const std::shared_ptr<Document>& document,
                                           std::optional<std::string> modelName) {
    auto& internal = *context.internal;
    // A null document takes the same path as a missing model and is reported with an empty source
    // id.
    const auto chosen = document ? chooseModel(*document, modelName) : nullptr;
    if (!chosen) {
        reportModelNotFound(internal, document ? document->getSourceId() : std::string(), modelName);
        return nullptr;
    }
    // Evaluation must use this model, not the chosen one, since the analysis belongs to it.
    const auto [analysisContext, model] = analyzeModel(context, chosen);
    if (!analysisContext) {
        return nullptr;
    }
    // Paths are sorted while the context still has its symbol tree; evaluation runs after the
    // release and cannot rely on that tree.
    Analysis::sortValuePaths(*analysisContext, model);
    analysisContext->releaseSymbolTree();
    const auto reporter = internal.getErrorReporter();
    // Declared outside the block so that the local hold on the evaluator ends before the hooks
    // run.
    std::shared_ptr<Object> root;
    {
        auto evaluator = std::make_shared<Evaluator>(internal.evaluatorContext(), reporter);
        root = evaluator->evalModel(model);
    }
    // A single reported error is enough to skip the hooks, yet the root is still returned, so a
    // non-null result does not prove success.
    if (root && reporter->getErrorCount() == 0) {
        initialise(root, *model, *reporter);
    }
    return root;
}

std::shared_ptr<Object> loadModelFromFile(const std::filesystem::path& path, std::optional<std::string> modelName,
                                          QuarnContext& context) {
    auto document = context.internal->parseFile(path);
    // Returning here avoids adding a model-not-found error when there is no document to search.
    if (!document) {
        return nullptr;
    }
    return analyzeAndEvaluate(context, document, std::move(modelName));
}

std::shared_ptr<Object> loadModelFromString(const std::string& text, std::optional<std::string> modelName,
                                            QuarnContext& context) {
    auto document = context.internal->parseString(text);
    if (!document) {
        return nullptr;
    }
    return analyzeAndEvaluate(context, document, std::move(modelName));
}

std::shared_ptr<Object> loadModelFromDocument(const std::shared_ptr<Document>& document,
                                              std::optional<std::string> modelName, QuarnContext& context) {
    // The tree was parsed by the caller, so its bundles are handled here, before analysis reads
    // the document list.
    context.internal->parseBundlesWithDocument(document);
    return analyzeAndEvaluate(context, document, std::move(modelName));
}

}  // namespace Quarn::Core::Api
