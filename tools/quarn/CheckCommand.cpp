// quarn check [OPTIONS] FILE...: parses the model files as the documents of one context, runs
// the analysis passes that need no chosen model over all of them and prints every error, parse
// errors included, one formatted line each, in report order (the path as given is the source id).
//
// Options:
//   --ns FILE=A.B                 puts FILE into namespace A.B (default: no namespace)
//   --no-nested-declarations      reports declarations nested in blocks or made through dotted
//                                 targets (allowed by default)
//   --model NAME                  runs the whole analysis for the first model named NAME among
//                                 the files (expression types, symbol tree), then puts its value
//                                 paths in dependency order; a missing model is reported (30008)
//   --order                       with --model: after the errors, prints the model's value paths
//                                 in that order, one per line, as their symbol text ("M.a.b")
//
// Exits with 1 when there was an error, 2 on a usage error or an unreadable file.
#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "Output.h"
#include "quarn/analysis/AnalysisContext.h"
#include "quarn/analysis/Analyze.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Error.h"
#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/ModelDeclaration.h"
#include "quarn/lang/Parser.h"
#include "quarn/lang/TopologicalPath.h"
#include "quarn/lang/Utils.h"

namespace Quarn::Cli {
namespace {

constexpr const char* kSynopsis = "[--ns FILE=A.B]... [--no-nested-declarations] [--model NAME [--order]] FILE...";
constexpr const char* kDefaultBundle = "<default>";

struct CheckOptions {
    std::vector<std::string> files;
    std::map<std::string, std::vector<std::string>> namespaces;  // file as given -> segments
    bool nestedDeclarationsAllowed = true;
    std::optional<std::string> model;
    bool printOrder = false;
};

// One option: its name, whether it takes the next argument as its value, and what it does with
// it (an error text, empty on success).
struct OptionRow {
    const char* name;
    bool takesValue;
    std::function<std::string(CheckOptions&, const std::string&)> apply;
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

const OptionRow kOptions[] = {
    {"--ns", true, applyNamespace},
    {"--no-nested-declarations", false,
     [](CheckOptions& options, const std::string&) {
         options.nestedDeclarationsAllowed = false;
         return std::string();
     }},
    {"--model", true,
     [](CheckOptions& options, const std::string& value) {
         options.model = value;
         return std::string();
     }},
    {"--order", false,
     [](CheckOptions& options, const std::string&) {
         options.printOrder = true;
         return std::string();
     }},
};

// Reads the options and the file list; an error text on a usage error, else empty.
std::string parseOptions(const std::vector<std::string>& args, CheckOptions& options) {
    for (size_t next = 0; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (!arg.starts_with("--")) {
            options.files.push_back(arg);
            continue;
        }
        const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const OptionRow& candidate) { return arg == candidate.name; });
        if (row == std::end(kOptions)) {
            return "unknown option " + arg;
        }
        std::string value;
        if (row->takesValue) {
            if (next + 1 >= args.size()) {
                return arg + " needs a value";
            }
            value = args[++next];
        }
        if (auto error = row->apply(options, value); !error.empty()) {
            return error;
        }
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

// Parses every file into a document context of the default bundle, in argument order; false
// when a file cannot be read (the reason is printed).
bool loadDocuments(const CheckOptions& options, ErrorReporter& reporter,
                   std::vector<std::shared_ptr<DocumentContext>>& documents) {
    bool readable = true;
    for (const std::string& path : options.files) {
        std::string text;
        if (!readSource(path, text)) {
            readable = false;
            continue;
        }
        auto document = Parser::parseDocument(text, path, reporter);
        if (auto ns = options.namespaces.find(path); ns != options.namespaces.end()) {
            for (const auto& segment : ns->second) {
                document->appendToNamespace(segment);
            }
        }
        documents.push_back(std::make_shared<DocumentContext>(
            DocumentContext{Bundle::BundleConfig{kDefaultBundle}, path, std::move(text), document}));
    }
    return readable;
}

// The first top-level model named `name` of the files, in argument order. When there is none,
// reports 30008 at the start of the first file and returns empty.
std::shared_ptr<ModelDeclaration> chooseModel(const std::vector<std::shared_ptr<DocumentContext>>& documents,
                                              const std::string& name, ErrorReporter& reporter) {
    for (const auto& documentContext : documents) {
        if (auto model = documentContext->document->findFirstMemberOfType(name, NodeType::ModelDeclaration)) {
            return model->asModelDeclaration();
        }
    }
    reporter.reportError(ModelDeclarationNotFound::create(1, 1, documents.front()->document->getSourceId(), name));
    return nullptr;
}

void printOrder(const ModelDeclaration& model, std::ostream& out) {
    for (const auto& path : model.getTopologicalSort()) {
        out << escapeControl(path->toSymbolString()) << '\n';
    }
}

int runCheck(const std::vector<std::string>& args) {
    CheckOptions options;
    if (auto error = parseOptions(args, options); !error.empty()) {
        return usageError(error + " (usage: quarn check " + kSynopsis + ")");
    }
    auto reporter = std::make_shared<ErrorReporter>();
    std::vector<std::shared_ptr<DocumentContext>> documents;
    if (!loadDocuments(options, *reporter, documents)) {
        return kExitUsage;
    }
    const auto model = options.model ? chooseModel(documents, *options.model, *reporter) : nullptr;
    // The analysis context keeps the trees bound, and with them the model's value order, while
    // it lives.
    auto context = Analysis::analyzeDocuments(documents, reporter, model, options.nestedDeclarationsAllowed);
    if (context && model) {
        Analysis::sortValuePaths(*context, model);
    }
    printErrors(*reporter, std::cout);
    if (options.printOrder && model) {
        printOrder(*model, std::cout);
    }
    return reporter->getErrorCount() == 0 ? kExitOk : kExitModelErrors;
}

const bool registered = registerCommand(
    {"check", kSynopsis,
     "parse model files as one context, analyse them (for one model with --model) and print all errors",
     runCheck});

}  // namespace
}  // namespace Quarn::Cli
