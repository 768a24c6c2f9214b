// quarn check [OPTIONS] FILE...: parses the model files as the documents of one context, with
// the bundles and the import plug-ins `quarn eval` would load, and takes each model that `quarn
// eval` would evaluate (the last model of each file, or the one --model names) through the whole
// road eval takes: every analysis pass, the model's symbol tree and value order, evaluation, and
// the initialisation of an error-free tree. Prints every error, parse errors included, one
// formatted line each in report order (the path as given is the source id), as every command
// prints errors. When a limit refused a model, the reason follows the errors on standard error.
//
// Exits with 1 when there was an error, 2 on a usage error, an unreadable file or a bundle set-up
// that fails.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "Command.h"
#include "Input.h"
#include "Loading.h"
#include "Log.h"
#include "Options.h"
#include "Output.h"
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/core/Evaluator.h"
#include "quarn/core/Object.h"
#include "quarn/core/QuarnCoreApi.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/Utils.h"

namespace Quarn::Cli {
namespace {

constexpr const char* kName = "check";

struct CheckOptions {
    std::vector<std::string> files;
    std::map<std::string, std::vector<std::string>> namespaces;  // file as given -> segments
    bool nestedDeclarationsAllowed = true;
    std::optional<std::string> model;
    bool printOrder = false;
    std::optional<std::string> bundles;
};

std::string applyNamespace(CheckOptions& options, const std::string& value) {
    const auto equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        return "--ns needs FILE=A.B, got \"" + value + "\"";
    }
    const std::string ns = value.substr(equals + 1);
    std::vector<std::string> segments;
    if (!ns.empty()) {
        segments = Internal::split(ns, ".");
        if (std::find(segments.begin(), segments.end(), "") != segments.end()) {
            return "--ns namespace \"" + ns + "\" has an empty segment";
        }
    }
    options.namespaces[value.substr(0, equals)] = segments;
    return {};
}

const OptionRow<CheckOptions> kOptions[] = {
    {"--ns", true, applyNamespace},
    {"--no-nested-declarations", false,
     [](CheckOptions& options, const std::string&) {
         options.nestedDeclarationsAllowed = false;
         return std::string();
     }},
    {"--model", true, storeIn(&CheckOptions::model)},
    {"--order", false,
     [](CheckOptions& options, const std::string&) {
         options.printOrder = true;
         return std::string();
     }},
    {"--bundles", true, storeIn(&CheckOptions::bundles)},
};

// Reads the options and the file list; an error text on a usage error, else empty.
std::string parseOptions(const std::vector<std::string>& args, CheckOptions& options) {
    const auto addFile = [](CheckOptions& checkOptions, const std::string& file) {
        checkOptions.files.push_back(file);
        return std::string();
    };
    if (auto error = parseArguments(args, kOptions, options, ApplyArgument<CheckOptions>(addFile)); !error.empty()) {
        return error;
    }
    if (options.files.empty()) {
        return "check needs at least one FILE argument";
    }
    if (options.printOrder && !options.model) {
        return "--order needs --model NAME";
    }
    for (const auto& [file, segments] : options.namespaces) {
        if (std::find(options.files.begin(), options.files.end(), file) == options.files.end()) {
            return "--ns names " + file + ", which is not a FILE argument";
        }
    }
    return {};
}

// Parses every file into a tree in its namespace, in argument order, reporting into `reporter`;
// false when a file cannot be read (the reason is printed).
bool parseFiles(const CheckOptions& options, ErrorReporter& reporter, std::vector<DocumentContext>& files) {
    bool readable = true;
    for (const std::string& path : options.files) {
        auto text = readInputFile(path);
        if (!text) {
            readable = false;
            continue;
        }
        auto document = Parser::parseDocument(*text, path, reporter);
        if (auto ns = options.namespaces.find(path); ns != options.namespaces.end()) {
            for (const auto& segment : ns->second) {
                document->appendToNamespace(segment);
            }
        }
        files.push_back(DocumentContext{{}, path, std::move(*text), std::move(document)});
    }
    return readable;
}

// The first top-level model named `name` of the files, in argument order. When there is none,
// reports 30008 at the start of the first file and returns empty.
std::shared_ptr<ModelDeclaration> chooseModel(const std::vector<DocumentContext>& files, const std::string& name,
                                              ErrorReporter& reporter) {
    for (const auto& file : files) {
        if (auto model = file.document->findFirstMemberOfType(name, NodeType::ModelDeclaration)) {
            return model->asModelDeclaration();
        }
    }
    reporter.reportError(ModelDeclarationNotFound::create(1, 1, files.front().document->getSourceId(), name));
    return nullptr;
}

// The models `quarn eval` would evaluate: the one --model names, else the last model of each file
// that has one, each once.
std::vector<std::shared_ptr<ModelDeclaration>> chooseModels(const CheckOptions& options,
                                                            const std::vector<DocumentContext>& files,
                                                            ErrorReporter& reporter) {
    std::vector<std::shared_ptr<ModelDeclaration>> models;
    if (options.model) {
        if (auto model = chooseModel(files, *options.model, reporter)) {
            models.push_back(std::move(model));
        }
        return models;
    }
    for (const auto& file : files) {
        auto last = file.document->findLastMemberOfType(NodeType::ModelDeclaration);
        auto model = last ? last->asModelDeclaration() : nullptr;
        if (model && std::find(models.begin(), models.end(), model) == models.end()) {
            models.push_back(std::move(model));
        }
    }
    return models;
}

// Evaluates an analysed and ordered model as `quarn eval` does, and initialises the tree when no
// error has been reported at all; a failing initialisation is reported at the model's name.
void evaluate(Core::Api::QuarnContext& context, const std::shared_ptr<ModelDeclaration>& model) {
    const auto reporter = context.getErrorReporter();
    std::shared_ptr<Core::Object> root;
    {
        auto evaluator = std::make_shared<Core::Evaluator>(context.evaluatorContext(), reporter);
        root = evaluator->evalModel(model);
    }
    if (!root || reporter->getErrorCount() != 0) {
        return;
    }
    try {
        root->triggerOnInit();
    } catch (const std::exception& failure) {
        SPDLOG_ERROR("Initialisation of {} failed: {}", model->getName(), failure.what());
        const Token at = model->getNameToken();
        reporter->reportError(
            Error::create(ErrorCode::MissingImplementation, at.line, at.column, model->getSourceIdOrDefault()));
    }
}

void printOrder(const ModelDeclaration& model, std::ostream& out) {
    for (const auto& path : model.getTopologicalSort()) {
        out << escapeControl(path->toSymbolString()) << '\n';
    }
}

int runCheck(const std::vector<std::string>& args) {
    CheckOptions options;
    if (auto error = parseOptions(args, options); !error.empty()) {
        return usageError(kName, error);
    }
    const auto context = makeContext(options.bundles);
    if (!context) {
        return kExitUsage;
    }
    context->setNestedDeclarationsAllowed(options.nestedDeclarationsAllowed);
    const auto reporter = context->getErrorReporter();
    std::vector<DocumentContext> files;
    if (!parseFiles(options, *reporter, files)) {
        return kExitUsage;
    }
    const auto models = chooseModels(options, files, *reporter);
    LimitReasons reasons;
    // The analysis context keeps the trees bound, and with them the models' value orders, while
    // it lives.
    std::shared_ptr<Analysis::AnalysisContext> analysis;
    try {
        // After the documents of every bundle on the search path, all in the bundle of documents
        // outside bundles, the way `quarn eval` loads a file, with the files their imports name.
        Core::Api::parseBundlesWithFiles(files, *context);
        analysis = Core::Api::analyze(*context, models.empty() ? nullptr : models.front());
        for (size_t index = 0; analysis && index < models.size(); ++index) {
            if (index > 0) {
                Analysis::analyzeFurtherModel(analysis, models[index]);
            }
            Analysis::sortValuePaths(*analysis, models[index]);
            evaluate(*context, models[index]);
        }
    } catch (const std::exception& failure) {
        printErrors(*reporter, std::cout);
        return setUpFailed(failure);
    }
    printErrors(*reporter, std::cout);
    reasons.print();
    if (options.printOrder && !models.empty()) {
        printOrder(*models.front(), std::cout);
    }
    return reporter->getErrorCount() == 0 ? kExitOk : kExitModelErrors;
}

const bool registered = registerCommand(
    {kName,
     std::string("[--ns FILE=A.B]... [--no-nested-declarations] [--model NAME [--order]] ") + kBundlesUsage +
         " FILE...",
     "analyse and evaluate model files as eval would, as one context with their bundles and imports, and print "
     "all errors",
     runCheck,
     std::string("  FILE...            the model files, analysed together outside every bundle; the\n"
                 "                     last model of each is analysed and evaluated as quarn eval\n"
                 "                     would evaluate it\n"
                 "  --ns FILE=A.B      puts FILE into namespace A.B (default: no namespace)\n"
                 "  --no-nested-declarations\n"
                 "                     reports declarations nested in blocks or made through dotted\n"
                 "                     targets (allowed by default)\n"
                 "  --model NAME       the first model named NAME among the files, in place of the\n"
                 "                     last model of each\n"
                 "  --order            with --model: after the errors, prints the model's value paths in\n"
                 "                     that order, one per line (\"M.a.b\")\n") +
         kBundlesHelp});

}  // namespace
}  // namespace Quarn::Cli
