#pragma once

#include <string>
#include <string_view>
#include <vector>

// Spelling rules for the C++ that the generator writes.
namespace Quarn::BundleGen {

// Whether the text is usable as a C++ name: [A-Za-z_][A-Za-z0-9_]*, not a keyword, and not a
// name that generated code relies on at namespace scope (`Quarn`, `std`).
bool isUsableCppName(std::string_view text);

// Whether a member or native may carry the name: names of Quarn::Core::Object's operations and
// of the generated operations are taken.
bool isReservedMemberName(std::string_view text);

// The parts joined with the separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The text as a C++ string literal (quotes added, backslash and quote escaped).
std::string quoted(std::string_view text);

}  // namespace Quarn::BundleGen
