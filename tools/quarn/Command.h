#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Quarn::Cli {

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitModelErrors = 1;
inline constexpr int kExitUsage = 2;  // also: an unreadable input, a bad bundle set-up, a failed write

using CommandFunction = std::function<int(const std::vector<std::string>& args)>;

// One row of the subcommand table: what `quarn --help` lists and `quarn help NAME` explains.
struct Command {
    std::string name;
    std::string usage;    // argument synopsis: "quarn NAME USAGE"
    std::string summary;  // one line for the command list
    CommandFunction run;
    std::string details = {};  // the arguments and options, one per line, for `quarn help NAME`
};

// Subcommands register themselves from their own file:
//   static const bool registered = registerCommand({"tokens", "FILE", "summary", runTokens, "details"});
// The table lists them sorted by name.
bool registerCommand(Command command);
const std::vector<Command>& commands();

// Prints "quarn: <message>" on standard error and returns kExitUsage.
int usageError(const std::string& message);

// Prints "quarn: <message> (usage: quarn NAME USAGE)" for the named command and returns kExitUsage.
int usageError(const std::string& commandName, const std::string& message);

}  // namespace Quarn::Cli
