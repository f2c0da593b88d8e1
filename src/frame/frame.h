// The module frame: per-thread buffers, the sizing rule, the web-client language, the trace hook
// and the thread's error message.
#ifndef MULTILANG_FRAME_H
#define MULTILANG_FRAME_H

#include "MultiLang.h"
#include "platform/platform.h"

#include <stddef.h>

#include <atomic>

namespace ml {

// Room in each thread's record for a layer above the frame: release runs on data, when it is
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
const size_t kWebClientLangCapacity = 10;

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

// Copies the web-client language, terminator included, into out (kWebClientLangCapacity).
void CopyWebClientLang(WCHAR* out);

// The trace hook: does nothing for hosts and keeps the thread's last-error code.
void Trace(LPCWSTR format, ...);
typedef void (*TraceSink)(LPCWSTR line, void* context);
void SetTraceSink(TraceSink sink, void* context);

// The thread's error message, for code outside CMultiLang's members.
void RecordSystemError() noexcept;
void RecordUserError(LPCWSTR message) noexcept;
// A null pointer argument of an exported function or member: the call fails with error 87 ("The
// parameter is incorrect."), as a copy form with no room does.
void RecordInvalidParameter() noexcept;
// For the handler at an exported entry whose call reaches the standard library behind the seam
// (the POSIX backend's containers): the call then fails as running out of memory does, which is
// what those throw in practice.
void RecordEscapedException() noexcept;

// Such an entry's body as a function-try-block: ML_ENTRY_TRY before it, ML_ENTRY_CATCH(failure)
// after it. The Windows DLL is built without exceptions, and then both are empty.
#if defined(__cpp_exceptions)
#define ML_ENTRY_TRY try
#define ML_ENTRY_CATCH(...)                 \
    catch (...) {                           \
        ::ml::RecordEscapedException();     \
        return __VA_ARGS__;                 \
    }
#else
#define ML_ENTRY_TRY
#define ML_ENTRY_CATCH(...)
#endif

}  // namespace ml

#endif
