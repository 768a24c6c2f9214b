/*
 * Rewrites text in one pass, judging each byte by itself without looking at its neighbours.
 */
#include "quarn/lang/EscapeControl.h"

namespace Quarn::Internal {

std::string escapeControl(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes are negative and would pass the test for below 0x20;
        // as unsigned they stay at 0x80 or above.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                // The byte 0x1b splits into 1 and 0xb and comes out as \x1B.
                escaped += "\\x";
                escaped += kHex[byte >> 4];
                escaped += kHex[byte & 0xf];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

}  // namespace Quarn::Internal
