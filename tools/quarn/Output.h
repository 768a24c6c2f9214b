#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "quarn/lang/ErrorReporter.h"

namespace Quarn::Cli {

// Makes text safe to print as part of one terminal line: newline, tab and carriage return become
// \n, \t and \r, every other byte below 0x20 and 0x7f becomes \xNN (two upper-case hex digits),
// and a backslash becomes \\ so that the escaped form stays unambiguous. Other bytes, UTF-8
// included, pass unchanged.
std::string escapeControl(std::string_view text);

// Source ids as the library reports them (an absolute path) -> the name the user gave.
using SourceNames = std::map<std::string, std::string>;

// Prints every reported error as the formatter renders it, escaped, one per line, in report
// order; a source id found in `names` is printed as the name the user gave.
void printErrors(const ErrorReporter& reporter, std::ostream& out, const SourceNames& names = {});

}  // namespace Quarn::Cli
