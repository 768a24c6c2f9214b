#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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

// What the loads of one process have read of the bundle files, so that a later load of an
// unchanged file does not read its tokens again. An entry is found by the file as the load
// spells it (its errors carry that spelling) and is used only when the file is still the same:
// the same file on its device (device and inode), the same size and modification time, and the
// same text (hash and bytes). A changed file replaces its entry, so the cache holds at most one
// entry per spelled path and does not grow with the number of loads; past `kMaxEntries`
// spellings it starts over. Every operation is guarded: contexts on different threads share it.
class BundleSourceCache {
public:
    static constexpr std::size_t kMaxEntries = 4096;

    struct Statistics {
        std::size_t hits = 0;
        std::size_t misses = 0;
        std::size_t entries = 0;
    };

    // The one cache of the process.
    static BundleSourceCache& instance();

    // The tokens of `source`, the text just read from `file` and named `sourceId` in errors:
    // those of an earlier load when the file is unchanged, else lexed now and kept. Null when the
    // file cannot be examined (it vanished): the caller then lexes the text itself.
    std::shared_ptr<const LexedSource> lex(const std::filesystem::path& file, const std::string& sourceId,
                                           const std::string& source);

    // Forgets every entry (what contexts still hold stays valid) and resets the statistics.
    void clear();
    Statistics statistics() const;

private:
    struct FileStamp {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        std::uintmax_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::size_t hash = 0;

        bool operator==(const FileStamp&) const = default;
    };
    struct Entry {
        FileStamp stamp;
        std::shared_ptr<const LexedSource> lexed;
    };

    static bool stampOf(const std::filesystem::path& file, const std::string& source, FileStamp& stamp);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    Statistics statistics_;
};

}  // namespace Quarn::Core::Api
