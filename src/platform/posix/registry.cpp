// The registry seam on POSIX: keys and values of the read-only store file, seen as the
// file is at the moment a key is opened. A parsed copy is kept while a watch on the file reports
// nothing, or, where no watch can be had, while the file's times say it is the same file.
#include "base/wide.h"
#include "formats/registry_export.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"
#include "platform/posix/win32_errors.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace ml {

namespace platform {
struct RegistryKeyTag {
    // The snapshot keeps the values alive while the key is open, whatever later opens parse.
    std::shared_ptr<const formats::RegistryStore> store;
    const formats::RegistryValues* values;
};
}  // namespace platform

namespace posix {

namespace {
// File timestamps have a coarse granularity (a clock tick, up to 2 s on some file systems): a
// rewrite just after a read could keep the same times. A copy is only reused once the file's
// times lie this far before the read.
const time_t kSettledSeconds = 3;
// A store of the library's two values is a few hundred bytes; a larger file than this is not
// read and has no values, as an unreadable one.
const off_t kMaxStoreBytes = 16 << 20;

struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
};

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

FileIdentity IdentityOf(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// What one read learnt of the file. Only kRead and kNoFile are answers about the file that may
// be kept; kFailed is a failure of this read (memory, I/O, a look at the file that failed).
enum class StoreRead { kRead, kNoFile, kFailed };

struct Snapshot {
    FileIdentity identity;
    std::shared_ptr<const formats::RegistryStore> store;  // null unless kRead
    StoreRead read;
};

struct Cache {
    std::mutex mutex;
    Snapshot snapshot{};
    std::string path;  // the store file the snapshot is of
    // The snapshot is the file as it is: by the watch, no event since the count it was read
    // under; by the file's times, settled before it was read and the same now.
    bool trustedByWatch = false;
    unsigned long changes = 0;
    bool trustedByTimes = false;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Reads and parses the file. A file that is too large or no registry export is read: it has
// no values. Running out of memory throws std::bad_alloc, and nothing is kept of such a read.
void Load(const std::string& path, Snapshot& snapshot) {
    snapshot.store = nullptr;
    snapshot.read = StoreRead::kFailed;
    struct stat st;
    FileDescriptor file = OpenRegularFile(path.c_str(), st);
    if (file.get() < 0) {
        // Something not a regular file reads as ENOENT: absent, as a missing file is.
        DWORD error = Win32ErrorFromErrno(errno);
        if (error == errors::kErrorFileNotFound || error == errors::kErrorPathNotFound) {
            snapshot.read = StoreRead::kNoFile;
        }
        return;
    }
    snapshot.identity = IdentityOf(st);
    std::shared_ptr<formats::RegistryStore> store = std::make_shared<formats::RegistryStore>();
    if (st.st_size <= kMaxStoreBytes) {
        std::vector<uint8_t> bytes;
        // Only the bytes fstat counted: the identity kept is that of the file at that size.
        if (!ReadWholeFile(file.get(), static_cast<size_t>(st.st_size), bytes)) return;
        formats::ParseRegistryStore(bytes.data(), bytes.size(), *store);
    }
    snapshot.store = std::move(store);
    snapshot.read = StoreRead::kRead;
}

bool Settled(const FileIdentity& identity, const timespec& readStart) {
    return identity.modified.tv_sec + kSettledSeconds <= readStart.tv_sec &&
           identity.changed.tv_sec + kSettledSeconds <= readStart.tv_sec;
}

// Without a watch: one stat() a use, and a copy kept only once the file's times have settled.
std::shared_ptr<const formats::RegistryStore> StoreByTimes(Cache& cache, const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return nullptr;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.trustedByTimes && cache.snapshot.identity == IdentityOf(st)) {
            return cache.snapshot.store;
        }
    }
    timespec readStart;
    clock_gettime(CLOCK_REALTIME, &readStart);
    Snapshot fresh;
    Load(path, fresh);
    // A failed read is not kept: the next open tries the file again.
    if (fresh.read != StoreRead::kRead) return nullptr;
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.snapshot = fresh;
    cache.trustedByWatch = false;
    cache.trustedByTimes = Settled(fresh.identity, readStart);
    return fresh.store;
}

// With a watch, a use that finds no event costs one read() of the inotify descriptor, none when
// the resolution's read stands, and a rewrite within the file's timestamp granularity is still
// seen. A missing file is kept as missing, since its creation raises an event too.
std::shared_ptr<const formats::RegistryStore> CurrentStore() {
    LocationsInUse locations;
    const std::string& path = locations.RegistryFile();
    if (path.empty()) return nullptr;  // not built this time: no answer about any file
    Cache& cache = TheCache();
    WatchLook before = LookAtWatch(path, WatchRead::kNowForTheLoad);
    if (!before.watched) return StoreByTimes(cache, path);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.trustedByWatch && cache.changes == before.changes && cache.path == path) {
            return cache.snapshot.store;
        }
    }
    Snapshot fresh{};
    Load(path, fresh);
    if (fresh.read == StoreRead::kFailed) return nullptr;
    // Events that came during the read are about bytes it may have missed.
    WatchLook after = LookAtWatch(path, WatchRead::kNow);
    if (after.watched && after.changes == before.changes) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.snapshot = fresh;
        cache.path = path;
        cache.trustedByWatch = true;
        cache.changes = before.changes;
        cache.trustedByTimes = false;
    }
    return fresh.store;
}

}  // namespace

void ForgetRegistryStore() {
    Cache& cache = TheCache();
    std::shared_ptr<const formats::RegistryStore> released;  // freed once the lock is let go
    std::lock_guard<std::mutex> lock(cache.mutex);
    released = std::move(cache.snapshot.store);
    cache.snapshot = Snapshot{};
    cache.path.clear();
    cache.trustedByWatch = false;
    cache.trustedByTimes = false;
}

namespace {

typedef std::shared_ptr<const formats::RegistryStore> StorePointer;

// The calling thread's held store. Kept in trivially destructible storage: a thread_local with a
// destructor would pin the library in memory past dlclose while the thread lives.
thread_local int t_holds = 0;
thread_local bool t_storeHeld = false;
alignas(StorePointer) thread_local unsigned char t_heldStore[sizeof(StorePointer)];

StorePointer& HeldStore() { return *reinterpret_cast<StorePointer*>(t_heldStore); }

StorePointer StoreForOpen() {
    if (t_storeHeld) return HeldStore();
    StorePointer store = CurrentStore();
    if (t_holds > 0) {
        new (t_heldStore) StorePointer(store);
        t_storeHeld = true;
    }
    return store;
}
}  // namespace

}  // namespace posix

namespace platform {

void RegistryHold() {
    if (++posix::t_holds == 1) posix::BeginResolution();
}

void RegistryRelease() {
    if (posix::t_holds == 0 || --posix::t_holds > 0) return;
    posix::EndResolution();
    if (!posix::t_storeHeld) return;
    std::destroy_at(&posix::HeldStore());
    posix::t_storeHeld = false;
}

RegistryKey RegistryOpen(LPCWSTR subKey) {
    try {
        std::shared_ptr<const formats::RegistryStore> store = posix::StoreForOpen();
        if (!store) return nullptr;
        const formats::RegistryValues* values = store->FindKey(subKey);
        if (!values) return nullptr;
        return new RegistryKeyTag{std::move(store), values};
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

long RegistryQuery(RegistryKey key, LPCWSTR valueName, WCHAR* data, DWORD* size) {
    if (!key) return kErrorInvalidHandle;
    if (!size) return kErrorInvalidParameter;
    try {
        const WCHAR* name = valueName ? valueName : u"";
        auto it = key->values->find(formats::FoldRegistryName(name, WideLength(name)));
        if (it == key->values->end()) return kErrorFileNotFound;
        // The value's bytes whatever its type, as RegQueryValueExW gives them.
        const std::string& value = it->second;
        DWORD needed = static_cast<DWORD>(value.size());
        if (!data) {
            *size = needed;
            return kErrorSuccess;
        }
        if (*size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        memcpy(data, value.data(), needed);
        *size = needed;
        return kErrorSuccess;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

void RegistryClose(RegistryKey key) { delete key; }

void ForgetKeptAnswers() { posix::LocationsChanged(); }

}  // namespace platform
}  // namespace ml
