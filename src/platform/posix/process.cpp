// POSIX: the system directory, the host executable's path and the session number.
#include "platform/platform.h"
#include "platform/posix/locations.h"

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
    posix::LocationsInUse locations;
    const std::u16string& directory = locations.SystemDirectoryUtf16();
    size_t length = directory.size();
    while (length > 1 && directory[length - 1] == u'/') --length;
    if (length + 1 > capacity) return static_cast<UINT>(length + 1);
    directory.copy(buffer, length);
    buffer[length] = 0;
    return static_cast<UINT>(length);
}

DWORD HostExecutablePath(WCHAR* buffer, DWORD capacity) {
    bool outOfMemory = false;
    const std::u16string& text = posix::ExecutablePathUtf16(&outOfMemory);
    if (text.empty()) {
        SetLastError(outOfMemory ? kErrorNotEnoughMemory : kErrorFileNotFound);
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
