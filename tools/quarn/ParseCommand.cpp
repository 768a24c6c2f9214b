// quarn parse FILE...: parses each model file and prints its lexical and syntax errors, one
// formatted line each, in report order (the path as given is the source id).
// quarn print FILE: parses a model file and prints it back as model source text; its errors go
// to standard error.
// Both exit with 1 when there was an error, 2 on a usage error or an unreadable file.
// A FILE of - is standard input.
#include <iostream>

#include "Command.h"
#include "Input.h"
#include "Output.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/NodeToStringVisitor.h"
#include "quarn/lang/Parser.h"

namespace Quarn::Cli {
namespace {

int runParse(const std::vector<std::string>& args) {
    if (args.empty()) {
        return usageError("parse", "parse needs at least one FILE argument");
    }
    bool unreadable = false;
    bool modelErrors = false;
    for (const std::string& path : args) {
        const auto text = readInputFile(path);
        if (!text) {
            unreadable = true;
            continue;
        }
        ErrorReporter reporter;
        Parser::parseDocument(*text, path, reporter);
        printErrors(reporter, std::cout);
        modelErrors = modelErrors || reporter.getErrorCount() > 0;
    }
    if (unreadable) {
        return kExitUsage;
    }
    return modelErrors ? kExitModelErrors : kExitOk;
}

int runPrint(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usageError("print", "print needs exactly one FILE argument");
    }
    const std::string& path = args.front();
    const auto text = readInputFile(path);
    if (!text) {
        return kExitUsage;
    }
    ErrorReporter reporter;
    auto document = Parser::parseDocument(*text, path, reporter);
    NodeToStringVisitor printer;
    document->accept(printer);
    std::cout << printer.getString();
    printErrors(reporter, std::cerr);
    for (const auto& problem : printer.getProblems()) {
        std::cerr << escapeControl(path) << ':' << problem.token.line << ':' << problem.token.column
                  << " name not printed: " << problem.reason << '\n';
    }
    const bool failed = reporter.getErrorCount() > 0 || printer.hasProblems();
    return failed ? kExitModelErrors : kExitOk;
}

const bool registeredParse = registerCommand(
    {"parse", "FILE...", "parse model files and print their syntax errors", runParse,
     "  FILE...            the model files; - reads model text from standard input\n"});
const bool registeredPrint = registerCommand(
    {"print", "FILE", "parse a model file and print it back as model source (errors on stderr)", runPrint,
     "  FILE               the model file; - reads model text from standard input\n"});

}  // namespace
}  // namespace Quarn::Cli
