// Registry seam on Win32: the local-machine hive, opened for querying values only.
#include "platform/win32/windows.h"

#include "platform/win32/locations.h"

#include "platform/platform.h"

namespace ml {
namespace platform {

namespace {

// subKey below the host's key that stands for the hive: false when the whole would not fit.
bool BelowHostKey(LPCWSTR hostKey, LPCWSTR subKey, WCHAR* path, size_t capacity) {
    size_t length = 0;
    for (LPCWSTR part = hostKey; *part; ++part) path[length++] = *part;
    if (*subKey) path[length++] = L'\\';
    for (; *subKey; ++subKey) {
        if (length + 1 >= capacity) return false;
        path[length++] = *subKey;
    }
    path[length] = L'\0';
    return true;
}

}  // namespace

RegistryKey RegistryOpen(LPCWSTR subKey) {
    HKEY key = nullptr;
    // The 32-bit view from either DLL: the installation's values, where 64-bit Windows sends a
    // 32-bit process's reads, so that a 32-bit and a 64-bit host of one installation agree.
    const REGSAM access = KEY_QUERY_VALUE | KEY_WOW64_32KEY;
    if (win32::Injected(ERROR_ACCESS_DENIED)) return nullptr;
    win32::LocationsInUse locations;
    WCHAR below[2 * win32::kLocationCapacity];
    if (subKey && locations->registryKey[0]) {
        if (!BelowHostKey(locations->registryKey, subKey, below, sizeof below / sizeof below[0])) {
            return nullptr;
        }
        subKey = below;
    }
    if (::RegOpenKeyExW(locations->hive, subKey, 0, access, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return reinterpret_cast<RegistryKey>(key);
}

long RegistryQuery(RegistryKey key, LPCWSTR valueName, WCHAR* data, DWORD* size) {
    if (win32::Injected(ERROR_OUTOFMEMORY)) return ERROR_OUTOFMEMORY;
    return ::RegQueryValueExW(reinterpret_cast<HKEY>(key), valueName, nullptr, nullptr,
                              reinterpret_cast<BYTE*>(data), size);
}

void RegistryClose(RegistryKey key) {
    win32::UniqueRegistryKey owner(reinterpret_cast<HKEY>(key));
}

void RegistryHold() {}
void RegistryRelease() {}

}  // namespace platform
}  // namespace ml
