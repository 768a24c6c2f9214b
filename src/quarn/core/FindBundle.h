#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// The bundle that holds a file or directory: the nearest `config.quarn` from there upwards
// (a path that does not exist is searched from its parent). Empty when there is none.
// With `reuse`, an unchanged configuration text and unchanged directories are not parsed and
// listed again (see readQuarnConfig).
std::optional<BundleConfig> findBundleFrom(const std::filesystem::path& from, bool reuse = false);

// Every bundle under the search directories, in order: a search directory that holds a
// `config.quarn` is one bundle (its subdirectories are not searched); any other contributes each
// immediate subdirectory that holds one. The same bundle directory met twice gives one record.
// Throws std::filesystem::filesystem_error for a search directory that cannot be listed (also the
// empty path) and std::runtime_error for a malformed `config.quarn`.
std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& searchPaths,
                                                       bool reuse = false);

// The same list with reuse, shared: the list an earlier search of the process found for the same
// search directories while nothing that search examined has changed (every search directory, the
// configuration files in it or their absence, the directories of every bundle, all stamped and
// settled when examined), so that a repeated load costs one `stat` per examined path; else found
// now. The warnings of the configurations are logged either way. Once every directory involved
// is watched (DirectoryWatch.h), a repeated search costs one `stat` per search directory while
// the watch reports nothing; `watchedAt` then receives the generation from which the list is known
// unchanged and the directories of its bundles watched (else `DirectoryWatch::kUnwatched`).
std::shared_ptr<const std::vector<BundleConfig>> resolveKeptBundleConfigs(const std::vector<std::string>& searchPaths,
                                                                           std::uint64_t* watchedAt = nullptr);

// The first bundle named `name` (exact comparison) under the search directories, searched as
// resolveBundleConfigFromPaths does; every configuration passed on the way is read and checked.
std::optional<BundleConfig> findBundle(std::string name, const std::vector<std::string>& searchPaths);

}  // namespace Quarn::Bundle::FindBundle

// The steps of bundle discovery, public for tests and tools.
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
// With `reuse`, what an earlier read of the process found is used where it is certainly still
// true: the name, dependencies and warnings of the same configuration text (or, without reading
// it, of the same file with the same stamp, settled when it was read: FileStamp.h), and the files
// of a listing whose directories all have the stamps they had when they were listed, settled
// then. The result is the same either way.
BundleConfig readQuarnConfig(const std::filesystem::path& configFile, bool reuse = false);

// Appends the `.quarn` files below `directory` (depth first, entries sorted by name, symbolic
// links to directories followed once) to `config.files`, skipping `config.path` itself.
void traverseBundleDirectory(BundleConfig& config, const std::filesystem::path& directory);

// The `config.quarn` of exactly this directory, or empty.
std::optional<std::filesystem::path> findQuarnConfigInDirectory(const std::filesystem::path& directory);

// The nearest `config.quarn` from this directory upwards, or empty. A relative path is walked
// through its own leading components only.
std::optional<std::filesystem::path> findQuarnConfigFromDirectory(const std::filesystem::path& directory);

}  // namespace Quarn::Bundle
