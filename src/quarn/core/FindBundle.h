#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quarn/analysis/BundleConfig.h"

// Bundle discovery. A bundle is a directory holding a `config.quarn`; every `.quarn` file below
// it, at any depth, belongs to it. The configuration is model text of the language:
//
//     config is BundleConfig:
//         name: "Robots"
//         dependencies: ["Math", "Physics3D"]
//
// Malformed configurations and search directories that cannot be listed throw (they are set-up
// errors, not model errors); nothing here reports a Quarn::Error. Directory entries are visited
// sorted by name, so `files` and the bundle list come out the same on every run. Bundle
// directories are told apart by their canonical path: one directory reached under two spellings
// (a `..`, a `./`, a symbolic link) is one bundle, kept under the spelling met first.
namespace Quarn::Bundle::FindBundle {

// What a search of the search directories meets, told before it reads or lists it, and how it
// reads the configuration of each bundle it finds: a cache that keeps what a search found
// (ConfigCache.h) records the paths and reads through itself. The default records nothing and
// reads every configuration with readQuarnConfig.
class Search {
public:
    virtual ~Search() = default;
    // A search directory, before it is listed.
    virtual void searchDirectory(const std::filesystem::path& /*directory*/) {}
    // A configuration file that the search looked for and did not find, or met again under
    // another spelling of a bundle directory it has found.
    virtual void examine(const std::filesystem::path& /*configFile*/) {}
    // The bundle of a configuration file the search found.
    virtual BundleConfig read(const std::filesystem::path& configFile);
};

// The `config.quarn` of the bundle that holds a file or directory: the nearest one from there
// upwards (a path that does not exist is searched from its parent). Empty when there is none.
std::optional<std::filesystem::path> configFileFrom(const std::filesystem::path& from);

// The bundle that holds a file or directory: that of configFileFrom, read with readQuarnConfig.
std::optional<BundleConfig> findBundleFrom(const std::filesystem::path& from);

// Every bundle under the search directories, in order: a search directory that holds a
// `config.quarn` is one bundle (its subdirectories are not searched); any other contributes each
// immediate subdirectory that holds one. The same bundle directory met twice gives one record.
// Throws std::filesystem::filesystem_error for a search directory that cannot be listed (also the
// empty path) and std::runtime_error for a malformed `config.quarn`.
std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths);
// The same search, told to `search` and reading through it.
std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths, Search& search);

// The first bundle named `name` (exact comparison) under the search directories, searched as
// resolveBundleConfigFromPaths does; every configuration passed on the way is read and checked.
std::optional<BundleConfig> findBundle(std::string name, const std::vector<std::string>& searchPaths);

}  // namespace Quarn::Bundle::FindBundle

// The steps of bundle discovery, public for tests, tools and the configuration cache.
namespace Quarn::Bundle {

// The directory of a bundle: the parent of its `config.quarn` ("." for a bare "config.quarn").
std::filesystem::path bundleDirectory(const BundleConfig& config);

// The path with symbolic links, "." and ".." resolved (the parts that do not exist resolved
// lexically): two spellings of one file or directory give the same identity.
std::filesystem::path pathIdentity(const std::filesystem::path& path);

// Reads and checks one `config.quarn` and lists the bundle's files. Throws std::runtime_error
// starting with "<path>:<line>:<column> " for a configuration that breaks a rule (no member, first
// member not a model, no `name`, `dependencies` not an array). Syntax errors that break no rule
// are logged at warning level, one line each with its position, and do not stop the read.
// A configuration cache (ConfigCache.h) reads the same without reading again what is unchanged.
BundleConfig readQuarnConfig(const std::filesystem::path& configFile);

// What a configuration says: its name, its dependencies, and its syntax errors formatted as the
// warnings readQuarnConfig logs.
struct ConfigText {
    std::string name;
    std::vector<std::string> dependencies;
    std::vector<std::string> warnings;
};
// The configuration `text` of `configFile`, its warnings logged; throws as readQuarnConfig does.
ConfigText parseConfigText(const std::filesystem::path& configFile, const std::string& text);
// Logs the warnings of a configuration, one line each.
void logConfigWarnings(const std::vector<std::string>& warnings);

// Appends the `.quarn` files below `directory` (depth first, entries sorted by name, symbolic
// links to directories followed once) to `config.files`, skipping `config.path` itself.
// `beforeListing`, when given, is called with each directory just before it is listed.
void traverseBundleDirectory(BundleConfig& config, const std::filesystem::path& directory,
                             const std::function<void(const std::filesystem::path&)>& beforeListing = {});

// The `config.quarn` of exactly this directory, or empty.
std::optional<std::filesystem::path> findQuarnConfigInDirectory(const std::filesystem::path& directory);

// The nearest `config.quarn` from this directory upwards, or empty. A relative path is walked
// through its own leading components only.
std::optional<std::filesystem::path> findQuarnConfigFromDirectory(const std::filesystem::path& directory);

}  // namespace Quarn::Bundle
