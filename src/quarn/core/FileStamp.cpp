/*
 * Turns what `stat` reports into stamps that can be compared, and judges whether a stamp is old
 * enough to rely on. For that judgement the clock must be read no later than the file is examined:
 * a clock read afterwards could count as settled a file that changed again just after the `stat`.
 * The settle interval is the only state shared between calls.
 */
#include "quarn/core/FileStamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

namespace Quarn::Core {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kDefaultSettleInterval = 3 * kNanosecondsPerSecond;

// Atomic so that a test may set it while other threads read it; relaxed order is enough because no
// other data is published through it.
std::atomic<std::int64_t> settleInterval{kDefaultSettleInterval};

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::int64_t nanosecondsOf(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNanosecondsPerSecond + static_cast<std::int64_t>(time.tv_nsec);
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed) && directory == other.directory;
}

std::optional<FileStamp> fileStampOf(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.device = static_cast<std::uintmax_t>(status.st_dev);
    stamp.inode = static_cast<std::uintmax_t>(status.st_ino);
    stamp.size = static_cast<std::uintmax_t>(status.st_size);
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    stamp.directory = S_ISDIR(status.st_mode);
    return stamp;
}

struct timespec stampClockNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

bool settledAt(const FileStamp& stamp, const struct timespec& examinedAt) {
    // A time in the future (a clock that disagrees) never counts as settled.
    const std::int64_t latest = std::max(nanosecondsOf(stamp.modified), nanosecondsOf(stamp.changed));
    // With the default of 3 s, a file modified at 10 s and changed at 12 s is settled when
    // examined at 15 s, but not at 14 s.
    return latest + settleInterval.load(std::memory_order_relaxed) <= nanosecondsOf(examinedAt);
}

std::int64_t settleIntervalNanoseconds() {
    return settleInterval.load(std::memory_order_relaxed);
}

void setSettleIntervalNanosecondsForTesting(std::int64_t nanoseconds) {
    settleInterval.store(nanoseconds, std::memory_order_relaxed);
}

}  // namespace Quarn::Core
