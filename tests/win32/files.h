// Files for the Win32 backend's tests: the test executable's folder, a folder of the temporary
// directory, and a file written whole.
#ifndef MULTILANG_TEST_WIN32_FILES_H
#define MULTILANG_TEST_WIN32_FILES_H

#include "platform/win32/windows.h"

#include <string>

namespace mltest {
namespace win32 {

// With its trailing separator.
inline std::wstring ExecutableDirectory() {
    WCHAR path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

// Made when missing; with its trailing separator.
inline std::wstring TemporaryDirectory(const wchar_t* name) {
    WCHAR base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    std::wstring directory = std::wstring(base) + name + L"\\";
    ::CreateDirectoryW(directory.c_str(), nullptr);
    return directory;
}

inline bool WriteFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

}  // namespace win32
}  // namespace mltest

#endif
