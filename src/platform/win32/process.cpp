// Process and system seam on Win32.
#include "platform/win32/windows.h"

#include "platform/win32/locations.h"

#include "platform/platform.h"

#include <string.h>
#include <wchar.h>

namespace ml {
namespace platform {

namespace {

// The host's directory as GetSystemDirectoryW gives its own: no trailing separator, and the
// capacity needed when the buffer is too small.
UINT HostSystemDirectory(LPCWSTR directory, WCHAR* buffer, UINT capacity) {
    UINT length = static_cast<UINT>(wcslen(directory));
    while (length > 0 && (directory[length - 1] == L'\\' || directory[length - 1] == L'/')) --length;
    if (length + 1 > capacity) return length + 1;
    memcpy(buffer, directory, length * sizeof(WCHAR));
    buffer[length] = L'\0';
    return length;
}

}  // namespace

// The 32-bit system directory from either DLL, as the registry's 32-bit view: a 32-bit process on
// 64-bit Windows is sent to SysWOW64, so that is where an installation's TLCOMSQL folder is.
UINT SystemDirectory(WCHAR* buffer, UINT capacity) {
    if (win32::Injected(ERROR_NOT_ENOUGH_MEMORY)) return 0;
    win32::LocationsInUse locations;
    if (locations->systemDirectory[0]) return HostSystemDirectory(locations->systemDirectory, buffer, capacity);
#if defined(_WIN64)
    const UINT length = ::GetSystemWow64DirectoryW(buffer, capacity);
    if (length != 0 || ::GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) return length;
#endif
    return ::GetSystemDirectoryW(buffer, capacity);
}

DWORD HostExecutablePath(WCHAR* buffer, DWORD capacity) {
    if (capacity == 0) return 0;
    const DWORD length =
        win32::Injected(ERROR_NOT_ENOUGH_MEMORY) ? 0 : ::GetModuleFileNameW(nullptr, buffer, capacity);
    if (length == 0) {
        buffer[0] = L'\0';
        return 0;
    }
    // A cut path fills the buffer; Windows XP then leaves it without a terminator.
    if (length >= capacity) {
        buffer[capacity - 1] = L'\0';
        return capacity - 1;
    }
    return length;
}

bool ProcessSessionId(DWORD* session) {
    // Looked up at run time: where kernel32 lacks it (Windows NT 4.0), the session is unknown
    // instead of the whole library failing to load.
    if (win32::Injected(ERROR_NOT_ENOUGH_MEMORY)) return false;
    win32::UniqueModule kernel(::LoadLibraryW(L"kernel32.dll"));
    if (!kernel) return false;
    const FARPROC found = ::GetProcAddress(kernel.get(), "ProcessIdToSessionId");
    if (!found) return false;
    typedef BOOL(WINAPI * ProcessIdToSessionIdFunction)(DWORD, DWORD*);
    ProcessIdToSessionIdFunction processIdToSessionId;
    memcpy(&processIdToSessionId, &found, sizeof processIdToSessionId);
    DWORD number = 0;
    if (!processIdToSessionId(::GetCurrentProcessId(), &number)) return false;
    *session = number;
    return true;
}

uint16_t SystemDefaultLangID() {
    return ::GetSystemDefaultLangID();
}

}  // namespace platform
}  // namespace ml
