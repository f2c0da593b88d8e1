// The calling thread's error message: the system's text for the last error code, or a text of
// the library's own, kept in the thread's error buffer.
#include "boundary/boundary.h"
#include "threads/thread_buffers.h"
#include "base/wide.h"
#include "platform/platform.h"

namespace ml {

namespace {

// Stores text whole when the buffer can be given room, else cut to the buffer it keeps.
void StoreError(LPCWSTR text) noexcept {
    ThreadBuffers* record = GetThreadBuffers();
    if (!record) return;
    size_t length = WideLength(text);
    DWORD need = length >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(length + 1);
    ResizeBuffer(record->pszError, record->cchError, need, BufferFill::kWhole);
    WideCopy(record->pszError, record->cchError, text);
    SetThreadBuffers(record);
}

}  // namespace

void RecordSystemError() noexcept {
    DWORD code = platform::LastError();
    platform::SystemMessageText text(code, true);
    // No text for the code: the previous message stays.
    if (text.get()) StoreError(text.get());
}

void RecordUserError(LPCWSTR message) noexcept { StoreError(message ? message : ML_TEXT("")); }

void RecordInvalidParameter() noexcept {
    platform::SetLastError(platform::kErrorInvalidParameter);
    RecordSystemError();
}

void RecordEscapedException() noexcept {
    platform::SetLastError(platform::kErrorNotEnoughMemory);
    RecordSystemError();
}

}  // namespace ml

void CMultiLang::GetError() noexcept { ml::RecordSystemError(); }

void CMultiLang::SetUserError(LPCWSTR message) noexcept { ml::RecordUserError(message); }

void CMultiLang::GetErrorMessage(LPWSTR buffer, int size) noexcept {
    // A null buffer or a size below 1 has no room even for a terminator: nothing is written.
    if (!buffer || size < 1) return;
    ml::ThreadBuffers* record = ml::GetThreadBuffers();
    if (!record) {
        buffer[0] = 0;
        return;
    }
    if (static_cast<int64_t>(size) >= static_cast<int64_t>(record->cchError)) {
        for (DWORD i = 0; i < record->cchError; ++i) buffer[i] = record->pszError[i];
    } else {
        for (int i = 0; i < size - 1; ++i) buffer[i] = record->pszError[i];
        buffer[size - 1] = 0;
    }
}
