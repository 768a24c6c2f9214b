#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace Quarn::Cli {

// What an option or an operand does with its value: an error text, empty on success.
template <typename Options>
using ApplyArgument = std::function<std::string(Options&, const std::string&)>;

// One option of a subcommand: its name, whether it takes the next argument as its value, and
// what it does with it.
template <typename Options>
struct OptionRow {
    const char* name;
    bool takesValue;
    ApplyArgument<Options> apply;
};

// What an option does that only keeps its value in a member of the options.
template <typename Options>
ApplyArgument<Options> storeIn(std::optional<std::string> Options::*member) {
    return [member](Options& options, const std::string& value) {
        options.*member = value;
        return std::string();
    };
}

// Reads a subcommand's arguments into `options`: `-` and every argument that does not start with
// "-" is an operand, handed to `operand`; any other must be an option of the table. An error
// text on a usage error, else empty.
template <typename Options, std::size_t N>
std::string parseArguments(const std::vector<std::string>& args, const OptionRow<Options> (&rows)[N],
                           Options& options, const ApplyArgument<Options>& operand) {
    for (std::size_t next = 0; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "-" || !arg.starts_with("-")) {
            if (auto error = operand(options, arg); !error.empty()) {
                return error;
            }
            continue;
        }
        const auto row = std::find_if(std::begin(rows), std::end(rows),
                                      [&](const OptionRow<Options>& candidate) { return arg == candidate.name; });
        if (row == std::end(rows)) {
            return "unknown option " + arg;
        }
        std::string value;
        if (row->takesValue) {
            if (next + 1 >= args.size()) {
                return arg + " needs a value";
            }
            value = args[++next];
        }
        if (auto error = row->apply(options, value); !error.empty()) {
            return error;
        }
    }
    return {};
}

}  // namespace Quarn::Cli
