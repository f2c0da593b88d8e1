// Registry seam on Win32: the local-machine hive, opened for querying values only.
#include "platform/win32/windows.h"

#include "platform/platform.h"

namespace ml {
namespace platform {

RegistryKey RegistryOpen(LPCWSTR subKey) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return reinterpret_cast<RegistryKey>(key);
}

long RegistryQuery(RegistryKey key, LPCWSTR valueName, WCHAR* data, DWORD* size) {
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
