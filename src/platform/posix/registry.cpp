// The registry seam on POSIX: keys and values of the read-only store file, seen as the
// file is at the moment a key is opened.
#include "base/wide.h"
#include "formats/registry_export.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/posix.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <new>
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

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

struct Snapshot {
    FileIdentity identity;
    std::shared_ptr<const formats::RegistryStore> store;
    bool readWhole;
};

struct Cache {
    std::mutex mutex;
    Snapshot snapshot{};
    bool trusted = false;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

// Reads and parses the file; a file that cannot be read or parsed gives an empty store. False
// when there is no regular file at the path.
bool Load(const std::string& path, Snapshot& snapshot) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    snapshot.identity = IdentityOf(st);
    std::shared_ptr<formats::RegistryStore> store = std::make_shared<formats::RegistryStore>();
    std::vector<uint8_t> bytes;
    // Only the bytes fstat counted: the identity kept is that of the file at that size.
    snapshot.readWhole = st.st_size <= kMaxStoreBytes &&
                         ReadWholeFile(file.get(), static_cast<size_t>(st.st_size), bytes);
    if (snapshot.readWhole) formats::ParseRegistryStore(bytes.data(), bytes.size(), *store);
    snapshot.store = std::move(store);
    return true;
}

bool Settled(const FileIdentity& identity, const timespec& readStart) {
    return identity.modified.tv_sec + kSettledSeconds <= readStart.tv_sec &&
           identity.changed.tv_sec + kSettledSeconds <= readStart.tv_sec;
}

std::shared_ptr<const formats::RegistryStore> CurrentStore() {
    const std::string& path = RegistryFilePath();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return nullptr;
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        if (cache.trusted && cache.snapshot.identity == IdentityOf(st)) {
            return cache.snapshot.store;
        }
    }
    timespec readStart;
    clock_gettime(CLOCK_REALTIME, &readStart);
    Snapshot fresh;
    if (!Load(path, fresh)) return nullptr;
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.snapshot = fresh;
    // A read error is not kept: the next open tries the file again.
    cache.trusted = fresh.readWhole && Settled(fresh.identity, readStart);
    return fresh.store;
}
}  // namespace

}  // namespace posix

namespace platform {

RegistryKey RegistryOpen(LPCWSTR subKey) {
    try {
        std::shared_ptr<const formats::RegistryStore> store = posix::CurrentStore();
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

}  // namespace platform
}  // namespace ml
