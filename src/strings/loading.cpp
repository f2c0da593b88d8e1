// Strings from the object's resource module, into the caller's buffer or the thread's own.
#include "frame/frame.h"
#include "platform/platform.h"

namespace {

const DWORD kFirstRequest = 128;
const DWORD kGrowthStep = 128;
const DWORD kCompletenessMargin = 2;

const WCHAR kEmpty[] = {0};

}  // namespace

int CMultiLang::LoadResString(UINT id, LPWSTR out, int size) {
    int length = ml::platform::ModuleLoadString(m_hResource, id, out, size);
    if (length > 0) return length;
    GetError();
    if (out && size >= 1) out[0] = 0;
    return 0;
}

LPCWSTR CMultiLang::LoadResString(UINT id) {
    ml::ThreadBuffers* record = ml::GetThreadBuffers();
    if (!record) {
        ml::platform::SetLastError(ml::platform::kErrorNotEnoughMemory);
        return kEmpty;
    }
    // The sizing rule keeps a buffer of kFirstRequest to twice that as it is, and the load below
    // writes the terminator the rule would: the call is made only when it changes something.
    DWORD capacity = record->cchString;
    if (capacity < kFirstRequest || capacity > 2 * kFirstRequest || !record->pszString) {
        ml::ResizeBuffer(record->pszString, record->cchString, kFirstRequest);
        capacity = record->cchString;
    }
    // Straight to the platform: the exported member would cost a call through the PLT.
    int loaded = ml::platform::ModuleLoadString(m_hResource, id, record->pszString,
                                                static_cast<int>(capacity));
    if (loaded <= 0) {
        GetError();
        record->pszString[0] = 0;
        loaded = 0;
    }
    DWORD length = static_cast<DWORD>(loaded);
    if (capacity - length >= kCompletenessMargin) return record->pszString;

    while (capacity - length < kCompletenessMargin) {
        capacity += kGrowthStep;
        if (!ml::ResizeBuffer(record->pszString, record->cchString, capacity)) {
            // No room for the whole string: an empty result, as a failed load gives.
            ml::platform::SetLastError(ml::platform::kErrorNotEnoughMemory);
            GetError();
            break;
        }
        length = static_cast<DWORD>(LoadResString(id, record->pszString, capacity));
    }
    ml::SetThreadBuffers(record);
    return record->pszString;
}
