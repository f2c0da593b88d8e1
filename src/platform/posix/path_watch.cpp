#include "platform/posix/path_watch.h"

#include "platform/injection.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>

namespace ml {
namespace posix {

namespace {

bool WatchesEnabled() {
    platform::Injection* table = platform::g_injection;
    return !(table && table->pathWatchesOff);
}

// A directory on the way: what changes which inode its entry names, or whether it can be read.
// Writes to the files in it are left to the file's own watch: a busy directory such as /tmp
// would fill the queue with them.
const uint32_t kDirectoryEvents = IN_ONLYDIR | IN_DONT_FOLLOW | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ATTRIB;
// The file itself: every change of its bytes, times, mode or links.
const uint32_t kFileEvents =
    IN_DONT_FOLLOW | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose changes all pass through this kernel, so inotify reports each of them. On
// a network or FUSE file system another machine or process can change a file unreported.
bool OnLocalFileSystem(const char* path) {
    static const unsigned long kLocal[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0x858458F6,  // ramfs
        0xF2F52010,  // f2fs
        0x794C7630,  // overlayfs
        0x2FC12FC1,  // zfs
        0x52654973,  // reiserfs
        0x3153464A,  // jfs
    };
    struct statfs fs;
    if (statfs(path, &fs) != 0) return false;
    for (unsigned long type : kLocal) {
        if (static_cast<unsigned long>(fs.f_type) == type) return true;
    }
    return false;
}

// The file's directory, and the file when it is there.
bool OnLocalFileSystems(const std::string& path, bool present) {
    size_t slash = path.rfind('/');
    std::string directory = slash == 0 ? std::string("/") : path.substr(0, slash);
    return OnLocalFileSystem(directory.c_str()) && (!present || OnLocalFileSystem(path.c_str()));
}

// The path's components, or false for a path this watch does not reason about.
bool Components(const std::string& path, std::vector<std::string>& parts) {
    if (path.size() < 2 || path[0] != '/') return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

}  // namespace

PathWatch::~PathWatch() {
    if (m_fd >= 0) close(m_fd);
}

void PathWatch::Forget() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_watches.clear();
    m_armed = false;
}

bool PathWatch::GaveUpOn(const std::string& path) const {
    return m_gaveUp && m_gaveUpEnabled == WatchesEnabled() && path == m_path;
}

bool PathWatch::Concerns(int wd, unsigned mask, const char* name) const {
    if (wd < 0 || (mask & IN_Q_OVERFLOW)) return true;
    for (const Watch& watch : m_watches) {
        if (watch.wd != wd) continue;
        // The file, a directory's own change (its mode, its removal), or the entry on the way.
        if (watch.entry.empty() || !name || !name[0] || watch.entry == name) return true;
    }
    return false;
}

bool PathWatch::Unchanged(const std::string& path) {
    if (!m_armed || m_fd < 0 || path != m_path) return false;
    alignas(struct inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            changed = true;  // a read that fails says nothing: count it as a change
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (Concerns(event->wd, event->mask, event->len ? event->name : nullptr)) changed = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    if (changed) m_armed = false;
    return !changed;
}

void PathWatch::Drain() {
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

bool PathWatch::Arm(const std::string& path) {
    m_armed = false;
    m_path = path;
    m_gaveUpEnabled = WatchesEnabled();
    std::vector<std::string> parts;
    m_gaveUp = !m_gaveUpEnabled || !Components(path, parts) || !Arm(path, parts);
    if (m_gaveUp) Forget();
    return !m_gaveUp;
}

bool PathWatch::Arm(const std::string& path, const std::vector<std::string>& parts) {
    if (m_fd < 0) m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return false;

    std::vector<Watch> watches;
    std::string directory = "/";
    // Outermost first, so that whatever changes on the way after a directory is watched raises
    // an event.
    for (const std::string& part : parts) {
        int wd = inotify_add_watch(m_fd, directory.c_str(), kDirectoryEvents);
        if (wd < 0) return false;
        watches.push_back(Watch{wd, part});
        if (directory.size() > 1) directory += '/';
        directory += part;
    }
    struct stat status;
    bool present = lstat(path.c_str(), &status) == 0;
    // A link's target can change in a directory this watch does not see.
    if (present && S_ISLNK(status.st_mode)) return false;
    if (!OnLocalFileSystems(path, present)) return false;
    if (present) {
        int wd = inotify_add_watch(m_fd, path.c_str(), kFileEvents);
        if (wd >= 0) {
            watches.push_back(Watch{wd, std::string()});
        } else if (errno != ENOENT) {
            return false;
        }
    }
    for (const Watch& old : m_watches) {
        bool kept = false;
        for (const Watch& watch : watches) kept = kept || watch.wd == old.wd;
        if (!kept) inotify_rm_watch(m_fd, old.wd);
    }
    m_watches = std::move(watches);
    // What came before this point is in the read that follows.
    Drain();
    m_armed = true;
    return true;
}

PathWatchSet::~PathWatchSet() {
    if (m_fd >= 0) close(m_fd);
}

void PathWatchSet::Forget() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_watches.clear();
    m_changes.clear();
    m_added = 0;
    m_forgotten = ++m_serial;
}

unsigned long PathWatchSet::Changes(const std::string& path) const {
    auto it = m_changes.find(path);
    return it == m_changes.end() ? m_forgotten : it->second;
}

// The path's count moves, and its watches go: they may be on files no longer on its way, so the
// next Add sets them anew.
void PathWatchSet::Moved(const std::string& path) {
    m_changes[path] = ++m_serial;
    std::vector<Watch> kept;
    for (Watch& watch : m_watches) {
        if (watch.path != path) kept.push_back(std::move(watch));
    }
    m_watches = std::move(kept);
}

void PathWatchSet::Read() {
    if (m_fd < 0) return;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            Forget();
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->wd < 0 || (event->mask & IN_Q_OVERFLOW)) {
                Forget();
                return;
            }
            const char* name = event->len ? event->name : nullptr;
            std::vector<std::string> moved;
            for (const Watch& watch : m_watches) {
                if (watch.wd != event->wd) continue;
                if (watch.entry.empty() || !name || !name[0] || watch.entry == name) {
                    moved.push_back(watch.path);
                }
            }
            for (const std::string& path : moved) Moved(path);
        }
    }
}

void PathWatchSet::Poll() {
    try {
        Read();
    } catch (...) {
        Forget();  // a count that could not move: move them all
    }
}

bool PathWatchSet::Add(const std::string& path) {
    for (const Watch& watch : m_watches) {
        if (watch.path == path) return true;
    }
    std::vector<std::string> parts;
    if (!WatchesEnabled() || !Components(path, parts)) return false;
    // Watches of paths that went are not taken back one by one: past a bound, all start over.
    if (m_added > 4096) Forget();
    if (m_fd < 0) m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) return false;
    if (Arm(path, parts)) return true;
    Moved(path);
    return false;
}

bool PathWatchSet::Arm(const std::string& path, const std::vector<std::string>& parts) {
    std::string directory = "/";
    for (const std::string& part : parts) {
        ++m_added;
        int wd = inotify_add_watch(m_fd, directory.c_str(), kDirectoryEvents);
        if (wd < 0) return false;
        m_watches.push_back(Watch{wd, part, path});
        if (directory.size() > 1) directory += '/';
        directory += part;
    }
    struct stat status;
    bool present = lstat(path.c_str(), &status) == 0;
    if (present && S_ISLNK(status.st_mode)) return false;
    if (!OnLocalFileSystems(path, present)) return false;
    if (!present) return true;
    ++m_added;
    int wd = inotify_add_watch(m_fd, path.c_str(), kFileEvents);
    if (wd < 0) return errno == ENOENT;
    m_watches.push_back(Watch{wd, std::string(), path});
    return true;
}

}  // namespace posix
}  // namespace ml
