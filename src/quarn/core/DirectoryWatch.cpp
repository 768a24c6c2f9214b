#include "quarn/core/DirectoryWatch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace Quarn::Core {

namespace {

// Everything that can change what a listing or a read of the directory finds; not reads, opens
// or closes without writing.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Rounds of watching and taking reports before `cover` gives up when the directories keep changing.
constexpr int kCoverAttempts = 3;

bool enabledByEnvironment() {
    const char* value = std::getenv("QUARN_BUNDLE_WATCH");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

}  // namespace

// The watches of the process, so that a fork finds them all: held while forking, and each
// watch's own lock with it, so that no watch is made, dropped or changed meanwhile. Never
// destroyed: watches may go at exit.
struct DirectoryWatch::Live {
    std::mutex mutex;
    std::unordered_set<DirectoryWatch*> watches;
};

DirectoryWatch::DirectoryWatch() : enabled_(enabledByEnvironment()) {
    Live& all = live();
    std::lock_guard lock(all.mutex);
    all.watches.insert(this);
}

DirectoryWatch::~DirectoryWatch() {
    {
        Live& all = live();
        std::lock_guard lock(all.mutex);
        all.watches.erase(this);
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

DirectoryWatch::Live& DirectoryWatch::live() {
    static Live* all = [] {
        auto* made = new Live();
        pthread_atfork(
            [] {
                DirectoryWatch::live().mutex.lock();
                for (auto* watch : DirectoryWatch::live().watches) {
                    watch->mutex_.lock();
                }
            },
            [] {
                for (auto* watch : DirectoryWatch::live().watches) {
                    watch->mutex_.unlock();
                }
                DirectoryWatch::live().mutex.unlock();
            },
            [] {
                for (auto* watch : DirectoryWatch::live().watches) {
                    watch->afterFork();
                }
                DirectoryWatch::live().mutex.unlock();
            });
        return made;
    }();
    return *all;
}

// In a forked child the descriptor is the parent's queue: reading it would take the parent's
// reports. The child forgets it and starts a generation its parent's states have not seen.
void DirectoryWatch::afterFork() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    watches_.clear();
    ++generation_;
    mutex_.unlock();
}

void DirectoryWatch::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    if (enabled_ != enabled) {
        enabled_ = enabled;
        ++generation_;
    }
}

bool DirectoryWatch::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

bool DirectoryWatch::openLocked() {
    if (descriptor_ >= 0) {
        return true;
    }
    if (failed_) {
        return false;
    }
    descriptor_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ < 0) {
        failed_ = true;
        return false;
    }
    return true;
}

void DirectoryWatch::drainLocked() {
    if (descriptor_ < 0) {
        return;
    }
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                // The queue cannot be read: nothing it held can be trusted from now on.
                ::close(descriptor_);
                descriptor_ = -1;
                watches_.clear();
                failed_ = true;
                changed = true;
            }
            break;
        }
        changed = true;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if (event->mask & IN_IGNORED) {
                watches_.erase(event->wd);
            } else if (event->mask & IN_MOVE_SELF) {
                // The directory now lies elsewhere; its path will be watched anew when covered.
                inotify_rm_watch(descriptor_, event->wd);
            }
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) {
        ++generation_;
    }
}

std::uint64_t DirectoryWatch::generation() {
    std::lock_guard lock(mutex_);
    if (enabled_) {
        drainLocked();
    }
    return generation_;
}

std::uint64_t DirectoryWatch::cover(const std::vector<std::string>& directories) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || !openLocked()) {
        return kUnwatched;
    }
    for (int attempt = 0; attempt < kCoverAttempts; ++attempt) {
        drainLocked();
        if (descriptor_ < 0) {
            return kUnwatched;
        }
        const std::uint64_t before = generation_;
        for (const auto& directory : directories) {
            const int wd = inotify_add_watch(descriptor_, directory.c_str(), kWatchMask);
            if (wd < 0) {
                return kUnwatched;
            }
            if (watches_.insert(wd).second && watches_.size() > kMaxWatches) {
                inotify_rm_watch(descriptor_, wd);
                watches_.erase(wd);
                return kUnwatched;
            }
        }
        // A report taken now may be of a directory replaced under its path before it was
        // watched there: watch again so that the path's present directory is the one watched.
        drainLocked();
        if (generation_ == before) {
            return generation_;
        }
    }
    return kUnwatched;
}

}  // namespace Quarn::Core
