/*
 * Finds the configuration files of bundles, reads them and lists the `.quarn` files of each
 * bundle. There are two ways in: a walk upwards from a file or directory to the nearest
 * configuration, and a scan of search paths with their immediate subdirectories. By default a
 * found configuration is parsed, checked against its rules, and then its directory is walked to
 * fill `files`. The directory walk and the search over several paths both detect repeats through
 * pathIdentity, so a change there alters what counts as the same directory or bundle.
 */
#include "quarn/core/FindBundle.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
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

// A missing entry means no dependencies, while an entry that is present must be an array of
// constants. Elements keep their written order, and duplicates are not removed.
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
        // Comparing the last component is enough, since the entries of one directory share their
        // parent path.
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

// Whether a listed entry is the bundle's own configuration file, however either is spelled.
bool isOwnConfig(const BundleConfig& config, const fs::path& path) {
    if (path == config.path) {
        return true;
    }
    // The names are compared first because pathIdentity has to ask the file system; it runs only
    // for entries named like the configuration. A `config.quarn` deeper in the tree has another
    // identity, so it is listed like any other `.quarn` file.
    return path.filename() == config.path.filename() && pathIdentity(path) == pathIdentity(config.path);
}

// Follows symbolic links. An entry that cannot be examined, such as a dangling link, counts as no
// directory instead of ending the walk with an exception.
bool isDirectory(const fs::directory_entry& entry) {
    std::error_code ignored;
    return entry.is_directory(ignored);
}

// Compares whole path components, so a name such as "a..b" does not count as a parent step.
bool hasParentStep(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& element) { return element == ".."; });
}

// Recurses with one `visited` set shared by all levels, which is what ends a cycle of links. A
// subdirectory is walked in full at its own place in the order: "a.quarn", "b/" holding "x.quarn",
// and "c.quarn" give a.quarn, b/x.quarn, c.quarn.
void traverse(BundleConfig& config, const fs::path& directory, std::set<fs::path>& visited,
              const std::function<void(const fs::path&)>& beforeListing) {
    SPDLOG_TRACE("Finding all .quarn files in bundle {} in {}", config.name, directory.string());
    // A directory reached again (a link back up the tree, or a second link to it) is listed once.
    if (!visited.insert(pathIdentity(directory)).second) {
        SPDLOG_DEBUG("Skipping directory visited before: {}", directory.string());
        return;
    }
    // Placed after the visited check, so the callback hears of a directory once per traversal even
    // when several links lead to it.
    if (beforeListing) {
        beforeListing(directory);
    }
    for (const auto& entry : sortedEntries(directory)) {
        const fs::path& path = entry.path();
        if (isOwnConfig(config, path)) {
            continue;
        }
        if (isDirectory(entry)) {
            traverse(config, path, visited, beforeListing);
        } else if (path.has_extension() && path.extension() == ".quarn") {
            SPDLOG_DEBUG("Found quarn file for bundle {}: {}", config.name, path.string());
            config.files.push_back(path);
        }
    }
}

// The configuration file of a search path that is itself a bundle, else those of its immediate
// subdirectories, in name order. Throws when the search path cannot be listed. The search is told
// of the search path and of each configuration file looked for and not found.
std::vector<fs::path> configsUnderSearchPath(const std::string& searchPath, FindBundle::Search& search) {
    SPDLOG_TRACE("Looking for bundles in {}", searchPath);
    search.searchDirectory(searchPath);
    // A search path with its own configuration ends the search here, so bundles nested below it
    // are not returned separately.
    if (auto own = findQuarnConfigInDirectory(searchPath)) {
        return {*own};
    }
    search.examine(fs::path(searchPath) / kConfigFileName);
    std::vector<fs::path> configs;
    for (const auto& entry : sortedEntries(searchPath)) {
        SPDLOG_TRACE("Iterating {}", entry.path().string());
        auto config = isDirectory(entry) ? findQuarnConfigInDirectory(entry.path()) : std::nullopt;
        if (config) {
            configs.push_back(*config);
        } else {
            // Plain files are reported as well, for example "notes.txt/config.quarn", so the
            // search hears of each entry that yielded no configuration.
            search.examine(entry.path() / kConfigFileName);
        }
    }
    return configs;
}

}  // namespace

void logConfigWarnings(const std::vector<std::string>& warnings) {
    // The syntax errors of a configuration break no rule by themselves, but they usually mean an
    // entry was lost: each one is logged (already formatted) so that the bundle author can find it.
    for (const auto& warning : warnings) {
        // The text is passed as an argument, not as the format string, because a warning may quote
        // source text containing braces.
        SPDLOG_WARN("{}", warning);
    }
}

ConfigText parseConfigText(const fs::path& configFile, const std::string& text) {
    ErrorReporter reporter;
    auto document = Parser::parseDocument(text, configFile.string(), reporter);
    ConfigText parsed;
    ErrorFormatter formatter;
    for (const auto& error : reporter.getErrors()) {
        parsed.warnings.push_back(formatter.format(*error));
    }
    // Logged before the rules are checked: if a lost entry makes a check below throw, the syntax
    // errors that explain it are already in the log.
    logConfigWarnings(parsed.warnings);

    const auto& members = document->getMembers();
    if (members.empty()) {
        throwConfigError(configFile, 1, 1, "Missing \"config is BundleConfig:\"");
    }
    // Only the first member is looked at, so the model has to come before anything else in the
    // file; later members are ignored.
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

BundleConfig readQuarnConfig(const fs::path& configFile) {
    const ConfigText parsed = parseConfigText(configFile, Internal::fileGetContents(configFile));
    BundleConfig config;
    config.path = configFile;
    config.name = parsed.name;
    config.dependencies = parsed.dependencies;
    // `path` must be set before this call: the bundle directory is derived from it, and the walk
    // uses it to leave the configuration itself out of `files`.
    traverseBundleDirectory(config, bundleDirectory(config));
    return config;
}

fs::path bundleDirectory(const BundleConfig& config) {
    fs::path directory = config.path.parent_path();
    // The parent of a bare "config.quarn" is the empty path, which cannot be listed; "." names the
    // same place and can.
    return directory.empty() ? fs::path(".") : directory;
}

fs::path pathIdentity(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        // Reached when the file system cannot resolve the path. This form is purely lexical and
        // leaves symbolic links unresolved, so two spellings through a link may then differ.
        resolved = fs::absolute(path, error).lexically_normal();
    }
    return resolved;
}

void traverseBundleDirectory(BundleConfig& config, const fs::path& directory,
                             const std::function<void(const fs::path&)>& beforeListing) {
    // Each call starts with an empty set, so directories are remembered within one traversal only.
    std::set<fs::path> visited;
    traverse(config, directory, visited, beforeListing);
}

std::optional<fs::path> findQuarnConfigInDirectory(const fs::path& directory) {
    // With an error code, a directory that cannot be examined is treated as one without a
    // configuration, and a walk or search goes on.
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
        // The root is its own parent, and so is the empty path. A relative "a/b" is tried as
        // "a/b", "a" and "", then the loop stops; the empty path does not exist, so the working
        // directory itself is not searched.
        if (parent == current) {
            return std::nullopt;
        }
        current = std::move(parent);
    }
}

}  // namespace Quarn::Bundle

namespace Quarn::Bundle::FindBundle {

BundleConfig Search::read(const fs::path& configFile) {
    return readQuarnConfig(configFile);
}

std::optional<fs::path> configFileFrom(const fs::path& from) {
    std::error_code ignored;
    std::optional<fs::path> configFile;
    if (fs::is_directory(from, ignored)) {
        configFile = findQuarnConfigFromDirectory(from);
    } else if (fs::is_regular_file(from, ignored)) {
        // The configuration file is taken as given. For a bare "config.quarn" the parent path is
        // empty, and a walk from there would find nothing.
        configFile = from.filename() == kConfigFileName ? std::optional<fs::path>(from)
                                                        : findQuarnConfigFromDirectory(from.parent_path());
    } else if (from.has_parent_path()) {
        // For a path that is neither a directory nor a regular file, usually one that does not
        // exist. A bare name has no parent to start from and gives no bundle.
        configFile = findQuarnConfigFromDirectory(from.parent_path());
    }
    if (!configFile) {
        SPDLOG_DEBUG("No bundle found from: {}", from.string());
        return std::nullopt;
    }
    SPDLOG_DEBUG("Found bundle: {}", configFile->string());
    return configFile;
}

std::optional<BundleConfig> findBundleFrom(const fs::path& from) {
    auto configFile = configFileFrom(from);
    if (!configFile) {
        return std::nullopt;
    }
    return readQuarnConfig(*configFile);
}

std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths) {
    Search search;
    return resolveBundleConfigFromPaths(searchPaths, search);
}

std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths, Search& search) {
    std::vector<BundleConfig> configs;
    std::set<fs::path> known;
    for (const auto& searchPath : searchPaths) {
        for (const auto& configFile : configsUnderSearchPath(searchPath, search)) {
            // With the search paths "lib" and "./lib", the second spelling has the same identity:
            // its configuration is reported to the search but not read again, and the result keeps
            // "lib".
            if (!known.insert(pathIdentity(configFile)).second) {
                search.examine(configFile);
                continue;
            }
            SPDLOG_DEBUG("Bundle found at: {}", configFile.string());
            configs.push_back(search.read(configFile));
        }
    }
    return configs;
}

// The name is known only after reading, so each candidate is read in full, including the listing
// of its files, until one matches. A malformed configuration met before the match therefore
// throws. Repeats need no check: a second spelling would carry a name already rejected.
std::optional<BundleConfig> findBundle(std::string name, const std::vector<std::string>& searchPaths) {
    Search search;
    for (const auto& searchPath : searchPaths) {
        for (const auto& configFile : configsUnderSearchPath(searchPath, search)) {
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
