#include "quarn/core/QuarnContext.h"

#include <cstdlib>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/core/LoadCache.h"
#include "quarn/core/Plugin.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Utils.h"

namespace Quarn::Core::Api {

QuarnContext::QuarnContext(const std::vector<std::string>& bundlePaths)
    : QuarnContext(bundlePaths, LoadCache::process()) {}

QuarnContext::QuarnContext(const std::vector<std::string>& bundlePaths, std::shared_ptr<LoadCache> loadCache)
    : internal(std::make_unique<QuarnContextInternal>(bundlePaths, std::move(loadCache))) {}

QuarnContext::QuarnContext() : QuarnContext(deriveBundlePaths()) {}

QuarnContext::~QuarnContext() = default;

std::vector<std::string> QuarnContext::deriveBundlePaths() {
    const char* value = std::getenv("QUARN_BUNDLE_PATH");
    if (value == nullptr) {
        SPDLOG_ERROR("QUARN_BUNDLE_PATH must be set");
        return {};
    }
    return deriveBundlePaths(std::string(value));
}

std::vector<std::string> QuarnContext::deriveBundlePaths(const std::string& bundlePathList) {
    SPDLOG_DEBUG("Will load bundles from: {}", bundlePathList);
    return Internal::split(bundlePathList, Internal::path_sep);
}

void QuarnContext::setNestedDeclarationsAllowed(bool allowed) {
    internal->setNestedDeclarationsAllowed(allowed);
}

bool QuarnContext::isNestedDeclarationsAllowed() const {
    return internal->isNestedDeclarationsAllowed();
}

void QuarnContext::setBundleReuse(bool reuse) {
    internal->setBundleReuse(reuse);
}

void QuarnContext::setSymbolTreeNodeLimit(std::size_t limit) {
    internal->setSymbolTreeNodeLimit(limit);
}

std::shared_ptr<EvaluatorContext> QuarnContext::evaluatorContext() const {
    return internal->evaluatorContext();
}

std::shared_ptr<ErrorReporter> QuarnContext::getErrorReporter() const {
    return internal->getErrorReporter();
}

std::shared_ptr<Analysis::AnalysisContext> QuarnContext::analysisContext() const {
    return internal->analysisContext();
}

void QuarnContext::release() {
    internal->release();
}

std::vector<std::shared_ptr<Error>> QuarnContext::getErrors() const {
    const auto& errors = internal->getErrorReporter()->getErrors();
    return {errors.begin(), errors.end()};
}

bool QuarnContext::hasErrors() const {
    return !getErrors().empty();
}

void registerPlugin(std::shared_ptr<Plugin> plugin, QuarnContext& context) {
    context.internal->registerPlugin(std::move(plugin));
}

std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins(QuarnContext& context) {
    return context.internal->getRegisteredPlugins();
}

}  // namespace Quarn::Core::Api
