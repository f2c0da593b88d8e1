// Each thread's record: its string and error buffers, the sizing rule they grow by, and the list
// of live records an unload frees.
#ifndef MULTILANG_THREAD_BUFFERS_H
#define MULTILANG_THREAD_BUFFERS_H

#include "MultiLang.h"
#include "platform/platform.h"

#include <stddef.h>

#include <atomic>

namespace ml {

// Room in each thread's record for a layer above this one: release runs on data, when it is
// set, as the record goes.
struct ThreadExtension {
    void* data;
    void (*release)(void* data);
};

struct ThreadBuffers {
    LPWSTR pszString;  // never null in a record that is in use
    LPWSTR pszError;
    DWORD cchString;
    DWORD cchError;
    ThreadExtension extension;  // the formatter's cache (src/strings), made on the first format
    // Links in the list of live records, through which an unload frees those of live threads.
    ThreadBuffers* pPrevRecord;
    ThreadBuffers* pNextRecord;
};

const DWORD kInitialBufferCapacity = 128;

extern DWORD g_dwTlsIndex;
// Records alive in the process, for the library's tests.
extern std::atomic<long> g_liveRecords;

void CreateThreadBuffers(ThreadBuffers*& record);
ThreadBuffers* GetNewThreadBuffers();

// The calling thread's record, created on first use; null only when memory or the slot is missing.
// Inline: every request that uses a thread buffer starts here.
inline ThreadBuffers* GetThreadBuffers() {
    if (void* record = platform::ThreadRecord()) return static_cast<ThreadBuffers*>(record);
    return GetNewThreadBuffers();
}
void SetThreadBuffers(ThreadBuffers* record);
void FreeThreadBuffers(ThreadBuffers*& record);
// Frees the record and its buffers and leaves the list alone.
void DeleteThreadBuffers(ThreadBuffers* record);

// The list of live records, under the process-wide lock: a record is listed once it is complete
// and unlisted when it is freed. An unload frees every record still listed.
void ListRecord(ThreadBuffers* record);
// Takes the record off the list; false when an unload has freed it already, so its thread's exit
// must leave it alone.
bool UnlistRecord(ThreadBuffers* record);
void ReleaseListedRecords();
void ReopenRecordList();

// What a buffer the sizing rule allocates holds besides its terminator: zeros throughout for the
// error buffer, whose whole capacity GetErrorMessage may copy out; nothing for the string buffer.
enum class BufferFill { kTerminator, kWhole };

// The sizing rule: afterwards need <= capacity <= 2 * need and the buffer is empty. False when the
// buffer could not be given room for need (a need of 0 counts as 1; more than 0x7FFFFFFF or more
// than can be allocated fails): the old buffer and capacity then stay, emptied.
bool ResizeBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need,
                  BufferFill fill = BufferFill::kTerminator) noexcept;
// CMultiLang::GetNewBuffer, which is a shell over it: the sizing rule, filling the calling
// thread's error buffer whole.
void GetNewBuffer(LPWSTR& buffer, DWORD& capacity, DWORD need) noexcept;

}  // namespace ml

#endif
