// Win32: the DLL entry point hands the four notifications to the library's entry; a reserved pointer
// at process detach means the process is ending rather than unloading the DLL.
#include "platform/win32/windows.h"

#include "platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    return ml::OnLibraryEntry(reason, reserved != nullptr);
}
