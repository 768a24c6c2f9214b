#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace Quarn::Cli {

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitModelErrors = 1;
inline constexpr int kExitUsage = 2;

using CommandFunction = std::function<int(const std::vector<std::string>& args)>;

struct Command {
    std::string name;
    std::string usage;  // argument synopsis, shown in the help text
    std::string summary;
    CommandFunction run;
};

// Subcommands register themselves from their own file:
//   static const bool registered = registerCommand({"tokens", "FILE", "...", runTokens});
bool registerCommand(Command command);
const std::vector<Command>& commands();

// Prints "quarn: <message>" on standard error and returns kExitUsage.
int usageError(const std::string& message);

}  // namespace Quarn::Cli
