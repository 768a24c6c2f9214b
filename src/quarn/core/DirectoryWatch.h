#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Quarn::Core {

// Change notification from the kernel (inotify) for the directories whose contents the bundle
// caches keep, so that a repeated load can tell that nothing changed without examining each file.
//
// A watched directory reports entries created, removed, renamed, written or changed in it (size,
// times, mode, links) and its own removal or renaming; reading reports nothing. Every such report,
// from any directory it watches, advances the watch's `generation`. A cache that examined its
// paths after `cover` returned generation G may skip examining them again while `generation()`
// still returns G: a change made after `cover` returned has already advanced it (the kernel
// queues the report before the changing call returns).
//
// What a watch does not see, and the caller must still examine: a change to the target of a
// symbolic link to a file (reported in the target's directory, which is not watched), a directory
// reached through a path whose ancestors change (watch the directories by their own path and stat
// the top one), and changes through another machine on a network file system. A forked child
// starts with no watches and a generation no kept state has seen.
//
// Each load cache (LoadCache.h) has its watch: one kernel queue, opened when it first covers.
class DirectoryWatch {
public:
    // At most this many directories are watched by one process: the kernel's limit is per user,
    // and other programs need watches too. Past it, `cover` says no and callers examine paths.
    static constexpr std::size_t kMaxWatches = 1024;
    static constexpr std::uint64_t kUnwatched = 0;

    // Watching is on unless the environment sets `QUARN_BUNDLE_WATCH=0` when the watch is made.
    DirectoryWatch();
    ~DirectoryWatch();

    // Watches every directory, then returns the generation from which the caller may trust them
    // unchanged: `kUnwatched` when watching is off, not possible here, or fails for any of them.
    std::uint64_t cover(const std::vector<std::string>& directories);

    // Takes the pending reports and returns the current generation (never `kUnwatched`). One
    // non-blocking read when nothing happened.
    std::uint64_t generation();

    // Tests turn watching off to examine the fallback.
    void setEnabled(bool enabled);
    bool enabled() const;

    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

private:
    bool openLocked();
    void drainLocked();
    // In a forked child, for every watch of the process.
    void afterFork();
    // The watches of the process.
    struct Live;
    static Live& live();

    mutable std::mutex mutex_;
    int descriptor_ = -1;
    bool enabled_ = true;
    bool failed_ = false;
    std::uint64_t generation_ = 1;
    std::unordered_set<int> watches_;
};

}  // namespace Quarn::Core
