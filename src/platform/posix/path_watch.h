// POSIX: one non-blocking read tells whether what a path names may have changed, so a copy of
// a small file can be kept between reads without a stat() per use. Built on inotify.
#ifndef MULTILANG_POSIX_PATH_WATCH_H
#define MULTILANG_POSIX_PATH_WATCH_H

#include <string>
#include <unordered_map>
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

// The same watch for many paths on one inotify descriptor. Each path has a count that moves on
// every event that may concern it; a caller that read the count before it looked at the file,
// and finds it unmoved after, knows the file is still as it saw it. Not thread-safe.
class PathWatchSet {
public:
    PathWatchSet() = default;
    PathWatchSet(const PathWatchSet&) = delete;
    PathWatchSet& operator=(const PathWatchSet&) = delete;
    ~PathWatchSet();

    // Reads what the kernel queued and moves the counts of the paths it concerns: all of them
    // when the queue overflowed or cannot be read.
    void Poll();
    // Watches path, if it is not watched already; false as PathWatch::Arm is.
    bool Add(const std::string& path);
    unsigned long Changes(const std::string& path) const;
    // Drops the descriptor and every watch; every count moves.
    void Forget();

private:
    struct Watch {
        int wd;
        std::string entry;  // as in PathWatch
        std::string path;
    };
    void Read();
    void Moved(const std::string& path);
    bool Arm(const std::string& path, const std::vector<std::string>& parts);

    int m_fd = -1;
    unsigned long m_serial = 0;
    unsigned long m_forgotten = 0;  // the serial of the last Forget: the floor of every count
    unsigned long m_added = 0;      // watches asked of the kernel since the last Forget
    std::vector<Watch> m_watches;
    std::unordered_map<std::string, unsigned long> m_changes;
};

}  // namespace posix
}  // namespace ml

#endif
