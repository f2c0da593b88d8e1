// One printf conversion through the C run-time's own wide formatter, for the Win32 backend.
#include "platform/win32/windows.h"

#include "platform/platform.h"

#include <limits.h>
#include <string.h>
#include <stdio.h>
#include <wchar.h>

namespace ml {
namespace platform {

namespace {

// The conversion rebuilt from its parts, so that it fits a small buffer however many flags the
// text repeats: "%" + 5 flags + 10 digits + "." + 10 digits + size + type + terminator.
const size_t kConversionTextCapacity = 32;

// Widths and precisions are never negative here.
WCHAR* AppendNumber(WCHAR* p, int value) {
    const uint32_t digits = static_cast<uint32_t>(value);
    WCHAR* end = p + formats::DecimalDigits(digits);
    formats::WriteDigitsBefore(end, digits);
    return end;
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

// msvcrt (Wine's, at least) overruns a heap buffer writing an integer with a long run of digits
// or padding: a precision past about 20 ("%.38x"), or '#' with '0' and a wide field ("%#024x",
// "%#040.3x"). Integers of a wide field or precision are written here around msvcrt's short
// form, to the same text.
const int kLongestRun = 16;

bool NeedsOwnPadding(const Conversion& conversion) {
    return strchr("diuoxX", conversion.type) &&
           (conversion.precision > kLongestRun || conversion.width > kLongestRun);
}

// Writes at most count characters; counts all it was given.
class CutWriter {
public:
    CutWriter(WCHAR* out, size_t count) : m_out(out), m_count(count) {}
    void Put(WCHAR c, size_t times = 1) {
        m_total += times;
        for (; times > 0 && m_written < m_count; --times) m_out[m_written++] = c;
    }
    void Put(const WCHAR* text, size_t length) {
        for (size_t i = 0; i < length; ++i) Put(text[i]);
    }
    int Finish() {
        m_out[m_written] = 0;
        return m_total > m_count ? -1 : static_cast<int>(m_total);
    }

private:
    WCHAR* m_out;
    size_t m_count;
    size_t m_written = 0;
    size_t m_total = 0;
};

// How the run-time itself pads the flags the library pads for it, asked of it once per field:
// Wine's msvcrt zero-pads a field that has both '0' and a precision ("%03.1d" gives "005"), and
// writes nothing for "%#.0o" of 0, where the documentation ignores the '0' and keeps the "0".
struct RuntimePadding {
    bool zeroWithPrecision;
    bool octalZeroKept;
};

RuntimePadding AskRuntimePadding() {
    WCHAR text[8];
    int n = _snwprintf(text, 7, L"%03.1d", 5);
    const bool zeroWithPrecision = n == 3 && text[0] == L'0';
    n = _snwprintf(text, 7, L"%#.0o", 0);
    return RuntimePadding{zeroWithPrecision, n == 1};
}

int FormatOwnPadding(WCHAR* out, size_t count, const Conversion& conversion, uint32_t number) {
    const RuntimePadding runtime = AskRuntimePadding();
    Conversion bare = conversion;
    bare.width = -1;
    bare.precision = -1;
    bare.flags &= ~(kFlagZero | kFlagMinus);
    WCHAR text[kConversionTextCapacity];
    BuildConversionText(bare, text);
    WCHAR core[32];
    int n = _snwprintf(core, 31, text, number);  // a sign or "0x" and at most 11 digits
    if (n < 0) n = 0;
    core[n] = 0;
    size_t prefix = 0;
    if (n > 0 && (core[0] == '-' || core[0] == '+' || core[0] == ' ')) {
        prefix = 1;
    } else if (n > 1 && core[0] == '0' && (core[1] == 'x' || core[1] == 'X')) {
        prefix = 2;
    }
    size_t digits = static_cast<size_t>(n) - prefix;
    bool zero = digits == 1 && core[prefix] == '0';
    // "%.0d" writes no digit for 0; "%#.0o" keeps its "0" where the run-time keeps it.
    bool octalZero = conversion.type == 'o' && (conversion.flags & kFlagHash) && runtime.octalZeroKept;
    if (conversion.precision == 0 && zero && !octalZero) digits = 0;
    size_t width = conversion.width > 0 ? static_cast<size_t>(conversion.width) : 0;
    size_t zeros = 0;
    if (conversion.precision >= 0) {
        size_t precision = static_cast<size_t>(conversion.precision);
        if (precision > digits) zeros = precision - digits;
    }
    const bool zeroPad = (conversion.flags & kFlagZero) && !(conversion.flags & kFlagMinus) &&
                         (conversion.precision < 0 || runtime.zeroWithPrecision);
    if (zeroPad && width > prefix + digits + zeros) zeros = width - prefix - digits;
    size_t body = prefix + zeros + digits;
    size_t spaces = width > body ? width - body : 0;
    bool left = (conversion.flags & kFlagMinus) != 0;
    CutWriter writer(out, count);
    if (!left) writer.Put(L' ', spaces);
    writer.Put(core, prefix);
    writer.Put(L'0', zeros);
    writer.Put(core + prefix, digits);
    if (left) writer.Put(L' ', spaces);
    return writer.Finish();
}

}  // namespace

int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion,
                     FormatValue value) {
    if (capacity == 0) return -1;
    size_t room = capacity - 1 < static_cast<size_t>(INT_MAX) ? capacity - 1 : INT_MAX;
    if (NeedsOwnPadding(conversion)) return FormatOwnPadding(out, room, conversion, value.number);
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
