#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "quarn/lang/ErrorReporter.h"
#include "quarn/lang/EscapeControl.h"

namespace Quarn::Cli {

// Control bytes escaped for one terminal line (see EscapeControl.h).
using Internal::escapeControl;

// Source ids as the library reports them (an absolute path) -> the name the user gave.
using SourceNames = std::map<std::string, std::string>;

// Prints every reported error as the formatter renders it, escaped, one per line, in report
// order; a source id found in `names` is printed as the name the user gave.
void printErrors(const ErrorReporter& reporter, std::ostream& out, const SourceNames& names = {});

}  // namespace Quarn::Cli
