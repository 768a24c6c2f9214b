// quarn: the developer command line of the toolkit.
//
//   quarn [--log-level LEVEL] COMMAND ARGS...
//
// Log output is off unless asked for, so that each subcommand prints exactly what it defines.
#include <iostream>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "Command.h"

namespace Quarn::Cli {
namespace {

std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

void printHelp(std::ostream& out) {
    out << "usage: quarn [--log-level LEVEL] COMMAND ARGS...\n\ncommands:\n";
    for (const auto& command : commands()) {
        out << "  " << command.name << ' ' << command.usage << "\n      " << command.summary << '\n';
    }
    out << "\nLEVEL is one of trace, debug, info, warn, error, critical, off (default off).\n";
}

std::optional<spdlog::level::level_enum> levelFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, spdlog::level::level_enum> kLevels[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},   {"warn", spdlog::level::warn},
        {"error", spdlog::level::err},   {"critical", spdlog::level::critical},
        {"off", spdlog::level::off},
    };
    for (const auto& [levelName, level] : kLevels) {
        if (name == levelName) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace

bool registerCommand(Command command) {
    commandTable().push_back(std::move(command));
    return true;
}

const std::vector<Command>& commands() {
    return commandTable();
}

int usageError(const std::string& message) {
    std::cerr << "quarn: " << message << '\n';
    return kExitUsage;
}

}  // namespace Quarn::Cli

int main(int argc, char** argv) {
    using namespace Quarn::Cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    spdlog::set_level(spdlog::level::off);

    size_t next = 0;
    while (next < args.size() && args[next].starts_with("--")) {
        const std::string& option = args[next];
        if (option == "--help") {
            printHelp(std::cout);
            return kExitOk;
        }
        if (option == "--log-level") {
            if (next + 1 >= args.size()) {
                return usageError("--log-level needs a level name");
            }
            auto level = levelFromName(args[next + 1]);
            if (!level) {
                return usageError("unknown log level \"" + args[next + 1] + "\"");
            }
            spdlog::set_level(*level);
            next += 2;
            continue;
        }
        return usageError("unknown option " + option);
    }
    if (next >= args.size()) {
        printHelp(std::cerr);
        return kExitUsage;
    }
    for (const auto& command : commands()) {
        if (command.name == args[next]) {
            return command.run({args.begin() + static_cast<long>(next) + 1, args.end()});
        }
    }
    return usageError("unknown command \"" + args[next] + "\" (see quarn --help)");
}
