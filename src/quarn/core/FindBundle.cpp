#include "quarn/core/FindBundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "quarn/core/DirectoryWatch.h"
#include "quarn/core/FileStamp.h"
#include "quarn/lang/Array.h"
#include "quarn/lang/Constant.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/ErrorFormatter.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Expression.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/Utils.h"
#include "quarn/lang/VarAssignment.h"

namespace fs = std::filesystem;

namespace Quarn::Bundle {

namespace {

const char* const kConfigFileName = "config.quarn";

// A configuration problem at a position of the file: "<path>:<line>:<column> <message>".
[[noreturn]] void throwConfigError(const fs::path& configFile, size_t line, size_t column,
                                   const std::string& message) {
    throw std::runtime_error(fmt::format("{}:{}:{} {}", configFile.string(), line, column, message));
}

// The syntax errors of a configuration break no rule by themselves, but they usually mean an
// entry was lost: each one is logged (already formatted) so that the bundle author can find it.
void logSyntaxErrors(const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        SPDLOG_WARN("{}", warning);
    }
}

// The string value of a configuration entry that must be a constant; throws with `what` at the
// entry's value, or at the entry itself when it has no value.
std::string constantText(const fs::path& configFile, const VarAssignment& entry,
                         const std::shared_ptr<Expression>& value, const std::string& what) {
    if (value && value->isConstant()) {
        return value->asConstant()->asString();
    }
    const Token at = value ? value->getFirstToken() : entry.getTargetSegments().front();
    throwConfigError(configFile, at.line, at.column, what);
}

// The first member assignment of the model with that name, or null.
std::shared_ptr<VarAssignment> findEntry(ModelDeclaration& model, const std::string& name) {
    auto member = model.findFirstMemberOfType(name, NodeType::VarAssignment);
    return member ? member->asVarAssignment() : nullptr;
}

std::vector<std::string> readDependencies(const fs::path& configFile, ModelDeclaration& model) {
    auto entry = findEntry(model, "dependencies");
    if (!entry) {
        return {};
    }
    auto value = entry->getValue();
    if (!value || !value->isArray()) {
        const Token at = value ? value->getFirstToken() : entry->getTargetSegments().front();
        throwConfigError(configFile, at.line, at.column, "Dependencies must be array");
    }
    std::vector<std::string> dependencies;
    for (const auto& element : value->asArray()->getElements()) {
        dependencies.push_back(constantText(configFile, *entry, element, "Dependencies must be constants"));
    }
    return dependencies;
}

// The directory entries sorted by name, so that every listing comes out the same on every run.
// Throws std::filesystem::filesystem_error when the directory cannot be listed.
std::vector<fs::directory_entry> sortedEntries(const fs::path& directory) {
    std::vector<fs::directory_entry> entries{fs::directory_iterator(directory), fs::directory_iterator()};
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

// Whether a listed entry is the bundle's own configuration file, however either is spelled.
bool isOwnConfig(const BundleConfig& config, const fs::path& path) {
    if (path == config.path) {
        return true;
    }
    return path.filename() == config.path.filename() && pathIdentity(path) == pathIdentity(config.path);
}

bool isDirectory(const fs::directory_entry& entry) {
    std::error_code ignored;
    return entry.is_directory(ignored);
}

bool hasParentStep(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& element) { return element == ".."; });
}

// A file or directory as it was when it was examined: its stamp, or none when it could not be
// examined (it did not exist).
struct Examined {
    fs::path path;
    std::optional<Core::FileStamp> stamp;

    bool stillSo() const { return Core::fileStampOf(path.c_str()) == stamp; }
};

// Every directory a traversal listed, stamped before it was listed (a change while it is listed
// then shows as a changed stamp later); `settled` is false once one could not be stamped or had
// not settled when it was listed.
struct Listed {
    struct timespec at = Core::stampClockNow();
    std::vector<Examined> directories;
    bool settled = true;
};

void traverse(BundleConfig& config, const fs::path& directory, std::set<fs::path>& visited, Listed* listed) {
    SPDLOG_TRACE("Finding all .quarn files in bundle {} in {}", config.name, directory.string());
    // A directory reached again (a link back up the tree, or a second link to it) is listed once.
    if (!visited.insert(pathIdentity(directory)).second) {
        SPDLOG_DEBUG("Skipping directory visited before: {}", directory.string());
        return;
    }
    if (listed) {
        auto stamp = Core::fileStampOf(directory.c_str());
        listed->settled = listed->settled && stamp && Core::settledAt(*stamp, listed->at);
        listed->directories.push_back(Examined{directory, stamp});
    }
    for (const auto& entry : sortedEntries(directory)) {
        const fs::path& path = entry.path();
        if (isOwnConfig(config, path)) {
            continue;
        }
        if (isDirectory(entry)) {
            traverse(config, path, visited, listed);
        } else if (path.has_extension() && path.extension() == ".quarn") {
            SPDLOG_DEBUG("Found quarn file for bundle {}: {}", config.name, path.string());
            config.files.push_back(path);
        }
    }
}

// What the loads of one process have read of bundle configurations, so that a repeated load does
// not read and parse the same configuration, list the same unchanged directories or search the
// same search directories again: every load resolves its bundle list afresh, and with many
// bundles that costs more than the rest of a small load. Every part is exact:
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

    struct Parsed {
        std::string name;
        std::vector<std::string> dependencies;
        std::vector<std::string> warnings;
    };

    // A bundle list and what its search examined, with the warnings its configurations logged.
    struct Resolution {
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

    static ConfigCache& instance() {
        static ConfigCache cache;
        return cache;
    }

    std::shared_ptr<const Parsed> findParsed(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        return findIn(parsed_, key);
    }

    void keepParsed(const std::string& key, std::shared_ptr<const Parsed> parsed) {
        std::lock_guard<std::mutex> lock(mutex_);
        keepIn(parsed_, key, std::move(parsed));
    }

    // What the configuration at that spelling said when it had this stamp and had settled.
    std::shared_ptr<const Parsed> findStamped(const std::string& path, const Core::FileStamp& stamp) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = stamped_.find(path);
        return found != stamped_.end() && found->second.stamp == stamp ? found->second.parsed : nullptr;
    }

    void keepStamped(const std::string& path, const Core::FileStamp& stamp, std::shared_ptr<const Parsed> parsed) {
        std::lock_guard<std::mutex> lock(mutex_);
        keepIn(stamped_, path, Stamped{stamp, std::move(parsed)});
    }

    // The files of a listing and the directories it listed, stamped when they were listed.
    struct Listing {
        std::vector<fs::path> files;
        std::vector<Examined> directories;
    };

    // A listing whose directories are all unchanged.
    std::shared_ptr<const Listing> findListing(const std::string& key) {
        std::shared_ptr<const Listing> listing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listing = findIn(listings_, key);
        }
        return listing && allStillSo(listing->directories) ? listing : nullptr;
    }

    void keepListing(const std::string& key, const std::vector<fs::path>& files, const Listed& listed) {
        if (!listed.settled) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        keepIn(listings_, key, std::make_shared<const Listing>(Listing{files, listed.directories}));
    }

    // The bundle list of these search directories while nothing its search examined changed,
    // with the watch generation it is known unchanged at (or none). While the watch reports
    // nothing, only the search directories are examined again: a change of what leads to them
    // (a renamed parent, a symbolic link turned elsewhere) is not reported by watching them.
    std::shared_ptr<const Resolution> findResolution(const std::string& key, std::uint64_t& watchedAt) {
        watchedAt = Core::DirectoryWatch::kUnwatched;
        std::shared_ptr<const Resolution> resolution;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            resolution = findIn(resolutions_, key);
        }
        if (!resolution) {
            return nullptr;
        }
        const std::uint64_t generation = Core::DirectoryWatch::instance().generation();
        if (resolution->watchedFrom == generation && searchDirectoriesStillSo(*resolution)) {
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

    void keepResolution(const std::string& key, std::shared_ptr<const Resolution> resolution) {
        std::lock_guard<std::mutex> lock(mutex_);
        keepIn(resolutions_, key, std::move(resolution));
    }

private:
    struct Stamped {
        Core::FileStamp stamp;
        std::shared_ptr<const Parsed> parsed;
    };

    static bool searchDirectoriesStillSo(const Resolution& resolution) {
        return std::all_of(resolution.searchDirectories.begin(), resolution.searchDirectories.end(),
                           [&](std::size_t index) { return resolution.examined[index].stillSo(); });
    }

    static bool isSymbolicLink(const fs::path& path) {
        std::error_code ignored;
        return fs::is_symlink(path, ignored);
    }

    // Watches every directory whose entries the search or the bundle files depend on: the
    // directories it examined, and the directory of each file or absent configuration it
    // examined (one that is not a directory cannot gain a configuration without a change in the
    // search directory). A link below a search directory makes the resolution unwatchable: a
    // change at the link's target is reported in the target's directory only.
    static std::uint64_t watchResolution(const Resolution& resolution) {
        if (resolution.unwatchable || !Core::DirectoryWatch::instance().enabled()) {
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
        const std::uint64_t covered =
            linked ? Core::DirectoryWatch::kUnwatched
                   : Core::DirectoryWatch::instance().cover({directories.begin(), directories.end()});
        resolution.unwatchable = covered == Core::DirectoryWatch::kUnwatched;
        return covered;
    }

    static bool allStillSo(const std::vector<Examined>& examined) {
        return std::all_of(examined.begin(), examined.end(), [](const Examined& item) { return item.stillSo(); });
    }

    template <typename Value>
    static Value findIn(const std::unordered_map<std::string, Value>& map, const std::string& key) {
        auto found = map.find(key);
        return found == map.end() ? Value() : found->second;
    }

    template <typename Value>
    static void keepIn(std::unordered_map<std::string, Value>& map, const std::string& key, Value value) {
        if (map.size() >= kMaxEntries) {
            map.clear();
        }
        map.insert_or_assign(key, std::move(value));
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Parsed>> parsed_;
    std::unordered_map<std::string, Stamped> stamped_;
    std::unordered_map<std::string, std::shared_ptr<const Listing>> listings_;
    std::unordered_map<std::string, std::shared_ptr<const Resolution>> resolutions_;
};

// The name, dependencies and logged warnings of a configuration text; throws for one that
// breaks a rule.
ConfigCache::Parsed parseConfig(const fs::path& configFile, const std::string& text) {
    ErrorReporter reporter;
    auto document = Parser::parseDocument(text, configFile.string(), reporter);
    ConfigCache::Parsed parsed;
    ErrorFormatter formatter;
    for (const auto& error : reporter.getErrors()) {
        parsed.warnings.push_back(formatter.format(*error));
    }
    logSyntaxErrors(parsed.warnings);

    const auto& members = document->getMembers();
    if (members.empty()) {
        throwConfigError(configFile, 1, 1, "Missing \"config is BundleConfig:\"");
    }
    auto model = members.front()->asModelDeclaration();
    if (!model) {
        throwConfigError(configFile, 1, 1, "\"config is BundleConfig:\" missing. Tip: must be on a line of it's own");
    }
    auto nameEntry = findEntry(*model, "name");
    if (!nameEntry) {
        const Token at = model->getNameToken();
        throwConfigError(configFile, at.line, at.column, "BundleConfig must contain a name");
    }
    parsed.name = constantText(configFile, *nameEntry, nameEntry->getValue(), "Name must be a constant");
    parsed.dependencies = readDependencies(configFile, *model);
    return parsed;
}

}  // namespace

namespace {

// What the search of a bundle list examined, when it keeps it: null for a search that is not kept.
struct Search {
    struct timespec at = Core::stampClockNow();
    std::vector<Examined> examined;
    std::vector<std::size_t> searchDirectories;
    std::vector<std::string> warnings;
    bool settled = true;

    // Stamps the path as it is now, before it is read or listed.
    std::optional<Core::FileStamp> examine(const fs::path& path) {
        auto stamp = Core::fileStampOf(path.c_str());
        settled = settled && (!stamp || Core::settledAt(*stamp, at));
        examined.push_back(Examined{path, stamp});
        return stamp;
    }
};

// The configuration file of a search path that is itself a bundle, else those of its immediate
// subdirectories, in name order. Throws when the search path cannot be listed. A search that is
// kept examines the search path and each of its entries' configuration file, present or not (the
// ones present are examined when they are read).
std::vector<fs::path> configsUnderSearchPath(const std::string& searchPath, Search* search) {
    SPDLOG_TRACE("Looking for bundles in {}", searchPath);
    if (search) {
        search->searchDirectories.push_back(search->examined.size());
        search->examine(searchPath);
    }
    if (auto own = findQuarnConfigInDirectory(searchPath)) {
        return {*own};
    }
    if (search) {
        search->examine(fs::path(searchPath) / kConfigFileName);
    }
    std::vector<fs::path> configs;
    for (const auto& entry : sortedEntries(searchPath)) {
        SPDLOG_TRACE("Iterating {}", entry.path().string());
        auto config = isDirectory(entry) ? findQuarnConfigInDirectory(entry.path()) : std::nullopt;
        if (config) {
            configs.push_back(*config);
        } else if (search) {
            search->examine(entry.path() / kConfigFileName);
        }
    }
    return configs;
}

// The name, dependencies and warnings of the configuration, logged; with `reuse` taken from an
// earlier read of the same text, or of the same settled file without reading it.
std::shared_ptr<const ConfigCache::Parsed> parsedConfig(const fs::path& configFile, bool reuse, Search* search) {
    auto& cache = ConfigCache::instance();
    std::optional<Core::FileStamp> stamp;
    if (reuse) {
        const auto examinedAt = Core::stampClockNow();
        stamp = search ? search->examine(configFile) : Core::fileStampOf(configFile.c_str());
        if (stamp && !Core::settledAt(*stamp, examinedAt)) {
            stamp.reset();
        }
        if (auto kept = stamp ? cache.findStamped(configFile.native(), *stamp) : nullptr) {
            logSyntaxErrors(kept->warnings);
            return kept;
        }
    }
    const std::string text = Internal::fileGetContents(configFile);
    // The warnings name the file, so the spelling is part of the key as well as the text.
    const std::string parsedKey = configFile.native() + '\0' + text;
    auto kept = reuse ? cache.findParsed(parsedKey) : nullptr;
    if (kept) {
        logSyntaxErrors(kept->warnings);
    } else {
        kept = std::make_shared<const ConfigCache::Parsed>(parseConfig(configFile, text));
        if (reuse) {
            cache.keepParsed(parsedKey, kept);
        }
    }
    if (stamp) {
        cache.keepStamped(configFile.native(), *stamp, kept);
    }
    return kept;
}

BundleConfig readConfig(const fs::path& configFile, bool reuse, Search* search) {
    const auto parsed = parsedConfig(configFile, reuse, search);
    BundleConfig config;
    config.path = configFile;
    config.name = parsed->name;
    config.dependencies = parsed->dependencies;
    if (search) {
        search->warnings.insert(search->warnings.end(), parsed->warnings.begin(), parsed->warnings.end());
    }

    const fs::path directory = bundleDirectory(config);
    if (!reuse) {
        traverseBundleDirectory(config, directory);
        return config;
    }
    // The spelling of both paths is part of the key: the files are listed as they spell them.
    const std::string key = configFile.native() + '\0' + directory.native();
    const std::vector<Examined>* listedDirectories = nullptr;
    Listed listed;
    auto listing = ConfigCache::instance().findListing(key);
    if (listing) {
        config.files = listing->files;
        listedDirectories = &listing->directories;
    } else {
        std::set<fs::path> visited;
        traverse(config, directory, visited, &listed);
        ConfigCache::instance().keepListing(key, config.files, listed);
        listedDirectories = &listed.directories;
    }
    if (search) {
        // A bundle list stays the same only while the directories of its bundles do.
        search->settled = search->settled && (listing || listed.settled);
        search->examined.insert(search->examined.end(), listedDirectories->begin(), listedDirectories->end());
    }
    return config;
}

}  // namespace

BundleConfig readQuarnConfig(const fs::path& configFile, bool reuse) {
    return readConfig(configFile, reuse, nullptr);
}

fs::path bundleDirectory(const BundleConfig& config) {
    fs::path directory = config.path.parent_path();
    return directory.empty() ? fs::path(".") : directory;
}

fs::path pathIdentity(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        resolved = fs::absolute(path, error).lexically_normal();
    }
    return resolved;
}

void traverseBundleDirectory(BundleConfig& config, const fs::path& directory) {
    std::set<fs::path> visited;
    traverse(config, directory, visited, nullptr);
}

std::optional<fs::path> findQuarnConfigInDirectory(const fs::path& directory) {
    std::error_code ignored;
    if (!fs::exists(directory, ignored)) {
        SPDLOG_DEBUG("Directory not found {}, ignoring...", directory.string());
        return std::nullopt;
    }
    fs::path candidate = directory / kConfigFileName;
    if (fs::exists(candidate, ignored)) {
        SPDLOG_DEBUG("config.quarn found in {}", directory.string());
        return candidate;
    }
    SPDLOG_TRACE("No config.quarn found in {}", directory.string());
    return std::nullopt;
}

std::optional<fs::path> findQuarnConfigFromDirectory(const fs::path& directory) {
    // Walking up "a/../b" lexically would visit "a", which is no ancestor of "b": resolve the
    // ".." steps first.
    fs::path current = hasParentStep(directory) ? pathIdentity(directory) : directory;
    while (true) {
        if (auto found = findQuarnConfigInDirectory(current)) {
            return found;
        }
        fs::path parent = current.parent_path();
        if (parent == current) {
            return std::nullopt;
        }
        current = std::move(parent);
    }
}

}  // namespace Quarn::Bundle

namespace Quarn::Bundle::FindBundle {

std::optional<BundleConfig> findBundleFrom(const fs::path& from, bool reuse) {
    std::error_code ignored;
    std::optional<fs::path> configFile;
    if (fs::is_directory(from, ignored)) {
        configFile = findQuarnConfigFromDirectory(from);
    } else if (fs::is_regular_file(from, ignored)) {
        configFile = from.filename() == kConfigFileName ? std::optional<fs::path>(from)
                                                        : findQuarnConfigFromDirectory(from.parent_path());
    } else if (from.has_parent_path()) {
        configFile = findQuarnConfigFromDirectory(from.parent_path());
    }
    if (!configFile) {
        SPDLOG_DEBUG("No bundle found from: {}", from.string());
        return std::nullopt;
    }
    SPDLOG_DEBUG("Found bundle: {}", configFile->string());
    return readQuarnConfig(*configFile, reuse);
}

namespace {

std::vector<BundleConfig> resolveConfigs(const std::vector<std::string>& searchPaths, bool reuse, Search* search) {
    std::vector<BundleConfig> configs;
    std::set<fs::path> known;
    for (const auto& searchPath : searchPaths) {
        for (const auto& configFile : configsUnderSearchPath(searchPath, search)) {
            if (!known.insert(pathIdentity(configFile)).second) {
                if (search) {
                    search->examine(configFile);
                }
                continue;
            }
            SPDLOG_DEBUG("Bundle found at: {}", configFile.string());
            configs.push_back(readConfig(configFile, reuse, search));
        }
    }
    return configs;
}

}  // namespace

std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths, bool reuse) {
    if (reuse) {
        return *resolveKeptBundleConfigs(searchPaths);
    }
    return resolveConfigs(searchPaths, false, nullptr);
}

std::shared_ptr<const std::vector<BundleConfig>> resolveKeptBundleConfigs(const std::vector<std::string>& searchPaths,
                                                                           std::uint64_t* watchedAt) {
    std::uint64_t watched = Core::DirectoryWatch::kUnwatched;
    std::string key;
    for (const auto& searchPath : searchPaths) {
        key += searchPath;
        key += '\0';
    }
    auto& cache = ConfigCache::instance();
    auto kept = cache.findResolution(key, watched);
    if (watchedAt) {
        *watchedAt = watched;
    }
    if (kept) {
        SPDLOG_DEBUG("Bundle list unchanged: {} bundles", kept->configs->size());
        logSyntaxErrors(kept->warnings);
        return kept->configs;
    }
    Search search;
    auto configs = std::make_shared<const std::vector<BundleConfig>>(resolveConfigs(searchPaths, true, &search));
    if (search.settled) {
        auto resolution = std::make_shared<ConfigCache::Resolution>();
        resolution->examined = std::move(search.examined);
        resolution->searchDirectories = std::move(search.searchDirectories);
        resolution->warnings = std::move(search.warnings);
        resolution->configs = configs;
        cache.keepResolution(key, std::move(resolution));
    }
    return configs;
}

std::optional<BundleConfig> findBundle(std::string name, const std::vector<std::string>& searchPaths) {
    for (const auto& searchPath : searchPaths) {
        for (const auto& configFile : configsUnderSearchPath(searchPath, nullptr)) {
            SPDLOG_DEBUG("Bundle found at: {}", configFile.string());
            auto config = readQuarnConfig(configFile);
            if (config.name == name) {
                return config;
            }
        }
    }
    SPDLOG_DEBUG("No bundle found with name: {}", name);
    return std::nullopt;
}

}  // namespace Quarn::Bundle::FindBundle
