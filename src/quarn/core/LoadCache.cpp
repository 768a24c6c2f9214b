/*
 * Hands out one process-wide cache, built by a thread-safe static initialiser on first call.
 */
#include "quarn/core/LoadCache.h"

namespace Quarn::Core::Api {

const std::shared_ptr<LoadCache>& LoadCache::process() {
    static const auto* cache = new std::shared_ptr<LoadCache>(std::make_shared<LoadCache>());
    return *cache;
}

}  // namespace Quarn::Core::Api
