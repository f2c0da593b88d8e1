// What the library does when it is loaded into or unloaded from a process, and when a thread of
// the process starts or ends.
#include "threads/thread_buffers.h"
#include "language/web_client_lang.h"
#include "platform/platform.h"

namespace ml {

namespace {

void OnThreadExit(void* value) {
    ThreadBuffers* record = static_cast<ThreadBuffers*>(value);
    FreeThreadBuffers(record);
}

void ReleaseSlot() {
    platform::CloseThreadSlot();
    g_dwTlsIndex = platform::kTlsOutOfIndexes;
}

void AttachThread() {
    ThreadBuffers* record = nullptr;
    CreateThreadBuffers(record);  // without memory now, the record comes on first use
    SetThreadBuffers(record);
}

void DetachThread() {
    ThreadBuffers* record = static_cast<ThreadBuffers*>(platform::ThreadRecord());
    if (!record) return;
    FreeThreadBuffers(record);
    platform::SetThreadRecord(nullptr);
}

BOOL AttachProcess() {
    ReopenRecordList();
    g_dwTlsIndex = platform::OpenThreadSlot(OnThreadExit);
    if (g_dwTlsIndex == platform::kTlsOutOfIndexes) return 0;
    if (!AllocateWebClientLang()) {  // no room for the language: refuse the load
        ReleaseSlot();
        return 0;
    }
    AttachThread();
    return 1;
}

// At process exit the other threads are gone, perhaps while holding the process-wide lock: take no
// lock and leave their records to the process's end.
void DetachEndingProcess() {
    if (g_dwTlsIndex != platform::kTlsOutOfIndexes) {
        if (void* record = platform::ThreadRecord()) {
            DeleteThreadBuffers(static_cast<ThreadBuffers*>(record));
        }
        ReleaseSlot();
    }
    ReleaseWebClientLang(true);
}

void DetachProcess() {
    DetachThread();
    if (g_dwTlsIndex != platform::kTlsOutOfIndexes) {
        // The key goes first, so no thread's exit frees a record once the list has freed it.
        ReleaseSlot();
    }
    // The records of threads still alive go too: a host that unloads per job with a pool of
    // threads alive would otherwise lose one record a thread at every unload.
    ReleaseListedRecords();
    ReleaseWebClientLang(false);
}

}  // namespace

BOOL OnLibraryEntry(DWORD reason, bool processEnding) {
    switch (reason) {
        case 1:
            return AttachProcess();
        case 2:
            if (g_dwTlsIndex != platform::kTlsOutOfIndexes) AttachThread();
            return 1;
        case 3:
            DetachThread();
            return 1;
        case 0:
            if (processEnding) {
                DetachEndingProcess();
            } else {
                DetachProcess();
            }
            return 1;
        default:
            return 1;
    }
}

}  // namespace ml
