// POSIX: one non-blocking read tells whether what a path names may have changed, so a copy of
// a small file can be kept between reads without a stat() per use. Built on inotify.
#ifndef MULTILANG_POSIX_PATH_WATCH_H
#define MULTILANG_POSIX_PATH_WATCH_H

#include <string>
#include <vector>

namespace ml {
namespace posix {

// Watches the file at an absolute path and every directory on the way to it: the file written,
// truncated, its times or links changed; it or any directory on the way created, removed or
// renamed. Not thread-safe: the owner calls it under its own lock.
class PathWatch {
public:
    PathWatch() = default;
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;
    ~PathWatch();

    // True when the watch is armed on path and no event that may concern it has come since it
    // was armed. False otherwise, and then the watch is disarmed until Arm runs again.
    bool Unchanged(const std::string& path);
    // Sets the watches on path as it is now; the caller reads the file only after this, so that
    // any later change raises an event. False when the path cannot be watched: not absolute, with
    // "." or ".." in it, a symbolic link on the way or at its end, or no inotify to be had.
    bool Arm(const std::string& path);
    bool Armed() const { return m_armed; }
    // True when Arm failed on path: its callers check the file themselves from then on, rather
    // than pay for another failing Arm at every use.
    bool GaveUpOn(const std::string& path) const;
    // Drops the inotify descriptor without reading it: a forked child shares its parent's, and
    // events that one of them reads never reach the other.
    void Forget();

private:
    struct Watch {
        int wd;
        std::string entry;  // the one name in this directory that matters; empty: the file
    };
    bool Concerns(int wd, unsigned mask, const char* name) const;
    void Drain();
    bool Arm(const std::string& path, const std::vector<std::string>& parts);

    int m_fd = -1;
    bool m_armed = false;
    bool m_gaveUp = false;
    bool m_gaveUpEnabled = true;
    std::string m_path;
    std::vector<Watch> m_watches;
};

// For the library's tests: false makes every Arm fail, as when inotify is not to be had, so the
// callers' own checks are used.
void EnablePathWatchesForTesting(bool enabled);

}  // namespace posix
}  // namespace ml

#endif
