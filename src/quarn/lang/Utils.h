#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Small file and string helpers used throughout the toolkit.
namespace Quarn::Internal {

// Separates the entries of a bundle search path such as QUARN_BUNDLE_PATH.
const std::string path_sep = ":";

// Positions a freshly opened stream after a UTF-8 byte-order mark (EF BB BF) when the file starts
// with one, otherwise back at its first byte.
void ignoreUTF8Bom(std::ifstream& stream);

// A file that cannot be read: what() is "Failed to open file \"<path>\"", and the path comes with
// it, so that a caller names the file without taking the message apart.
class FileReadError : public std::runtime_error {
public:
    explicit FileReadError(std::filesystem::path path);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The whole content of a file as bytes, without a leading byte-order mark. Throws FileReadError
// when the file cannot be opened.
std::string fileGetContents(const std::filesystem::path& path);
// The same for a file name; the name is made absolute against the current directory first, so
// that the error message shows the absolute path.
std::string fileGetContents(const std::string& fileName);
// The same for a UTF-32 file name, converted to UTF-8 first (a name that cannot be converted
// throws std::filesystem::filesystem_error).
std::string fileGetContents(const std::u32string& fileName);

// Remove leading / trailing / both leading and trailing bytes for which isspace holds.
std::string ltrim(std::string text);
std::string rtrim(std::string text);
std::string trim(std::string text);

// Cuts text at every occurrence of separator, keeping empty pieces: "a..b" gives a, "", b and
// the empty text gives one empty piece. An empty separator yields the whole text as one piece.
std::vector<std::string> split(const std::string& text, const std::string& separator);
// The same for a C string (must not be null) and a one-character separator.
std::vector<std::string> split(const char* text, char separator);

// How many leading positions of the two lists hold equal strings.
size_t sharedPrefixLength(const std::vector<std::string>& a, const std::vector<std::string>& b);

// parts[start], then separator and each later part; empty when start is not below parts.size().
std::string join(const std::vector<std::string>& parts, const std::string& separator, size_t start);

}  // namespace Quarn::Internal
