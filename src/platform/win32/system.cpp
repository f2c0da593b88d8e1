// Win32: the thread's last-error code, the thread's record in a TLS slot, the process-wide lock and the system
// message table.
#include "platform/win32/windows.h"

#include "platform/win32/injection.h"
#include "platform/win32/locations.h"
#include "platform/platform.h"

namespace ml {
namespace platform {

const WCHAR kPathSeparator = L'\\';

// Null in the shipped DLL; the test build installs its table, freed with the thread slot at unload.
Injection* g_injection = nullptr;

DWORD LastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

DWORD g_recordSlot = TLS_OUT_OF_INDEXES;

// The entry point's thread detach frees the records: no exit hook is kept. The slot of a call's
// locations comes and goes with it.
DWORD OpenThreadSlot(void (*)(void*)) {
    if (g_recordSlot != TLS_OUT_OF_INDEXES) return kTlsOutOfIndexes;  // the one slot is taken
    g_recordSlot = ::TlsAlloc();
    if (g_recordSlot != TLS_OUT_OF_INDEXES && !win32::OpenHeldSetSlot()) {
        ::TlsFree(g_recordSlot);
        g_recordSlot = TLS_OUT_OF_INDEXES;
    }
    return g_recordSlot;
}

void CloseThreadSlot() {
    if (g_recordSlot == TLS_OUT_OF_INDEXES) return;
    ::TlsFree(g_recordSlot);
    g_recordSlot = TLS_OUT_OF_INDEXES;
    win32::CloseHeldSetSlot();
    delete g_injection;
    g_injection = nullptr;
}

bool SetThreadRecord(void* record) {
    return g_recordSlot != TLS_OUT_OF_INDEXES && ::TlsSetValue(g_recordSlot, record) != 0;
}

namespace {
SRWLOCK g_processLock = SRWLOCK_INIT;
}  // namespace

void ProcessLockAcquire() { ::AcquireSRWLockExclusive(&g_processLock); }

void ProcessLockRelease() { ::ReleaseSRWLockExclusive(&g_processLock); }

WCHAR* SystemMessage(DWORD code, bool ignoreInserts) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                  (ignoreInserts ? FORMAT_MESSAGE_IGNORE_INSERTS : 0);
    WCHAR* text = nullptr;
    DWORD length = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                    reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length == 0) return nullptr;
    return text;
}

void FreeSystemMessage(WCHAR* text) {
    if (text) ::LocalFree(text);
}

}  // namespace platform
}  // namespace ml
