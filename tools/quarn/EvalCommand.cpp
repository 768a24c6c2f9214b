// quarn eval FILE|- [--model NAME] [--bundles DIR:DIR...]: loads a model the way a program that
// embeds the toolkit does (parse with the bundles, analyse, evaluate, initialise when error-free),
// prints every reported error on standard error, one formatted line each in report order, and
// the JSON dump of the root object on one line on standard output (nothing when there is no
// root), so that the output can be piped into a JSON tool. The dump is laid out as
// Object::toJson lays it out, but exact: every number reads back to the same double, and text is
// valid UTF-8; a NaN or infinite value (written null) and text that was not UTF-8 are named in a
// warning on standard error. When a limit refused the model, the
// reason follows the errors. Paths are printed as given.
//
// Exits with 1 when an error was reported, 2 on a usage error, an unreadable input or a bundle
// set-up that fails.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Input.h"
#include "Json.h"
#include "Loading.h"
#include "Log.h"
#include "Options.h"
#include "Output.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnContext.h"
#include "quarn/core/QuarnCoreApi.h"

namespace Quarn::Cli {
namespace {

constexpr const char* kName = "eval";

struct EvalOptions {
    std::optional<std::string> file;
    std::optional<std::string> model;
    std::optional<std::string> bundles;
};

const OptionRow<EvalOptions> kOptions[] = {
    {"--model", true, storeIn(&EvalOptions::model)},
    {"--bundles", true, storeIn(&EvalOptions::bundles)},
};

std::string takeFile(EvalOptions& options, const std::string& arg) {
    if (options.file) {
        return "eval takes one FILE, got \"" + *options.file + "\" and \"" + arg + "\"";
    }
    options.file = arg;
    return {};
}

// One warning naming the places of the JSON text that could not carry the model's value.
void warnAbout(const std::vector<std::string>& paths, const std::string& what) {
    if (paths.empty()) {
        return;
    }
    constexpr size_t kNamed = 10;
    std::string text = paths.size() == 1 ? "1 value is " : std::to_string(paths.size()) + " values are ";
    text += what + ":";
    for (size_t index = 0; index < paths.size() && index < kNamed; ++index) {
        text += (index == 0 ? " " : ", ") + (paths[index].empty() ? std::string("(root)") : paths[index]);
    }
    if (paths.size() > kNamed) {
        text += ", ...";
    }
    warn(text);
}

int runEval(const std::vector<std::string>& args) {
    EvalOptions options;
    auto error = parseArguments(args, kOptions, options, ApplyArgument<EvalOptions>(takeFile));
    if (error.empty() && !options.file) {
        error = "eval needs a FILE argument (or - for standard input)";
    }
    if (!error.empty()) {
        return usageError(kName, error);
    }
    const std::string& file = *options.file;
    const LoadInput input = checkLoadInput(file);
    if (!input.readable) {
        return kExitUsage;
    }
    const auto context = makeContext(options.bundles);
    if (!context) {
        return kExitUsage;
    }
    const auto& reporter = *context->getErrorReporter();
    // The library names a file by its absolute path; the user sees the name they gave.
    const SourceNames names{{std::filesystem::absolute(file).string(), file}};
    LimitReasons reasons;
    std::shared_ptr<Core::Object> root;
    try {
        // A file is loaded by its path, so that a file inside a bundle gets its namespace.
        root = file == "-" ? Core::Api::loadModelFromString(*input.text, options.model, *context)
                           : Core::Api::loadModelFromFile(file, options.model, *context);
    } catch (const std::exception& failure) {
        printErrors(reporter, std::cerr, names);
        return setUpFailed(failure);
    }
    printErrors(reporter, std::cerr, names);
    reasons.print();
    if (root) {
        JsonNotes notes;
        std::cout << exactJson(*root, notes) << '\n';
        warnAbout(notes.nonFinite, "NaN or infinite, written as null");
        warnAbout(notes.invalidText, "not UTF-8 text, its stray bytes written as U+FFFD");
    }
    return context->hasErrors() ? kExitModelErrors : kExitOk;
}

const bool registered = registerCommand(
    {kName, std::string("FILE|- [--model NAME] ") + kBundlesUsage,
     "load a model with its bundles: errors on stderr, the JSON dump of the evaluated root on stdout", runEval,
     std::string("  FILE               the model file; - reads the model text from standard input\n"
                 "  --model NAME       the model declaration of the file to evaluate (default: its last\n"
                 "                     model declaration)\n") +
         kBundlesHelp});

}  // namespace
}  // namespace Quarn::Cli
