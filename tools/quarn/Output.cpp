/*
 * Prints model source with its control bytes made visible, and reported errors through the
 * language's own formatter.
 */
#include "Output.h"

#include <iostream>

#include "Log.h"

namespace Quarn::Cli {

bool writeSource(std::string_view text, std::ostream& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string written;
    written.reserve(text.size());
    bool escaped = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The unsigned byte lets UTF-8 bytes from 0x80 up pass unchanged. Of the rest, 0x1B
        // becomes \x1B and 0x7F becomes \x7F.
        if (c == '\n' || (byte >= 0x20 && byte != 0x7f)) {
            written += c;
            continue;
        }
        escaped = true;
        if (c == '\t') {
            written += "\\t";
        } else {
            written += "\\x";
            written += kHex[byte >> 4];
            written += kHex[byte & 0xf];
        }
    }
    // The text goes out whole before the warning, which is given once at most.
    out << written;
    if (escaped) {
        warn("control characters in the printed text are written escaped: it does not read back as it was");
    }
    return escaped;
}

void printErrors(const ErrorReporter& reporter, std::ostream& out, const SourceNames& names) {
    printErrorsWith<ErrorFormatter>(reporter, out, names);
}

}  // namespace Quarn::Cli
