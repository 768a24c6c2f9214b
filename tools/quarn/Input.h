#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Quarn::Cli {

// The largest input the command line reads: a model file, or model text on standard input.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;  // 256 MiB

// Reads an input named on the command line into memory, without a leading UTF-8 byte-order mark.
// `-` is standard input (whatever it is: a file, a pipe, a terminal); any other path must name a
// regular file (symbolic links followed), so that a device, a pipe or a directory is refused
// rather than read forever. Input larger than kMaxInputBytes is refused. On failure prints
// `quarn: cannot read "PATH": REASON` (or `quarn: cannot read standard input: REASON`) on
// standard error, with the operating system's reason, and returns empty.
std::optional<std::string> readInputFile(const std::string& path);

// The model input of a command that loads it (eval, simulate), read once to check it as
// readInputFile does. A file is then loaded by its path (so that a file inside a bundle gets its
// namespace), and the text read to check it is not kept through the load; standard input, which
// cannot be read again, keeps its text.
struct LoadInput {
    bool readable = false;
    // Standard input's text; empty for a file.
    std::optional<std::string> text;
};
LoadInput checkLoadInput(const std::string& path);

// The name of an input in messages: `"PATH"` with control bytes escaped, or "standard input".
std::string inputName(const std::string& path);

}  // namespace Quarn::Cli
