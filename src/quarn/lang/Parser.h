#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "quarn/lang/Token.h"

namespace Quarn {

class Document;
class ErrorReporter;

// Turns model source text into one Document. Lexical and syntax errors go to the reporter, each
// at its position; the parse always goes on and always returns a document, possibly with fewer
// members. Nothing is thrown for any text, and nesting deeper than the parser's limit is refused
// with 10016 "Invalid expression" so that every returned tree is safe to walk recursively.
class Parser {
public:
    // Tokenizes the first `length` bytes of `data` (no terminator needed) and parses them. The
    // document keeps its own copy of the text, which its tokens point into.
    static std::shared_ptr<Document> parseDocument(const char* data, size_t length, std::string sourceId,
                                                   ErrorReporter& reporter);
    static std::shared_ptr<Document> parseDocument(std::string text, std::string sourceId,
                                                   ErrorReporter& reporter);
    // Parses a ready token vector, which should end with an EndOfFile token. The document's
    // tokens are copies of the given ones and point where those point (see Lexer::tokenize):
    // `source`, when given, is what keeps that text alive, and the document's nodes keep it.
    static std::shared_ptr<Document> parseDocumentFromTokens(const std::vector<Token>& tokens,
                                                             std::string sourceId, ErrorReporter& reporter,
                                                             std::shared_ptr<const std::string> source = nullptr);
};

}  // namespace Quarn
