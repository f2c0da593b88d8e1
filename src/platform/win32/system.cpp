// Win32: the thread's last-error code, the thread-local slot, the process-wide lock and the system
// message table.
#include "platform/win32/windows.h"

#include "platform/platform.h"

namespace ml {
namespace platform {

const WCHAR kPathSeparator = L'\\';

DWORD LastError() { return ::GetLastError(); }

void SetLastError(DWORD code) { ::SetLastError(code); }

DWORD TlsAllocate(void (*)(void*)) { return ::TlsAlloc(); }  // thread detach frees the records

void TlsRelease(DWORD index) { ::TlsFree(index); }

void* TlsGet(DWORD index) {
    DWORD lastError = ::GetLastError();  // TlsGetValue clears it on success
    void* value = ::TlsGetValue(index);
    ::SetLastError(lastError);
    return value;
}

bool TlsSet(DWORD index, void* value) { return ::TlsSetValue(index, value) != 0; }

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
