#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "quarn/analysis/BundleConfig.h"
#include "quarn/core/FileStamp.h"

namespace Quarn::Core {
class DirectoryWatch;
}

namespace Quarn::Bundle {

// What the loads sharing one LoadCache (LoadCache.h) have read of bundle configurations, so that
// a repeated load does not read and parse the same configuration, list the same unchanged
// directories or search the same search directories again: every load resolves its bundle list
// afresh, and with many bundles that costs more than the rest of a small load. The reads and
// searches here give exactly what those of bundle discovery (FindBundle.h) give, with the same
// warnings logged; every part is exact:
// - a configuration is found by its spelled path and its whole text; without reading it, only
//   while its stamp is the one it had when it was read, after it had settled (FileStamp.h);
// - a listing is used only while every directory it listed has the stamp it had then, and only
//   directories that had settled when they were listed are kept;
// - a bundle list is used only while every file and directory its search examined (the search
//   directories, the configurations in them or their absence, the listed directories) has the
//   stamp it had then, all of them settled.
// Guarded by one mutex, as contexts on different threads share it; at most `kMaxEntries` of each
// kind, starting over past that.
class ConfigCache {
public:
    static constexpr std::size_t kMaxEntries = 4096;

    // Directories are watched through `watch` (DirectoryWatch.h), which must outlive the cache.
    explicit ConfigCache(Core::DirectoryWatch& watch) : watch_(watch) {}
    ConfigCache(const ConfigCache&) = delete;
    ConfigCache& operator=(const ConfigCache&) = delete;

    // readQuarnConfig, with what an earlier read found where it is certainly still true: the
    // name, dependencies and warnings of the same configuration text (or, without reading it, of
    // the same file with the same stamp, settled when it was read), and the files of a listing
    // whose directories all have the stamps they had when they were listed, settled then.
    BundleConfig readConfig(const std::filesystem::path& configFile);

    // FindBundle::findBundleFrom, reading the configuration as readConfig does.
    std::optional<BundleConfig> findBundleFrom(const std::filesystem::path& from);

    // FindBundle::resolveBundleConfigFromPaths, shared: the list an earlier search found for the
    // same search directories while nothing that search examined has changed (every search
    // directory, the configuration files in it or their absence, the directories of every bundle,
    // all stamped and settled when examined), so that a repeated load costs one `stat` per
    // examined path; else found now. The warnings of the configurations are logged either way.
    // Once every directory involved is watched, a repeated search costs one `stat` per search
    // directory while the watch reports nothing; `watchedAt` then receives the generation from
    // which the list is known unchanged and the directories of its bundles watched (else
    // `DirectoryWatch::kUnwatched`).
    std::shared_ptr<const std::vector<BundleConfig>> resolve(const std::vector<std::string>& searchPaths,
                                                             std::uint64_t* watchedAt = nullptr);

private:
    struct Parsed;
    struct Examined;
    struct Listed;
    struct Listing;
    struct Resolution;
    class Search;
    struct Stamped {
        Core::FileStamp stamp;
        std::shared_ptr<const Parsed> parsed;
    };

    // readConfig, recording what it examines in `search` when there is one.
    BundleConfig readConfig(const std::filesystem::path& configFile, Search* search);
    // The name, dependencies and warnings of the configuration, logged.
    std::shared_ptr<const Parsed> parsedConfig(const std::filesystem::path& configFile, Search* search);

    std::shared_ptr<const Parsed> findParsed(const std::string& key);
    void keepParsed(const std::string& key, std::shared_ptr<const Parsed> parsed);
    // What the configuration at that spelling said when it had this stamp and had settled.
    std::shared_ptr<const Parsed> findStamped(const std::string& path, const Core::FileStamp& stamp);
    void keepStamped(const std::string& path, const Core::FileStamp& stamp, std::shared_ptr<const Parsed> parsed);
    // A listing whose directories are all unchanged.
    std::shared_ptr<const Listing> findListing(const std::string& key);
    void keepListing(const std::string& key, const std::vector<std::filesystem::path>& files, const Listed& listed);
    // The bundle list of these search directories while nothing its search examined changed,
    // with the watch generation it is known unchanged at (or none). While the watch reports
    // nothing, only the search directories are examined again: a change of what leads to them
    // (a renamed parent, a symbolic link turned elsewhere) is not reported by watching them.
    std::shared_ptr<const Resolution> findResolution(const std::string& key, std::uint64_t& watchedAt);
    void keepResolution(const std::string& key, std::shared_ptr<const Resolution> resolution);
    // Watches every directory whose entries the search or the bundle files depend on.
    std::uint64_t watchResolution(const Resolution& resolution);

    Core::DirectoryWatch& watch_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Parsed>> parsed_;
    std::unordered_map<std::string, Stamped> stamped_;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> listings_;
    std::unordered_map<std::string, std::shared_ptr<const Resolution>> resolutions_;
};

}  // namespace Quarn::Bundle
