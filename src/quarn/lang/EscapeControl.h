#pragma once

#include <string>
#include <string_view>

namespace Quarn::Internal {

// Makes text safe to print as part of one terminal line: newline, tab and carriage return become
// \n, \t and \r, every other byte below 0x20 and 0x7f becomes \xNN (two upper-case hex digits),
// and a backslash becomes \\ so that the escaped form stays unambiguous. Other bytes, UTF-8
// included, pass unchanged. Error lines are escaped when printed; their text stays as formatted.
std::string escapeControl(std::string_view text);

}  // namespace Quarn::Internal
