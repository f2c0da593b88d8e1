// POSIX: the thread's last-error code (Win32 numbers), the thread's record and the process-wide
// lock.
#include "platform/platform.h"
#include "platform/posix/locations.h"

#include <pthread.h>

namespace ml {
namespace platform {

namespace {

thread_local DWORD t_lastError = 0;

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

}  // namespace platform
}  // namespace ml
