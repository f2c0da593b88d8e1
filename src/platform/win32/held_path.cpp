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

// Looked up at each use, as a function-local static would need the C++ run-time's guard, which
// the DLL does not carry; asked once a module.
QueryVolumeInformation VolumeInformationQuery() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll ? ::GetProcAddress(ntdll, "NtQueryVolumeInformationFile") : nullptr;
    QueryVolumeInformation query;
    memcpy(&query, &found, sizeof query);
    return query;
}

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

// The folder at prefix of path, its own entry even when it is a reparse point, so that a
// junction on the way is seen for what it is; the drive's root as the volume gives it.
UniqueFile OpenFolder(WCHAR* path, size_t prefix, bool root) {
    const WCHAR cut = path[prefix];
    path[prefix] = L'\0';
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (root ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    UniqueFile folder(::CreateFileW(path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
    path[prefix] = cut;
    return folder;
}

// Whether every folder of path, from the file's up, has a settled write time, read by path: a
// few microseconds each, where an open costs two server calls, so that a path whose folders
// are still moving opens none of them.
bool FoldersLookSettled(WCHAR* path, size_t length, int64_t settledBy) {
    for (size_t i = length; i-- > kRootLength - 1;) {
        if (path[i] != L'\\') continue;
        const size_t prefix = i == kRootLength - 1 ? kRootLength : i;
        const WCHAR cut = path[prefix];
        path[prefix] = L'\0';
        WIN32_FILE_ATTRIBUTE_DATA data;
        const bool read = ::GetFileAttributesExW(path, GetFileExInfoStandard, &data) != 0;
        path[prefix] = cut;
        if (!read || Ticks(data.ftLastWriteTime) > settledBy) return false;
    }
    return true;
}

}  // namespace

bool VolumeKeepsFolderTimes(HANDLE file) {
    const QueryVolumeInformation query = VolumeInformationQuery();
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
    std::unique_ptr<WCHAR[]> copy(new (std::nothrow) WCHAR[length + 1]);
    size_t folders = 0;
    for (size_t i = kRootLength - 1; i < length; ++i) folders += path[i] == L'\\';
    std::unique_ptr<PathFolders> kept(new (std::nothrow) PathFolders);
    if (!copy || !kept) return nullptr;
    kept->handles.reset(new (std::nothrow) UniqueFile[folders]);
    kept->times.reset(new (std::nothrow) FolderTimes[folders]);
    if (!kept->handles || !kept->times) return nullptr;
    memcpy(copy.get(), path, (length + 1) * sizeof(WCHAR));

    const int64_t settledBy = Ticks(readStart) - SettledMargin();
    if (!FoldersLookSettled(copy.get(), length, settledBy)) return nullptr;
    for (size_t i = kRootLength - 1; i < length; ++i) {
        if (path[i] != L'\\') continue;
        const bool root = kept->count == 0;
        UniqueFile& folder = kept->handles[kept->count];
        FolderTimes& times = kept->times[kept->count];
        folder = OpenFolder(copy.get(), root ? kRootLength : i, root);
        if (!folder || !ReadTimes(folder.get(), times) || times.written > settledBy ||
            !(times.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (!root && (times.attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
            return nullptr;
        }
        ++kept->count;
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
