// POSIX: resource modules are PE files read into memory and indexed by PeStringTable. A handle
// is the module object itself, so a string lookup takes no lock and allocates nothing.
#include "base/short_copy.h"
#include "formats/pe_string_table.h"
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"
#include "platform/posix/win32_errors.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace ml {
namespace platform {

namespace {

class DirectoryStream {
public:
    explicit DirectoryStream(const char* path) noexcept : m_dir(opendir(path)) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (m_dir) closedir(m_dir);
    }
    DIR* get() const noexcept { return m_dir; }

private:
    DIR* m_dir;
};

// The largest module file read: a string table of 65,536 strings of 128 characters fits in it.
// A larger file is refused as no module before a byte of it is read.
const off_t kMaxModuleBytes = 16 << 20;

// The memory a module's bytes are read into. An image of 2 MB or more starts on a 2 MB boundary
// of a block 2 MB larger, so that its whole 2 MB pages can be huge pages, where the system gives
// them on request: each 4 KB page a read faults in costs a microsecond or more, and such an image
// has hundreds. Those pages are asked filled at once, which costs less than their faults; the
// rest takes 4 KB pages, and the read never writes the block's slack before the image. From the
// heap, so that a host that opens modules again reuses the memory it gave back.
class ImageMemory {
public:
    ImageMemory() = default;
    ImageMemory(const ImageMemory&) = delete;
    ImageMemory& operator=(const ImageMemory&) = delete;
    ~ImageMemory() { ::operator delete[](block_); }

    // size bytes, not zeroed: the read fills them. False when they cannot be had.
    bool Allocate(size_t size) noexcept {
        ::operator delete[](block_);
        bool large = size >= kHugePage;
        block_ = static_cast<uint8_t*>(::operator new[](size + (large ? kHugePage : 0),
                                                         std::nothrow));
        bytes_ = block_;
        if (!block_ || !large) return block_ != nullptr;
        uintptr_t start = (reinterpret_cast<uintptr_t>(block_) + kHugePage - 1) & ~(kHugePage - 1);
        bytes_ = reinterpret_cast<uint8_t*>(start);
        // Advice only: where it is refused, the read faults the pages in.
        size_t whole = size & ~(kHugePage - 1);
        if (madvise(bytes_, whole, MADV_HUGEPAGE) != 0) return true;
#ifdef MADV_POPULATE_WRITE
        madvise(bytes_, whole, MADV_POPULATE_WRITE);
#endif
        return true;
    }
    uint8_t* get() const noexcept { return bytes_; }

private:
    static constexpr size_t kHugePage = size_t(1) << 21;

    uint8_t* block_ = nullptr;
    uint8_t* bytes_ = nullptr;  // within block_
};

// What makes a held module its file. The inode number alone is not enough: the module keeps its
// file open, so the number cannot pass to a new file while the module is held. A writer can put
// a file's size and modification time back after rewriting it in place, never its change time.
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

FileIdentity IdentityOf(const struct stat& status) {
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                        status.st_ctim};
}

// A change time is taken from a coarse clock (a tick, up to 2 s on some file systems): a write
// just after a read may keep it. A module read this soon after its file changed is its file
// again only when the bytes say so.
const time_t kSettledSeconds = 3;

struct Module {
    formats::PeStringTable strings;  // first: the seam's inline lookup reads the handle as it
    FileIdentity identity;  // guarded by the registry's mutex, as are the three below
    // The file's change time lay kSettledSeconds before the read: a later write shows another.
    bool settled;
    size_t references;
    // The system language its blocks of several languages were chosen by; it serves a load
    // only while that is the system's language.
    uint16_t language;
    // Keeps the file's inode from passing to another file. Lost when the host closed it: the
    // identity then proves nothing, and the module is found by no identity again.
    posix::KeptDescriptor file;
    ImageMemory image;
};

struct Verified {
    Module* module;
    unsigned long changes;  // the watch's count for the path when the module was found there
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Module>> modules;
    // Modules held with blocks in several languages: while there are none, a load asks no
    // system language.
    std::atomic<size_t> severalLanguages{0};
    // Absolute paths known to name a held module's file, while the watch's count for the path
    // stays where it was: such a load takes no system call beyond the watch's one read, and none
    // when a read made earlier in the same call stands.
    std::unordered_map<std::string, Verified> verified;
};

// Outlives static teardown, since a host may still hold modules while static objects are torn
// down; the unload hook releases it once no module is held.
Registry* g_registry = nullptr;

Registry& TheRegistry() {
    static Registry* registry = g_registry = new Registry;
    return *registry;
}

struct FoundFile {
    posix::FileDescriptor fd;
    struct stat status;
};

// A regular file at path, or errno's reason why not.
bool OpenRegularFile(const std::string& path, FoundFile& out, int& error) {
    out.fd = posix::OpenRegularFile(path.c_str(), out.status);
    if (out.fd.get() >= 0) return true;
    error = errno;
    return false;
}

// ASCII letters only, as Windows compares these names; the C library's case rules follow the
// locale and would, under tr_TR, no longer take "I" for "i".
bool EqualIgnoringAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + ('a' - 'A')) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + ('a' - 'A')) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// Windows matches file names without regard to ASCII case; when several names here match, the
// one that sorts first byte-wise is taken so the choice does not depend on directory order.
bool FindNameIgnoringCase(const std::string& directory, const std::string& name,
                          std::string& match) {
    DirectoryStream stream(directory.empty() ? "." : directory.c_str());
    if (!stream.get()) return false;
    bool found = false;
    while (dirent* entry = readdir(stream.get())) {
        if (!EqualIgnoringAsciiCase(entry->d_name, name.c_str())) continue;
        if (!found || match.compare(entry->d_name) > 0) match = entry->d_name;
        found = true;
    }
    return found;
}

bool OpenIgnoringCase(const std::string& path, FoundFile& out, int& error, bool& exact) {
    exact = true;
    if (OpenRegularFile(path, out, error)) return true;
    exact = false;
    if (error != ENOENT) return false;
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string match;
    if (!FindNameIgnoringCase(directory, name, match)) return false;
    return OpenRegularFile(directory + match, out, error);
}

std::string ExecutableDirectory() {
    const std::string& text = posix::ExecutablePath();
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

// The places a path is tried in: as given when it is absolute, else below the executable's
// directory, then below the system directory; never below the current directory.
std::vector<std::string> Candidates(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return {};
    if (name.find('.') == std::string::npos) path += ".dll";
    if (path[0] == '/') return {path};
    std::vector<std::string> candidates;
    std::string executable = ExecutableDirectory();
    if (!executable.empty()) candidates.push_back(executable + "/" + path);
    posix::LocationsInUse locations;
    const std::string& system = locations.SystemDirectory();
    if (!system.empty()) candidates.push_back(system + "/" + path);
    return candidates;
}

// The system language a load asked, when it had to.
struct Asked {
    bool known;
    uint16_t language;
};

bool ServesIn(const Module& module, const Asked& asked) {
    return !module.strings.HeldInSeveralLanguages() ||
           (asked.known && asked.language == module.language);
}

// The held module whose file has this identity, while it still keeps its file open and its
// identity has settled.
Module* FindLoaded(Registry& registry, const FileIdentity& identity, const Asked& asked) {
    for (const std::unique_ptr<Module>& module : registry.modules) {
        if (module->file.get() < 0 || !module->settled || !(module->identity == identity) ||
            !ServesIn(*module, asked)) {
            continue;
        }
        if (module->file.Marked()) return module.get();
        module->file.Drop();
    }
    return nullptr;
}

// A held module of the same file as read, whose bytes are the ones just read.
Module* FindSameBytes(Registry& registry, const Module& read) {
    size_t size = static_cast<size_t>(read.identity.size);
    for (const std::unique_ptr<Module>& module : registry.modules) {
        const FileIdentity& held = module->identity;
        if (held.device == read.identity.device && held.inode == read.identity.inode &&
            held.size == read.identity.size && ServesIn(*module, Asked{true, read.language}) &&
            memcmp(module->image.get(), read.image.get(), size) == 0) {
            return module.get();
        }
    }
    return nullptr;
}

// Counts one more reference to the module of that file, if it is held.
bool Reference(Registry& registry, const FileIdentity& identity, const Asked& asked,
               HINSTANCE& handle) {
    Module* loaded = FindLoaded(registry, identity, asked);
    if (!loaded) return false;
    ++loaded->references;
    handle = reinterpret_cast<HINSTANCE>(loaded);
    return true;
}

// Reads and indexes the file. The bytes are copied rather than mapped: a file truncated by
// another process while mapped would raise SIGBUS inside a string lookup.
DWORD ReadModule(FoundFile& file, std::unique_ptr<Module>& out) {
    size_t size = static_cast<size_t>(file.status.st_size);
    std::unique_ptr<Module> module(new Module());
    module->identity = IdentityOf(file.status);
    timespec readStart;
    clock_gettime(CLOCK_REALTIME, &readStart);
    module->settled = module->identity.changed.tv_sec + kSettledSeconds <= readStart.tv_sec;
    module->references = 1;
    if (!module->image.Allocate(size)) return kErrorNotEnoughMemory;
    size_t read;
    if (!posix::ReadWholeFile(file.fd.get(), size, module->image.get(), read) || read != size) {
        return kErrorBadFormat;
    }
    module->language = SystemDefaultLangID();
    DWORD status = module->strings.Parse(module->image.get(), size, module->language);
    if (status != kErrorSuccess) return status;
    // A file that cannot be marked is not kept: such a module is found by no identity again.
    module->file.Keep(std::move(file.fd));
    out = std::move(module);
    return kErrorSuccess;
}

// A held module found by one stat() of its path, with no open: while held, its file stays open,
// so no other file can have its device and inode, and a rewrite in place shows another change
// time. stat() never waits on a FIFO, and a held module passed the size cap.
bool ReferenceHeld(Registry& registry, const std::string& path, const Asked& asked,
                   HINSTANCE& handle) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::lock_guard<std::mutex> lock(registry.mutex);
    return Reference(registry, IdentityOf(status), asked, handle);
}

bool ReferenceVerified(Registry& registry, const std::string& path, unsigned long changes,
                       const Asked& asked, HINSTANCE& handle) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.verified.find(path);
    if (it == registry.verified.end()) return false;
    if (it->second.changes != changes || !ServesIn(*it->second.module, asked)) {
        registry.verified.erase(it);
        return false;
    }
    ++it->second.module->references;
    handle = reinterpret_cast<HINSTANCE>(it->second.module);
    return true;
}

// The watch on path began before the file was looked at: when nothing concerning it came since,
// the module found is the path's until the watch says otherwise.
void Verify(Registry& registry, const std::string& path, unsigned long changes, HINSTANCE handle) {
    posix::WatchLook after = posix::LookAtWatch(path, posix::WatchRead::kNow);
    if (!after.watched || after.changes != changes) return;
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.verified[path] = Verified{reinterpret_cast<Module*>(handle), changes};
}

// The file's module: one held, or read anew. exact tells whether the name matched as given.
DWORD LoadFile(Registry& registry, FoundFile& file, const Asked& asked, HINSTANCE& handle) {
    if (file.status.st_size == 0 || file.status.st_size > kMaxModuleBytes) return kErrorBadFormat;
    FileIdentity identity = IdentityOf(file.status);
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (Reference(registry, identity, asked, handle)) return kErrorSuccess;
    }
    // Read and parsed with no lock held, so that a slow file never holds up another thread's
    // load or release. A thread that loaded the same file meanwhile wins; this copy is dropped
    // once the lock is let go.
    std::unique_ptr<Module> module;
    DWORD status = ReadModule(file, module);
    if (status != kErrorSuccess) return status;
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (Reference(registry, identity, Asked{true, module->language}, handle)) return kErrorSuccess;
    if (Module* same = FindSameBytes(registry, *module)) {
        // The same file with the same bytes, its times moved (a mode or link changed, a
        // rewrite of the same text): one handle still serves it, now of this identity.
        same->identity = module->identity;
        same->settled = module->settled;
        if (same->file.get() < 0) same->file = std::move(module->file);
        ++same->references;
        handle = reinterpret_cast<HINSTANCE>(same);
        return kErrorSuccess;
    }
    if (module->strings.HeldInSeveralLanguages()) ++registry.severalLanguages;
    registry.modules.push_back(std::move(module));
    handle = reinterpret_cast<HINSTANCE>(registry.modules.back().get());
    return kErrorSuccess;
}

DWORD Load(LPCWSTR path, HINSTANCE& handle) {
    if (!path) return kErrorInvalidParameter;
    std::string utf8;
    if (!formats::ToUtf8(path, utf8)) return kErrorNotEnoughMemory;
    std::vector<std::string> candidates = Candidates(utf8);
    Registry& registry = TheRegistry();
    // A module of several languages is the one a fresh process reads only while the system
    // language it was chosen by holds. One that came meanwhile serves no load that did not ask.
    Asked asked{false, 0};
    if (registry.severalLanguages.load(std::memory_order_relaxed) > 0) {
        asked = Asked{true, SystemDefaultLangID()};
    }
    // Only an absolute path is watched: a relative one is also decided by files that are absent.
    bool watched = false;
    unsigned long changes = 0;
    if (candidates.size() == 1 && candidates[0][0] == '/') {
        posix::WatchLook before =
            posix::LookAtWatch(candidates[0], posix::WatchRead::kResolutionOrLoad);
        watched = before.watched;
        changes = before.changes;
        if (watched && ReferenceVerified(registry, candidates[0], changes, asked, handle)) {
            return kErrorSuccess;
        }
    }
    FoundFile file;
    int error = ENOENT;
    bool opened = false;
    bool exact = false;
    for (const std::string& candidate : candidates) {
        if (ReferenceHeld(registry, candidate, asked, handle)) {
            if (watched) Verify(registry, candidate, changes, handle);
            return kErrorSuccess;
        }
        opened = OpenIgnoringCase(candidate, file, error, exact);
        if (opened) break;
    }
    // As LoadLibraryW: a file refused is access denied; any other failure is a missing module.
    if (!opened) {
        return posix::Win32ErrorFromErrno(error) == kErrorAccessDenied ? kErrorAccessDenied
                                                                       : kErrorModNotFound;
    }
    DWORD status = LoadFile(registry, file, asked, handle);
    if (status == kErrorSuccess && watched && exact) Verify(registry, candidates[0], changes, handle);
    return status;
}

}  // namespace

// The loader takes '\\' for '/'.
bool IsAbsolutePath(LPCWSTR path) { return path && (path[0] == '/' || path[0] == '\\'); }

HINSTANCE ModuleLoad(LPCWSTR path) {
    HINSTANCE handle = nullptr;
    DWORD status;
    try {
        status = Load(path, handle);
    } catch (const std::bad_alloc&) {
        status = kErrorNotEnoughMemory;
    }
    if (status != kErrorSuccess) {
        SetLastError(status);
        return nullptr;
    }
    return handle;
}

bool ModuleFree(HINSTANCE handle) {
    Registry& registry = TheRegistry();
    std::unique_ptr<Module> released;  // destroyed after the lock is let go
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (auto it = registry.modules.begin(); it != registry.modules.end(); ++it) {
            if (reinterpret_cast<HINSTANCE>(it->get()) != handle) continue;
            if (--(*it)->references == 0) {
                if ((*it)->strings.HeldInSeveralLanguages()) --registry.severalLanguages;
                for (auto v = registry.verified.begin(); v != registry.verified.end();) {
                    v = v->second.module == it->get() ? registry.verified.erase(v) : std::next(v);
                }
                released = std::move(*it);
                registry.modules.erase(it);
            }
            return true;
        }
    }
    // FreeLibrary's answer, as Wine gives it, for a handle that is no module.
    SetLastError(kErrorModNotFound);
    return false;
}

int ModuleLoadStringOutOfLine(HINSTANCE handle, UINT id, WCHAR* buffer, int capacity) {
    if (!buffer || capacity < 1) return 0;
    const uint8_t* units;
    uint32_t length;
    // The host is an ELF file: like an executable without resources, it has no string table.
    if (!handle) {
        buffer[0] = 0;
        SetLastError(kErrorResourceDataNotFound);
        return 0;
    }
    const Module* module = reinterpret_cast<const Module*>(handle);
    if (!module->strings.Find(id, units, length)) {
        buffer[0] = 0;
        SetLastError(module->strings.MissingStringError());
        return 0;
    }
    uint32_t room = static_cast<uint32_t>(capacity) - 1;
    uint32_t stored = length < room ? length : room;
    // Nothing stored of a string that exists: the buffer is too small, the string is there.
    if (stored == 0) SetLastError(kErrorInsufficientBuffer);
    CopyShortBytes(buffer, units, stored * sizeof(WCHAR));
    buffer[stored] = 0;
    return static_cast<int>(stored);
}

static_assert(offsetof(Module, strings) == 0, "a module handle is its string table");

}  // namespace platform

namespace posix {

void ReleaseModuleTable() {
    platform::Registry* registry = platform::g_registry;
    if (!registry) return;
    {
        std::lock_guard<std::mutex> lock(registry->mutex);
        // A module still held belongs to an object the host never destroyed; keep them all.
        if (!registry->modules.empty()) return;
    }
    delete registry;
    platform::g_registry = nullptr;
}

}  // namespace posix
}  // namespace ml
