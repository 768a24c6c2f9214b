#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/analysis/BundleConfig.h"
#include "quarn/analysis/DocumentContext.h"
#include "quarn/core/QuarnContext.h"

namespace Quarn {
class Document;
class ModelDeclaration;
}  // namespace Quarn

namespace Quarn::Analysis {
class AnalysisContext;
}

namespace Quarn::Core {
class Object;
}

// The road of a model from text to an evaluated object tree, through one context:
//
//   parse (the model with the bundles it needs) -> analyse -> order the value paths ->
//   evaluate -> initialise the tree (only when the context holds no error at all)
//
// Every model error (syntax, analysis, evaluation, of any document of the context) goes to the
// context's one reporter and is read back with QuarnContext::getErrors; a load returns the root
// object also when errors were reported. Set-up failures (an unreadable file, a bundle directory
// that cannot be listed, a malformed config.quarn) are exceptions of the parse step.
namespace Quarn::Core::Api {

// The parsed document, and the document of every document context of the context in
// registration order. Nothing is analysed.
using ParseResult = std::pair<std::shared_ptr<Document>, std::vector<std::shared_ptr<Document>>>;

// The file's tree (null when nothing exists at the path: error 30009) with its bundle and the
// bundles that bundle names directly (every bundle when the file lies outside all bundles).
ParseResult parseFromFile(const std::filesystem::path& path, QuarnContext& context);
// The tree of model text (source id "<no file>") with every bundle on the search path.
ParseResult parseFromString(const std::string& text, QuarnContext& context);

// The bundle holding a file or directory (path taken as given), parsed with its direct
// dependencies; empty (and nothing done) when there is none.
std::optional<Bundle::BundleConfig> parseBundle(const std::filesystem::path& path, QuarnContext& context);
// The trees of the registered documents of the named bundle, in registration order.
std::vector<std::shared_ptr<Document>> bundleDocuments(const std::string& bundleName, QuarnContext& context);
// Parses every bundle on the search path, then registers ready-made trees of files as documents
// outside every bundle, in order: the first as "<document>" (as loadModelFromDocument does), each
// further one with its own path and text (its bundle set to that of the first); then brings in,
// through the plug-ins, the files their imports name. The trees stay unparsed and unanalysed.
void parseBundlesWithFiles(std::vector<DocumentContext>& files, QuarnContext& context);

// Runs every analysis pass, in their fixed order, over all documents of the context, on a
// freshly prepared analysis context; with a model also the expression types and the model's
// symbol tree. Null, with the error log "Corrupt quarn context", when a document context holds
// no syntax tree.
std::shared_ptr<Analysis::AnalysisContext> analyze(QuarnContext& context, std::shared_ptr<ModelDeclaration> model);

// Chooses the model in the document alone (the first model declaration of that name, or the
// last model declaration without a name), analyses, orders and evaluates it, and runs the
// tree's initialisation when the context holds no error. Null, with error 30008 at 1:1, when
// the document has no such model.
std::shared_ptr<Object> analyzeAndEvaluate(QuarnContext& context, const std::shared_ptr<Document>& document,
                                           std::optional<std::string> modelName);

// parseFromFile / parseFromString, then analyzeAndEvaluate; null when the file is missing.
std::shared_ptr<Object> loadModelFromFile(const std::filesystem::path& path, std::optional<std::string> modelName,
                                          QuarnContext& context);
std::shared_ptr<Object> loadModelFromString(const std::string& text, std::optional<std::string> modelName,
                                            QuarnContext& context);
// Parses every bundle, registers the ready-made tree as "<document>" and evaluates its model.
std::shared_ptr<Object> loadModelFromDocument(const std::shared_ptr<Document>& document,
                                              std::optional<std::string> modelName, QuarnContext& context);

}  // namespace Quarn::Core::Api
