// Registry seam on Win32: the local-machine hive, opened for querying values only.
#include "platform/win32/windows.h"

#include "platform/platform.h"

namespace ml {
namespace platform {

RegistryKey RegistryOpen(LPCWSTR subKey) {
    HKEY key = nullptr;
    // The 32-bit view from either DLL: the installation's values, where 64-bit Windows sends a
    // 32-bit process's reads, so that a 32-bit and a 64-bit host of one installation agree.
    const REGSAM access = KEY_QUERY_VALUE | KEY_WOW64_32KEY;
    if (win32::Injected(ERROR_ACCESS_DENIED)) return nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, access, &key) != ERROR_SUCCESS) {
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
