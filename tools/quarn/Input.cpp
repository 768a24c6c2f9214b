#include "Input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "Output.h"

namespace Quarn::Cli {
namespace {

constexpr const char* kStandardInput = "-";

std::string tooLarge() {
    return "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB, the most the command line reads";
}

// Reads the whole descriptor, at most kMaxInputBytes, straight into `text`. Returns the reason
// on failure, else empty.
std::string readAll(int fd, std::string& text) {
    constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
    std::size_t used = 0;
    std::string reason;
    while (true) {
        if (used == text.size()) {
            // One byte past the cap is enough to know that the input is too large.
            text.resize(std::min(std::max(kFirstChunk, 2 * used), kMaxInputBytes + 1));
        }
        const ssize_t count = ::read(fd, text.data() + used, text.size() - used);
        if (count > 0) {
            used += static_cast<std::size_t>(count);
            if (used > kMaxInputBytes) {
                reason = tooLarge();
                break;
            }
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            reason = std::strerror(errno);
            break;
        }
    }
    text.resize(used);
    return reason;
}

// Opens a path for reading as a regular file; the descriptor, or -1 with the reason set.
int openRegularFile(const std::string& path, std::string& reason) {
    // Non-blocking, so that opening a FIFO without a writer does not hang before it is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        reason = std::strerror(EISDIR);
    } else if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
    } else if (static_cast<unsigned long long>(status.st_size) > kMaxInputBytes) {
        reason = tooLarge();
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace

std::string inputName(const std::string& path) {
    return path == kStandardInput ? "standard input" : "\"" + escapeControl(path) + "\"";
}

std::optional<std::string> readInputFile(const std::string& path) {
    std::string text;
    std::string reason;
    if (path == kStandardInput) {
        // A regular file on standard input (`quarn eval - < big.quarn`) tells its size: what is
        // left of it past the cap is refused before anything is read.
        struct stat status {};
        if (::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
            const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
            const off_t left = status.st_size - (at > 0 ? at : 0);
            if (left > 0 && static_cast<unsigned long long>(left) > kMaxInputBytes) {
                reason = tooLarge();
            }
        }
        if (reason.empty()) {
            reason = readAll(STDIN_FILENO, text);
        }
    } else if (const int fd = openRegularFile(path, reason); fd >= 0) {
        // The size checked above may grow while the file is read: the cap holds for the read too.
        reason = readAll(fd, text);
        ::close(fd);
    }
    if (!reason.empty()) {
        std::cerr << "quarn: cannot read " << inputName(path) << ": " << reason << '\n';
        return std::nullopt;
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    return text;
}

LoadInput checkLoadInput(const std::string& path) {
    LoadInput input;
    input.text = readInputFile(path);
    input.readable = input.text.has_value();
    if (path != kStandardInput) {
        input.text.reset();
    }
    return input;
}

}  // namespace Quarn::Cli
