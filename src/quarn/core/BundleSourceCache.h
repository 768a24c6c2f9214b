#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/core/FileStamp.h"
#include "quarn/lang/Token.h"

namespace Quarn {
class Error;
}

namespace Quarn::Core::Api {

// A bundle file as a load reads it: its text, its tokens and the lexical errors met on the way.
// Never changed once made, so every context of the process may read it at the same time. The
// tokens point into `source`: a copy of them is valid only while the entry is kept alive.
struct LexedSource {
    std::string source;
    std::vector<Token> tokens;
    std::vector<std::shared_ptr<Error>> errors;
};

// What the loads sharing one LoadCache (LoadCache.h) have read of the bundle files, so that a
// later load of an unchanged file neither reads nor lexes it again. An entry is found by the file as the load
// spells it (its errors carry that spelling) and is used only when the file is still the same.
// The file is stamped (FileStamp.h) before it is read. A file that had settled when it was read
// (see settledAt) is the same while its stamp is: `findUnchanged` answers from one `stat`. Any
// other file is read each time and is the same when its stamp and its text (hash and bytes) are;
// once such a file is seen unchanged after it settled, its entry counts as settled too. A
// changed file replaces its entry, so the cache holds at most one entry per spelled path and
// does not grow with the number of loads; past `kMaxEntries` spellings it starts over. Every
// operation is guarded: contexts on different threads share it.
class BundleSourceCache {
public:
    static constexpr std::size_t kMaxEntries = 4096;

    struct Statistics {
        std::size_t hits = 0;        // tokens reused (read and compared, or unchanged by stamp)
        std::size_t stampHits = 0;   // of which the file was not read at all
        std::size_t watchHits = 0;   // of which the file was not even examined (DirectoryWatch.h)
        std::size_t misses = 0;
        std::size_t entries = 0;
    };

    // `watchedAt` below is the watch generation (DirectoryWatch.h) from which the file's directory
    // is watched and that the caller took before examining the file, or 0 when it is not watched.
    // The entry found current by `findUnchanged` or `lex` remembers it, and `findWatched` answers
    // from it without examining the file while the generation has not moved.

    // The tokens kept for `sourceId` when they were found current at watch generation
    // `watchedAt` (not 0), which the caller has just taken again. Null otherwise.
    std::shared_ptr<const LexedSource> findWatched(const std::string& sourceId, std::uint64_t watchedAt);

    // The tokens kept for `sourceId` when the file is certainly unchanged without reading it: it
    // had settled when it was read and `stamp`, taken now, is the one it had then. Null otherwise.
    std::shared_ptr<const LexedSource> findUnchanged(const std::string& sourceId, const Core::FileStamp& stamp,
                                                     std::uint64_t watchedAt);

    // The tokens of `source`, the text read from a file stamped `stamp` just before the read (at
    // `stampedAt` or later), and named `sourceId` in errors: those of an earlier load when the
    // file is unchanged, else lexed now and kept.
    std::shared_ptr<const LexedSource> lex(const Core::FileStamp& stamp, const struct timespec& stampedAt,
                                           const std::string& sourceId, const std::string& source,
                                           std::uint64_t watchedAt);

    // Forgets every entry (what contexts still hold stays valid) and resets the statistics.
    void clear();
    Statistics statistics() const;

private:
    struct Entry {
        Core::FileStamp stamp;
        std::size_t hash = 0;
        bool settled = false;
        std::uint64_t watchedAt = 0;
        std::shared_ptr<const LexedSource> lexed;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    Statistics statistics_;
};

}  // namespace Quarn::Core::Api
