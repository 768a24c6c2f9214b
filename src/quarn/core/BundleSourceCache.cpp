#include "quarn/core/BundleSourceCache.h"

#include <functional>
#include <string_view>
#include <utility>

#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"

namespace Quarn::Core::Api {

std::shared_ptr<const LexedSource> BundleSourceCache::findWatched(const std::string& sourceId,
                                                                   std::uint64_t watchedAt) {
    if (watchedAt == 0) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(sourceId);
    if (found == entries_.end() || found->second.watchedAt != watchedAt) {
        return nullptr;
    }
    ++statistics_.hits;
    ++statistics_.stampHits;
    ++statistics_.watchHits;
    return found->second.lexed;
}

std::shared_ptr<const LexedSource> BundleSourceCache::findUnchanged(const std::string& sourceId,
                                                                     const Core::FileStamp& stamp,
                                                                     std::uint64_t watchedAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(sourceId);
    if (found == entries_.end() || !found->second.settled || !(found->second.stamp == stamp)) {
        return nullptr;
    }
    found->second.watchedAt = watchedAt;
    ++statistics_.hits;
    ++statistics_.stampHits;
    return found->second.lexed;
}

std::shared_ptr<const LexedSource> BundleSourceCache::lex(const Core::FileStamp& stamp, const struct timespec& stampedAt,
                                                          const std::string& sourceId, const std::string& source,
                                                          std::uint64_t watchedAt) {
    // The stamp was taken before the read: a change after it shows as another stamp next time.
    const bool settled = Core::settledAt(stamp, stampedAt);
    const std::size_t hash = std::hash<std::string_view>{}(source);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(sourceId);
        // The bytes are compared as well: the tokens must be those of exactly this text.
        if (found != entries_.end() && found->second.stamp == stamp && found->second.hash == hash &&
            found->second.lexed->source == source) {
            found->second.settled = found->second.settled || settled;
            found->second.watchedAt = watchedAt;
            ++statistics_.hits;
            return found->second.lexed;
        }
        ++statistics_.misses;
    }
    // Lexing happens outside the lock; two contexts lexing the same file at once both keep a
    // correct result and the later one stays.
    auto lexed = std::make_shared<LexedSource>();
    lexed->source = source;
    ErrorReporter reporter;
    // The tokens point into the entry's own text; whoever parses them keeps the entry alive.
    lexed->tokens = Lexer::tokenizeInPlace(lexed->source.data(), lexed->source.size(), sourceId, reporter);
    lexed->errors.assign(reporter.getErrors().begin(), reporter.getErrors().end());

    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.size() >= kMaxEntries && entries_.find(sourceId) == entries_.end()) {
        entries_.clear();
    }
    entries_.insert_or_assign(sourceId, Entry{stamp, hash, settled, watchedAt, lexed});
    statistics_.entries = entries_.size();
    return lexed;
}

void BundleSourceCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    statistics_ = Statistics{};
}

BundleSourceCache::Statistics BundleSourceCache::statistics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return statistics_;
}

}  // namespace Quarn::Core::Api
