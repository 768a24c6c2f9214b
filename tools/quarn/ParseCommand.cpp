// quarn parse FILE...: parses each model file and prints its lexical and syntax errors, one
// formatted line each, in report order (the path as given is the source id).
// quarn print FILE: parses a model file and prints it back as model source text, its imports
// first; its errors go to standard error. Comments and blank lines are not kept.
// Both exit with 1 when there was an error, 2 on a usage error or an unreadable file.
// A FILE of - is standard input.
#include <iostream>
#include <sstream>

#include "Command.h"
#include "Input.h"
#include "Output.h"
#include "quarn/lang/Annotation.h"
#include "quarn/lang/Document.h"
#include "quarn/lang/Import.h"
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

// The document's imports as model text, one per line in document order, then an empty line
// when there is one; the printer itself writes no import.
void printImports(const Document& document, NodeToStringVisitor& names, std::ostream& out) {
    const auto imports = document.findImports();
    for (const auto& import : imports) {
        const Token& path = import->getPathToken();
        out << "import " << (path.type == TokenType::String ? std::string(path.lexeme) : '"' + import->getPath() + '"');
        const auto& segments = import->getTypeSegments();
        if (!segments.empty()) {
            out << " as ";
            for (size_t index = 0; index < segments.size(); ++index) {
                out << (index == 0 ? "" : ".") << names.identifierToString(segments[index]);
            }
        }
        const auto& annotations = import->getAnnotations();
        if (annotations.empty()) {
            out << '\n';
            continue;
        }
        out << ":\n";
        for (const auto& annotation : annotations) {
            out << "    ";
            NodeToStringVisitor printer(out);
            annotation->accept(printer);
        }
    }
    if (!imports.empty()) {
        out << '\n';
    }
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
    std::ostringstream imports;
    printImports(*document, printer, imports);
    document->accept(printer);
    writeSource(imports.str() + printer.getString(), std::cout);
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
     "  FILE               the model file; - reads model text from standard input\n"
     "The imports come first, then the declarations; comments and blank lines are not kept.\n"
     "Control characters are printed escaped (\\xNN), with a warning.\n"});

}  // namespace
}  // namespace Quarn::Cli
