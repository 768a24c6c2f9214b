#pragma once

#include <memory>

#include "quarn/core/BundleSourceCache.h"
#include "quarn/core/ConfigCache.h"
#include "quarn/core/DirectoryWatch.h"
#include "quarn/core/SharedBundleAnalysis.h"

namespace Quarn::Core::Api {

// What loads keep of the bundles they read, for the loads after them: the bundle lists and
// configurations (ConfigCache.h), the tokens of the bundle files (BundleSourceCache.h), the
// bundle documents as analysed on their own (SharedBundleAnalysis.h), and the watch of the
// bundle directories that tells the first two when nothing changed (DirectoryWatch.h). A context
// (QuarnContext.h) is handed one when it is made: the one of the process by default, so that
// every load of the process profits from the loads before it; a fresh one for a caller (a test)
// that wants loads which share nothing with the rest of the process. What a load gets is the
// same with any cache. Every part is guarded: contexts on different threads may share one.
class LoadCache {
public:
    // An empty cache with a watch of its own.
    LoadCache() = default;
    LoadCache(const LoadCache&) = delete;
    LoadCache& operator=(const LoadCache&) = delete;

    // The cache of the process, made on first use; never destroyed, since contexts may still go
    // at exit.
    static const std::shared_ptr<LoadCache>& process();

    Core::DirectoryWatch& watch() { return watch_; }
    Bundle::ConfigCache& configs() { return configs_; }
    BundleSourceCache& sources() { return sources_; }
    SharedBundleAnalyses& analyses() { return analyses_; }

private:
    Core::DirectoryWatch watch_;  // before the configurations, which watch through it
    Bundle::ConfigCache configs_{watch_};
    BundleSourceCache sources_;
    SharedBundleAnalyses analyses_;
};

}  // namespace Quarn::Core::Api
