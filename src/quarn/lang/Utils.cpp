#include "quarn/lang/Utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <string_view>
#include <system_error>

namespace Quarn::Internal {

void ignoreUTF8Bom(std::ifstream& stream) {
    static constexpr std::array<unsigned char, 3> kBom = {0xEF, 0xBB, 0xBF};
    size_t matched = 0;
    // Read at most three bytes, stopping before a newline so a short first line is never consumed.
    while (matched < kBom.size()) {
        const int next = stream.peek();
        if (next == std::ifstream::traits_type::eof() || next == '\n' ||
            static_cast<unsigned char>(next) != kBom[matched]) {
            break;
        }
        stream.get();
        ++matched;
    }
    if (matched != kBom.size()) {
        stream.clear();
        stream.seekg(0);
    }
}

FileReadError::FileReadError(std::filesystem::path path)
    : std::runtime_error("Failed to open file \"" + path.native() + "\""), path_(std::move(path)) {}

std::string fileGetContents(const std::filesystem::path& path) {
    // One open, one fstat and reads straight into the result: every load reads every bundle file
    // (its bytes decide whether earlier work on it can be reused), so the read must cost little
    // more than the copy itself.
    const auto failure = [&path] { return FileReadError(path); };
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw failure();
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    // A directory opens on some systems and then reads as empty (or fails): refuse it as well.
    if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
        throw failure();
    }
    // The size is only a hint (a pipe has none, a file may change while it is read): read to the end.
    std::string contents;
    contents.resize(S_ISREG(status.st_mode) && status.st_size > 0 ? static_cast<size_t>(status.st_size) + 1 : 4096);
    size_t filled = 0;
    while (true) {
        if (filled == contents.size()) {
            contents.resize(contents.size() * 2);
        }
        const ssize_t count = ::read(descriptor, contents.data() + filled, contents.size() - filled);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw failure();
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<size_t>(count);
    }
    contents.resize(filled);
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (std::string_view(contents).substr(0, kBom.size()) == kBom) {
        contents.erase(0, kBom.size());
    }
    return contents;
}

std::string fileGetContents(const std::string& fileName) {
    return fileGetContents(std::filesystem::absolute(std::filesystem::path(fileName)));
}

std::string fileGetContents(const std::u32string& fileName) {
    // Constructing a path from char32_t text converts it to the narrow (UTF-8) encoding.
    const std::filesystem::path path(fileName);
    return fileGetContents(std::filesystem::absolute(path));
}

namespace {
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
}  // namespace

std::string ltrim(std::string text) {
    size_t first = 0;
    while (first < text.size() && isSpace(text[first])) {
        ++first;
    }
    text.erase(0, first);
    return text;
}

std::string rtrim(std::string text) {
    size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1])) {
        --end;
    }
    text.erase(end);
    return text;
}

std::string trim(std::string text) {
    return ltrim(rtrim(std::move(text)));
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    if (separator.empty()) {
        return {text};
    }
    std::vector<std::string> pieces;
    size_t position = 0;
    for (size_t found = text.find(separator); found != std::string::npos;
         found = text.find(separator, position)) {
        pieces.emplace_back(text, position, found - position);
        position = found + separator.size();
    }
    pieces.emplace_back(text, position);
    return pieces;
}

std::vector<std::string> split(const char* text, char separator) {
    return split(std::string(text), std::string(1, separator));
}

std::string join(const std::vector<std::string>& parts, const std::string& separator, size_t start) {
    std::string joined;
    for (size_t i = start; i < parts.size(); ++i) {
        if (i != start) {
            joined += separator;
        }
        joined += parts[i];
    }
    return joined;
}

size_t sharedPrefixLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const size_t limit = std::min(a.size(), b.size());
    size_t count = 0;
    while (count < limit && a[count] == b[count]) {
        ++count;
    }
    return count;
}

}  // namespace Quarn::Internal
