#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace Quarn::Core {

// What `stat` tells of a file or directory, enough to see that it changed: the same file on its
// device (device and inode) with the same size, modification time and status-change time. The
// status-change time moves on every write, rename or attribute change and cannot be set back,
// so a rewrite that restores the modification time still shows.
struct FileStamp {
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    std::uintmax_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    bool directory = false;

    bool operator==(const FileStamp& other) const;
};

// The stamp of the file (symbolic links followed), or empty when it cannot be examined.
std::optional<FileStamp> fileStampOf(const char* path);

// The current time of the clock the file system stamps with.
struct timespec stampClockNow();

// Whether a file stamped as `stamp` had settled when it was examined at `examinedAt`: it was last
// modified or changed at least `settleInterval()` before. A later change of a settled file always
// shows as a different stamp, however coarse the file system's timestamps (up to that interval);
// an unsettled one may change again within the same timestamp and must be compared by content.
bool settledAt(const FileStamp& stamp, const struct timespec& examinedAt);

// Three seconds; tests may shorten it.
std::int64_t settleIntervalNanoseconds();
void setSettleIntervalNanosecondsForTesting(std::int64_t nanoseconds);

}  // namespace Quarn::Core
