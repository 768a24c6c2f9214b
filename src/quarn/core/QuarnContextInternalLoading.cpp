// Document loading: which documents a parse operation registers, how they are parsed and
// namespaced, and how the foreign files named by imports come in through the plug-ins.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <stdexcept>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "quarn/core/FileStamp.h"
#include "quarn/core/FindBundle.h"
#include "quarn/core/LoadCache.h"
#include "quarn/core/Plugin.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Import.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Utils.h"

namespace fs = std::filesystem;

namespace Quarn::Core::Api {

namespace {

// The bundle of documents outside every bundle; it gets no bundle-name namespace segment.
const char* const kDefaultBundleName = "<default>";
// Source ids of documents that do not come from a file.
const char* const kStringSourceId = "<no file>";
const char* const kDocumentSourceId = "<document>";

// Appends the namespace a bundle document gets from where it lies: the bundle name (not for the
// default bundle), then one segment per directory between the bundle directory and the file.
void applyBundleNamespace(Document& tree, const DocumentContext& context) {
    const Bundle::BundleConfig& bundle = context.bundle;
    if (bundle.name != kDefaultBundleName) {
        tree.appendToNamespace(bundle.name);
    }
    if (bundle.path.empty()) {
        return;
    }
    const fs::path documentDirectory = context.documentPath.parent_path();
    const fs::path bundleDirectory = bundle.path.parent_path();
    if (documentDirectory == bundleDirectory) {
        return;
    }
    for (const auto& segment : documentDirectory.lexically_relative(bundleDirectory)) {
        if (!segment.empty() && segment != ".") {
            tree.appendToNamespace(segment.string());
        }
    }
}

// Whether two paths name the same file: spelled alike, or resolving to the same file.
bool samePath(const fs::path& a, const fs::path& b) {
    if (a == b) {
        return true;
    }
    return a.filename() == b.filename() && Bundle::pathIdentity(a) == Bundle::pathIdentity(b);
}

bool isNamedBy(const Bundle::BundleConfig& bundle, const Bundle::BundleConfig& config) {
    return bundle.name == config.name ||
           std::find(config.dependencies.begin(), config.dependencies.end(), bundle.name) !=
               config.dependencies.end();
}

// Imported files are opened read-only as regular files only: nothing else (a directory, a
// device, a pipe) is handed to a plug-in.
bool isImportableFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// The member positions that lead from a document through its models (and the models they hold)
// to `model`; false when the document does not hold it.
bool positionsOf(const std::vector<NodeRef<Node>>& members, const ModelDeclaration* model,
                 std::vector<size_t>& positions) {
    for (size_t index = 0; index < members.size(); ++index) {
        if (!members[index]->isModelDeclaration()) {
            continue;
        }
        auto candidate = members[index]->asModelDeclaration();
        positions.push_back(index);
        if (candidate.get() == model || positionsOf(candidate->getMembers(), model, positions)) {
            return true;
        }
        positions.pop_back();
    }
    return false;
}

// The model at those positions of another tree of the same tokens.
std::shared_ptr<ModelDeclaration> modelAt(const Document& document, const std::vector<size_t>& positions) {
    const std::vector<NodeRef<Node>>* members = &document.getMembers();
    std::shared_ptr<ModelDeclaration> model;
    for (size_t position : positions) {
        if (position >= members->size() || !(*members)[position]->isModelDeclaration()) {
            return nullptr;
        }
        model = (*members)[position]->asModelDeclaration();
        members = &model->getMembers();
    }
    return model;
}

}  // namespace

// --- bundle list ---

void QuarnContextInternal::refreshBundleList() {
    if (bundleReuse_) {
        bundleConfigs_ = loadCache_->configs().resolve(bundlePaths_, &bundlesWatchedAt_);
    } else {
        bundleConfigs_ = std::make_shared<const std::vector<Bundle::BundleConfig>>(
            Bundle::FindBundle::resolveBundleConfigFromPaths(bundlePaths_));
    }
}

std::optional<Bundle::BundleConfig> QuarnContextInternal::findBundleFrom(const fs::path& from) {
    return bundleReuse_ ? loadCache_->configs().findBundleFrom(from) : Bundle::FindBundle::findBundleFrom(from);
}

Bundle::BundleConfig QuarnContextInternal::defaultBundleConfig() const {
    Bundle::BundleConfig config{kDefaultBundleName};
    for (const auto& bundle : *bundleConfigs_) {
        config.dependencies.push_back(bundle.name);
    }
    return config;
}

Bundle::BundleConfig QuarnContextInternal::defaultBundleConfigFor(std::string_view text) const {
    Bundle::BundleConfig config = defaultBundleConfig();
    // The words of the text: runs of letters, digits, underscores and bytes of multi-byte
    // characters, wherever they stand (in names, strings and comments alike).
    const auto isWordByte = [](char character) {
        const unsigned char byte = static_cast<unsigned char>(character);
        return std::isalnum(byte) != 0 || byte == '_' || byte >= 0x80;
    };
    std::unordered_set<std::string_view> words;
    for (size_t at = 0; at < text.size();) {
        if (!isWordByte(text[at])) {
            ++at;
            continue;
        }
        const size_t start = at;
        while (at < text.size() && isWordByte(text[at])) {
            ++at;
        }
        words.insert(text.substr(start, at - start));
    }
    if (words.count("import") != 0) {
        return config;
    }
    // The bundles named, then their dependencies as their configurations give them, transitively.
    // A bundle whose name is no word (the default bundle's name gives its documents no segment)
    // may be reached without being named: it is always taken.
    std::unordered_set<std::string> reached;
    std::vector<std::string> pending;
    for (const auto& bundle : *bundleConfigs_) {
        const bool named = bundle.name.empty() || !std::all_of(bundle.name.begin(), bundle.name.end(), isWordByte) ||
                           words.count(bundle.name) != 0;
        if (named && reached.insert(bundle.name).second) {
            pending.push_back(bundle.name);
        }
    }
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        for (const auto& bundle : *bundleConfigs_) {
            if (bundle.name != name) {
                continue;
            }
            for (const auto& dependency : bundle.dependencies) {
                if (reached.insert(dependency).second) {
                    pending.push_back(dependency);
                }
            }
        }
    }
    std::erase_if(config.dependencies, [&](const std::string& name) { return reached.count(name) == 0; });
    return config;
}

std::shared_ptr<DocumentContext> QuarnContextInternal::registerDocument(const Bundle::BundleConfig& bundle,
                                                                        const fs::path& documentPath,
                                                                        std::string source,
                                                                        std::shared_ptr<Document> document) {
    const bool hasTree = document != nullptr;
    auto context = std::make_shared<DocumentContext>(
        DocumentContext{bundle, documentPath, std::move(source), std::move(document)});
    if (hasTree) {
        treeDocuments_.insert(context.get());
    }
    documentContexts_.push_back(context);
    return context;
}

std::shared_ptr<DocumentContext> QuarnContextInternal::findRegistered(size_t from, const std::string& bundleName,
                                                                      const fs::path& path) const {
    for (size_t index = from; index < documentContexts_.size(); ++index) {
        const auto& context = documentContexts_[index];
        if (context->bundle.name == bundleName && samePath(context->documentPath, path)) {
            return context;
        }
    }
    return nullptr;
}

// --- parse operations ---

std::shared_ptr<Document> QuarnContextInternal::parseFile(const fs::path& path) {
    const fs::path absolutePath = fs::absolute(path);
    std::error_code ignored;
    if (!fs::exists(absolutePath, ignored)) {
        errorReporter_->reportError(Error::create(ErrorCode::FileNotFound, 0, 0, absolutePath.string()));
        return nullptr;
    }
    // Only the documents this call registers are searched for the file: an earlier parse
    // operation on the same context may have registered it from older contents.
    const size_t firstNew = documentContexts_.size();
    Bundle::BundleConfig config;
    if (auto bundle = findBundleFrom(absolutePath)) {
        config = std::move(*bundle);
        bundlePaths_.push_back(Bundle::bundleDirectory(config).string());
        refreshBundleList();
    } else {
        std::string contents = Internal::fileGetContents(absolutePath);
        refreshBundleList();
        config = defaultBundleConfigFor(contents);
        registerDocument(config, absolutePath, std::move(contents), nullptr);
    }
    parseBundles(config);
    if (auto context = findRegistered(firstNew, config.name, absolutePath)) {
        return context->document;
    }
    throw std::runtime_error(
        fmt::format("Unexpected error - could not find file {} in parsed bundle", absolutePath.string()));
}

std::shared_ptr<Document> QuarnContextInternal::parseString(const std::string& text) {
    Bundle::BundleConfig config{kDefaultBundleName};
    auto context = registerDocument(config, kStringSourceId, text, nullptr);
    refreshBundleList();
    config.dependencies = defaultBundleConfigFor(text).dependencies;
    parseBundles(config);
    if (!context->document) {
        throw std::runtime_error("Unexpected error - could not find parsed document");
    }
    return context->document;
}

std::shared_ptr<Document> QuarnContextInternal::parseBundlesWithDocument(const std::shared_ptr<Document>& document) {
    refreshBundleList();
    Bundle::BundleConfig config = defaultBundleConfig();
    parseBundles(config);
    registerDocument(config, kDocumentSourceId, kStringSourceId, document);
    return document;
}

void QuarnContextInternal::importFilesOf(const std::vector<std::shared_ptr<Document>>& trees) {
    const Bundle::BundleConfig config = defaultBundleConfig();
    std::unordered_set<const Import*> seen;
    for (const auto& tree : trees) {
        for (const auto& import : tree->findImports()) {
            import->setOwningDocument(tree);
            if (seen.insert(import.get()).second) {
                importFile(import, config);
            }
        }
    }
}

std::optional<Bundle::BundleConfig> QuarnContextInternal::parseBundle(const fs::path& path) {
    auto config = findBundleFrom(path);
    if (config) {
        bundlePaths_.push_back(Bundle::bundleDirectory(*config).string());
        refreshBundleList();
        parseBundles(*config);
    }
    return config;
}

void QuarnContextInternal::parseBundles(Bundle::BundleConfig& config) {
    // Registration: the files of the named bundle and of its direct dependencies (not theirs).
    for (const auto& bundle : *bundleConfigs_) {
        if (!isNamedBy(bundle, config)) {
            continue;
        }
        for (const auto& file : bundle.files) {
            registerBundleFile(bundle, file);
        }
    }
    // Parsing: everything registered so far, then the files the imports name.
    for (const auto& import : parseRegisteredDocuments(documentContexts_.size())) {
        importFile(import, config);
    }
}

void QuarnContextInternal::registerBundleFile(const Bundle::BundleConfig& bundle, const fs::path& file) {
    // Only the files of a bundle are kept: model text and files outside every bundle are what
    // the user edits between loads.
    if (!bundleReuse_ || bundle.path.empty()) {
        registerDocument(bundle, file, Internal::fileGetContents(file), nullptr);
        return;
    }
    auto& cache = loadCache_->sources();
    const std::string sourceId = file.string();
    // Nothing in the bundles' directories changed since the bundle list was found unchanged.
    if (auto lexed = cache.findWatched(sourceId, bundlesWatchedAt_)) {
        registerLexed(bundle, file, std::move(lexed));
        return;
    }
    // Stamped before it is read: a change after the stamp shows as another stamp next time.
    const auto stampedAt = Core::stampClockNow();
    const auto stamp = Core::fileStampOf(file.c_str());
    if (auto lexed = stamp ? cache.findUnchanged(sourceId, *stamp, bundlesWatchedAt_) : nullptr) {
        registerLexed(bundle, file, std::move(lexed));
        return;
    }
    auto context = registerDocument(bundle, file, Internal::fileGetContents(file), nullptr);
    // A file that cannot be stamped (it vanished after it was read) is lexed by its parse.
    if (stamp) {
        lexedSources_[context.get()] = cache.lex(*stamp, stampedAt, sourceId, context->source, bundlesWatchedAt_);
    }
}

void QuarnContextInternal::registerLexed(const Bundle::BundleConfig& bundle, const fs::path& file,
                                         std::shared_ptr<const LexedSource> lexed) {
    if (auto shared = sharedDocumentFor(bundle, file, lexed)) {
        documentContexts_.push_back(std::move(shared));
        return;
    }
    auto context = registerDocument(bundle, file, lexed->source, nullptr);
    lexedSources_[context.get()] = std::move(lexed);
}

std::vector<std::shared_ptr<Import>> QuarnContextInternal::parseRegisteredDocuments(size_t count) {
    std::vector<std::shared_ptr<Import>> pendingImports;
    std::unordered_set<const Import*> seen;
    for (size_t index = 0; index < count; ++index) {
        DocumentContext& context = *documentContexts_[index];
        // A shared document is never parsed again: its tree is that of the same tokens, which
        // met no error and name no import.
        if (treeDocuments_.count(&context) != 0 || sharedContexts_.count(&context) != 0) {
            continue;
        }
        if (context.document) {
            // An earlier parse operation made this tree and an analysis may have bound it, with
            // back references that keep it alive: it is unbound with the others when the context
            // goes, as dropping it bound would leak it.
            replacedTrees_.push_back(context.document);
        }
        const std::string sourceId = context.documentPath.string();
        SPDLOG_DEBUG("Parsing document {}", sourceId);
        // The tokens of exactly the registered text, when the cache gave some.
        const auto found = lexedSources_.find(&context);
        const auto lexed = found == lexedSources_.end() ? nullptr : found->second;
        if (auto shared = lexed ? sharedDocumentFor(context.bundle, context.documentPath, lexed) : nullptr) {
            documentContexts_[index] = std::move(shared);
            continue;
        }
        auto tree = parseSource(context, sourceId, lexed);
        for (const auto& import : tree->findImports()) {
            import->setOwningDocument(tree);
            if (seen.insert(import.get()).second) {
                pendingImports.push_back(import);
            }
        }
        applyBundleNamespace(*tree, context);
        context.document = std::move(tree);
        SPDLOG_DEBUG("Parsing complete of {}", sourceId);
    }
    return pendingImports;
}

std::shared_ptr<DocumentContext> QuarnContextInternal::sharedDocumentFor(
    const Bundle::BundleConfig& bundle, const fs::path& documentPath, const std::shared_ptr<const LexedSource>& lexed) {
    auto [analysis, shared] = loadCache_->analyses().findDocument(*lexed, bundle, documentPath);
    if (!shared) {
        return nullptr;
    }
    lexedSources_[shared.get()] = lexed;
    sharedContexts_.insert(shared.get());
    if (sharedBundles_.empty() || sharedBundles_.back() != analysis) {
        sharedBundles_.push_back(std::move(analysis));
    }
    return shared;
}

std::shared_ptr<Document> QuarnContextInternal::parseSource(const DocumentContext& context, const std::string& sourceId,
                                                            const std::shared_ptr<const LexedSource>& lexed) {
    if (lexed) {
        for (const auto& error : lexed->errors) {
            errorReporter_->reportError(error);
        }
        return Parser::parseDocumentFromTokens(lexed->tokens, sourceId, *errorReporter_,
                                               std::shared_ptr<const std::string>(lexed, &lexed->source));
    }
    return Parser::parseDocument(context.source, sourceId, *errorReporter_);
}

// --- bundle documents analysed once ---

std::shared_ptr<const SharedBundleAnalysis> QuarnContextInternal::sharedBundlesFor(
    const std::shared_ptr<ModelDeclaration>& model) {
    // Only an analysis with a model binds the expression types a shared analysis holds.
    if (!bundleReuse_ || !model) {
        return nullptr;
    }
    std::vector<std::shared_ptr<Document>> otherDocuments;
    if (auto whole = sharedSetTakenWhole(model, otherDocuments)) {
        if (leavesSharedDocumentsAlone(*whole, otherDocuments)) {
            loadCache_->analyses().recordReuse(whole);
            return whole;
        }
        loadCache_->analyses().recordFallback();
        return nullptr;
    }
    otherDocuments.clear();
    std::vector<std::shared_ptr<DocumentContext>> bundleContexts;
    std::vector<SharedBundleFile> files;
    for (const auto& context : documentContexts_) {
        const auto lexed = lexedSources_.find(context.get());
        if (lexed == lexedSources_.end() || !context->document) {
            if (context->document) {
                otherDocuments.push_back(context->document);
            }
            continue;
        }
        // The model itself is written by its analysis: a model of a bundle document is never shared.
        std::vector<size_t> positions;
        if (positionsOf(context->document->getMembers(), model.get(), positions)) {
            return nullptr;
        }
        bundleContexts.push_back(context);
        files.push_back(SharedBundleFile{context->bundle.name, context->documentPath.string(),
                                         context->document->joinNamespace("."), lexed->second});
    }
    if (files.empty()) {
        return nullptr;
    }
    auto shared = loadCache_->analyses().obtain(files, nestedDeclarationsAllowed_, [&] {
        return analyseBundlesAlone(bundleContexts, files);
    });
    if (!shared->reusable || !leavesSharedDocumentsAlone(*shared, otherDocuments)) {
        loadCache_->analyses().recordFallback();
        return nullptr;
    }
    loadCache_->analyses().recordReuse(shared);
    return shared;
}

std::shared_ptr<const SharedBundleAnalysis> QuarnContextInternal::sharedSetTakenWhole(
    const std::shared_ptr<ModelDeclaration>& model, std::vector<std::shared_ptr<Document>>& otherDocuments) const {
    if (sharedBundles_.size() != 1 || !sharedBundles_.front()->reusable ||
        sharedBundles_.front()->nestedDeclarationsAllowed != nestedDeclarationsAllowed_) {
        return nullptr;
    }
    const auto& set = sharedBundles_.front();
    size_t next = 0;
    bool modelElsewhere = false;
    for (const auto& context : documentContexts_) {
        if (!context->document) {
            continue;
        }
        if (lexedSources_.count(context.get()) != 0) {
            if (next == set->documents.size() || set->documents[next] != context) {
                return nullptr;
            }
            ++next;
            continue;
        }
        otherDocuments.push_back(context->document);
        std::vector<size_t> positions;
        modelElsewhere = modelElsewhere || positionsOf(context->document->getMembers(), model.get(), positions);
    }
    return next == set->documents.size() && modelElsewhere ? set : nullptr;
}

std::shared_ptr<const SharedBundleAnalysis> QuarnContextInternal::analyseBundlesAlone(
    const std::vector<std::shared_ptr<DocumentContext>>& contexts, const std::vector<SharedBundleFile>& files) {
    auto shared = std::make_shared<SharedBundleAnalysis>();
    shared->files = files;
    shared->nestedDeclarationsAllowed = nestedDeclarationsAllowed_;
    auto reporter = std::make_shared<ErrorReporter>();
    bool clean = true;
    for (size_t index = 0; index < contexts.size(); ++index) {
        const DocumentContext& original = *contexts[index];
        const LexedSource& lexed = *files[index].lexed;
        auto context = std::make_shared<DocumentContext>(
            DocumentContext{original.bundle, original.documentPath, original.source, nullptr});
        context->document = Parser::parseDocumentFromTokens(
            lexed.tokens, files[index].path, *reporter,
            std::shared_ptr<const std::string>(files[index].lexed, &files[index].lexed->source));
        applyBundleNamespace(*context->document, *context);
        clean = clean && lexed.errors.empty() && context->document->findImports().empty();
        for (const auto& token : lexed.tokens) {
            if (token.type == TokenType::Identifier) {
                shared->identifiers.insert(std::string(token.lexeme));
            }
        }
        if (!context->document->getNamespace().empty()) {
            shared->namespaceRoots.insert(context->document->getNamespace().front());
        }
        shared->byTokens.emplace(&lexed, index);
        shared->documents.push_back(std::move(context));
    }
    shared->analysis = Analysis::AnalysisContext::prepare(shared->documents, reporter);
    clean = Analysis::analyzeForSharing(shared->analysis, shared->documents, nestedDeclarationsAllowed_) && clean &&
            reporter->getErrorCount() == 0 && !hasModelTypeCycle(shared->documents);
    freezeForSharing(shared->documents);
    shared->analysis->freezeForReuse();
    shared->reusable = clean;
    return shared;
}

void QuarnContextInternal::useSharedBundles(const std::shared_ptr<const SharedBundleAnalysis>& shared,
                                            std::shared_ptr<ModelDeclaration>& model) {
    size_t next = 0;
    for (auto& context : documentContexts_) {
        const auto lexed = lexedSources_.find(context.get());
        if (lexed == lexedSources_.end() || !context->document) {
            continue;
        }
        const auto tokens = lexed->second;
        if (shared) {
            const auto& replacement = shared->documents[next++];
            if (replacement != context) {
                // A document of another shared analysis belongs to that one: it is never unbound here.
                if (sharedContexts_.count(context.get()) == 0) {
                    setAside_.push_back(context);
                }
                context = replacement;
                sharedContexts_.insert(context.get());
                lexedSources_[context.get()] = tokens;
            }
        } else if (sharedContexts_.count(context.get()) != 0) {
            // A shared document's tree may not be analysed again: a fresh one from the same tokens
            // takes its place (they met no error, so none is reported).
            auto fresh = std::make_shared<DocumentContext>(
                DocumentContext{context->bundle, context->documentPath, context->source, nullptr});
            const std::string sourceId = fresh->documentPath.string();
            fresh->document = Parser::parseDocumentFromTokens(tokens->tokens, sourceId, *errorReporter_,
                                                              std::shared_ptr<const std::string>(tokens, &tokens->source));
            applyBundleNamespace(*fresh->document, *fresh);
            // A model of the shared tree is analysed as the same model of the fresh one.
            std::vector<size_t> positions;
            if (model && positionsOf(context->document->getMembers(), model.get(), positions)) {
                if (auto same = modelAt(*fresh->document, positions)) {
                    model = std::move(same);
                }
            }
            context = fresh;
            lexedSources_[context.get()] = tokens;
        }
    }
    if (shared && std::find(sharedBundles_.begin(), sharedBundles_.end(), shared) == sharedBundles_.end()) {
        sharedBundles_.push_back(shared);
    }
}

void QuarnContextInternal::importFile(const std::shared_ptr<Import>& import, const Bundle::BundleConfig& config) {
    // The path is used as written, relative to the working directory; nothing is expanded. A
    // relative path that names no file there is tried next to the importing file (D87), so that a
    // model imports what lies beside it from wherever it is loaded.
    fs::path path = import->getPath();
    const Token at = import->getPathToken();
    const std::string sourceId = import->getSourceIdOrDefault();
    if (!isImportableFile(path) && path.is_relative() && !sourceId.empty() && isImportableFile(sourceId)) {
        fs::path beside = fs::path(sourceId).parent_path() / path;
        if (isImportableFile(beside)) {
            path = std::move(beside);
        }
    }
    if (!isImportableFile(path)) {
        errorReporter_->reportError(ImportedFileNotFound::create(at.line, at.column, sourceId, path.string()));
        return;
    }
    SPDLOG_DEBUG("Parsing imported document {}", path.string());
    auto plugin = findPlugin(path.extension().string());
    if (!plugin) {
        errorReporter_->reportError(Error::create(ErrorCode::NoPluginForImport, at.line, at.column, sourceId));
        return;
    }
    std::string key;
    std::shared_ptr<Document> tree;
    if (plugin->keyShouldBeSource()) {
        try {
            key = Internal::fileGetContents(path);
        } catch (const std::runtime_error& error) {
            SPDLOG_ERROR("{}", error.what());
            errorReporter_->reportError(ImportedFileNotFound::create(at.line, at.column, sourceId, path.string()));
            return;
        }
        tree = plugin->parse(key, import, *errorReporter_);
    } else {
        tree = plugin->parse(path.string(), import, *errorReporter_);
    }
    if (!tree) {
        return;
    }
    tree->setImportedAt({sourceId, at.line, at.column});
    registerDocument(config, path, key, tree);
    if (auto owner = import->getOwningDocument()) {
        tree->copyNamespace(*owner);
    }
    const auto& segments = import->getTypeSegments();
    for (size_t index = 0; index + 1 < segments.size(); ++index) {
        tree->appendToNamespace(segments[index].lexeme);
    }
}

}  // namespace Quarn::Core::Api
