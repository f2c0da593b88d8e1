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
const size_t kRootLength = 7;  // "\??\X:\"
const size_t kLongestNtPath = 0xFFFE / sizeof(WCHAR);

struct NetworkOpenInformation {
    LARGE_INTEGER creationTime;
    LARGE_INTEGER lastAccessTime;
    LARGE_INTEGER lastWriteTime;
    LARGE_INTEGER changeTime;
    LARGE_INTEGER allocationSize;
    LARGE_INTEGER endOfFile;
    ULONG fileAttributes;
};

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

typedef LONG(NTAPI* QueryFullAttributes)(OBJECT_ATTRIBUTES*, NetworkOpenInformation*);
typedef LONG(NTAPI* QueryVolumeInformation)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
const ULONG kFileFsAttributeInformation = 5;
const ULONG kFileFsDeviceInformation = 4;
const ULONG kNetworkFileSystemDevice = 0x14;
const ULONG kRemoteDevice = 0x10;

// Found once and kept in a plain atomic: a function-local static would need the C++ run-time's
// guard, which the DLL does not carry. Racing threads store the same address.
std::atomic<FARPROC> g_queryFullAttributes{nullptr};
std::atomic<FARPROC> g_queryVolumeInformation{nullptr};

template <typename Function>
Function NtFunction(std::atomic<FARPROC>& kept, const char* name) {
    FARPROC found = kept.load(std::memory_order_relaxed);
    if (!found) {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        found = ntdll ? ::GetProcAddress(ntdll, name) : nullptr;
        kept.store(found, std::memory_order_relaxed);
    }
    Function function;
    memcpy(&function, &found, sizeof function);
    return function;
}

bool ReadStep(const WCHAR* ntPath, USHORT bytes, StepTimes& out) {
    const QueryFullAttributes query =
        NtFunction<QueryFullAttributes>(g_queryFullAttributes, "NtQueryFullAttributesFile");
    if (!query) return false;
    UNICODE_STRING name;
    name.Buffer = const_cast<WCHAR*>(ntPath);
    name.Length = bytes;
    name.MaximumLength = bytes;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    NetworkOpenInformation information;
    if (query(&object, &information) < 0) return false;
    out = StepTimes{information.creationTime.QuadPart, information.lastWriteTime.QuadPart,
                    information.changeTime.QuadPart, information.endOfFile.QuadPart,
                    information.fileAttributes};
    return true;
}

bool SameTimes(const StepTimes& a, const StepTimes& b) {
    return a.created == b.created && a.written == b.written && a.changed == b.changed &&
           a.size == b.size && a.attributes == b.attributes;
}

int64_t Ticks(FILETIME time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

int64_t SettledMargin() {
    const platform::Injection* table = platform::g_injection;
    return table && table->heldPathsSettleAtOnce.load(std::memory_order_relaxed) ? 0 : kSettled100ns;
}

// Only a drive path as GetFullPathNameW writes it is queried as it stands: the NT queries take
// no "." or "..", no trailing dots or spaces, and no forward separators.
bool IsCanonicalDrivePath(LPCWSTR path, size_t length) {
    if (length < 4 || path[1] != L':' || path[2] != L'\\' || length + 4 > kLongestNtPath) return false;
    std::unique_ptr<WCHAR[]> full(new (std::nothrow) WCHAR[length + 2]);
    if (!full) return false;
    const DWORD written = ::GetFullPathNameW(path, static_cast<DWORD>(length + 2), full.get(), nullptr);
    return written == length && wcscmp(full.get(), path) == 0;
}

// The steps' prefix lengths: the root with its separator, each folder without its trailing one,
// the whole path.
size_t ListPrefixes(const WCHAR* ntPath, size_t length, USHORT* prefixBytes) {
    size_t steps = 0;
    prefixBytes[steps++] = static_cast<USHORT>(kRootLength * sizeof(WCHAR));
    for (size_t i = kRootLength; i < length; ++i) {
        if (ntPath[i] == L'\\') prefixBytes[steps++] = static_cast<USHORT>(i * sizeof(WCHAR));
    }
    prefixBytes[steps++] = static_cast<USHORT>(length * sizeof(WCHAR));
    return steps;
}

// A folder on the way, and the file at the end; past the root, no reparse point, whose target
// can be changed in place without any folder's time moving.
bool IsExpectedKind(const StepTimes& step, bool last, bool root) {
    if (!root && (step.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    return ((step.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == !last;
}

}  // namespace

bool VolumeKeepsFolderTimes(HANDLE file) {
    const QueryVolumeInformation query = NtFunction<QueryVolumeInformation>(
        g_queryVolumeInformation, "NtQueryVolumeInformationFile");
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
    return (nameLength == 4 && wcsncmp(volume.name, L"NTFS", 4) == 0) ||
           (nameLength == 4 && wcsncmp(volume.name, L"ReFS", 4) == 0);
}

std::unique_ptr<PathTimes> ReadSettledPathTimes(LPCWSTR path, int64_t size, FILETIME written,
                                                FILETIME readStart) {
    const size_t length = wcslen(path);
    if (!IsCanonicalDrivePath(path, length)) return nullptr;
    std::unique_ptr<PathTimes> times(new (std::nothrow) PathTimes);
    if (!times) return nullptr;
    const size_t ntLength = length + 4;
    times->ntPath.reset(new (std::nothrow) WCHAR[ntLength + 1]);
    size_t separators = 0;
    for (size_t i = 0; i < length; ++i) separators += path[i] == L'\\';
    times->prefixBytes.reset(new (std::nothrow) USHORT[separators + 1]);
    times->times.reset(new (std::nothrow) StepTimes[separators + 1]);
    if (!times->ntPath || !times->prefixBytes || !times->times) return nullptr;
    memcpy(times->ntPath.get(), L"\\??\\", 4 * sizeof(WCHAR));
    memcpy(times->ntPath.get() + 4, path, (length + 1) * sizeof(WCHAR));
    times->steps = ListPrefixes(times->ntPath.get(), ntLength, times->prefixBytes.get());

    // From the file up: the step most recently changed is most often the nearest.
    const int64_t settledBy = Ticks(readStart) - SettledMargin();
    for (size_t i = times->steps; i-- > 0;) {
        StepTimes& step = times->times[i];
        const bool last = i + 1 == times->steps;
        if (!ReadStep(times->ntPath.get(), times->prefixBytes[i], step) ||
            !IsExpectedKind(step, last, i == 0) || step.written > settledBy) {
            return nullptr;
        }
    }
    // The file at the path is the one open: nobody can rename it while it is, and a folder renamed
    // meanwhile moved its parent's time past settledBy.
    const StepTimes& file = times->times[times->steps - 1];
    if (file.size != size || file.written != Ticks(written)) return nullptr;
    return times;
}

bool PathTimesUnchanged(const PathTimes& path) {
    for (size_t i = path.steps; i-- > 0;) {
        StepTimes now;
        if (!ReadStep(path.ntPath.get(), path.prefixBytes[i], now) || !SameTimes(now, path.times[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace win32
}  // namespace ml
