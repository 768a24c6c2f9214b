#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Quarn {
class Error;
class ErrorReporter;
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
class QuarnContextInternal;

// The unit of work in which models are parsed, analysed and evaluated over a set of bundle
// directories. A load builds one context, lets the bundles register their natives into
// `evaluatorContext()`, registers the import plug-ins, loads one model (see QuarnCoreApi.h),
// reads the errors and destroys the context. All state lives in `internal`
// (QuarnContextInternal.h), which the free functions of the context API and the core reach
// directly; code outside the core uses the accessors below.
//
// What loads keep of the bundles for later loads (LoadCache.h) is shared by every context made
// without a load cache of its own.
class QuarnContext {
public:
    // A context over exactly these directories: no existence test, no canonical form, no
    // environment lookup.
    explicit QuarnContext(const std::vector<std::string>& bundlePaths);
    // The same, keeping what its loads read in `loadCache` instead of the process's cache.
    QuarnContext(const std::vector<std::string>& bundlePaths, std::shared_ptr<LoadCache> loadCache);
    // A context over the directories of QUARN_BUNDLE_PATH (deriveBundlePaths()).
    QuarnContext();
    QuarnContext(const QuarnContext&) = delete;
    QuarnContext& operator=(const QuarnContext&) = delete;
    ~QuarnContext();

    // The bundle search path from QUARN_BUNDLE_PATH. Unset: error "QUARN_BUNDLE_PATH must be set"
    // and an empty list; set (even to the empty text): the value split as below.
    static std::vector<std::string> deriveBundlePaths();
    // Logs debug "Will load bundles from: {}", then splits the list at every ":". Empty entries
    // stay (the empty text gives one empty entry); nothing is trimmed, tested or made absolute.
    static std::vector<std::string> deriveBundlePaths(const std::string& bundlePathList);

    void setNestedDeclarationsAllowed(bool allowed);
    bool isNestedDeclarationsAllowed() const;
    // Whether loads take what earlier loads with the same load cache read of unchanged bundles
    // (QuarnContextInternal::setBundleReuse); on unless QUARN_BUNDLE_REUSE is "0".
    void setBundleReuse(bool reuse);
    // The most members the symbol tree of an analysed model may hold, for analyses from now on.
    void setSymbolTreeNodeLimit(std::size_t limit);

    // The registry of factories, natives and operators that the bundles register into.
    std::shared_ptr<EvaluatorContext> evaluatorContext() const;
    // The one reporter of every parse, analysis and evaluation error of the context.
    std::shared_ptr<ErrorReporter> getErrorReporter() const;
    // The analysis context of the latest analysis, null before the first.
    std::shared_ptr<Analysis::AnalysisContext> analysisContext() const;

    // Empties the bundle lookups of the current analysis context (if any); documents, errors,
    // plug-ins and the evaluator context are untouched.
    void release();

    // A copy of the reporter's errors, in reporting order.
    std::vector<std::shared_ptr<Error>> getErrors() const;
    bool hasErrors() const;

    // The context's state; set by both constructors, never null afterwards.
    std::unique_ptr<QuarnContextInternal> internal;
};

// Registers an import plug-in under each of its extensions (QuarnContextInternal::registerPlugin).
void registerPlugin(std::shared_ptr<Plugin> plugin, QuarnContext& context);
// One entry per registered extension, in registration order.
std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins(QuarnContext& context);

}  // namespace Quarn::Core::Api
