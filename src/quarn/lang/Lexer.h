#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/Token.h"

namespace Quarn {

// After this many syntax errors in one source, the lexer and the parser stop reading it: random
// or binary input would otherwise make millions of errors and hold them all.
inline constexpr std::size_t kSyntaxErrorsRead = 1000;

}  // namespace Quarn

namespace Quarn::Lexer {

// The tokens of the first `length` bytes of `data`, in text order, closed by exactly one
// EndOfFile token. Lexical errors go to `reporter` (carrying `sourceId`) and never stop the
// scan: the offending text is skipped and scanning goes on. Bytes past `length` are never read;
// the input need not be NUL-terminated. A byte-order mark is not skipped here (the file reader
// removes it). The tokens share one copy of the text, so they stay valid without `data`.
std::vector<Token> tokenize(const char* data, size_t length, std::string sourceId, ErrorReporter& reporter);

// As `tokenize`, without the copy: the lexemes point into `data`, which the caller keeps alive and
// unchanged as long as the tokens or copies of them are used.
std::vector<Token> tokenizeInPlace(const char* data, size_t length, std::string sourceId, ErrorReporter& reporter);

}  // namespace Quarn::Lexer
