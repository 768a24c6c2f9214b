#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/core/QuarnContext.h"

// What the subcommands that load models with their bundles (eval, check) share: where the
// bundles come from, the context they load into, and what a user sees when the set-up fails.
namespace Quarn::Cli {

inline constexpr const char* kBundlesUsage = "[--bundles DIR:DIR...]";
inline constexpr const char* kBundlesHelp =
    "  --bundles LIST     the bundle search directories, separated by \":\" (default:\n"
    "                     QUARN_BUNDLE_PATH, else this project's bundles/ directory; empty\n"
    "                     counts as not given)\n";

// The bundle search directories: the --bundles value, else QUARN_BUNDLE_PATH, else the project's
// own bundles/ directory when it exists, else none. An empty value counts as not given; empty
// entries (a doubled or trailing ":") name no directory and are left out.
std::vector<std::string> bundleDirectories(const std::optional<std::string>& bundlesOption);

// Checks each search directory: false, after printing `quarn: cannot use bundle directory "DIR":
// REASON`, when one cannot be listed; a directory below one that cannot be searched for a bundle
// is skipped with a warning.
bool checkBundleDirectories(const std::vector<std::string>& directories);

// A context over those directories with the natives of the standard bundles and the plug-ins of
// every load (robot descriptions, scene files: QuarnKyn::register_plugins) registered. Every
// directory is checked first: one that cannot be listed is a set-up error, printed as
// `quarn: cannot use bundle directory "DIR": REASON` (the result is null); a directory below it
// that cannot be searched for a bundle is skipped with a warning.
std::unique_ptr<Core::Api::QuarnContext> makeContext(const std::optional<std::string>& bundlesOption);

// Prints a failure to set up a load (a bundle file or directory that cannot be read, a malformed
// config.quarn) on standard error in the user's terms, and returns kExitUsage.
int setUpFailed(const std::exception& error);

}  // namespace Quarn::Cli
