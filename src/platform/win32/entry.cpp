// Win32: the DLL entry point hands the four notifications to the library's entry; a reserved pointer
// at process detach means the process is ending rather than unloading the DLL.
#include "platform/win32/windows.h"

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    const BOOL result = ml::OnLibraryEntry(reason, reserved != nullptr);
    // At process exit other threads may have died holding the lock: the system closes the handles.
    if (reason == DLL_PROCESS_DETACH && !reserved) ml::win32::ReleaseKeptAnswers();
    return result;
}
