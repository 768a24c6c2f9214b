/*
 * Converts doubles to text and checks text against a double, independent of the locale.
 */
#include "quarn/lang/NumberText.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <system_error>

namespace Quarn {

bool readsBack(std::string_view text, double value) {
    double read = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
    // The end check refuses trailing text, as in "1.5x"; a NaN value never compares equal.
    return error == std::errc() && end == text.data() + text.size() && read == value;
}

std::string_view shortestNumberText(double value, std::span<char, 32> room) {
    const auto [end, error] = std::to_chars(room.data(), room.data() + room.size(), value);
    std::size_t size = error == std::errc() ? static_cast<std::size_t>(end - room.data()) : 0;
    if (const auto plus = std::string_view(room.data(), size).find("e+"); plus != std::string_view::npos) {
        // For "1e+20", plus is 1 and size 5: two digits move from index 3 to 2, leaving "1e20".
        std::memmove(room.data() + plus + 1, room.data() + plus + 2, size - plus - 2);
        --size;
    }
    return {room.data(), size};
}

}  // namespace Quarn
