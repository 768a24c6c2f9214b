#include "quarn/core/BundleSourceCache.h"

#include <sys/stat.h>

#include <functional>
#include <string_view>
#include <utility>

#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Lexer.h"

namespace Quarn::Core::Api {

BundleSourceCache& BundleSourceCache::instance() {
    static BundleSourceCache cache;
    return cache;
}

bool BundleSourceCache::stampOf(const std::filesystem::path& file, const std::string& source, FileStamp& stamp) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return false;
    }
    stamp.device = static_cast<std::uintmax_t>(status.st_dev);
    stamp.inode = static_cast<std::uintmax_t>(status.st_ino);
    stamp.size = static_cast<std::uintmax_t>(status.st_size);
    stamp.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    stamp.hash = std::hash<std::string_view>{}(source);
    return true;
}

std::shared_ptr<const LexedSource> BundleSourceCache::lex(const std::filesystem::path& file,
                                                          const std::string& sourceId, const std::string& source) {
    FileStamp stamp;
    if (!stampOf(file, source, stamp)) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = entries_.find(sourceId);
        // The bytes are compared as well: the tokens must be those of exactly this text.
        if (found != entries_.end() && found->second.stamp == stamp && found->second.lexed->source == source) {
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
    entries_.insert_or_assign(sourceId, Entry{stamp, lexed});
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
