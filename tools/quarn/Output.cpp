#include "Output.h"

namespace Quarn::Cli {

void printErrors(const ErrorReporter& reporter, std::ostream& out, const SourceNames& names) {
    printErrorsWith<ErrorFormatter>(reporter, out, names);
}

}  // namespace Quarn::Cli
