// bundlegen: generates the native classes of a bundle from its model sources.
//
//   bundlegen --bundle-path DIR[:DIR...] --out DIR [--source-root DIR] [--hooks DIR=PREFIX]
//             [--stamp FILE] BUNDLE_DIR
//
// Loads the bundle in BUNDLE_DIR as the runtime does (with the bundles its config.quarn names,
// found on the bundle path), analyses it, and writes below OUT:
//   bundles/<Bundle>.h                       registration function, wrappers, operator functions
//   bundles/<Bundle>/<Family...>/<Class>.h   one header per model declaration
//   bundles/<Bundle>/<Bundle>Bundle.cpp      object operations, method tables, factories,
//                                            wrappers, operator functions, registration
//   bundles/<Bundle>/<Bundle>.manifest       classes, members, registrations and counts
//   bundles/<Bundle>/<Bundle>.i, <Bundle>Classes.swg   the SWIG interface of the Python modules
// --source-root makes the paths in the files' first lines relative; --hooks names the directory
// of the hand-written per-class hook headers (<Family...>/<Class>Hooks.h) and the include prefix
// they are reached by; --stamp is touched after a successful run.
//
//   bundlegen --bundle-path DIR[:DIR...] [--source-root DIR] --reference FILE [--check]
//
// Writes the reference of every bundle on the bundle path (docs/bundles.md: classes, bases,
// members with types and defaults, comments) to FILE; with --check, writes nothing and exits 1
// when FILE does not hold exactly that text.
//
// Exits with 1 when the bundle has model errors or model text without a native form (each is
// printed with its position), 2 on a usage error.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <spdlog/spdlog.h>

#include "BundleReference.h"
#include "Generator.h"
#include "quarn/lang/Utils.h"

namespace fs = std::filesystem;

namespace Quarn::BundleGen {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitModelErrors = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: bundlegen --bundle-path DIR[:DIR...] --out DIR [--source-root DIR] [--hooks DIR=PREFIX] "
    "[--stamp FILE] BUNDLE_DIR\n"
    "       bundlegen --bundle-path DIR[:DIR...] [--source-root DIR] --reference FILE [--check]";

struct Options {
    GeneratorOptions generator;
    std::string out;
    std::string stamp;
    std::string reference;
    bool check = false;
};

// Reads the command line; an error text on a usage error, else empty.
std::string parseOptions(int argc, char** argv, Options& options) {
    GeneratorOptions& generator = options.generator;
    const std::map<std::string, std::function<void(const std::string&)>> valued = {
        {"--bundle-path", [&](const std::string& v) { generator.bundlePaths = Internal::split(v, Internal::path_sep); }},
        {"--out", [&](const std::string& v) { options.out = v; }},
        {"--source-root", [&](const std::string& v) { generator.sourceRoot = v; }},
        {"--stamp", [&](const std::string& v) { options.stamp = v; }},
        {"--reference", [&](const std::string& v) { options.reference = v; }},
        {"--hooks",
         [&](const std::string& v) {
             const auto equals = v.find('=');
             generator.hooks =
                 HookLocation{v.substr(0, equals), equals == std::string::npos ? "" : v.substr(equals + 1)};
         }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (auto option = valued.find(arg); option != valued.end()) {
            if (i + 1 >= argc) {
                return arg + " needs a value";
            }
            option->second(argv[++i]);
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg.starts_with("--")) {
            return "unknown option " + arg;
        } else if (generator.bundleDirectory.empty()) {
            generator.bundleDirectory = arg;
        } else {
            return "only one BUNDLE_DIR may be given";
        }
    }
    if (!options.reference.empty()) {
        if (generator.bundlePaths.empty() || !generator.bundleDirectory.empty() || !options.out.empty()) {
            return "--reference takes --bundle-path and no BUNDLE_DIR or --out";
        }
        return {};
    }
    if (options.check) {
        return "--check goes with --reference";
    }
    if (generator.bundleDirectory.empty() || options.out.empty() || generator.bundlePaths.empty()) {
        return "BUNDLE_DIR, --out and --bundle-path are required";
    }
    return {};
}

// Writes the bundle reference, or with --check compares it with the file.
int reference(const Options& options) {
    const std::string text =
        writeBundleReference({options.generator.bundlePaths, options.generator.sourceRoot});
    std::string old;
    {
        std::ifstream existing(options.reference, std::ios::binary);
        if (existing) {
            std::ostringstream buffer;
            buffer << existing.rdbuf();
            old = buffer.str();
        }
    }
    if (options.check) {
        if (old != text) {
            std::cerr << "bundlegen: " << options.reference
                      << " is out of date with the bundle sources; refresh it with: "
                         "cmake --build build --target bundle_reference\n";
            return kExitModelErrors;
        }
        return kExitOk;
    }
    writeIfChanged(options.reference, text);
    return kExitOk;
}

int generate(const Options& options) {
    if (!options.reference.empty()) {
        return reference(options);
    }
    writeBundle(loadAndDescribe(options.generator), options.out);
    if (!options.stamp.empty()) {
        fs::create_directories(fs::path(options.stamp).parent_path());
        std::ofstream(options.stamp, std::ios::trunc).flush();
    }
    return kExitOk;
}

}  // namespace
}  // namespace Quarn::BundleGen

int main(int argc, char** argv) {
    using namespace Quarn::BundleGen;
    spdlog::set_level(spdlog::level::warn);
    Options options;
    if (auto error = parseOptions(argc, argv, options); !error.empty()) {
        std::cerr << "bundlegen: " << error << '\n' << kUsage << '\n';
        return kExitUsage;
    }
    try {
        return generate(options);
    } catch (const BundleError& error) {
        std::cerr << error.what() << '\n';
        return kExitModelErrors;
    } catch (const std::exception& error) {
        std::cerr << "bundlegen: " << error.what() << '\n';
        return kExitModelErrors;
    }
}
