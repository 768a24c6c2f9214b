// quarn: the developer command line of the toolkit.
//
//   quarn [--log-level LEVEL] COMMAND ARGS...
//   quarn help [COMMAND] | quarn COMMAND --help | quarn --help | quarn --version
//
// Warnings and errors of the log go to standard error unless --log-level says otherwise, so that
// standard output carries exactly what each subcommand defines. Output that cannot be written is an error (exit status 2).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "Command.h"
#include "Log.h"
#include "Output.h"
#include "ViewCommandRow.h"

#ifndef QUARN_VERSION
#define QUARN_VERSION "unknown"
#endif

namespace Quarn::Cli {
namespace {

// Function-local static, built on first use. main fills it before dispatch runs, and
// commandLineArguments hands out the same vector read-only.
std::vector<std::string>& commandLine() {
    static std::vector<std::string> words;
    return words;
}

// The table is constructed by the first call that reaches it, so registerCommand also works while
// static objects are still being initialised, before main starts.
std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

// The result points into the command table, so a later registerCommand, which inserts into that
// vector, can leave it dangling. A null result means no command has exactly this name.
const Command* findCommand(std::string_view name) {
    for (const auto& command : commands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

void printHelp(std::ostream& out) {
    out << "usage: quarn [--log-level LEVEL] COMMAND ARGS...\n"
           "       quarn help [COMMAND]      (or quarn COMMAND --help) explains a command\n"
           "       quarn --version\n\ncommands:\n";
    for (const auto& command : commands()) {
        out << "  " << command.name << ' ' << command.usage << "\n      " << command.summary << '\n';
    }
    out << "\nLEVEL is one of trace, debug, info, warn, error, critical, off (default warn); the log\n"
           "goes to standard error.\n"
           "Exit status: 0 when all went well, 1 when the model has errors, 2 on a usage error, an\n"
           "unreadable input, a bundle set-up that fails or output that cannot be written.\n";
}

void printCommandHelp(const Command& command, std::ostream& out) {
    out << "usage: quarn " << command.name << ' ' << command.usage << "\n\n" << command.summary << '\n';
    if (!command.details.empty()) {
        out << '\n' << command.details;
    }
}

bool isHelpOption(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

// The match is exact and case-sensitive: "warn" gives a level, while "WARN" and "warning" give
// nullopt, which dispatch reports as a usage error.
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

// `quarn help [COMMAND]`.
int runHelp(const std::vector<std::string>& args) {
    if (args.empty()) {
        printHelp(std::cout);
        return kExitOk;
    }
    // Two or more words skip the lookup and end in the same usage error as an unknown name.
    const Command* command = args.size() == 1 ? findCommand(args.front()) : nullptr;
    if (!command) {
        return usageError("help takes one command name, one of those quarn --help lists");
    }
    printCommandHelp(*command, std::cout);
    return kExitOk;
}

// Runs the command line and returns the exit status, before standard output is flushed.
int dispatch(const std::vector<std::string>& args) {
    // Sets the default before any option is read; a --log-level further on calls setUpLog again
    // with its own level.
    setUpLog(spdlog::level::warn);
    size_t next = 0;
    // Global options count only ahead of the command name, since the loop stops at the first word
    // without a leading dash. For "--log-level debug COMMAND x", next goes from 0 to 2 and args[2]
    // is the command.
    while (next < args.size() && args[next].starts_with("-")) {
        const std::string& option = args[next];
        if (isHelpOption(option)) {
            printHelp(std::cout);
            return kExitOk;
        }
        if (option == "--version") {
            std::cout << "quarn " << QUARN_VERSION << '\n';
            return kExitOk;
        }
        if (option == "--log-level") {
            if (next + 1 >= args.size()) {
                return usageError("--log-level needs a level name");
            }
            auto level = levelFromName(args[next + 1]);
            if (!level) {
                return usageError("unknown log level \"" + escapeControl(args[next + 1]) +
                                  "\" (one of trace, debug, info, warn, error, critical, off)");
            }
            setUpLog(*level);
            next += 2;
            continue;
        }
        return usageError("unknown option " + option + " (see quarn --help)");
    }
    if (next >= args.size()) {
        // With no command given, the help goes to standard error, so standard output stays empty
        // and the status signals the misuse.
        printHelp(std::cerr);
        return kExitUsage;
    }
    // When the command is the last word, begin + next + 1 equals end and rest is empty.
    const std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
    if (args[next] == "help") {
        return runHelp(rest);
    }
    const Command* command = findCommand(args[next]);
    if (!command) {
        return usageError("unknown command \"" + args[next] + "\" (see quarn --help)");
    }
    // A help option anywhere after the command name wins, even where it would be another option's
    // value, and the command does not run.
    for (const auto& arg : rest) {
        if (isHelpOption(arg)) {
            printCommandHelp(*command, std::cout);
            return kExitOk;
        }
    }
    return command->run(rest);
}

// Flushes standard output: when anything written to it was lost (a full disk, a closed pipe
// end), says so and turns the status into a failure.
int finishOutput(int status) {
    // Cleared first so that a nonzero value afterwards comes from the flushing, not from some
    // earlier call.
    errno = 0;
    std::cout.flush();
    // The stream is flushed before the C buffer because its characters may pass through stdout.
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = errno;
    // The error flags are sticky, so a write that failed earlier is caught even if this last flush
    // succeeds; reason may then be 0 and the general text is printed.
    if (flushed && !std::ferror(stdout) && std::cout.good()) {
        return status;
    }
    std::cerr << "quarn: cannot write standard output: "
              << (reason != 0 ? std::strerror(reason) : "part of the output was lost") << '\n';
    return kExitUsage;
}

}  // namespace

// Keeps the table sorted by name, which is the order printHelp lists. A duplicate name is not
// rejected: the newcomer goes in front of its equal, so findCommand returns the latest one
// registered.
bool registerCommand(Command command) {
    auto& table = commandTable();
    auto at = table.begin();
    while (at != table.end() && at->name < command.name) {
        ++at;
    }
    table.insert(at, std::move(command));
    return true;
}

const std::vector<std::string>& commandLineArguments() {
    return commandLine();
}

const std::vector<Command>& commands() {
    return commandTable();
}

int usageError(const std::string& message) {
    std::cerr << "quarn: " << message << '\n';
    return kExitUsage;
}

// Looks the name up to append its usage text; for an unregistered name the message shows the bare
// name only.
int usageError(const std::string& commandName, const std::string& message) {
    const Command* command = findCommand(commandName);
    return usageError(message + " (usage: quarn " + commandName + (command ? ' ' + command->usage : "") + ")");
}

}  // namespace Quarn::Cli

int main(int argc, char** argv) {
    using namespace Quarn::Cli;
    commandLine().assign(argv + 1, argv + argc);
    // dispatch completes before finishOutput is entered, so whatever status it returns can still
    // be replaced by kExitUsage if the output was lost.
    return finishOutput(dispatch(commandLine()));
}
