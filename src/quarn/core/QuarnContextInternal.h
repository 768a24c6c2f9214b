#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarn/analysis/BundleConfig.h"
#include "quarn/analysis/DocumentContext.h"
#include "quarn/lang/InsertionOrderedMap.h"

namespace Quarn {
class Document;
class ErrorReporter;
class Import;
class ModelDeclaration;
class Plugin;
}  // namespace Quarn

namespace Quarn::Analysis {
class AnalysisContext;
}

namespace Quarn::Core {
class EvaluatorContext;
}

namespace Quarn::Core::Api {

class LoadCache;
struct LexedSource;
struct SharedBundleAnalysis;
struct SharedBundleFile;

// The state of one context: import plug-ins by file extension, the bundles found, the bundle
// search directories, the registered documents, the one error reporter, the analysis context of
// the latest analysis and the evaluator context that the bundles register into.
//
// Life of a context: construct; the bundles register their natives into evaluatorContext();
// registerPlugin for each importer; one parse operation fills the documents and the bundle list;
// the analysis entry point calls prepareAnalysis and runs its passes over analysisContext();
// evaluation reads evaluatorContext(); the caller reads the reporter's errors.
//
// Everything handed out (reporter, analysis and evaluator contexts, plug-ins, documents) is
// shared and outlives the context while a caller holds it. Not thread-safe: one thread at a time.
class QuarnContextInternal {
public:
    // Takes the search directories over unchanged; creates the reporter, then the evaluator
    // context; no plug-ins, bundles or documents yet; nested declarations allowed. Loads with
    // bundle reuse keep what they read in `loadCache` (LoadCache.h), never null.
    QuarnContextInternal(std::vector<std::string> bundlePaths, std::shared_ptr<LoadCache> loadCache);
    QuarnContextInternal(const QuarnContextInternal&) = delete;
    QuarnContextInternal& operator=(const QuarnContextInternal&) = delete;
    ~QuarnContextInternal();

    // --- state ---
    // The registered documents, in registration order; the list itself, for the parse
    // operations to append to and for analysis to walk.
    std::vector<std::shared_ptr<DocumentContext>>& documents() { return documentContexts_; }
    // The analysis context of the latest prepareAnalysis, null before the first.
    std::shared_ptr<Analysis::AnalysisContext> analysisContext() { return sharedAnalysisContext_; }
    // The registry of factories, natives and operators; never replaced.
    std::shared_ptr<EvaluatorContext> evaluatorContext() { return sharedEvaluatorContext_; }
    // The one reporter of every parse, analysis and evaluation error of this context.
    std::shared_ptr<ErrorReporter> getErrorReporter() const { return errorReporter_; }
    // The bundle search directories, in order (parse operations may append a bundle directory).
    const std::vector<std::string>& getBundlePaths() const { return bundlePaths_; }
    // The bundles found by the latest parse operation, in discovery order.
    const std::vector<Bundle::BundleConfig>& getBundleConfigs() const { return *bundleConfigs_; }
    // A copy of the first bundle of that name (exact comparison), or empty.
    std::optional<Bundle::BundleConfig> getBundleConfig(const std::string& name) const;

    void setNestedDeclarationsAllowed(bool allowed) { nestedDeclarationsAllowed_ = allowed; }
    bool isNestedDeclarationsAllowed() const { return nestedDeclarationsAllowed_; }
    // The most members the symbol tree of an analysed model may hold; analyses prepared from
    // now on use it (default: SymbolTree::defaultNodeLimit).
    void setSymbolTreeNodeLimit(std::size_t limit) { symbolTreeNodeLimit_ = limit; }
    // Whether parse operations take the bundle list and configurations (ConfigCache.h) and the
    // tokens of unchanged bundle files (BundleSourceCache.h) from what earlier loads with the
    // same load cache read instead of reading them again, and whether an analysis with a model
    // takes the bundle documents as analysed by an earlier load of the same files
    // (SharedBundleAnalysis.h) when nothing else of the load could change them; the result is
    // the same either way. On unless the environment sets QUARN_BUNDLE_REUSE to "0" when the
    // context is made.
    void setBundleReuse(bool reuse) { bundleReuse_ = reuse; }
    bool isBundleReuse() const { return bundleReuse_; }
    // The default of setBundleReuse, from QUARN_BUNDLE_REUSE.
    static bool bundleReuseFromEnvironment();

    // --- plug-ins ---
    // Registers the plug-in under each of its extensions, read once. An extension that already
    // has a plug-in keeps it: warning "Conflicting plugins for file extension: {}".
    void registerPlugin(std::shared_ptr<Plugin> plugin);
    // One entry per registered extension, in registration order (a plug-in with two extensions
    // is listed twice).
    std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins() const;
    // The registered extensions.
    std::unordered_set<std::string> resolvePluginExtensions() const;
    // The plug-in registered for the extension (with its dot, case-sensitive), or null.
    std::shared_ptr<Plugin> findPlugin(const std::string& extension) const;

    // --- analysis ---
    // Groups the documents by bundle name and makes a new analysis context over them that reports
    // into this context's reporter; it replaces the previous one. For an analysis of `model`
    // the bundle documents may be replaced by those of a shared analysis (then taken as analysed
    // by the new context), or shared ones replaced by fresh trees again when this analysis cannot
    // use them. Returns the model to analyse: `model`, or the same model of the fresh tree that
    // took the place of the shared tree holding it.
    std::shared_ptr<ModelDeclaration> prepareAnalysis(std::shared_ptr<ModelDeclaration> model = nullptr);
    // Empties the bundle lookups of the current analysis context (if any), so that it holds no
    // document any more and its destruction unbinds nothing.
    void release();

    // --- document loading ---
    // Parses a model file with the bundle that holds it and that bundle's direct dependencies
    // (the bundles on the search path that the file reaches when it lies outside all bundles:
    // defaultBundleConfigFor). Returns the file's tree; null, with error 30009 reported, when
    // nothing exists at the path.
    std::shared_ptr<Document> parseFile(const std::filesystem::path& path);
    // Parses model text (source id "<no file>") together with the bundles on the search path
    // that it reaches (defaultBundleConfigFor).
    std::shared_ptr<Document> parseString(const std::string& text);
    // Parses every bundle on the search path, then registers the ready-made tree as "<document>"
    // unparsed (it keeps its namespace; its imports stay unresolved). Returns the same tree.
    std::shared_ptr<Document> parseBundlesWithDocument(const std::shared_ptr<Document>& document);
    // Brings in, through the plug-ins, the files that the imports of ready-made trees name (trees
    // registered by parseBundlesWithDocument, whose imports stay unresolved there), each import
    // once, as documents outside every bundle that take the importing tree's namespace. A file
    // that cannot be imported is reported as a load reports it.
    void importFilesOf(const std::vector<std::shared_ptr<Document>>& trees);
    // Parses the bundle holding a file or directory (path taken as given) with its direct
    // dependencies; returns that bundle, or empty (and does nothing) when there is none.
    std::optional<Bundle::BundleConfig> parseBundle(const std::filesystem::path& path);
    // Registers the files of `config`'s bundle and of its direct dependencies, parses every
    // registered document, gives each its namespace and brings in the files its imports name.
    void parseBundles(Bundle::BundleConfig& config);

private:
    // Replaces the bundle list by the bundles found under the search directories.
    void refreshBundleList();
    // FindBundle::findBundleFrom, through the load cache with bundle reuse.
    std::optional<Bundle::BundleConfig> findBundleFrom(const std::filesystem::path& from);
    // A bundle for documents outside every bundle: "<default>", depending on every known bundle.
    Bundle::BundleConfig defaultBundleConfig() const;
    // The same for model text: depending only on the bundles the text reaches, those it names
    // (a bundle's name written as a word anywhere in it) with their dependencies from their
    // configurations, transitively, in discovery order; a bundle whose name is not a word (such
    // as "<default>") always. A bundle's documents all lie under its name, so the text can look
    // up nothing in any other bundle: the others are neither read nor analysed, and their errors
    // are not this load's. Every bundle when the text imports a file (the word "import"): the
    // plug-in's tree may name any.
    Bundle::BundleConfig defaultBundleConfigFor(std::string_view text) const;
    // Appends a document context and returns it. A context registered with its tree (an imported
    // file, a ready-made tree) keeps that tree: later parse passes do not parse it again.
    std::shared_ptr<DocumentContext> registerDocument(const Bundle::BundleConfig& bundle,
                                                      const std::filesystem::path& documentPath,
                                                      std::string source, std::shared_ptr<Document> document);
    // Registers one file of a bundle. With reuse, the tokens of the file are taken from what the
    // loads of the process read (BundleSourceCache.h), and an unchanged file that a reusable
    // shared analysis holds is registered as that analysis's document context, unparsed.
    void registerBundleFile(const Bundle::BundleConfig& bundle, const std::filesystem::path& file);
    // Registers a bundle file from kept tokens: as the kept analysis's document when there is one.
    void registerLexed(const Bundle::BundleConfig& bundle, const std::filesystem::path& file,
                       std::shared_ptr<const LexedSource> lexed);
    // Parse pass over the first `count` registered documents; returns their imports, each once.
    std::vector<std::shared_ptr<Import>> parseRegisteredDocuments(size_t count);
    // The tree of one registered document, from its cached tokens when there are some, its
    // lexical and syntax errors reported.
    std::shared_ptr<Document> parseSource(const DocumentContext& context, const std::string& sourceId,
                                          const std::shared_ptr<const LexedSource>& lexed);
    // The document context of a reusable shared analysis made from the same tokens of the same
    // file of the same bundle, to stand in for a document of this context unparsed; null when
    // there is none.
    std::shared_ptr<DocumentContext> sharedDocumentFor(const Bundle::BundleConfig& bundle,
                                                       const std::filesystem::path& documentPath,
                                                       const std::shared_ptr<const LexedSource>& lexed);
    // The shared analysis this analysis of `model` can use for the bundle documents, or null.
    std::shared_ptr<const SharedBundleAnalysis> sharedBundlesFor(const std::shared_ptr<ModelDeclaration>& model);
    // The one shared analysis this context took documents from when every bundle document of it
    // is a document of that analysis, in its order, and the model lies in another document (the
    // usual repeated load: the analysis that `sharedBundlesFor` would find by the files); null
    // otherwise. Fills `otherDocuments` with the trees of the documents outside it.
    std::shared_ptr<const SharedBundleAnalysis> sharedSetTakenWhole(
        const std::shared_ptr<ModelDeclaration>& model, std::vector<std::shared_ptr<Document>>& otherDocuments) const;
    // Puts the documents of `shared` at the places of the bundle documents, or (when null) fresh
    // trees at the places of shared documents (`model` then moves to its fresh tree).
    void useSharedBundles(const std::shared_ptr<const SharedBundleAnalysis>& shared,
                          std::shared_ptr<ModelDeclaration>& model);
    // Parses and analyses the bundle documents of `contexts` on their own, from `files`' tokens.
    std::shared_ptr<const SharedBundleAnalysis> analyseBundlesAlone(
        const std::vector<std::shared_ptr<DocumentContext>>& contexts, const std::vector<SharedBundleFile>& files);
    // Brings in the foreign file of one import through its plug-in, as a document of `config`.
    void importFile(const std::shared_ptr<Import>& import, const Bundle::BundleConfig& config);
    // The first document context, registered at position `from` or later, of that bundle and
    // path (two spellings of one file compare equal); null when there is none.
    std::shared_ptr<DocumentContext> findRegistered(size_t from, const std::string& bundleName,
                                                    const std::filesystem::path& path) const;

    Internal::InsertionOrderedMap<std::string, std::shared_ptr<Plugin>> pluginsByExtension_;
    // Shared with the bundle lists of other loads while the bundles are unchanged.
    std::shared_ptr<const std::vector<Bundle::BundleConfig>> bundleConfigs_ =
        std::make_shared<const std::vector<Bundle::BundleConfig>>();
    std::vector<std::string> bundlePaths_;
    std::shared_ptr<LoadCache> loadCache_;
    std::vector<std::shared_ptr<DocumentContext>> documentContexts_;
    std::shared_ptr<ErrorReporter> errorReporter_;
    std::shared_ptr<Analysis::AnalysisContext> sharedAnalysisContext_;
    std::shared_ptr<EvaluatorContext> sharedEvaluatorContext_;
    bool nestedDeclarationsAllowed_ = true;
    std::optional<std::size_t> symbolTreeNodeLimit_;
    bool bundleReuse_ = true;
    // The document contexts registered with a ready tree rather than text.
    std::unordered_set<const DocumentContext*> treeDocuments_;
    // The cached tokens of each bundle document, from its registration on.
    std::unordered_map<const DocumentContext*, std::shared_ptr<const LexedSource>> lexedSources_;
    // The watch generation from which the current bundle list is known unchanged and its
    // bundles' directories watched, or 0 (ConfigCache.h, DirectoryWatch.h).
    std::uint64_t bundlesWatchedAt_ = 0;
    // The shared analyses this context used, the document contexts they hold (never unbound
    // here), and the contexts they replaced (unbound when this context goes).
    std::vector<std::shared_ptr<const SharedBundleAnalysis>> sharedBundles_;
    std::unordered_set<const DocumentContext*> sharedContexts_;
    std::vector<std::shared_ptr<DocumentContext>> setAside_;
    // Trees of earlier parse operations that a later one replaced (unbound when this context goes).
    std::vector<std::shared_ptr<Document>> replacedTrees_;
};

}  // namespace Quarn::Core::Api
