// Per-thread records of a string buffer and an error buffer, reached through one thread-local
// slot, and the sizing rule every writer applies before it writes.
#include "base/allocation.h"
#include "threads/thread_buffers.h"
#include "platform/platform.h"

#include <atomic>
#include <new>

namespace ml {

DWORD g_dwTlsIndex = platform::kTlsOutOfIndexes;
std::atomic<long> g_liveRecords{0};

namespace {

const DWORD kLargestNeed = 0x7FFFFFFF;

// Only the error buffer is zeroed: GetErrorMessage may copy its whole capacity out. The string
// buffer is never read past its terminator, so a large one costs no pages until it is written.
LPWSTR AllocateBuffer(DWORD capacity, BufferFill fill) {
    LPWSTR buffer = fill == BufferFill::kWhole ? NewZeroedArray<WCHAR>(capacity)
                                               : NewArray<WCHAR>(capacity);
    if (buffer) buffer[0] = 0;
    return buffer;
}

}  // namespace

void CreateThreadBuffers(ThreadBuffers*& record) {
    record = nullptr;
    ThreadBuffers* created = new (std::nothrow) ThreadBuffers();
    if (!created) return;
    created->pszString = AllocateBuffer(kInitialBufferCapacity, BufferFill::kTerminator);
    created->pszError = AllocateBuffer(kInitialBufferCapacity, BufferFill::kWhole);
    if (!created->pszString || !created->pszError) {
        FreeThreadBuffers(created);
        return;
    }
    created->cchString = kInitialBufferCapacity;
    created->cchError = kInitialBufferCapacity;
    g_liveRecords.fetch_add(1, std::memory_order_relaxed);
    ListRecord(created);
    record = created;
}

ThreadBuffers* GetNewThreadBuffers() {
    if (g_dwTlsIndex == platform::kTlsOutOfIndexes) return nullptr;
    ThreadBuffers* record = nullptr;
    CreateThreadBuffers(record);
    if (record && !platform::SetThreadRecord(record)) FreeThreadBuffers(record);
    return record;
}

void SetThreadBuffers(ThreadBuffers* record) {
    if (!record || g_dwTlsIndex == platform::kTlsOutOfIndexes) return;
    ThreadBuffers* stored = static_cast<ThreadBuffers*>(platform::ThreadRecord());
    if (record == stored) return;
    FreeThreadBuffers(stored);
    platform::SetThreadRecord(record);
}

void FreeThreadBuffers(ThreadBuffers*& record) {
    if (!record) return;
    if (UnlistRecord(record)) DeleteThreadBuffers(record);
    record = nullptr;
}

void DeleteThreadBuffers(ThreadBuffers* record) {
    if (record->pszString && record->pszError) g_liveRecords.fetch_sub(1, std::memory_order_relaxed);
    delete[] record->pszString;
    delete[] record->pszError;
    if (record->extension.release) record->extension.release(record->extension.data);
    delete record;
}

bool ResizeBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need, BufferFill fill) noexcept {
    if (need == 0) need = 1;  // the rule always writes a terminator
    bool ok = true;
    int32_t spare = static_cast<int32_t>(capacity - need);
    if (need > kLargestNeed) {
        ok = false;
    } else if (spare < 0 || spare > static_cast<int32_t>(need) || !buffer) {
        // Allocate before releasing, so a failure leaves the old buffer in place.
        LPWSTR replacement = AllocateBuffer(need, fill);
        if (replacement) {
            delete[] buffer;
            buffer = replacement;
            capacity = need;
        } else {
            ok = spare >= 0 && buffer;  // a buffer that was only too large still serves
        }
    }
    if (buffer) buffer[0] = 0;
    return ok;
}

void GetNewBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need) noexcept {
    ThreadBuffers* record = GetThreadBuffers();
    bool errorBuffer = record && &buffer == &record->pszError;
    ResizeBuffer(buffer, capacity, need, errorBuffer ? BufferFill::kWhole : BufferFill::kTerminator);
}
}  // namespace ml

void CMultiLang::GetNewBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need) noexcept {
    ml::GetNewBuffer(buffer, capacity, need);
}
