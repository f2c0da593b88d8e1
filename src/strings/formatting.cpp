// Positional format strings: the buffer form, the identifier form and the parse step they share.
#include "strings/formatting.h"

#include "base/allocation.h"
#include "threads/thread_buffers.h"
#include "boundary/boundary.h"
#include "base/wide.h"
#include "platform/platform.h"
#include "strings/pattern.h"

#include <limits.h>
#include <string.h>

namespace ml {

namespace {

// The buffer form has no size: the caller answers for the room, and int bounds the result.
const size_t kUnboundedCapacity = INT_MAX;
// A load is whole when one character is left beyond its terminator, as in the thread-buffer form.
const int kCompletenessMargin = 2;

const WCHAR kEmpty[] = {0};
// The capacity LoadResString's thread-buffer form asks of the sizing rule first.
const size_t kFirstRequest = 128;

void RecordNoMemory() noexcept {
    platform::SetLastError(platform::kErrorNotEnoughMemory);
    RecordSystemError();
}

// The translation is outside input: a width it asks for is bounded where the pattern is read,
// and the call fails as for a refused pattern, with the reason kept.
static_assert(kPatternLongestField == 1048575, "the message below names the bound");
void RecordTooWide() noexcept {
    platform::SetLastError(platform::kErrorInvalidData);
    RecordUserError(ML_TEXT("The pattern asks for a width or precision above 1048575."));
}

// The identifier form's result, formatted away from the thread's string buffer (an argument may
// point into it) and moved there once its length is known. The buffer is then sized by what the
// result takes within the host's size, never by the size alone: a size of 0x7FFFFFFF for a
// short result costs a short buffer. Each pass that runs out of room doubles it, up to the size.
class ResultDraft {
public:
    explicit ResultDraft(UINT size) noexcept
        : m_room(size == 0 ? 1 : (size < kUnboundedCapacity ? size : kUnboundedCapacity)) {}

    // One pass; va_start and va_end belong to the caller, as with vswprintf.
    void Format(const WCHAR* pattern, va_list args) noexcept {
        WCHAR* out = m_local;
        if (m_capacity == 0) {
            m_capacity = m_room < kLocalCapacity ? m_room : kLocalCapacity;
        } else {
            m_capacity = m_capacity > m_room / 2 ? m_room : 2 * m_capacity;
            m_heap.reset(NewArray<WCHAR>(m_capacity));
            if (!m_heap) {
                RecordNoMemory();
                Fail();
                return;
            }
            out = m_heap.get();
        }
        m_result = FormatPattern(out, m_capacity, pattern, args);
        m_wantsMoreRoom = m_result == kFormatNoRoom && m_capacity < m_room;
    }
    bool WantsMoreRoom() const noexcept { return m_wantsMoreRoom; }
    // Ends the draft without a result, the reason already recorded.
    void Fail() noexcept {
        m_failed = true;
        m_wantsMoreRoom = false;
    }

    // The sizing rule with need = the result's length plus its terminator (the cut result's when
    // it reached the size), then the copy. Returns the result in the thread's string buffer.
    LPCWSTR MoveInto(ThreadBuffers& record) noexcept {
        const WCHAR* text = m_failed ? kEmpty : (m_heap ? m_heap.get() : m_local);
        size_t length = 0;
        if (!m_failed && m_result >= 0) length = static_cast<size_t>(m_result);
        if (!m_failed && m_result == kFormatNoRoom) length = WideLength(text);
        // An empty result is reported like a failure; a refused pattern records nothing.
        if (!m_failed && length == 0 && (m_result == 0 || m_result == kFormatNoRoom)) {
            RecordSystemError();
        }
        if (!m_failed && m_result == kFormatTooWide) RecordTooWide();
        if (!ResizeBuffer(record.pszString, record.cchString, Need(length))) {
            RecordNoMemory();  // the buffer held before stays, empty
            return record.pszString;
        }
        memcpy(record.pszString, text, length * sizeof(WCHAR));
        record.pszString[length] = 0;
        return record.pszString;
    }

private:
    static const size_t kLocalCapacity = 256;
    // The result's length plus its terminator, but never below the thread-buffer form's first
    // request when the size allows it: a short result then keeps the buffer that LoadResString
    // keeps, and the two alternating on one thread allocate nothing.
    DWORD Need(size_t length) const noexcept {
        size_t floor = m_room < kFirstRequest ? m_room : kFirstRequest;
        return static_cast<DWORD>(length + 1 > floor ? length + 1 : floor);
    }

    size_t m_room;  // the host's size, terminator included: the result never takes more
    size_t m_capacity = 0;
    int m_result = 0;
    bool m_wantsMoreRoom = false;
    bool m_failed = false;
    std::unique_ptr<WCHAR[]> m_heap;
    WCHAR m_local[kLocalCapacity];
};

}  // namespace

int FormatIntoBuffer(LPWSTR out, size_t capacity, LPCWSTR pattern, va_list args,
                     bool refuseLonger) noexcept {
    int result = FormatPattern(out, capacity, pattern, args);
    if (result == kFormatTooWide) {
        RecordTooWide();
        return kFormatRefused;
    }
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

bool LoadedPattern::Load(CMultiLang& object, UINT id) noexcept {
    int capacity = kLocalCapacity;
    int length = object.LoadResString(id, m_local, capacity);
    // A string table's strings are at most 65535 units: the doubling ends long before int does.
    while (capacity - length < kCompletenessMargin && capacity <= INT_MAX / 2) {
        capacity *= 2;
        m_heap.reset(NewArray<WCHAR>(static_cast<size_t>(capacity)));
        if (!m_heap) {
            m_local[0] = 0;
            RecordNoMemory();
            return false;
        }
        length = object.LoadResString(id, m_heap.get(), capacity);
    }
    return true;
}

}  // namespace ml

using namespace ml;

int CMultiLang::ParseFormat(LPWSTR out, LPCWSTR pattern, int* order) noexcept {
    return ParsePattern(out, pattern, order);
}

int CMultiLang::FormatString(LPWSTR out, LPCWSTR pattern, ...) noexcept {
    if (!out || !pattern) {
        RecordInvalidParameter();
        return 0;
    }
    va_list args;
    va_start(args, pattern);
    int result = FormatIntoBuffer(out, kUnboundedCapacity, pattern, args, false);
    va_end(args);
    return result;
}

LPCWSTR CMultiLang::FormatString(UINT id, UINT size, ...) noexcept {
    ThreadBuffers* record = GetThreadBuffers();
    if (!record) {
        platform::SetLastError(platform::kErrorNotEnoughMemory);
        return kEmpty;
    }
    // Neither the pattern nor the draft lives in the string buffer: an argument that points into
    // it, an earlier result of this thread, stays valid until the result is moved in.
    LoadedPattern pattern;
    ResultDraft draft(size);
    if (pattern.Load(*this, id)) {
        do {
            va_list args;
            va_start(args, size);
            draft.Format(pattern.Text(), args);
            va_end(args);
        } while (draft.WantsMoreRoom());
    } else {
        draft.Fail();
    }
    return draft.MoveInto(*record);
}
