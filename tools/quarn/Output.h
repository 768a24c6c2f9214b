#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "quarn/lang/ErrorReporter.h"

namespace Quarn::Cli {

// Reads a model file (without its byte-order mark) into `text`. On failure prints
// "quarn: <reason>" on standard error and returns false.
bool readSource(const std::string& path, std::string& text);

// Makes text safe to print as part of one terminal line: newline, tab and carriage return become
// \n, \t and \r, every other byte below 0x20 and 0x7f becomes \xNN (two upper-case hex digits),
// and a backslash becomes \\ so that the escaped form stays unambiguous. Other bytes, UTF-8
// included, pass unchanged.
std::string escapeControl(std::string_view text);

// Prints every reported error as the formatter renders it, escaped, one per line, in report order.
void printErrors(const ErrorReporter& reporter, std::ostream& out);

}  // namespace Quarn::Cli
