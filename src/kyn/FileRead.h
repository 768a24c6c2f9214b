#pragma once

#include <cstdint>
#include <string>

namespace kyn {

enum class FileRead { Ok, NotRegular, TooLarge };

// Reads the whole content of a regular file of at most `limit` bytes, opened read-only. The kind
// and size are checked on the opened file itself, and the open does not wait, so a path that names
// (or is swapped for) a FIFO, a directory or a device fails instead of blocking. A path that
// cannot be opened counts as no regular file.
FileRead readRegularFile(const std::string& path, std::uintmax_t limit, std::string& out);

}  // namespace kyn
