#pragma once

// A clock of the processor time of the calling thread, which time slices given to other
// programs of a busy machine do not count into: the clock of the side-by-side benchmarks, which
// time two pieces of work alternately in one loop.

#include <chrono>
#include <ctime>

namespace Quarn::Benchmarks {

struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock>;
    static time_point now() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

// Microseconds of a total over `runs` runs.
inline double microsecondsPerRun(ThreadClock::duration total, double runs) {
    return std::chrono::duration<double, std::micro>(total).count() / runs;
}

}  // namespace Quarn::Benchmarks
