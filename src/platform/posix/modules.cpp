// POSIX: resource modules are PE files read into memory and indexed by PeStringTable. A handle
// is the module object itself, so a string lookup takes no lock and allocates nothing.
#include "platform/platform.h"
#include "platform/short_copy.h"
#include "platform/posix/file_io.h"
#include "platform/posix/pe_reader.h"
#include "platform/posix/posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace ml {
namespace platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            int saved = errno;
            close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_;
};

class DirectoryStream {
public:
    explicit DirectoryStream(const char* path) noexcept : dir_(opendir(path)) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir_) closedir(dir_);
    }
    DIR* get() const noexcept { return dir_; }

private:
    DIR* dir_;
};

struct Module {
    posix::PeStringTable strings;  // first: a lookup reads only its opening bytes
    dev_t device;
    ino_t inode;
    size_t references;  // guarded by the registry's mutex
    std::vector<uint8_t> image;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Module>> modules;
};

// Outlives static teardown, since a host may still hold modules while static objects are torn
// down; the unload hook releases it once no module is held.
Registry* g_registry = nullptr;

Registry& TheRegistry() {
    static Registry* registry = g_registry = new Registry;
    return *registry;
}

struct FoundFile {
    FileDescriptor fd;
    struct stat status;
};

// A regular file at path, or errno's reason why not.
bool OpenRegularFile(const std::string& path, FoundFile& out, int& error) {
    out.fd.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (out.fd.get() < 0) {
        error = errno;
        return false;
    }
    if (fstat(out.fd.get(), &out.status) != 0 || !S_ISREG(out.status.st_mode)) {
        error = ENOENT;
        out.fd.reset();
        return false;
    }
    return true;
}

// Windows matches file names without regard to ASCII case; when several names here match, the
// one that sorts first byte-wise is taken so the choice does not depend on directory order.
bool FindNameIgnoringCase(const std::string& directory, const std::string& name,
                          std::string& match) {
    DirectoryStream stream(directory.empty() ? "." : directory.c_str());
    if (!stream.get()) return false;
    bool found = false;
    while (dirent* entry = readdir(stream.get())) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        if (!found || match.compare(entry->d_name) > 0) match = entry->d_name;
        found = true;
    }
    return found;
}

bool OpenIgnoringCase(const std::string& path, FoundFile& out, int& error) {
    if (OpenRegularFile(path, out, error)) return true;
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

// The places a path is tried in: as given when it names a directory, else the executable's
// directory, then the system directory; never the current directory.
std::vector<std::string> Candidates(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return {};
    if (name.find('.') == std::string::npos) path += ".dll";
    if (slash != std::string::npos) return {path};
    std::vector<std::string> candidates;
    std::string executable = ExecutableDirectory();
    if (!executable.empty()) candidates.push_back(executable + "/" + path);
    const std::string& system = posix::SystemDirectoryPath();
    if (!system.empty()) candidates.push_back(system + "/" + path);
    return candidates;
}

Module* FindLoaded(Registry& registry, const struct stat& status) {
    for (const std::unique_ptr<Module>& module : registry.modules) {
        if (module->device == status.st_dev && module->inode == status.st_ino) return module.get();
    }
    return nullptr;
}

// Reads and indexes the file. The bytes are copied rather than mapped: a file truncated by
// another process while mapped would raise SIGBUS inside a string lookup.
DWORD ReadModule(const FoundFile& file, std::unique_ptr<Module>& out) {
    uint64_t size = static_cast<uint64_t>(file.status.st_size);
    if (size == 0 || size > UINT32_MAX) return kErrorBadFormat;
    std::unique_ptr<Module> module(new Module());
    module->device = file.status.st_dev;
    module->inode = file.status.st_ino;
    module->references = 1;
    if (!posix::ReadWholeFile(file.fd.get(), size, module->image) || module->image.size() != size) {
        return kErrorBadFormat;
    }
    DWORD status = module->strings.Parse(module->image.data(), size, SystemDefaultLangID());
    if (status == kErrorSuccess) out = std::move(module);
    return status;
}

DWORD Load(LPCWSTR path, HINSTANCE& handle) {
    if (!path) return kErrorInvalidParameter;
    std::string utf8;
    if (!posix::ToUtf8(path, utf8)) return kErrorNotEnoughMemory;
    FoundFile file;
    int error = ENOENT;
    bool opened = false;
    for (const std::string& candidate : Candidates(utf8)) {
        opened = OpenIgnoringCase(candidate, file, error);
        if (opened) break;
    }
    // As LoadLibraryW: a missing file or directory is a missing module.
    if (!opened) return error == EACCES ? kErrorAccessDenied : kErrorModNotFound;

    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (Module* loaded = FindLoaded(registry, file.status)) {
        ++loaded->references;
        handle = reinterpret_cast<HINSTANCE>(loaded);
        return kErrorSuccess;
    }
    std::unique_ptr<Module> module;
    DWORD status = ReadModule(file, module);
    if (status != kErrorSuccess) return status;
    registry.modules.push_back(std::move(module));
    handle = reinterpret_cast<HINSTANCE>(registry.modules.back().get());
    return kErrorSuccess;
}

}  // namespace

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

int ModuleLoadString(HINSTANCE handle, UINT id, WCHAR* buffer, int capacity) {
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
    CopyShortBytes(buffer, units, stored * sizeof(WCHAR));
    buffer[stored] = 0;
    return static_cast<int>(stored);
}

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
