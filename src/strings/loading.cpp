// Strings from the object's resource module, into the caller's buffer or the thread's own.
#include "threads/thread_buffers.h"
#include "boundary/boundary.h"
#include "platform/platform.h"

namespace {

const DWORD kFirstRequest = 128;
const DWORD kGrowthStep = 128;
const DWORD kCompletenessMargin = 2;

const WCHAR kEmpty[] = {0};

}  // namespace

namespace {

// Every case of the copy form but a string found whole in place. Out of line, so that the
// common case saves no register and sets up no frame.
__attribute__((noinline)) int LoadResStringOtherwise(HINSTANCE module, UINT id, LPWSTR out,
                                                     int size) {
    // No room even for a terminator, or no buffer: nothing is written, on either backend
    // (LoadStringW would hand out a pointer into the module through out).
    if (size < 1 || !out) {
        ml::RecordInvalidParameter();
        return 0;
    }
    int length = ml::platform::ModuleLoadStringOutOfLine(module, id, out, size);
    if (length > 0) return length;
    ml::RecordSystemError();
    if (out) out[0] = 0;
    return 0;
}

}  // namespace

int CMultiLang::LoadResString(UINT id, LPWSTR out, int size) noexcept {
    if (out) {
        const int copied = ml::platform::ModuleLoadStringInPlace(m_hResource, id, out, size);
        if (copied >= 0) return copied;
    }
    return LoadResStringOtherwise(m_hResource, id, out, size);
}

namespace {

// Everything but a string that loads whole into a buffer the sizing rule keeps as it is: the
// first use, a failed load, a buffer to be grown. Out of line, so the common path stays short.
__attribute__((noinline)) LPCWSTR LoadIntoThreadBuffer(CMultiLang& object, UINT id) {
    ml::ThreadBuffers* record = ml::GetThreadBuffers();
    if (!record) {
        ml::platform::SetLastError(ml::platform::kErrorNotEnoughMemory);
        return kEmpty;
    }
    DWORD capacity = record->cchString;
    if (capacity < kFirstRequest || capacity > 2 * kFirstRequest || !record->pszString) {
        ml::ResizeBuffer(record->pszString, record->cchString, kFirstRequest);
        capacity = record->cchString;
    }
    DWORD length = static_cast<DWORD>(object.LoadResString(id, record->pszString,
                                                           static_cast<int>(capacity)));
    while (capacity - length < kCompletenessMargin) {
        capacity += kGrowthStep;
        if (!ml::ResizeBuffer(record->pszString, record->cchString, capacity)) {
            // No room for the whole string: an empty result, as a failed load gives.
            ml::platform::SetLastError(ml::platform::kErrorNotEnoughMemory);
            ml::RecordSystemError();
            break;
        }
        length = static_cast<DWORD>(object.LoadResString(id, record->pszString, capacity));
    }
    ml::SetThreadBuffers(record);
    return record->pszString;
}

}  // namespace

LPCWSTR CMultiLang::LoadResString(UINT id) noexcept {
    // A thread without its record yet takes the out-of-line way, which makes it.
    auto* record = static_cast<ml::ThreadBuffers*>(ml::platform::ThreadRecord());
    // The sizing rule keeps a buffer of kFirstRequest to twice that as it is, and the load writes
    // the terminator the rule would: for a string that fits, nothing else is done. Straight to the
    // platform's in-place answer: the exported member would cost a call through the PLT, and any
    // other answer is the out-of-line way's, so the common case calls nothing and saves no
    // register. A record's string buffer is never null. Offering the buffer short of its margin
    // makes a string the answer takes one that leaves the margin.
    if (record && record->cchString - kFirstRequest <= kFirstRequest) {
        LPWSTR buffer = record->pszString;
        const int capacity = static_cast<int>(record->cchString - (kCompletenessMargin - 1));
        if (ml::platform::ModuleLoadStringInPlace(m_hResource, id, buffer, capacity) >= 0) {
            return buffer;
        }
    }
    return LoadIntoThreadBuffer(*this, id);
}
