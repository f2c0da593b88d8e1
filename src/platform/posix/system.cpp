// POSIX: the thread's last-error code (Win32 numbers), the thread's record, the process-wide lock, and the one table of texts for the error numbers this backend produces.
#include "base/wide.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

#include <pthread.h>
#include <string.h>

#include <new>

namespace ml {
namespace platform {

namespace {

thread_local DWORD t_lastError = 0;

struct ErrorText {
    DWORD code;
    const char16_t* text;
};

// Each text ends in a line break, as the system's texts do.
const ErrorText kErrorTexts[] = {
    {0, u"The operation completed successfully.\n"},
    {kErrorFileNotFound, u"The system cannot find the file specified.\n"},
    {kErrorPathNotFound, u"The system cannot find the path specified.\n"},
    {kErrorAccessDenied, u"Access is denied.\n"},
    {kErrorInvalidHandle, u"The handle is invalid.\n"},
    {kErrorNotEnoughMemory, u"Not enough memory resources are available to process this command.\n"},
    {kErrorBadFormat, u"An attempt was made to load a program with an incorrect format.\n"},
    {kErrorInvalidData, u"The data is invalid.\n"},
    {kErrorNotSupported, u"The request is not supported.\n"},
    {kErrorInvalidParameter, u"The parameter is incorrect.\n"},
    {kErrorBadPathname, u"The specified path is invalid.\n"},
    {kErrorFilenameExcedRange, u"The filename or extension is too long.\n"},
    {kErrorInsufficientBuffer, u"The data area passed to a system call is too small.\n"},
    {kErrorModNotFound, u"The specified module could not be found.\n"},
    {kErrorMoreData, u"More data is available.\n"},
    {kErrorNoUnicodeTranslation, u"No mapping for the Unicode character exists in the target multi-byte code page.\n"},
    {kErrorFileInvalid, u"The volume for a file has been externally altered so that the opened file is no longer valid.\n"},
    {kErrorResourceDataNotFound, u"The specified image file did not contain a resource section.\n"},
    {kErrorResourceTypeNotFound, u"The specified resource type cannot be found in the image file.\n"},
    {kErrorResourceNameNotFound, u"The specified resource name cannot be found in the image file.\n"},
    {kErrorResourceLangNotFound, u"The specified resource language ID cannot be found in the image file.\n"},
    {0x80004003u, u"Invalid pointer\n"},
    {0x80004005u, u"Unspecified error\n"},
    {0x8000FFFFu, u"Catastrophic failure\n"},
    {0x8007000Eu, u"Not enough memory resources are available to complete this operation.\n"},
};

// A pthread key only for its destructor, the thread-exit hook: the record itself is read from
// t_threadRecord, without a call into the threads library.
pthread_key_t g_exitKey;
bool g_exitKeyOpen = false;
void (*g_onThreadExit)(void*) = nullptr;

void RunThreadExit(void* record) {
    // A later use on this thread, by another key's destructor, must not see the freed record.
    t_threadRecord = nullptr;
    if (g_onThreadExit) g_onThreadExit(record);
}

}  // namespace

DWORD LastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

// A library image's thread-locals start null in every thread, also after a dlclose and dlopen,
// so no thread can read a record of an earlier load.
__thread void* t_threadRecord __attribute__((tls_model("initial-exec"))) = nullptr;

DWORD OpenThreadSlot(void (*onThreadExit)(void*)) {
    if (g_exitKeyOpen) return kTlsOutOfIndexes;  // the library's one slot is taken
    g_onThreadExit = onThreadExit;
    if (pthread_key_create(&g_exitKey, RunThreadExit) != 0) return kTlsOutOfIndexes;
    g_exitKeyOpen = true;
    return static_cast<DWORD>(g_exitKey);
}

void CloseThreadSlot() {
    if (!g_exitKeyOpen) return;
    pthread_key_delete(g_exitKey);
    g_exitKeyOpen = false;
    t_threadRecord = nullptr;
}

bool SetThreadRecord(void* record) {
    if (!g_exitKeyOpen || pthread_setspecific(g_exitKey, record) != 0) return false;
    t_threadRecord = record;
    return true;
}

namespace {
pthread_mutex_t g_processLock = PTHREAD_MUTEX_INITIALIZER;
}  // namespace

void ProcessLockAcquire() { pthread_mutex_lock(&g_processLock); }

void ProcessLockRelease() { pthread_mutex_unlock(&g_processLock); }

WCHAR* SystemMessage(DWORD code, bool) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code != code) continue;
        size_t length = WideLength(entry.text);
        WCHAR* text = new (std::nothrow) WCHAR[length + 1];
        if (text) memcpy(text, entry.text, (length + 1) * sizeof(WCHAR));
        return text;
    }
    return nullptr;
}

void FreeSystemMessage(WCHAR* text) { delete[] text; }

}  // namespace platform
}  // namespace ml
