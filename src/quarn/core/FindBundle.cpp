#include "quarn/core/FindBundle.h"

#include <sys/stat.h>

#include <algorithm>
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

// A directory as it was when it was listed: the same directory (device and inode) with the same
// modification time has the same entries.
struct DirectoryStamp {
    fs::path path;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const DirectoryStamp&) const = default;
};

std::optional<DirectoryStamp> stampOf(const fs::path& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return DirectoryStamp{directory, static_cast<std::uintmax_t>(status.st_dev),
                          static_cast<std::uintmax_t>(status.st_ino), static_cast<std::int64_t>(status.st_mtim.tv_sec),
                          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// Every directory a traversal listed, stamped before it was listed (a change while it is listed
// then shows as a changed stamp later); `complete` is false once one could not be stamped.
struct Listed {
    std::vector<DirectoryStamp> directories;
    bool complete = true;
};

void traverse(BundleConfig& config, const fs::path& directory, std::set<fs::path>& visited, Listed* listed) {
    SPDLOG_TRACE("Finding all .quarn files in bundle {} in {}", config.name, directory.string());
    // A directory reached again (a link back up the tree, or a second link to it) is listed once.
    if (!visited.insert(pathIdentity(directory)).second) {
        SPDLOG_DEBUG("Skipping directory visited before: {}", directory.string());
        return;
    }
    if (listed) {
        if (auto stamp = stampOf(directory)) {
            listed->directories.push_back(std::move(*stamp));
        } else {
            listed->complete = false;
        }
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
// not parse the same configuration text or list the same unchanged directories again: every
// load resolves its bundle list afresh, and with many bundles that costs more than the rest of a
// small load. Both parts are exact:
// - a configuration is found by its spelled path and its whole text, which is read every time;
// - a listing is used only while every directory it listed is still the same directory with the
//   same modification time. A directory modified within the last seconds before it was listed is
//   not kept: a second change within the file system's timestamp granularity would not show.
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

    static ConfigCache& instance() {
        static ConfigCache cache;
        return cache;
    }

    std::optional<Parsed> findParsed(const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = parsed_.find(key);
        return found == parsed_.end() ? std::nullopt : std::optional<Parsed>(found->second);
    }

    void keepParsed(const std::string& key, Parsed parsed) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (parsed_.size() >= kMaxEntries) {
            parsed_.clear();
        }
        parsed_.insert_or_assign(key, std::move(parsed));
    }

    // The files of a listing whose directories are all unchanged.
    std::optional<std::vector<fs::path>> findListing(const std::string& key) {
        Listing listing;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = listings_.find(key);
            if (found == listings_.end()) {
                return std::nullopt;
            }
            listing = found->second;
        }
        for (const auto& directory : listing.directories) {
            auto now = stampOf(directory.path);
            if (!now || !(*now == directory)) {
                return std::nullopt;
            }
        }
        return std::move(listing.files);
    }

    void keepListing(const std::string& key, const std::vector<fs::path>& files, const Listed& listed) {
        if (!listed.complete || std::any_of(listed.directories.begin(), listed.directories.end(), isRecent)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (listings_.size() >= kMaxEntries) {
            listings_.clear();
        }
        listings_.insert_or_assign(key, Listing{files, listed.directories});
    }

private:
    struct Listing {
        std::vector<fs::path> files;
        std::vector<DirectoryStamp> directories;
    };

    // Modified within the last few seconds (or in the future: a clock that disagrees).
    static bool isRecent(const DirectoryStamp& stamp) {
        constexpr std::int64_t kSettledSeconds = 3;
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return stamp.modifiedSeconds + kSettledSeconds >= static_cast<std::int64_t>(now.tv_sec);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Parsed> parsed_;
    std::unordered_map<std::string, Listing> listings_;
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

// The configuration file of a search path that is itself a bundle, else those of its immediate
// subdirectories, in name order. Throws when the search path cannot be listed.
std::vector<fs::path> configsUnderSearchPath(const std::string& searchPath) {
    SPDLOG_TRACE("Looking for bundles in {}", searchPath);
    if (auto own = findQuarnConfigInDirectory(searchPath)) {
        return {*own};
    }
    std::vector<fs::path> configs;
    for (const auto& entry : sortedEntries(searchPath)) {
        SPDLOG_TRACE("Iterating {}", entry.path().string());
        if (!isDirectory(entry)) {
            continue;
        }
        if (auto config = findQuarnConfigInDirectory(entry.path())) {
            configs.push_back(*config);
        }
    }
    return configs;
}

}  // namespace

BundleConfig readQuarnConfig(const fs::path& configFile, bool reuse) {
    const std::string text = Internal::fileGetContents(configFile);
    BundleConfig config;
    config.path = configFile;
    // The warnings name the file, so the spelling is part of the key as well as the text.
    const std::string parsedKey = configFile.native() + '\0' + text;
    auto kept = reuse ? ConfigCache::instance().findParsed(parsedKey) : std::nullopt;
    if (kept) {
        logSyntaxErrors(kept->warnings);
    } else {
        kept = parseConfig(configFile, text);
        if (reuse) {
            ConfigCache::instance().keepParsed(parsedKey, *kept);
        }
    }
    config.name = std::move(kept->name);
    config.dependencies = std::move(kept->dependencies);

    const fs::path directory = bundleDirectory(config);
    if (!reuse) {
        traverseBundleDirectory(config, directory);
        return config;
    }
    // The spelling of both paths is part of the key: the files are listed as they spell them.
    const std::string key = configFile.native() + '\0' + directory.native();
    if (auto files = ConfigCache::instance().findListing(key)) {
        config.files = std::move(*files);
        return config;
    }
    Listed listed;
    std::set<fs::path> visited;
    traverse(config, directory, visited, &listed);
    ConfigCache::instance().keepListing(key, config.files, listed);
    return config;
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

std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths, bool reuse) {
    std::vector<BundleConfig> configs;
    std::set<fs::path> known;
    for (const auto& searchPath : searchPaths) {
        for (const auto& configFile : configsUnderSearchPath(searchPath)) {
            if (!known.insert(pathIdentity(configFile)).second) {
                continue;
            }
            SPDLOG_DEBUG("Bundle found at: {}", configFile.string());
            configs.push_back(readQuarnConfig(configFile, reuse));
        }
    }
    return configs;
}

std::optional<BundleConfig> findBundle(std::string name, const std::vector<std::string>& searchPaths) {
    for (const auto& searchPath : searchPaths) {
        for (const auto& configFile : configsUnderSearchPath(searchPath)) {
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
