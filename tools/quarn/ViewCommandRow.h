#pragma once

#include "Command.h"

namespace Quarn::Cli {

// The row of `quarn view` (its usage, summary and help) around the function that runs it. The
// command line registers it with a launcher that starts the viewer executable (quarn-view, beside
// quarn), so that only `quarn view` loads OpenSceneGraph and its libraries; quarn-view registers
// it with the viewer itself.
Command viewCommandRow(CommandFunction run);

// The command line as quarn was started with it, the program name left out: what quarn-view is
// started with in its turn.
const std::vector<std::string>& commandLineArguments();

}  // namespace Quarn::Cli
