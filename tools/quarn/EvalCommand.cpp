// quarn eval FILE|- [--model NAME] [--bundles DIR:DIR...]: loads a model the way a program that
// embeds the toolkit does (parse with the bundles, analyse, evaluate, initialise when error-free)
// and prints every reported error, one formatted line each in report order, then the JSON dump of
// the root object on one line (nothing when there is no root).
//
//   FILE             the model file; `-` reads the model text from standard input
//   --model NAME     evaluates the model declaration NAME of the file (default: its last model)
//   --bundles LIST   the bundle search directories, separated by ":" (default: QUARN_BUNDLE_PATH,
//                    else the project's own bundles/ directory when it exists, else none)
//
// Exits with 1 when an error was reported or the load failed, 2 on a usage error.
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Output.h"
#include "bundles/StandardBundles.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnContextInternal.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Utils.h"
#include "quarn/urdf/UrdfPlugin.h"

namespace Quarn::Cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: quarn eval FILE|- [--model NAME] [--bundles DIR:DIR...]";

struct EvalOptions {
    std::optional<std::string> file;
    std::optional<std::string> model;
    std::optional<std::string> bundles;
};

// One option taking a value: its name and the field that receives the value.
struct OptionRow {
    const char* name;
    std::optional<std::string> EvalOptions::*field;
};

const OptionRow kOptions[] = {
    {"--model", &EvalOptions::model},
    {"--bundles", &EvalOptions::bundles},
};

// Reads the arguments; an error text on a usage error, else empty.
std::string parseOptions(const std::vector<std::string>& args, EvalOptions& options) {
    for (size_t next = 0; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "-" || !arg.starts_with("-")) {
            if (options.file) {
                return "eval takes one FILE, got \"" + *options.file + "\" and \"" + arg + "\"";
            }
            options.file = arg;
            continue;
        }
        const OptionRow* row = nullptr;
        for (const auto& candidate : kOptions) {
            if (arg == candidate.name) {
                row = &candidate;
            }
        }
        if (!row) {
            return "unknown option " + arg;
        }
        if (next + 1 >= args.size()) {
            return arg + " needs a value";
        }
        options.*(row->field) = args[++next];
    }
    if (!options.file) {
        return "eval needs a FILE argument (or - for standard input)";
    }
    return {};
}

// The project's own bundle directory: the one the build names, else bundles/ two levels above
// the directory of this program (the build tree's bin/ directory).
std::optional<fs::path> projectBundleDirectory() {
#ifdef QUARN_DEFAULT_BUNDLE_DIR
    if (fs::is_directory(QUARN_DEFAULT_BUNDLE_DIR)) {
        return fs::path(QUARN_DEFAULT_BUNDLE_DIR);
    }
#endif
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    const fs::path candidate = program.parent_path().parent_path().parent_path() / "bundles";
    return fs::is_directory(candidate, error) ? std::optional<fs::path>(candidate) : std::nullopt;
}

// The search directories: --bundles, else QUARN_BUNDLE_PATH, else the project's bundles/.
// Empty entries (a doubled or trailing ":") name no directory and are left out.
std::vector<std::string> bundleDirectories(const EvalOptions& options) {
    std::vector<std::string> entries;
    if (options.bundles) {
        entries = Internal::split(*options.bundles, ":");
    } else if (std::getenv("QUARN_BUNDLE_PATH") != nullptr) {
        entries = Core::Api::QuarnContext::deriveBundlePaths();
    } else if (auto directory = projectBundleDirectory()) {
        entries.push_back(directory->string());
    }
    std::erase(entries, std::string());
    return entries;
}

// Standard input as model text, without a leading UTF-8 byte-order mark (as files are read).
std::string readStandardInput() {
    std::string text(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>{});
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return text;
}

int runEval(const std::vector<std::string>& args) {
    EvalOptions options;
    if (auto error = parseOptions(args, options); !error.empty()) {
        return usageError(error + " (" + kUsage + ")");
    }
    std::shared_ptr<Core::Object> root;
    Core::Api::QuarnContext context(bundleDirectories(options));
    // The natives of the standard bundles, so that models can compute with their values.
    Bundles::registerStandardBundles(context.internal->evaluatorContext().get());
    // Robot descriptions, so that a model can `import "arm.urdf" as Arm`.
    Core::Api::registerPlugin(std::make_shared<Plugins::Urdf::UrdfPlugin>(), context);
    try {
        root = *options.file == "-" ? Core::Api::loadModelFromString(readStandardInput(), options.model, context)
                                    : Core::Api::loadModelFromFile(*options.file, options.model, context);
    } catch (const std::exception& error) {
        // Set-up failures: an unreadable file, an unlistable bundle directory, a bad config.quarn.
        printErrors(*context.internal->getErrorReporter(), std::cout);
        std::cerr << "quarn: " << escapeControl(error.what()) << '\n';
        return kExitModelErrors;
    }
    printErrors(*context.internal->getErrorReporter(), std::cout);
    if (root) {
        std::cout << root->toJson() << '\n';
    }
    return context.hasErrors() ? kExitModelErrors : kExitOk;
}

const bool registered = registerCommand(
    {"eval", "FILE|- [--model NAME] [--bundles DIR:DIR...]",
     "load a model with its bundles, print all errors and the JSON dump of the evaluated root", runEval});

}  // namespace
}  // namespace Quarn::Cli
