#include "platform/win32/held_path.h"

#include <string.h>
#include <wchar.h>
#include <winternl.h>

#include <atomic>
#include <new>

namespace ml {
namespace win32 {
namespace {

// As on POSIX: a change made after the read gets a later time than one this old.
const int64_t kSettled100ns = 3 * 10000000LL;
const size_t kRootLength = 3;  // "X:\"

struct DeviceInformation {
    ULONG deviceType;
    ULONG characteristics;
};

struct AttributeInformation {
    ULONG attributes;
    LONG maximumComponentNameLength;
    ULONG nameBytes;
    WCHAR name[32];
};

typedef LONG(NTAPI* QueryVolumeInformation)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
const ULONG kFileFsAttributeInformation = 5;
const ULONG kFileFsDeviceInformation = 4;
const ULONG kNetworkFileSystemDevice = 0x14;
const ULONG kRemoteDevice = 0x10;

bool ReadTimes(HANDLE folder, FolderTimes& out) {
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(folder, FileBasicInfo, &basic, sizeof basic)) return false;
    out = FolderTimes{basic.CreationTime.QuadPart, basic.LastWriteTime.QuadPart,
                      basic.ChangeTime.QuadPart, basic.FileAttributes};
    return true;
}

bool SameTimes(const FolderTimes& a, const FolderTimes& b) {
    return a.created == b.created && a.written == b.written && a.changed == b.changed &&
           a.attributes == b.attributes;
}

int64_t Ticks(FILETIME time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

int64_t SettledMargin() {
    const platform::Injection* table = platform::g_injection;
    return table && table->heldPathsSettleAtOnce.load(std::memory_order_relaxed) ? 0 : kSettled100ns;
}

// Only a drive path as GetFullPathNameW writes it: its prefixes are then the folders the open
// of the whole went through, with no "." or "..", trailing dots or spaces, or forward separators.
bool IsCanonicalDrivePath(LPCWSTR path, size_t length) {
    if (length < 4 || path[1] != L':' || path[2] != L'\\') return false;
    std::unique_ptr<WCHAR[]> full(new (std::nothrow) WCHAR[length + 2]);
    if (!full) return false;
    const DWORD written = ::GetFullPathNameW(path, static_cast<DWORD>(length + 2), full.get(), nullptr);
    return written == length && wcscmp(full.get(), path) == 0;
}

// The length of each folder of path as a path of its own, the root first ("X:\", "X:\a", ...):
// one per separator.
size_t ListFolders(LPCWSTR path, size_t length, size_t* folders) {
    size_t count = 0;
    for (size_t i = kRootLength - 1; i < length; ++i) {
        if (path[i] != L'\\') continue;
        folders[count] = count == 0 ? kRootLength : i;
        ++count;
    }
    return count;
}

// The path cut to one of its folders for as long as the object lives.
class FolderOfPath {
public:
    FolderOfPath(WCHAR* path, size_t length) noexcept : m_end(path + length), m_cut(*m_end) {
        *m_end = L'\0';
    }
    ~FolderOfPath() { *m_end = m_cut; }
    FolderOfPath(const FolderOfPath&) = delete;
    FolderOfPath& operator=(const FolderOfPath&) = delete;

private:
    WCHAR* m_end;
    WCHAR m_cut;
};

// Whether every folder has a settled write time, read by path from the file's up: a few
// microseconds each, where an open costs two server calls, so that a path whose folders are
// still moving opens none of them.
bool FoldersLookSettled(WCHAR* path, const size_t* folders, size_t count, int64_t settledBy) {
    for (size_t i = count; i-- > 0;) {
        FolderOfPath folder(path, folders[i]);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data) ||
            Ticks(data.ftLastWriteTime) > settledBy) {
            return false;
        }
    }
    return true;
}

// The folder, as its own entry even when it is a reparse point, so that a junction on the way
// is seen for what it is; the drive's root as the volume gives it.
UniqueFile OpenFolder(WCHAR* path, size_t length, bool root) {
    FolderOfPath folder(path, length);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (root ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return UniqueFile(::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
}

}  // namespace

bool VolumeKeepsFolderTimes(HANDLE file) {
    const QueryVolumeInformation query =
        NtdllFunction<QueryVolumeInformation>("NtQueryVolumeInformationFile");
    if (!query) return false;
    IO_STATUS_BLOCK io;
    DeviceInformation device;
    if (query(file, &io, &device, sizeof device, kFileFsDeviceInformation) < 0 ||
        device.deviceType == kNetworkFileSystemDevice || (device.characteristics & kRemoteDevice)) {
        return false;
    }
    // FAT keeps no folder write times as entries change.
    AttributeInformation volume;
    if (query(file, &io, &volume, sizeof volume, kFileFsAttributeInformation) < 0) return false;
    const size_t nameLength = volume.nameBytes / sizeof(WCHAR);
    return nameLength == 4 && (wcsncmp(volume.name, L"NTFS", 4) == 0 || wcsncmp(volume.name, L"ReFS", 4) == 0);
}

std::unique_ptr<PathFolders> OpenSettledFolders(LPCWSTR path, FILETIME readStart) {
    const size_t length = wcslen(path);
    if (!IsCanonicalDrivePath(path, length)) return nullptr;
    size_t separators = 0;
    for (size_t i = kRootLength - 1; i < length; ++i) separators += path[i] == L'\\';
    std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[length + 1]);
    std::unique_ptr<size_t[]> folders(new (std::nothrow) size_t[separators]);
    std::unique_ptr<PathFolders> kept(new (std::nothrow) PathFolders);
    if (!copy || !folders || !kept) return nullptr;
    kept->handles.reset(new (std::nothrow) UniqueFile[separators]);
    kept->times.reset(new (std::nothrow) FolderTimes[separators]);
    if (!kept->handles || !kept->times) return nullptr;
    memcpy(copy.get(), path, (length + 1) * sizeof(WCHAR));
    const size_t count = ListFolders(path, length, folders.get());

    const int64_t settledBy = Ticks(readStart) - SettledMargin();
    if (!FoldersLookSettled(copy.get(), folders.get(), count, settledBy)) return nullptr;
    for (; kept->count < count; ++kept->count) {
        const bool root = kept->count == 0;
        UniqueFile& folder = kept->handles[kept->count];
        FolderTimes& times = kept->times[kept->count];
        folder = OpenFolder(copy.get(), folders[kept->count], root);
        if (!folder || !ReadTimes(folder.get(), times) || times.written > settledBy ||
            !(times.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (!root && (times.attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
            return nullptr;
        }
    }
    return kept;
}

bool FoldersUnchanged(const PathFolders& path) {
    // From the file's folder up: the most recent change is most often the nearest.
    for (size_t i = path.count; i-- > 0;) {
        FolderTimes now;
        if (!ReadTimes(path.handles[i].get(), now) || !SameTimes(now, path.times[i])) return false;
    }
    return true;
}

}  // namespace win32
}  // namespace ml
