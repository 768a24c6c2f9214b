#include "quarn/core/ConfigCache.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "quarn/core/DirectoryWatch.h"
#include "quarn/core/FindBundle.h"
#include "quarn/lang/Utils.h"

namespace fs = std::filesystem;

namespace Quarn::Bundle {

// A file or directory as it was when it was examined: its stamp, or none when it could not be
// examined (it did not exist).
struct ConfigCache::Examined {
    fs::path path;
    std::optional<Core::FileStamp> stamp;

    bool stillSo() const { return Core::fileStampOf(path.c_str()) == stamp; }
};

struct ConfigCache::Parsed : ConfigText {
    explicit Parsed(ConfigText text) : ConfigText(std::move(text)) {}
};

// Every directory a traversal listed, stamped before it was listed (a change while it is listed
// then shows as a changed stamp later); `settled` is false once one could not be stamped or had
// not settled when it was listed.
struct ConfigCache::Listed {
    struct timespec at = Core::stampClockNow();
    std::vector<Examined> directories;
    bool settled = true;
};

// The files of a listing and the directories it listed, stamped when they were listed.
struct ConfigCache::Listing {
    std::vector<fs::path> files;
    std::vector<Examined> directories;
};

// A bundle list and what its search examined, with the warnings its configurations logged.
struct ConfigCache::Resolution {
    std::vector<Examined> examined;
    // The positions in `examined` of the search directories themselves.
    std::vector<std::size_t> searchDirectories;
    std::vector<std::string> warnings;
    std::shared_ptr<const std::vector<BundleConfig>> configs;
    // The watch generation from which every directory involved has been watched and found
    // unchanged (DirectoryWatch.h), or none yet; set by a repeated use.
    mutable std::atomic<std::uint64_t> watchedFrom{Core::DirectoryWatch::kUnwatched};
    // Set when watching failed, e.g. because a symbolic link below a search directory puts
    // something out of the watch's sight.
    mutable std::atomic<bool> unwatchable{false};
};

// What the search of a bundle list examined, to keep it: every path stamped as it is when the
// search meets it, before it is read or listed; the configurations read through the cache.
class ConfigCache::Search : public FindBundle::Search {
public:
    explicit Search(ConfigCache& cache) : cache_(cache) {}

    struct timespec at = Core::stampClockNow();
    std::vector<Examined> examined;
    std::vector<std::size_t> searchDirectories;
    std::vector<std::string> warnings;
    bool settled = true;

    // Stamps the path as it is now, before it is read or listed.
    std::optional<Core::FileStamp> stamp(const fs::path& path) {
        auto stamp = Core::fileStampOf(path.c_str());
        settled = settled && (!stamp || Core::settledAt(*stamp, at));
        examined.push_back(Examined{path, stamp});
        return stamp;
    }

    void searchDirectory(const fs::path& directory) override {
        searchDirectories.push_back(examined.size());
        stamp(directory);
    }
    void examine(const fs::path& configFile) override { stamp(configFile); }
    BundleConfig read(const fs::path& configFile) override { return cache_.readConfig(configFile, this); }

private:
    ConfigCache& cache_;
};

namespace {

template <typename Value>
Value findIn(const std::unordered_map<std::string, Value>& map, const std::string& key) {
    auto found = map.find(key);
    return found == map.end() ? Value() : found->second;
}

template <typename Value>
void keepIn(std::unordered_map<std::string, Value>& map, const std::string& key, Value value) {
    if (map.size() >= ConfigCache::kMaxEntries) {
        map.clear();
    }
    map.insert_or_assign(key, std::move(value));
}

template <typename Items>
bool allStillSo(const Items& examined) {
    return std::all_of(examined.begin(), examined.end(), [](const auto& item) { return item.stillSo(); });
}

bool isSymbolicLink(const fs::path& path) {
    std::error_code ignored;
    return fs::is_symlink(path, ignored);
}

}  // namespace

// --- the tables ---

std::shared_ptr<const ConfigCache::Parsed> ConfigCache::findParsed(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return findIn(parsed_, key);
}

void ConfigCache::keepParsed(const std::string& key, std::shared_ptr<const Parsed> parsed) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepIn(parsed_, key, std::move(parsed));
}

std::shared_ptr<const ConfigCache::Parsed> ConfigCache::findStamped(const std::string& path,
                                                                    const Core::FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = stamped_.find(path);
    return found != stamped_.end() && found->second.stamp == stamp ? found->second.parsed : nullptr;
}

void ConfigCache::keepStamped(const std::string& path, const Core::FileStamp& stamp,
                              std::shared_ptr<const Parsed> parsed) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepIn(stamped_, path, Stamped{stamp, std::move(parsed)});
}

std::shared_ptr<const ConfigCache::Listing> ConfigCache::findListing(const std::string& key) {
    std::shared_ptr<const Listing> listing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listing = findIn(listings_, key);
    }
    return listing && allStillSo(listing->directories) ? listing : nullptr;
}

void ConfigCache::keepListing(const std::string& key, const std::vector<fs::path>& files, const Listed& listed) {
    if (!listed.settled) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    keepIn(listings_, key, std::make_shared<const Listing>(Listing{files, listed.directories}));
}

std::shared_ptr<const ConfigCache::Resolution> ConfigCache::findResolution(const std::string& key,
                                                                           std::uint64_t& watchedAt) {
    watchedAt = Core::DirectoryWatch::kUnwatched;
    std::shared_ptr<const Resolution> resolution;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        resolution = findIn(resolutions_, key);
    }
    if (!resolution) {
        return nullptr;
    }
    const std::uint64_t generation = watch_.generation();
    const auto searchDirectoriesStillSo = [&] {
        return std::all_of(resolution->searchDirectories.begin(), resolution->searchDirectories.end(),
                           [&](std::size_t index) { return resolution->examined[index].stillSo(); });
    };
    if (resolution->watchedFrom == generation && searchDirectoriesStillSo()) {
        watchedAt = generation;
        return resolution;
    }
    // Watched before it is examined, so that a change after the examination is reported.
    const std::uint64_t covered = watchResolution(*resolution);
    if (!allStillSo(resolution->examined)) {
        return nullptr;
    }
    if (covered != Core::DirectoryWatch::kUnwatched) {
        resolution->watchedFrom = covered;
        watchedAt = covered;
    }
    return resolution;
}

void ConfigCache::keepResolution(const std::string& key, std::shared_ptr<const Resolution> resolution) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepIn(resolutions_, key, std::move(resolution));
}

// The directories it examined, and the directory of each file or absent configuration it
// examined (one that is not a directory cannot gain a configuration without a change in the
// search directory). A link below a search directory makes the resolution unwatchable: a
// change at the link's target is reported in the target's directory only.
std::uint64_t ConfigCache::watchResolution(const Resolution& resolution) {
    if (resolution.unwatchable || !watch_.enabled()) {
        return Core::DirectoryWatch::kUnwatched;
    }
    // A search directory may itself be a link: it is examined on every use.
    std::set<std::string> searchDirectories;
    for (std::size_t index : resolution.searchDirectories) {
        searchDirectories.insert(resolution.examined[index].path.native());
    }
    const auto linkBelowSearch = [&](const fs::path& path) {
        return searchDirectories.count(path.native()) == 0 && isSymbolicLink(path);
    };
    std::set<std::string> directories;
    bool linked = false;
    for (const Examined& item : resolution.examined) {
        if (item.stamp && item.stamp->directory) {
            directories.insert(item.path.native());
            linked = linked || linkBelowSearch(item.path);
            continue;
        }
        std::error_code ignored;
        const fs::path parent = item.path.has_parent_path() ? item.path.parent_path() : fs::path(".");
        if (fs::is_directory(parent, ignored)) {
            directories.insert(parent.native());
            linked = linked || linkBelowSearch(parent);
        }
        linked = linked || (item.stamp && linkBelowSearch(item.path));
    }
    for (const auto& config : *resolution.configs) {
        linked = linked || std::any_of(config.files.begin(), config.files.end(), isSymbolicLink);
    }
    // A resolution that cannot be watched (a link, or the watch refused: too many watches,
    // or the directories kept changing meanwhile) is not tried again: it is examined path by
    // path until a change replaces it.
    const std::uint64_t covered = linked ? Core::DirectoryWatch::kUnwatched
                                         : watch_.cover({directories.begin(), directories.end()});
    resolution.unwatchable = covered == Core::DirectoryWatch::kUnwatched;
    return covered;
}

// --- reads and searches ---

std::shared_ptr<const ConfigCache::Parsed> ConfigCache::parsedConfig(const fs::path& configFile, Search* search) {
    const auto examinedAt = Core::stampClockNow();
    std::optional<Core::FileStamp> stamp = search ? search->stamp(configFile) : Core::fileStampOf(configFile.c_str());
    if (stamp && !Core::settledAt(*stamp, examinedAt)) {
        stamp.reset();
    }
    if (auto kept = stamp ? findStamped(configFile.native(), *stamp) : nullptr) {
        logConfigWarnings(kept->warnings);
        return kept;
    }
    const std::string text = Internal::fileGetContents(configFile);
    // The warnings name the file, so the spelling is part of the key as well as the text.
    const std::string parsedKey = configFile.native() + '\0' + text;
    auto kept = findParsed(parsedKey);
    if (kept) {
        logConfigWarnings(kept->warnings);
    } else {
        kept = std::make_shared<const Parsed>(parseConfigText(configFile, text));
        keepParsed(parsedKey, kept);
    }
    if (stamp) {
        keepStamped(configFile.native(), *stamp, kept);
    }
    return kept;
}

BundleConfig ConfigCache::readConfig(const fs::path& configFile) {
    return readConfig(configFile, nullptr);
}

BundleConfig ConfigCache::readConfig(const fs::path& configFile, Search* search) {
    const auto parsed = parsedConfig(configFile, search);
    BundleConfig config;
    config.path = configFile;
    config.name = parsed->name;
    config.dependencies = parsed->dependencies;
    if (search) {
        search->warnings.insert(search->warnings.end(), parsed->warnings.begin(), parsed->warnings.end());
    }

    const fs::path directory = bundleDirectory(config);
    // The spelling of both paths is part of the key: the files are listed as they spell them.
    const std::string key = configFile.native() + '\0' + directory.native();
    const std::vector<Examined>* listedDirectories = nullptr;
    Listed listed;
    auto listing = findListing(key);
    if (listing) {
        config.files = listing->files;
        listedDirectories = &listing->directories;
    } else {
        traverseBundleDirectory(config, directory, [&](const fs::path& listedDirectory) {
            auto stamp = Core::fileStampOf(listedDirectory.c_str());
            listed.settled = listed.settled && stamp && Core::settledAt(*stamp, listed.at);
            listed.directories.push_back(Examined{listedDirectory, stamp});
        });
        keepListing(key, config.files, listed);
        listedDirectories = &listed.directories;
    }
    if (search) {
        // A bundle list stays the same only while the directories of its bundles do.
        search->settled = search->settled && (listing || listed.settled);
        search->examined.insert(search->examined.end(), listedDirectories->begin(), listedDirectories->end());
    }
    return config;
}

std::optional<BundleConfig> ConfigCache::findBundleFrom(const fs::path& from) {
    auto configFile = FindBundle::configFileFrom(from);
    if (!configFile) {
        return std::nullopt;
    }
    return readConfig(*configFile);
}

std::shared_ptr<const std::vector<BundleConfig>> ConfigCache::resolve(const std::vector<std::string>& searchPaths,
                                                                      std::uint64_t* watchedAt) {
    std::uint64_t watched = Core::DirectoryWatch::kUnwatched;
    std::string key;
    for (const auto& searchPath : searchPaths) {
        key += searchPath;
        key += '\0';
    }
    auto kept = findResolution(key, watched);
    if (watchedAt) {
        *watchedAt = watched;
    }
    if (kept) {
        SPDLOG_DEBUG("Bundle list unchanged: {} bundles", kept->configs->size());
        logConfigWarnings(kept->warnings);
        return kept->configs;
    }
    Search search(*this);
    auto configs = std::make_shared<const std::vector<BundleConfig>>(
        FindBundle::resolveBundleConfigFromPaths(searchPaths, search));
    if (search.settled) {
        auto resolution = std::make_shared<Resolution>();
        resolution->examined = std::move(search.examined);
        resolution->searchDirectories = std::move(search.searchDirectories);
        resolution->warnings = std::move(search.warnings);
        resolution->configs = configs;
        keepResolution(key, std::move(resolution));
    }
    return configs;
}

}  // namespace Quarn::Bundle
