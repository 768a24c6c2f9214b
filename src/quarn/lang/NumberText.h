#pragma once

#include <span>
#include <string_view>

// Number texts that model text reads back exactly: the evaluator reads a number token with
// std::from_chars, so a text reads back when from_chars gives the same double.
namespace Quarn {

// Whether the whole text reads back to exactly the value.
bool readsBack(std::string_view text, double value);

// The shortest text that reads back to the value (std::to_chars), its exponent (if any) without a
// "+", written into `room`; empty for a value that has no such text (an infinity or a NaN is
// written as to_chars writes it, which model text does not read).
std::string_view shortestNumberText(double value, std::span<char, 32> room);

}  // namespace Quarn
