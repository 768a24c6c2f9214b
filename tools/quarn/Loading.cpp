#include "Loading.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "Command.h"
#include "Input.h"
#include "Log.h"
#include "Output.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/lang/Utils.h"
#include "quarnkyn/QuarnKynApi.h"

namespace Quarn::Cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFileName = "config.quarn";

// The project's own bundle directory: the one the build names, else bundles/ two levels above
// the directory of this program (the build tree's bin/ directory).
std::optional<fs::path> projectBundleDirectory() {
    std::error_code error;
#ifdef QUARN_DEFAULT_BUNDLE_DIR
    if (fs::is_directory(QUARN_DEFAULT_BUNDLE_DIR, error)) {
        return fs::path(QUARN_DEFAULT_BUNDLE_DIR);
    }
#endif
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    const fs::path candidate = program.parent_path().parent_path().parent_path() / "bundles";
    return fs::is_directory(candidate, error) ? std::optional<fs::path>(candidate) : std::nullopt;
}

std::optional<std::string> nonEmpty(const char* value) {
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

// Why `path` cannot be stat'ed, or empty when it can or does not exist.
std::string statFailure(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 || errno == ENOENT) {
        return {};
    }
    return std::strerror(errno);
}

// False, after printing why, when the search directory cannot be listed. Warns about each
// directory below it that the bundle search would pass over without a word.
bool checkSearchDirectory(const std::string& directory) {
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) {
        std::cerr << "quarn: cannot use bundle directory " << inputName(directory) << ": " << error.message() << '\n';
        return false;
    }
    if (fs::exists(fs::path(directory) / kConfigFileName, error)) {
        return true;  // the directory is a bundle itself
    }
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code ignored;
        if (!entries->is_directory(ignored)) {
            continue;
        }
        if (auto reason = statFailure(entries->path() / kConfigFileName); !reason.empty()) {
            warn("skipping bundle directory " + inputName(entries->path().string()) + ": " + reason);
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> bundleDirectories(const std::optional<std::string>& bundlesOption) {
    std::vector<std::string> entries;
    if (bundlesOption && !bundlesOption->empty()) {
        entries = Internal::split(*bundlesOption, Internal::path_sep);
    } else if (auto list = nonEmpty(std::getenv("QUARN_BUNDLE_PATH"))) {
        entries = Core::Api::QuarnContext::deriveBundlePaths(*list);
    } else if (auto directory = projectBundleDirectory()) {
        entries.push_back(directory->string());
    }
    std::erase(entries, std::string());
    return entries;
}

bool checkBundleDirectories(const std::vector<std::string>& directories) {
    return std::all_of(directories.begin(), directories.end(), checkSearchDirectory);
}

std::unique_ptr<Core::Api::QuarnContext> makeContext(const std::optional<std::string>& bundlesOption) {
    const auto directories = bundleDirectories(bundlesOption);
    if (!checkBundleDirectories(directories)) {
        return nullptr;
    }
    auto context = std::make_unique<Core::Api::QuarnContext>(directories);
    // The natives of the standard bundles, so that models can compute with their values.
    Bundles::registerStandardBundles(context->evaluatorContext().get());
    // The plug-ins every load has (robot descriptions, scene files), so that a model imports
    // `arm.urdf` or `scene.kyn` under every command as `quarn simulate` loads it.
    QuarnKyn::register_plugins(*context);
    return context;
}

int setUpFailed(const std::exception& error) {
    if (const auto* filesystemError = dynamic_cast<const fs::filesystem_error*>(&error)) {
        std::cerr << "quarn: cannot read " << inputName(filesystemError->path1().string()) << ": "
                  << filesystemError->code().message() << '\n';
        return kExitUsage;
    }
    // An unreadable bundle file: the library names it; the operating system says why.
    if (const auto* unreadable = dynamic_cast<const Internal::FileReadError*>(&error)) {
        if (!readInputFile(unreadable->path().string())) {
            return kExitUsage;
        }
    }
    std::cerr << "quarn: " << escapeControl(error.what()) << '\n';
    return kExitUsage;
}

}  // namespace Quarn::Cli
