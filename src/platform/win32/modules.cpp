// Resource module seam on Win32: a module is mapped as an image resource, so none of its code
// (DllMain, TLS callbacks) ever runs in the host. Such mappings are not counted by the loader, so
// a process-wide table keyed by the file's identity gives one counted handle per file. Each
// module's string table is indexed once from the mapped image, so a lookup skips the loader's
// search of the resource directory wherever the index provably gives what LoadStringW gives.
#include "platform/win32/windows.h"

#include "base/short_copy.h"
#include "formats/pe_string_table.h"
#include "platform/platform.h"
#include "platform/win32/held_path.h"

#include <string.h>

#include <atomic>
#include <memory>
#include <new>

namespace ml {
namespace win32 {
namespace {

const DWORD kAsImageResource = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
const DWORD kLongestPath = 32767;
// As on POSIX: a string table needs a few MiB at most; a larger file is no module.
const DWORD kMaxModuleBytes = 16u << 20;

bool IsSeparator(WCHAR c) { return c == L'\\' || c == L'/'; }

// "C:x" and "\x" lean on the current drive's directory or root; they are never searched.
bool LeansOnCurrentDirectory(LPCWSTR path) {
    if (IsSeparator(path[0])) return true;
    for (; *path; ++path) {
        if (*path == L':') return true;
    }
    return false;
}

// A folder name ending in ':' names a file's stream, which holds no folder: such a path, as a
// host's full path put after an install path makes, is missing without asking the file system.
bool NamesNoFolder(LPCWSTR path) {
    size_t i = 0;
    if (IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
        IsSeparator(path[3])) {
        i = 4;  // "\\?\" or "\\.\" before the drive
    }
    if (path[i] && path[i + 1] == L':') i += 2;
    for (; path[i]; ++i) {
        if (path[i] == L':' && IsSeparator(path[i + 1])) return true;
    }
    return false;
}

bool IsNotFound(DWORD code) {
    return code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ||
           code == ERROR_PATH_NOT_FOUND;
}

const DWORD kPathBufferCapacity = kLongestPath + 1;

// A path of any length Windows takes, on the heap; null without memory.
std::unique_ptr<WCHAR[]> NewPathBuffer() {
    return std::unique_ptr<WCHAR[]>(new (std::nothrow) WCHAR[kPathBufferCapacity]);
}

// Appends path at out[length] (out holds kPathBufferCapacity) and, as LoadLibraryW does, ".dll"
// when its file name has no extension; false when the whole would not fit.
bool AppendWithExtension(WCHAR* out, size_t length, LPCWSTR path) {
    bool extension = false;
    for (; *path; ++path) {
        if (length + 1 >= kPathBufferCapacity) return false;
        if (IsSeparator(*path)) {
            extension = false;
        } else if (*path == L'.') {
            extension = true;
        }
        out[length++] = *path;
    }
    if (!extension) {
        for (LPCWSTR dll = L".dll"; *dll; ++dll) {
            if (length + 1 >= kPathBufferCapacity) return false;
            out[length++] = *dll;
        }
    }
    out[length] = L'\0';
    return true;
}

// The host executable's directory with its trailing separator, in path (kPathBufferCapacity);
// returns its length, 0 on failure.
size_t ApplicationDirectory(WCHAR* path) {
    if (Injected(ERROR_NOT_ENOUGH_MEMORY)) return 0;
    const DWORD length = ::GetModuleFileNameW(nullptr, path, kPathBufferCapacity);
    if (length == 0 || length >= kPathBufferCapacity) return 0;
    size_t end = length;
    while (end > 0 && !IsSeparator(path[end - 1])) --end;
    return end;
}

// The seam's system directory, the 32-bit one from either DLL, as for the TLCOMSQL folder.
size_t SystemDirectoryWithSeparator(WCHAR* path) {
    const UINT length = platform::SystemDirectory(path, kPathBufferCapacity - 1);
    if (length == 0 || length >= kPathBufferCapacity - 1) return 0;
    path[length] = L'\\';
    return length + 1;
}

// What makes a held module its file: the mapping keeps the file, so its index cannot pass to
// another file while it is held, and a file rewritten in place shows another size or write time.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    DWORD size;
    FILETIME written;
};

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow &&
           a.size == b.size && a.written.dwLowDateTime == b.written.dwLowDateTime &&
           a.written.dwHighDateTime == b.written.dwHighDateTime;
}

enum class VolumeVerdict : uint8_t { kUnasked, kKeepsFolderTimes, kRefused };

struct HeldModule {
    HeldModule* next = nullptr;
    HMODULE handle = nullptr;
    FileIdentity identity = {};
    // Counted under the exclusive lock, and also under the shared one by a load its kept folders
    // answered; released only under the exclusive lock.
    std::atomic<size_t> references{1};
    formats::PeStringTable strings;  // indexed only where it matches the loader
    std::unique_ptr<WCHAR[]> path;   // where it was loaded from; null when no copy could be had
    // The path's folders as they were when the file was last found there; replaced under the
    // exclusive lock. stale is set, under the shared one, once one of them moved.
    std::unique_ptr<PathFolders> pathFolders;
    std::atomic<bool> pathFoldersStale{false};
    VolumeVerdict volume = VolumeVerdict::kUnasked;
};

// Readable, as the index reads it: never a guard page, nor execute-only memory, which a
// processor may refuse to read.
bool IsReadable(DWORD protection) {
    if (protection & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protection & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Readable by LoadStringW: execute-only memory too, which x86 reads.
bool IsAccessible(DWORD protection) {
    return IsReadable(protection) || (protection & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

// A section mapped without read access (no IMAGE_SCN_MEM_READ) is no access in the image.
const size_t kMostRuns = 128;

// Runs of a mapping, each region added where the test takes it; past kMostRuns runs a region
// counts as unreadable.
struct MappedRuns {
    formats::ReadableRun runs[kMostRuns];
    size_t count = 0;
    void Add(size_t start, size_t end) {
        if (count > 0 && runs[count - 1].end == start) {
            runs[count - 1].end = end;
        } else if (count < kMostRuns) {
            runs[count++] = {start, end};
        }
    }
};

// The bytes a loader mapping covers from its base (the regions of one allocation), the runs of
// them the index may read, and those LoadStringW may read.
size_t MappedSize(const uint8_t* base, MappedRuns& readable, MappedRuns& accessible) {
    size_t size = 0;
    MEMORY_BASIC_INFORMATION region;
    while (::VirtualQuery(base + size, &region, sizeof region) == sizeof region &&
           region.AllocationBase == base && region.State == MEM_COMMIT) {
        if (IsReadable(region.Protect)) readable.Add(size, size + region.RegionSize);
        if (IsAccessible(region.Protect)) accessible.Add(size, size + region.RegionSize);
        size += region.RegionSize;
    }
    return size;
}

using UniqueFileMapping = UniqueHandle<NullEmptyTraits<HANDLE, ::CloseHandle>>;
using UniqueView = UniqueHandle<NullEmptyTraits<const void*, ::UnmapViewOfFile>>;

// The portable reader's verdict on the file's own bytes, read as the POSIX backend reads them.
// The file is open sharing reading only, so nobody can shorten it under the view.
DWORD CheckResourceData(HANDLE file, DWORD size) {
    // An empty file cannot be mapped; the loader gives its own answer for it.
    if (size == 0) return ERROR_SUCCESS;
    UniqueFileMapping mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping) return ::GetLastError();
    UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (!view) return ::GetLastError();
    formats::PeStringTable strings;
    return strings.Parse(static_cast<const uint8_t*>(view.get()), size, ::GetSystemDefaultLangID());
}

// The low bits of a data-file handle say how the file is mapped: 2 as an image (sections at
// their addresses), 1 as the file's bytes; a handle without them is an image too. Gives the
// reader's status, with indexed telling whether the index may answer lookups.
// A walk that needs execute-only bytes leaves the module to LoadStringW; one that needs bytes
// mapped with no access at all gives kErrorNoAccess, as LoadStringW would fault there (Wine
// catches that fault; under an emulator it is no access violation and ends the host).
DWORD IndexStrings(HMODULE module, DWORD fileSize, formats::PeStringTable& strings, bool& indexed) {
    indexed = false;
    const uintptr_t bits = reinterpret_cast<uintptr_t>(module) & 3;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(module) & ~uintptr_t(3));
    const bool flat = bits == 1;
    if (flat) {
        if (fileSize == 0) return ERROR_SUCCESS;
        const DWORD status = strings.Parse(base, fileSize, formats::kLangNeutral);
        indexed = status == ERROR_SUCCESS && strings.MatchesLoader();
        return status;
    }
    std::unique_ptr<MappedRuns[]> runs(new (std::nothrow) MappedRuns[2]);
    if (!runs) return ERROR_SUCCESS;  // no index: LoadStringW answers
    const size_t size = MappedSize(base, runs[0], runs[1]);
    if (size == 0) return ERROR_SUCCESS;
    // Every block the index answers is held in one language, so no language is preferred.
    DWORD status = strings.Parse(base, size, formats::kLangNeutral, formats::LanguageRule::kLoaderOrder,
                                 formats::PeLayout::kMapped, runs[0].runs, runs[0].count);
    if (status == errors::kErrorNoAccess) {
        formats::PeStringTable walked;
        status = walked.Parse(base, size, formats::kLangNeutral, formats::LanguageRule::kLoaderOrder,
                              formats::PeLayout::kMapped, runs[1].runs, runs[1].count);
        return status == errors::kErrorNoAccess ? status : ERROR_SUCCESS;
    }
    indexed = status == ERROR_SUCCESS && strings.MatchesLoader();
    return status;
}

// The index is read without a lock: a module is indexed before its handle is handed out, and
// unlisted before it is released, and a host never frees a module while it still looks strings
// up in it. Inserts and removals run under g_heldLock. A full table leaves a module to
// LoadStringW, which is only slower.
using platform::g_stringIndex;
using platform::kStringIndexSlots;
using platform::StringIndexHome;
const uintptr_t kVacated = 3;  // no module's handle: those are 64 KiB aligned, plus 0 to 2

const formats::PeStringTable* FindIndex(HINSTANCE module) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(module);
    for (size_t probe = 0, i = StringIndexHome(key); probe < kStringIndexSlots;
         ++probe, i = (i + 1) & (kStringIndexSlots - 1)) {
        const uintptr_t held = g_stringIndex[i].handle.load(std::memory_order_acquire);
        if (held == key) return g_stringIndex[i].strings.load(std::memory_order_relaxed);
        if (held == 0) return nullptr;
    }
    return nullptr;
}

// Call under g_heldLock.
void ListIndex(HeldModule& node) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(node.handle);
    for (size_t probe = 0, i = StringIndexHome(key); probe < kStringIndexSlots;
         ++probe, i = (i + 1) & (kStringIndexSlots - 1)) {
        const uintptr_t held = g_stringIndex[i].handle.load(std::memory_order_relaxed);
        if (held != 0 && held != kVacated) continue;
        g_stringIndex[i].strings.store(&node.strings, std::memory_order_relaxed);
        g_stringIndex[i].handle.store(key, std::memory_order_release);
        return;
    }
}

// Call under g_heldLock.
void UnlistIndex(HMODULE module) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(module);
    for (size_t probe = 0, i = StringIndexHome(key); probe < kStringIndexSlots;
         ++probe, i = (i + 1) & (kStringIndexSlots - 1)) {
        const uintptr_t held = g_stringIndex[i].handle.load(std::memory_order_relaxed);
        if (held == 0) return;
        if (held == key) {
            g_stringIndex[i].handle.store(kVacated, std::memory_order_release);
            return;
        }
    }
}

// The held modules, one node each, so that nothing is left once the last is released.
SRWLOCK g_heldLock = SRWLOCK_INIT;
HeldModule* g_held = nullptr;

class HeldLock {
public:
    HeldLock() noexcept { ::AcquireSRWLockExclusive(&g_heldLock); }
    ~HeldLock() { ::ReleaseSRWLockExclusive(&g_heldLock); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
};

class SharedHeldLock {
public:
    SharedHeldLock() noexcept { ::AcquireSRWLockShared(&g_heldLock); }
    ~SharedHeldLock() { ::ReleaseSRWLockShared(&g_heldLock); }
    SharedHeldLock(const SharedHeldLock&) = delete;
    SharedHeldLock& operator=(const SharedHeldLock&) = delete;
};

// Counts one more reference to the module of that file, if it is held. Call under the lock.
HMODULE Reference(const FileIdentity& identity) {
    for (HeldModule* held = g_held; held; held = held->next) {
        if (held->identity == identity) {
            held->references.fetch_add(1, std::memory_order_relaxed);
            return held->handle;
        }
    }
    return nullptr;
}

bool SameFileAtSamePath(const HeldModule& held, LPCWSTR path, const FileIdentity& identity) {
    const FileIdentity& kept = held.identity;
    return held.path && kept.indexHigh == identity.indexHigh && kept.indexLow == identity.indexLow &&
           kept.size == identity.size &&
           kept.written.dwLowDateTime == identity.written.dwLowDateTime &&
           kept.written.dwHighDateTime == identity.written.dwHighDateTime &&
           _wcsicmp(held.path.get(), path) == 0;
}

// The same, for a file opened at the path a held module came from, whose volume is not read: the
// same path, file index, size and write time are the held file. Call under the lock.
HMODULE ReferenceAtPath(LPCWSTR path, const FileIdentity& identity) {
    for (HeldModule* held = g_held; held; held = held->next) {
        if (SameFileAtSamePath(*held, path, identity)) {
            held->references.fetch_add(1, std::memory_order_relaxed);
            return held->handle;
        }
    }
    return nullptr;
}

typedef LONG(NTAPI* QueryInformationFile)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
const ULONG kFileInternalInformation = 6;

// The file's index, size, write time and kind from its handle alone, leaving the volume's
// serial number out: under Wine that one read costs more than the rest of a held load. False
// when any of them cannot be read.
bool ReadFileWithoutVolume(HANDLE file, FILE_STANDARD_INFO& standard, FileIdentity& identity) {
    FILE_BASIC_INFO basic;
    LARGE_INTEGER index;
    IO_STATUS_BLOCK io;
    const QueryInformationFile query =
        NtdllFunction<QueryInformationFile>("NtQueryInformationFile");
    if (!query || query(file, &io, &index, sizeof index, kFileInternalInformation) < 0 ||
        !::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    identity = FileIdentity{0, static_cast<DWORD>(index.QuadPart >> 32),
                            static_cast<DWORD>(index.QuadPart),
                            static_cast<DWORD>(standard.EndOfFile.QuadPart),
                            {static_cast<DWORD>(basic.LastWriteTime.QuadPart),
                             static_cast<DWORD>(basic.LastWriteTime.QuadPart >> 32)}};
    return true;
}

bool PathFoldersOff() {
    const platform::Injection* table = platform::g_injection;
    return table && table->changeWatchesOff.load(std::memory_order_relaxed);
}

void CountLoadByFolders() {
    platform::Injection* table = platform::g_injection;
    if (table) table->heldLoadsByTimes.fetch_add(1, std::memory_order_relaxed);
}

// The held module loaded from path, when every folder of the path shows the times it had when
// the file was last found there: no open, no close, one query per folder.
HMODULE HeldByPathFolders(LPCWSTR path) {
    if (PathFoldersOff()) return nullptr;
    SharedHeldLock lock;
    for (HeldModule* held = g_held; held; held = held->next) {
        if (!held->pathFolders || held->pathFoldersStale.load(std::memory_order_relaxed) ||
            _wcsicmp(held->path.get(), path) != 0) {
            continue;
        }
        if (!FoldersUnchanged(*held->pathFolders)) {
            held->pathFoldersStale.store(true, std::memory_order_relaxed);
            continue;
        }
        held->references.fetch_add(1, std::memory_order_relaxed);
        CountLoadByFolders();
        return held->handle;
    }
    return nullptr;
}

HeldModule* FindHeld(HMODULE module) {
    for (HeldModule* held = g_held; held; held = held->next) {
        if (held->handle == module) return held;
    }
    return nullptr;
}

// Keeps module's path's folders open now that its file was found there again by identity, for
// the loads after this one; nothing is kept while a folder's time has not settled, nor for a
// module mapped as the file's bytes, which can still be written. The caller holds a reference,
// so the module stays listed.
void KeepPathFolders(HMODULE module, HANDLE file, LPCWSTR path, FILETIME readStart) {
    if (PathFoldersOff() || (reinterpret_cast<uintptr_t>(module) & 3) == 1) return;
    VolumeVerdict volume = VolumeVerdict::kRefused;
    {
        HeldLock lock;
        if (const HeldModule* held = FindHeld(module)) volume = held->volume;
    }
    if (volume == VolumeVerdict::kUnasked) {
        volume = VolumeKeepsFolderTimes(file) ? VolumeVerdict::kKeepsFolderTimes : VolumeVerdict::kRefused;
    }
    std::unique_ptr<PathFolders> folders;
    if (volume == VolumeVerdict::kKeepsFolderTimes) folders = OpenSettledFolders(path, readStart);
    HeldLock lock;
    HeldModule* held = FindHeld(module);
    if (!held) return;
    held->volume = volume;
    held->pathFolders.swap(folders);  // the old ones close once the lock is left
    held->pathFoldersStale.store(false, std::memory_order_relaxed);
}

// The held module of the file open at path, when the file's index, size and write time, read
// without its volume, are those of a module loaded from the same path; null otherwise.
HMODULE HeldAtPath(HANDLE file, LPCWSTR path, FILETIME readStart) {
    FILE_STANDARD_INFO standard;
    FileIdentity identity;
    if (!ReadFileWithoutVolume(file, standard, identity) || standard.Directory ||
        standard.EndOfFile.QuadPart > kMaxModuleBytes) {
        return nullptr;
    }
    HMODULE held;
    {
        HeldLock lock;
        held = ReferenceAtPath(path, identity);
    }
    if (held) KeepPathFolders(held, file, path, readStart);
    return held;
}

// Opens the file sharing reading only: while it is open nobody can write, rename or delete it,
// so the file whose identity is read is the file that gets mapped.
DWORD OpenModuleFile(LPCWSTR path, UniqueFile& file, FileIdentity& identity, HMODULE& held) {
    held = nullptr;
    if (Injected(ERROR_SHARING_VIOLATION)) return ERROR_SHARING_VIOLATION;
    FILETIME readStart;
    ::GetSystemTimeAsFileTime(&readStart);
    file.reset(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return IsNotFound(::GetLastError()) ? ERROR_MOD_NOT_FOUND : ::GetLastError();
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) return ERROR_MOD_NOT_FOUND;
    held = HeldAtPath(file.get(), path, readStart);
    if (held) return ERROR_SUCCESS;
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ERROR_MOD_NOT_FOUND;
    }
    // Refused before the loader maps anything of it.
    if (information.nFileSizeHigh != 0 || information.nFileSizeLow > kMaxModuleBytes) {
        return ERROR_BAD_EXE_FORMAT;
    }
    identity = FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                            information.nFileIndexLow, information.nFileSizeLow,
                            information.ftLastWriteTime};
    return ERROR_SUCCESS;
}

// Loads the module at a full path, or counts one more reference to it when it is held.
HMODULE LoadHeld(LPCWSTR path) {
    if (HMODULE held = HeldByPathFolders(path)) return held;
    UniqueFile file;
    FileIdentity identity;
    HMODULE held;
    const DWORD status = OpenModuleFile(path, file, identity, held);
    if (status != ERROR_SUCCESS) {
        ::SetLastError(status);
        return nullptr;
    }
    if (held) return held;
    {
        HeldLock lock;
        if (HMODULE module = Reference(identity)) return module;
    }
    // Resource data the portable reader refuses is no module, as on POSIX: LoadStringW would
    // walk such a block past its section and off the mapping.
    DWORD checked = CheckResourceData(file.get(), identity.size);
    if (checked != ERROR_SUCCESS) {
        ::SetLastError(checked == errors::kErrorBadFormat ? ERROR_BAD_EXE_FORMAT : checked);
        return nullptr;
    }
    // Mapped with no lock held; a thread that mapped the same file meanwhile wins.
    UniqueModule mapped(Injected(ERROR_NOT_ENOUGH_MEMORY)
                            ? nullptr
                            : ::LoadLibraryExW(path, nullptr, kAsImageResource));
    if (!mapped) return nullptr;
    std::unique_ptr<HeldModule> node(new (std::nothrow) HeldModule);
    if (!node) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    node->handle = mapped.get();
    node->identity = identity;
    // Without a copy of its path the module is found by its whole identity only.
    const size_t pathLength = wcslen(path);
    node->path.reset(new (std::nothrow) WCHAR[pathLength + 1]);
    if (node->path) memcpy(node->path.get(), path, (pathLength + 1) * sizeof(WCHAR));
    // Indexed with no lock held; a module the index cannot serve is left to LoadStringW, unless
    // the mapping itself ends inside its resource data.
    bool indexed;
    checked = IndexStrings(node->handle, identity.size, node->strings, indexed);
    if (checked == errors::kErrorBadFormat) {
        ::SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // Resource data mapped with no access is no module: no lookup may touch it.
    if (checked == errors::kErrorNoAccess) {
        ::SetLastError(ERROR_NOACCESS);
        return nullptr;
    }
    if (!indexed) node->strings = formats::PeStringTable();
    HeldLock lock;
    if (HMODULE module = Reference(identity)) return module;  // node and mapped go on the way out
    node->next = g_held;
    g_held = node.release();
    if (indexed) ListIndex(*g_held);
    return mapped.release();
}

}  // namespace

bool HasStringIndex(HMODULE module) { return FindIndex(module) != nullptr; }

HMODULE LoadFromApplicationThenSystemDirectory(LPCWSTR fileName) {
    std::unique_ptr<WCHAR[]> path = NewPathBuffer();
    if (!path) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t (*const directories[])(WCHAR*) = {ApplicationDirectory, SystemDirectoryWithSeparator};
    for (size_t (*directory)(WCHAR*) : directories) {
        const size_t length = directory(path.get());
        if (length == 0) continue;
        if (!AppendWithExtension(path.get(), length, fileName)) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        HMODULE module = LoadHeld(path.get());
        // Only a missing file moves the search on, as the loader's own search does.
        if (module || !IsNotFound(::GetLastError())) return module;
    }
    ::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

}  // namespace win32

namespace platform {

StringIndexSlot g_stringIndex[kStringIndexSlots];

#if defined(__i386__) && !defined(__SSE2__)
extern const bool g_hasVectorMoves = ::IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE);

// Flattened: the short copy's moves are built here, for SSE2, rather than called.
__attribute__((target("sse2"), flatten)) void CopyVectorBytes(void* out, const void* in,
                                                             size_t bytes) {
    CopyShortBytes(out, in, bytes);
}
#endif

bool IsAbsolutePath(LPCWSTR path) {
    if (!path) return false;
    const bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && win32::IsSeparator(path[2]);
    return drive || (win32::IsSeparator(path[0]) && win32::IsSeparator(path[1]));
}

HINSTANCE ModuleLoad(LPCWSTR path) {
    if (!path) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (IsAbsolutePath(path)) {
        std::unique_ptr<WCHAR[]> file = win32::NewPathBuffer();
        if (!file) {
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (!win32::AppendWithExtension(file.get(), 0, path)) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        if (win32::NamesNoFolder(file.get())) {
            ::SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return win32::LoadHeld(file.get());
    }
    // A relative path never comes from the current directory or PATH, where a planted file
    // could wait.
    if (win32::LeansOnCurrentDirectory(path)) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return win32::LoadFromApplicationThenSystemDirectory(path);
}

bool ModuleFree(HINSTANCE module) {
    win32::HeldModule* released = nullptr;
    {
        win32::HeldLock lock;
        for (win32::HeldModule** link = &win32::g_held; *link; link = &(*link)->next) {
            if ((*link)->handle != module) continue;
            if (--(*link)->references > 0) return true;
            released = *link;
            *link = released->next;
            win32::UnlistIndex(released->handle);
            break;
        }
    }
    if (!released) {
        // FreeLibrary's answer for a handle that is no module.
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    const bool freed = ::FreeLibrary(released->handle) != FALSE;
    delete released;
    return freed;
}

int ModuleLoadStringOutOfLine(HINSTANCE module, UINT id, WCHAR* buffer, int capacity) {
    // LoadStringW given no room hands out a read-only pointer into the module instead of a copy.
    if (capacity < 1) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A string the index holds is copied as LoadStringW copies it. On success, from either
    // path, the thread's last-error code is left as it was, as LoadStringW leaves it. A miss,
    // and a buffer with no room beyond the terminator, go to LoadStringW for its own answer and
    // error code.
    const uint8_t* units;
    uint32_t found;
    if (module && capacity > 1 && buffer) {
        const formats::PeStringTable* strings = win32::FindIndex(module);
        if (strings && strings->Find(id, units, found)) {
            const uint32_t stored = found < uint32_t(capacity) - 1 ? found : uint32_t(capacity) - 1;
            CopyShortBytes(buffer, units, stored * sizeof(WCHAR));
            buffer[stored] = 0;
            return static_cast<int>(stored);
        }
    }
    const DWORD kept = ::GetLastError();
    ::SetLastError(ERROR_SUCCESS);
    const int length = ::LoadStringW(module, id, buffer, capacity);
    if (length > 0) {
        ::SetLastError(kept);
        return length;
    }
    // A missing string leaves the buffer untouched; the caller is promised a terminated one.
    buffer[0] = L'\0';
    if (::GetLastError() != ERROR_SUCCESS) return 0;
    // No room for one character, or an id absent from a block that exists: neither has a code
    // of its own. Asked with no room, LoadStringW gives the string's length without copying it.
    const WCHAR* text = nullptr;
    bool exists = capacity == 1 &&
                  ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0) > 0;
    ::SetLastError(exists ? ERROR_INSUFFICIENT_BUFFER : ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
}

}  // namespace platform
}  // namespace ml
