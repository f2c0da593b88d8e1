// The test seam, compiled only into the multilang_testing library.
#include "testing/seam.h"

#include "threads/thread_buffers.h"
#include "trace/trace.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"
#include "testing/injection.h"

extern "C" {

// Gives tests C-linkage entry points into the library's internals, nearly all of them plain
// forwards to one ml function. The record functions act on the calling thread's record:
// MultiLangSeamThreadRecord only looks, through platform::ThreadRecord, while the touch, resize
// and fill functions go through GetThreadBuffers, which makes a record on first use. A test that
// wants to see a thread without a record must therefore look before it touches.
void MultiLangSeamSetTraceSink(MultiLangTraceSink sink, void* context) {
    ml::SetTraceSink(sink, context);
}

MultiLangSeamRecord MultiLangSeamThreadRecord() {
    // Zeroed, so a thread without a record reports exists 0 and null pointers.
    MultiLangSeamRecord view = {};
    auto* record = static_cast<ml::ThreadBuffers*>(ml::platform::ThreadRecord());
    if (!record) return view;
    view.exists = 1;
    view.cchString = record->cchString;
    view.cchError = record->cchError;
    // Borrowed from the record: a later resize may free the buffer behind the pointer.
    view.pszString = record->pszString;
    view.pszError = record->pszError;
    return view;
}

int MultiLangSeamTouchThreadRecord() { return ml::GetThreadBuffers() != nullptr; }

long MultiLangSeamLiveRecords() { return ml::g_liveRecords.load(); }

void MultiLangSeamResizeStringBuffer(DWORD need) {
    ml::ThreadBuffers* record = ml::GetThreadBuffers();
    // At the initial capacity of 128, a need of 64 to 128 keeps the buffer; 63 or 129 replaces it.
    if (record) ml::ResizeBuffer(record->pszString, record->cchString, need);
}

void MultiLangSeamFillStringBuffer(LPCWSTR text) {
    ml::ThreadBuffers* record = ml::GetThreadBuffers();
    if (record) ml::WideCopy(record->pszString, record->cchString, text);
}

void MultiLangSeamGetNewBuffer(LPWSTR* buffer, DWORD* capacity, DWORD need) {
    ml::GetNewBuffer(*buffer, *capacity, need);
}

void MultiLangSeamReadRegistryString(LPCWSTR subKey, LPCWSTR valueName, LPWSTR data, DWORD* size) {
    ml::ReadRegistryString(subKey, valueName, data, size);
}

void MultiLangSeamGetLangIDFromRegistry(LPWSTR data, DWORD size) {
    ml::GetLangIDFromRegistry(data, size);
}

int MultiLangSeamGetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) {
    return ml::GetLangIDFromLoginFile(query, language);
}

void MultiLangSeamSetLastError(DWORD code) { ml::platform::SetLastError(code); }

DWORD MultiLangSeamLastError() { return ml::platform::LastError(); }

void MultiLangSeamSetLocations(const char* systemDirectory, const char* registryFile,
                               const char* localeFile) {
    ml::testing::SetLocations(systemDirectory, registryFile, localeFile);
}

void MultiLangSeamSetHostExecutable(const char* path) { ml::testing::SetHostExecutable(path); }

#ifdef _WIN32
void MultiLangSeamFailCalls(int kind, long n, int persistent) {
    // Any kind but 0 means system calls, here and in MultiLangSeamCallsCounted.
    if (kind == 0) {
        ml::testing::FailAllocations(n, persistent != 0);
    } else {
        ml::testing::FailSystemCalls(n, persistent != 0);
    }
}

long MultiLangSeamCallsCounted(int kind) {
    return kind == 0 ? ml::testing::AllocationsCounted() : ml::testing::SystemCallsCounted();
}
#endif
}
