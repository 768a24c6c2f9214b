#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Quarn {
class Error;
class Plugin;
}  // namespace Quarn

namespace Quarn::Core::Api {

class QuarnContextInternal;

// The unit of work in which models are parsed, analysed and evaluated over a set of bundle
// directories. A load builds one context, lets the bundles register their natives into
// `internal->evaluatorContext()`, registers the import plug-ins, loads one model (see
// QuarnCoreApi.h), reads the errors and destroys the context. All state lives in `internal`
// (QuarnContextInternal.h), which the free functions of the context API reach directly.
class QuarnContext {
public:
    // A context over exactly these directories: no existence test, no canonical form, no
    // environment lookup.
    explicit QuarnContext(const std::vector<std::string>& bundlePaths);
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
