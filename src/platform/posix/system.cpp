// POSIX: the thread's last-error code (Win32 numbers), the thread-local slot on a pthread key, the
// process-wide lock, and the one table of texts for the error numbers this backend produces.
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
    {kErrorInvalidParameter, u"The parameter is incorrect.\n"},
    {kErrorInsufficientBuffer, u"The data area passed to a system call is too small.\n"},
    {kErrorModNotFound, u"The specified module could not be found.\n"},
    {kErrorMoreData, u"More data is available.\n"},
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

struct KeyDestructor {
    void (*onThreadExit)(void*);
};
KeyDestructor g_keyDestructor{nullptr};

// The library's one slot mirrors its key's value in a thread_local, so a request reads it without
// a call into the threads library; the key remains for its destructor. Only the first key is
// mirrored: a thread's mirror would be stale for any key after it.
pthread_key_t g_mirroredKey;
bool g_keyMirrored = false;
bool g_mirrorTaken = false;
thread_local void* t_mirroredValue = nullptr;

void RunThreadExit(void* value) {
    // The key's value is already cleared; a later use on this thread must not see the old record.
    t_mirroredValue = nullptr;
    if (g_keyDestructor.onThreadExit) g_keyDestructor.onThreadExit(value);
}

}  // namespace

DWORD LastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

DWORD TlsAllocate(void (*onThreadExit)(void*)) {
    g_keyDestructor.onThreadExit = onThreadExit;
    pthread_key_t key;
    if (pthread_key_create(&key, RunThreadExit) != 0) return kTlsOutOfIndexes;
    if (!g_mirrorTaken) {
        g_mirroredKey = key;
        g_keyMirrored = g_mirrorTaken = true;
    }
    return static_cast<DWORD>(key);
}

void TlsRelease(DWORD index) {
    pthread_key_t key = static_cast<pthread_key_t>(index);
    if (g_keyMirrored && key == g_mirroredKey) g_keyMirrored = false;
    pthread_key_delete(key);
}

void* TlsGet(DWORD index) {
    pthread_key_t key = static_cast<pthread_key_t>(index);
    if (g_keyMirrored && key == g_mirroredKey) return t_mirroredValue;
    return pthread_getspecific(key);
}

bool TlsSet(DWORD index, void* value) {
    pthread_key_t key = static_cast<pthread_key_t>(index);
    if (pthread_setspecific(key, value) != 0) return false;
    if (g_keyMirrored && key == g_mirroredKey) t_mirroredValue = value;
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
