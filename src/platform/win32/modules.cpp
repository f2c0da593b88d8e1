// Resource module seam on Win32: modules are ordinary libraries, so the loader's reference count
// gives one handle per file.
#include "platform/win32/windows.h"

#include "platform/platform.h"

#include <new>
#include <string>

namespace ml {
namespace win32 {
namespace {

const DWORD kSearchDefaultDirs = 0x00001000;  // LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
const DWORD kLongestPath = 32767;

bool HoldsDirectory(LPCWSTR path) {
    for (; *path; ++path) {
        if (*path == L'\\' || *path == L'/' || *path == L':') return true;
    }
    return false;
}

bool IsNotFound(DWORD code) {
    return code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ||
           code == ERROR_PATH_NOT_FOUND;
}

// The host executable's directory with its trailing separator; empty on failure.
std::wstring ApplicationDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= kLongestPath) return std::wstring();
        path.resize(path.size() * 2);
    }
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return std::wstring();
    path.resize(separator + 1);
    return path;
}

std::wstring SystemDirectoryWithSeparator() {
    std::wstring path(MAX_PATH, L'\0');
    UINT length = ::GetSystemDirectoryW(&path[0], UINT(path.size()));
    if (length >= path.size()) {
        path.resize(length);
        length = ::GetSystemDirectoryW(&path[0], UINT(path.size()));
    }
    if (length == 0 || length >= path.size()) return std::wstring();
    path.resize(length);
    path += L'\\';
    return path;
}

}  // namespace

HMODULE LoadFromApplicationThenSystemDirectory(LPCWSTR fileName) {
    try {
        const std::wstring directories[] = {ApplicationDirectory(), SystemDirectoryWithSeparator()};
        for (const std::wstring& directory : directories) {
            if (directory.empty()) continue;
            HMODULE module = ::LoadLibraryW((directory + fileName).c_str());
            // Only a missing file moves the search on, as the loader's own search does.
            if (module || !IsNotFound(::GetLastError())) return module;
        }
        ::SetLastError(ERROR_MOD_NOT_FOUND);
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return nullptr;
}

}  // namespace win32

namespace platform {

HINSTANCE ModuleLoad(LPCWSTR path) {
    if (win32::HoldsDirectory(path)) return ::LoadLibraryW(path);
    // A bare name never comes from the current directory or PATH, where a planted file could wait.
    HMODULE module = ::LoadLibraryExW(path, nullptr, win32::kSearchDefaultDirs);
    if (!module && ::GetLastError() == ERROR_INVALID_PARAMETER) {
        // A loader older than the search flags (Windows 7 without KB2533623) refuses them.
        module = win32::LoadFromApplicationThenSystemDirectory(path);
    }
    return module;
}

bool ModuleFree(HINSTANCE module) {
    return ::FreeLibrary(module) != FALSE;
}

int ModuleLoadString(HINSTANCE module, UINT id, WCHAR* buffer, int capacity) {
    // LoadStringW given no room hands out a read-only pointer into the module instead of a copy.
    if (capacity < 1) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ::SetLastError(ERROR_SUCCESS);
    const int length = ::LoadStringW(module, id, buffer, capacity);
    if (length > 0) return length;
    // A missing string leaves the buffer untouched; the caller is promised a terminated one.
    buffer[0] = L'\0';
    // An id absent from a block that exists fails without a code of its own.
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
}

}  // namespace platform
}  // namespace ml
