// Positional format strings: the buffer form, the identifier form and the parse step they share.
#include "strings/formatting.h"

#include "frame/allocation.h"
#include "frame/frame.h"
#include "frame/wide.h"
#include "platform/platform.h"
#include "strings/pattern.h"

#include <limits.h>
#include <string.h>

#include <memory>
#include <new>

namespace ml {

namespace {

// The buffer form has no size: the caller answers for the room, and int bounds the result.
const size_t kUnboundedCapacity = INT_MAX;
const size_t kInlinePatternCapacity = 256;

}  // namespace

int FormatIntoBuffer(LPWSTR out, size_t capacity, LPCWSTR pattern, va_list args,
                     bool refuseLonger) noexcept {
    int result = FormatPattern(out, capacity, pattern, args);
    if (result == kFormatNoRoom) {
        if (refuseLonger) {
            out[0] = 0;
            platform::SetLastError(platform::kErrorInsufficientBuffer);
            RecordSystemError();
            return 0;
        }
        result = static_cast<int>(WideLength(out));
    }
    if (result == 0) RecordSystemError();
    return result;
}

}  // namespace ml

using namespace ml;

int CMultiLang::ParseFormat(LPWSTR out, LPCWSTR pattern, int* order) noexcept {
    return ParsePattern(out, pattern, order);
}

int CMultiLang::FormatString(LPWSTR out, LPCWSTR pattern, ...) noexcept {
    va_list args;
    va_start(args, pattern);
    int result = FormatIntoBuffer(out, kUnboundedCapacity, pattern, args, false);
    va_end(args);
    return result;
}

LPCWSTR CMultiLang::FormatString(UINT id, UINT size, ...) noexcept {
    LPCWSTR loaded = LoadResString(id);
    ThreadBuffers* record = GetThreadBuffers();
    if (!record) return loaded;

    // The pattern lives in the buffer the result goes to: copy it out before the buffer is resized.
    size_t length = WideLength(loaded);
    WCHAR inlineCopy[kInlinePatternCapacity];
    std::unique_ptr<WCHAR[]> heapCopy;
    WCHAR* pattern = inlineCopy;
    if (length >= kInlinePatternCapacity) {
        heapCopy.reset(NewArray<WCHAR>(length + 1));
        if (!heapCopy) {
            record->pszString[0] = 0;
            platform::SetLastError(platform::kErrorNotEnoughMemory);
            GetError();
            return record->pszString;
        }
        pattern = heapCopy.get();
    }
    memcpy(pattern, loaded, (length + 1) * sizeof(WCHAR));

    ResizeBuffer(record->pszString, record->cchString, size);
    // Never past the buffer held, whatever size asked for; a longer result is cut.
    size_t capacity = size < record->cchString ? (size ? size : 1) : record->cchString;
    va_list args;
    va_start(args, size);
    FormatIntoBuffer(record->pszString, capacity, pattern, args, false);
    va_end(args);
    // The record is the one the slot holds: handing it back, as other writers do, changes nothing.
    return record->pszString;
}
