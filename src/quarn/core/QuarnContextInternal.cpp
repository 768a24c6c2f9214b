#include "quarn/core/QuarnContextInternal.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/analysis/AnalysisContext.h"
#include "quarn/core/EvaluatorContext.h"
#include "quarn/core/Plugin.h"
#include "quarn/core/SharedBundleAnalysis.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorReporter.h"

namespace Quarn::Core::Api {

QuarnContextInternal::QuarnContextInternal(std::vector<std::string> bundlePaths, std::shared_ptr<LoadCache> loadCache)
    : bundlePaths_(std::move(bundlePaths)),
      loadCache_(std::move(loadCache)),
      errorReporter_(std::make_shared<ErrorReporter>()),
      sharedEvaluatorContext_(std::make_shared<EvaluatorContext>()),
      bundleReuse_(bundleReuseFromEnvironment()) {}

bool QuarnContextInternal::bundleReuseFromEnvironment() {
    const char* value = std::getenv("QUARN_BUNDLE_REUSE");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

QuarnContextInternal::~QuarnContextInternal() {
    // The trees hold strong back references (owners, bound types, an import's document), so a
    // tree that nobody unbinds is never freed. The analysis context unbinds the documents it
    // lists when it goes; while someone else still holds it, those are left bound for them.
    // Every other registered document (all of them after `release`, and those parsed but never
    // analysed) is unbound here.
    std::unordered_set<const Document*> keptBound;
    if (sharedAnalysisContext_ && sharedAnalysisContext_.use_count() > 1) {
        for (const auto& document : sharedAnalysisContext_->findAllDocuments()) {
            keptBound.insert(document.get());
        }
    }
    sharedEvaluatorContext_.reset();
    sharedAnalysisContext_.reset();
    // The documents of shared analyses belong to those; they unbind them when the last user goes.
    for (const auto& context : documentContexts_) {
        if (context->document && keptBound.count(context->document.get()) == 0 &&
            sharedContexts_.count(context.get()) == 0) {
            context->document->unbind();
        }
    }
    for (const auto& context : setAside_) {
        if (context->document) {
            context->document->unbind();
        }
    }
    for (const auto& tree : replacedTrees_) {
        tree->unbind();
    }
}

std::optional<Bundle::BundleConfig> QuarnContextInternal::getBundleConfig(const std::string& name) const {
    for (const auto& config : *bundleConfigs_) {
        if (config.name == name) {
            return config;
        }
    }
    return std::nullopt;
}

// --- plug-ins ---

void QuarnContextInternal::registerPlugin(std::shared_ptr<Plugin> plugin) {
    if (!plugin) {
        return;
    }
    for (const auto& extension : plugin->extensions()) {
        if (pluginsByExtension_.contains(extension)) {
            SPDLOG_WARN("Conflicting plugins for file extension: {}", extension);
            continue;
        }
        pluginsByExtension_.insertOrAssign(extension, std::shared_ptr<Plugin>(plugin));
    }
}

std::vector<std::shared_ptr<Plugin>> QuarnContextInternal::getRegisteredPlugins() const {
    std::vector<std::shared_ptr<Plugin>> plugins;
    plugins.reserve(pluginsByExtension_.size());
    for (const auto& entry : pluginsByExtension_) {
        plugins.push_back(entry.second);
    }
    return plugins;
}

std::unordered_set<std::string> QuarnContextInternal::resolvePluginExtensions() const {
    std::unordered_set<std::string> extensions;
    for (const auto& entry : pluginsByExtension_) {
        extensions.insert(entry.first);
    }
    return extensions;
}

std::shared_ptr<Plugin> QuarnContextInternal::findPlugin(const std::string& extension) const {
    const auto* plugin = pluginsByExtension_.find(extension);
    return plugin == nullptr ? nullptr : *plugin;
}

// --- analysis ---

std::shared_ptr<ModelDeclaration> QuarnContextInternal::prepareAnalysis(std::shared_ptr<ModelDeclaration> model) {
    auto shared = sharedBundlesFor(model);
    useSharedBundles(shared, model);
    // The previous analysis context, when nothing else holds it, unbinds its documents here,
    // before the new analysis binds them again.
    sharedAnalysisContext_ = Analysis::AnalysisContext::prepare(documentContexts_, errorReporter_);
    if (shared) {
        sharedAnalysisContext_->useAnalysed(*shared->analysis, shared);
    }
    if (symbolTreeNodeLimit_ && sharedAnalysisContext_) {
        sharedAnalysisContext_->setSymbolTreeNodeLimit(*symbolTreeNodeLimit_);
    }
    return model;
}

void QuarnContextInternal::release() {
    if (sharedAnalysisContext_) {
        sharedAnalysisContext_->release();
    }
}

}  // namespace Quarn::Core::Api
