// quarn tokens FILE: prints the tokens of a model file, one per line as "LINE:COLUMN TYPE LEXEME"
// (no blank after TYPE when the lexeme is empty), then the lexical errors as the formatter renders
// them. Lexemes and error lines are escaped so that each stays on one line.
#include <iostream>

#include "Command.h"
#include "Input.h"
#include "Output.h"
#include "quarn/lang/Lexer.h"

namespace Quarn::Cli {
namespace {

void printToken(const Token& token, std::ostream& out) {
    out << token.line << ':' << token.column << ' ' << tokenTypeName(token.type);
    if (!token.lexeme.empty()) {
        out << ' ' << escapeControl(token.lexeme);
    }
    out << '\n';
}

int runTokens(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usageError("tokens", "tokens needs exactly one FILE argument");
    }
    const std::string& path = args.front();
    const auto text = readInputFile(path);
    if (!text) {
        return kExitUsage;
    }
    ErrorReporter reporter;
    for (const Token& token : Lexer::tokenize(text->data(), text->size(), path, reporter)) {
        printToken(token, std::cout);
    }
    printErrors(reporter, std::cout);
    return reporter.getErrorCount() == 0 ? kExitOk : kExitModelErrors;
}

const bool registered = registerCommand(
    {"tokens", "FILE", "print the tokens of a model file, then its lexical errors", runTokens,
     "  FILE               the model file; - reads model text from standard input\n"
     "Each token is one line \"LINE:COLUMN TYPE LEXEME\", control bytes escaped.\n"});

}  // namespace
}  // namespace Quarn::Cli
