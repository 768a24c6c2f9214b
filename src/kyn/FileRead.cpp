/*
 * Decides from the opened descriptor whether to read a file, then fills a string sized from that
 * check; each path after a successful open closes the descriptor.
 */
#include "FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kyn {

FileRead readRegularFile(const std::string& path, std::uintmax_t limit, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileRead::NotRegular;
    struct stat status {};
    FileRead result = FileRead::Ok;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        result = FileRead::NotRegular;
    else if (static_cast<std::uintmax_t>(status.st_size) > limit)
        result = FileRead::TooLarge;
    if (result == FileRead::Ok) {
        // Sized by fstat, so bytes appended to the file later are not read and out stays within
        // limit.
        out.assign(static_cast<std::size_t>(status.st_size), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        // Where the file has shrunk since fstat, this cuts off the zero bytes left unfilled.
        out.resize(done);
    }
    ::close(fd);
    return result;
}

}  // namespace kyn
