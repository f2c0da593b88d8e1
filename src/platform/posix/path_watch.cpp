#include "platform/posix/path_watch.h"

#include "platform/posix/injection.h"
#include "platform/posix/file_io.h"

#include <errno.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <string.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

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

// Watches of paths no longer used are not taken back one by one: past this many asked of the
// kernel, all start over.
const unsigned long kMaxWatchesAdded = 4096;

// Many paths on one inotify descriptor, each with its count. Not thread-safe: SharedWatch below
// holds its lock around every use.
class PathWatchSet {
public:
    PathWatchSet() = default;
    PathWatchSet(const PathWatchSet&) = delete;
    PathWatchSet& operator=(const PathWatchSet&) = delete;
    ~PathWatchSet() { Forget(); }

    // Reads what the kernel queued and moves the counts of the paths it concerns: all of them
    // when the queue overflowed or cannot be read.
    void Poll() {
        try {
            Read();
        } catch (...) {
            Forget();  // a count that could not move: move them all
        }
    }
    WatchLook Look(const std::string& path);
    // Drops the descriptor and every watch; every count moves.
    void Forget();

private:
    struct Watch {
        std::string entry;  // the one name in this directory that matters; empty: the file
        std::string path;
    };
    struct PathState {
        unsigned long changes;
        bool armed;
        bool unwatchable;  // arming failed: not tried again until the set starts over
    };
    void Read();
    void Dispatch(int wd, const char* name, size_t length);
    bool RootMoved() const;
    void Moved(const std::string& path);
    void DropWatchesOf(const std::string& path);
    bool Arm(const std::string& path, const std::vector<std::string>& parts);
    bool AddWatch(const std::string& target, uint32_t mask, const std::string& entry,
                  const std::string& path);

    KeptDescriptor m_file;  // the inotify instance
    // The root the watches were set under: after a chroot the same paths name other files.
    dev_t m_rootDevice = 0;
    ino_t m_rootInode = 0;
    unsigned long m_serial = 0;
    unsigned long m_forgotten = 0;  // the serial of the last Forget: the floor of every count
    unsigned long m_added = 0;      // watches asked of the kernel since the last Forget
    // One kernel watch serves every path whose way passes its inode.
    std::unordered_multimap<int, Watch> m_watches;
    std::unordered_map<std::string, PathState> m_paths;
};

void PathWatchSet::Forget() {
    m_file.Close();
    m_watches.clear();
    m_paths.clear();
    m_added = 0;
    m_forgotten = ++m_serial;
}

void PathWatchSet::DropWatchesOf(const std::string& path) {
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        it = it->second.path == path ? m_watches.erase(it) : std::next(it);
    }
}

// The path's count moves, and its watches go: they may be on files no longer on its way, so the
// next look sets them anew.
void PathWatchSet::Moved(const std::string& path) {
    auto it = m_paths.find(path);
    if (it == m_paths.end()) it = m_paths.emplace(path, PathState{0, false, false}).first;
    it->second.changes = ++m_serial;
    it->second.armed = false;
    DropWatchesOf(path);
}

void PathWatchSet::Dispatch(int wd, const char* name, size_t length) {
    std::vector<std::string> moved;
    auto range = m_watches.equal_range(wd);
    for (auto it = range.first; it != range.second; ++it) {
        const Watch& watch = it->second;
        // The file, a directory's own change (its mode, its removal), or the entry on the way.
        if (watch.entry.empty() || length == 0 || watch.entry.compare(0, std::string::npos, name, length) == 0) {
            moved.push_back(watch.path);
        }
    }
    for (const std::string& path : moved) Moved(path);
}

bool PathWatchSet::RootMoved() const {
    struct stat root;
    return stat("/", &root) != 0 || root.st_dev != m_rootDevice || root.st_ino != m_rootInode;
}

void PathWatchSet::Read() {
    if (m_file.get() < 0) return;
    // The host may have closed the instance and opened its own file at its number: the set
    // starts over, and lets the number go unclosed. After a chroot the same paths name other
    // files, and every watch is on the old root: it starts over too. A mount is not seen.
    if (!m_file.Marked()) m_file.Drop();
    if (m_file.get() < 0 || RootMoved()) {
        Forget();
        return;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(m_file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            if (n < 0 && errno == EBADF) m_file.Drop();
            Forget();  // a read that fails says nothing: count it as a change of everything
            return;
        }
        // Each record is parsed within the bytes read: one that runs past them says nothing.
        size_t done = static_cast<size_t>(n);
        for (size_t at = 0; at < done;) {
            struct inotify_event event;
            if (done - at < sizeof event) {
                Forget();
                return;
            }
            memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += sizeof event;
            if (event.len > done - at || event.wd < 0 || (event.mask & IN_Q_OVERFLOW)) {
                Forget();
                return;
            }
            at += event.len;
            Dispatch(event.wd, name, strnlen(name, event.len));
        }
    }
}

WatchLook PathWatchSet::Look(const std::string& path) {
    if (!WatchesEnabled()) return WatchLook{false, 0};
    auto it = m_paths.find(path);
    if (it != m_paths.end() && (it->second.armed || it->second.unwatchable)) {
        return WatchLook{it->second.armed, it->second.changes};
    }
    if (m_added > kMaxWatchesAdded) {
        Forget();
        it = m_paths.end();
    }
    // Armed at the second look: a path looked at once gains nothing from a watch, and closing a
    // descriptor that holds watches waits out a kernel grace period, which a process that asks
    // once would pay at its exit.
    if (it == m_paths.end()) {
        ++m_added;  // the memory of a first look is bounded as the watches are
        m_paths.emplace(path, PathState{m_forgotten, false, false});
        return WatchLook{false, 0};
    }
    if (m_file.get() < 0) {
        struct stat root;
        if (stat("/", &root) == 0 && m_file.Keep(FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)))) {
            m_rootDevice = root.st_dev;
            m_rootInode = root.st_ino;
        }
    }
    std::vector<std::string> parts;
    bool armed = m_file.get() >= 0 && Components(path, parts) && Arm(path, parts);
    if (!armed) {
        DropWatchesOf(path);
        ++m_added;  // the memory of a failure is bounded as the watches are
    }
    it = m_paths.find(path);
    if (it == m_paths.end()) it = m_paths.emplace(path, PathState{m_forgotten, false, false}).first;
    it->second.armed = armed;
    it->second.unwatchable = !armed;
    return WatchLook{armed, it->second.changes};
}

bool PathWatchSet::AddWatch(const std::string& target, uint32_t mask, const std::string& entry,
                            const std::string& path) {
    ++m_added;
    // Added to what other paths asked of the same inode, never in place of it.
    int wd = inotify_add_watch(m_file.get(), target.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return false;
    m_watches.emplace(wd, Watch{entry, path});
    return true;
}

// Outermost first, so that whatever changes on the way after a directory is watched raises an
// event. A directory missing on the way is watched for as the entry of the one before it: no
// name beyond it can change until it is created.
bool PathWatchSet::Arm(const std::string& path, const std::vector<std::string>& parts) {
    std::string directory = "/";
    std::string parent;  // the last directory watched
    for (const std::string& part : parts) {
        if (!AddWatch(directory, kDirectoryEvents, part, path)) {
            return errno == ENOENT && !parent.empty() && OnLocalFileSystem(parent.c_str());
        }
        parent = directory;
        if (directory.size() > 1) directory += '/';
        directory += part;
    }
    struct stat status;
    bool present = lstat(path.c_str(), &status) == 0;
    // A link's target can change in a directory this watch does not see.
    if (present && S_ISLNK(status.st_mode)) return false;
    if (!OnLocalFileSystem(parent.c_str()) || (present && !OnLocalFileSystem(path.c_str()))) {
        return false;
    }
    return !present || AddWatch(path, kFileEvents, std::string(), path) || errno == ENOENT;
}

struct SharedWatch {
    std::mutex mutex;
    PathWatchSet set;
};

// Outlives static teardown, as the locations do; the unload hook releases it.
SharedWatch* g_watch = nullptr;

// A forked child shares its parent's descriptor, and events that one of them reads never reach
// the other: the child takes its own. The lock is held across the fork so that the child's copy
// of the set is whole.
void LockForFork() {
    if (g_watch) g_watch->mutex.lock();
}
void UnlockInParent() {
    if (g_watch) g_watch->mutex.unlock();
}
void ForgetInChild() {
    if (!g_watch) return;
    g_watch->set.Forget();
    g_watch->mutex.unlock();
}

SharedWatch& TheWatch() {
    static SharedWatch* watch = [] {
        g_watch = new SharedWatch;
        pthread_atfork(LockForFork, UnlockInParent, ForgetInChild);
        return g_watch;
    }();
    return *watch;
}

// This thread's reads of the queue that still stand for the checks that follow.
struct StandingReads {
    bool inResolution;
    bool readInResolution;
    bool readForTheLoad;
};
thread_local StandingReads t_reads = {false, false, false};

// A read stands only for checks made after it in the same call: a change made before that call
// was queued before the read, and the read moved its counts.
bool ReadStands(StandingReads& reads, WatchRead read) {
    bool inResolution = reads.inResolution && reads.readInResolution;
    switch (read) {
        case WatchRead::kResolution:
            return inResolution;
        case WatchRead::kResolutionOrLoad: {
            bool forTheLoad = reads.readForTheLoad;
            reads.readForTheLoad = false;
            return inResolution || forTheLoad;
        }
        default:
            return false;
    }
}

}  // namespace

WatchLook LookAtWatch(const std::string& path, WatchRead read) {
    try {
        SharedWatch& watch = TheWatch();
        StandingReads& reads = t_reads;
        bool stands = ReadStands(reads, read);
        std::lock_guard<std::mutex> lock(watch.mutex);
        if (!stands) {
            watch.set.Poll();
            if (reads.inResolution) {
                reads.readInResolution = true;
            } else if (read == WatchRead::kNowForTheLoad) {
                reads.readForTheLoad = true;
            }
        }
        return watch.set.Look(path);
    } catch (...) {
        return WatchLook{false, 0};  // the caller checks the file itself
    }
}

void BeginResolution() { t_reads = StandingReads{true, false, false}; }

void EndResolution() { t_reads = StandingReads{false, false, false}; }

void ReleasePathWatch() {
    delete g_watch;
    g_watch = nullptr;
}

}  // namespace posix
}  // namespace ml
