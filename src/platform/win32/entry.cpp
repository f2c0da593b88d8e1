// Win32: the DLL entry point hands the four notifications to the module frame.
#include "platform/win32/windows.h"

#include "frame/frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    return ml::OnLibraryEntry(reason);
}
