// One printf conversion through the C run-time's own wide formatter, for the Win32 backend.
#include "platform/win32/windows.h"

#include "platform/platform.h"

#include <limits.h>
#include <stdio.h>
#include <wchar.h>

namespace ml {
namespace platform {

namespace {

// The conversion rebuilt from its parts, so that it fits a small buffer however many flags the
// text repeats: "%" + 5 flags + 10 digits + "." + 10 digits + size + type + terminator.
const size_t kConversionTextCapacity = 32;

WCHAR* AppendNumber(WCHAR* p, int value) {
    WCHAR digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<WCHAR>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *p++ = digits[--count];
    return p;
}

void BuildConversionText(const Conversion& conversion, WCHAR* text) {
    WCHAR* p = text;
    *p++ = L'%';
    if (conversion.flags & kFlagMinus) *p++ = L'-';
    if (conversion.flags & kFlagPlus) *p++ = L'+';
    if (conversion.flags & kFlagSpace) *p++ = L' ';
    if (conversion.flags & kFlagHash) *p++ = L'#';
    if (conversion.flags & kFlagZero) *p++ = L'0';
    if (conversion.width >= 0) p = AppendNumber(p, conversion.width);
    if (conversion.precision >= 0) {
        *p++ = L'.';
        p = AppendNumber(p, conversion.precision);
    }
    if (conversion.size != 0) *p++ = static_cast<WCHAR>(conversion.size);
    *p++ = static_cast<WCHAR>(conversion.type);
    *p = 0;
}

}  // namespace

int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion,
                     FormatValue value) {
    if (capacity == 0) return -1;
    WCHAR text[kConversionTextCapacity];
    BuildConversionText(conversion, text);
    // msvcrt's _snwprintf, never the MinGW C99 one: it writes at most count characters, adds no
    // terminator when the result fills them exactly and returns -1 when it does not fit.
    size_t count = capacity - 1 < static_cast<size_t>(INT_MAX) ? capacity - 1 : INT_MAX;
    bool pointer = conversion.type == 's' || conversion.type == 'S' || conversion.type == 'p';
    int n = pointer ? _snwprintf(out, count, text, value.pointer)
                    : _snwprintf(out, count, text, value.number);
    if (n < 0) {
        out[count] = 0;
        return -1;
    }
    out[n] = 0;
    return n;
}

}  // namespace platform
}  // namespace ml
