// POSIX: the system directory, the host executable's path and the session number.
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

#include <string>

namespace ml {
namespace platform {

namespace {

// Copies text cut to capacity - 1 characters, terminated; returns the length copied.
DWORD CopyCut(const std::u16string& text, WCHAR* buffer, DWORD capacity) {
    if (capacity == 0) return 0;
    DWORD length = text.size() < capacity ? static_cast<DWORD>(text.size()) : capacity - 1;
    text.copy(buffer, length);
    buffer[length] = 0;
    return length;
}

}  // namespace

const WCHAR kPathSeparator = u'/';

UINT SystemDirectory(WCHAR* buffer, UINT capacity) {
    std::u16string directory;
    if (!formats::ToUtf16(posix::SystemDirectoryPath().data(), posix::SystemDirectoryPath().size(),
                        directory)) {
        SetLastError(kErrorNotEnoughMemory);
        return 0;
    }
    while (directory.size() > 1 && directory.back() == u'/') directory.pop_back();
    if (directory.size() + 1 > capacity) return static_cast<UINT>(directory.size() + 1);
    return CopyCut(directory, buffer, capacity);
}

DWORD HostExecutablePath(WCHAR* buffer, DWORD capacity) {
    const std::u16string& text = posix::ExecutablePathUtf16();
    if (text.empty()) {
        SetLastError(kErrorFileNotFound);
        if (capacity) buffer[0] = 0;
        return 0;
    }
    return CopyCut(text, buffer, capacity);
}

bool ProcessSessionId(DWORD* session) {
    *session = 0;  // no sessions here
    return true;
}

}  // namespace platform
}  // namespace ml
