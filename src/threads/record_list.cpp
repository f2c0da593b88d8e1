// The list of live thread records. Only its own thread reaches a record through the slot, so
// without the list an unload could not free the records of threads that outlive it.
#include "threads/thread_buffers.h"
#include "platform/platform.h"

namespace ml {

namespace {
ThreadBuffers* g_pFirstRecord = nullptr;
bool g_bRecordsReleased = false;  // set by an unload, which freed every listed record
}  // namespace

void ListRecord(ThreadBuffers* record) {
    platform::ProcessLockHold hold;
    record->pPrevRecord = nullptr;
    record->pNextRecord = g_pFirstRecord;
    if (g_pFirstRecord) g_pFirstRecord->pPrevRecord = record;
    g_pFirstRecord = record;
}

bool UnlistRecord(ThreadBuffers* record) {
    platform::ProcessLockHold hold;
    if (g_bRecordsReleased) return false;
    if (record->pPrevRecord) {
        record->pPrevRecord->pNextRecord = record->pNextRecord;
    } else if (g_pFirstRecord == record) {
        g_pFirstRecord = record->pNextRecord;
    } else {
        return true;  // never listed: a record that was not completed
    }
    if (record->pNextRecord) record->pNextRecord->pPrevRecord = record->pPrevRecord;
    record->pPrevRecord = record->pNextRecord = nullptr;
    return true;
}

void ReleaseListedRecords() {
    platform::ProcessLockHold hold;
    g_bRecordsReleased = true;
    ThreadBuffers* record = g_pFirstRecord;
    g_pFirstRecord = nullptr;
    while (record) {
        ThreadBuffers* next = record->pNextRecord;
        DeleteThreadBuffers(record);
        record = next;
    }
}

void ReopenRecordList() {
    platform::ProcessLockHold hold;
    g_bRecordsReleased = false;
}

}  // namespace ml
