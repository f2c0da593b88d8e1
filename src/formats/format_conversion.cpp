// One printf conversion in UTF-16 with the Windows C run-time's wide rules, in our own code.
#include "formats/format_conversion.h"

#include "base/short_copy.h"

#include <string.h>

namespace ml {
namespace formats {

namespace {

const WCHAR kNullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};


// Writes while room lasts and counts everything, so a result that does not fit is cut.
class Sink {
public:
    Sink(WCHAR* out, size_t room) : m_out(out), m_room(room) {}

    void Put(WCHAR c) {
        if (m_count < m_room) m_out[m_count] = c;
        ++m_count;
    }
    // Writes what fits and only counts the rest: a width of INT_MAX costs the room, not 2^31.
    void Repeat(WCHAR c, size_t n) {
        size_t fit = m_count < m_room ? (m_room - m_count < n ? m_room - m_count : n) : 0;
        for (size_t i = 0; i < fit; ++i) m_out[m_count + i] = c;
        m_count += n;
    }
    void Write(const WCHAR* text, size_t n) {
        if (m_count < m_room) {
            size_t fit = m_room - m_count < n ? m_room - m_count : n;
            CopyShortRun(m_out + m_count, text, fit);
        }
        m_count += n;
    }
    void WriteNarrow(const unsigned char* text, size_t n) {
        // The "C" locale maps each byte to the code unit of the same value.
        for (size_t i = 0; i < n; ++i) Put(text[i]);
    }
    int Finish() {
        if (m_count > m_room) {
            m_out[m_room] = 0;
            return -1;
        }
        m_out[m_count] = 0;
        return static_cast<int>(m_count);
    }

private:
    WCHAR* m_out;
    size_t m_room;
    size_t m_count = 0;
};

size_t Padding(int width, size_t length) {
    return width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length
                                                            : 0;
}

// Text conversions (strings, characters, pointers): '0' pads with zeros, '-' aligns left.
template <typename WriteBody>
void PadText(Sink& sink, const Conversion& conversion, size_t length, WriteBody writeBody) {
    size_t pad = Padding(conversion.width, length);
    bool left = (conversion.flags & kFlagMinus) != 0;
    if (!left) sink.Repeat((conversion.flags & kFlagZero) != 0 ? '0' : ' ', pad);
    writeBody();
    if (left) sink.Repeat(' ', pad);
}

size_t Limit(size_t length, int precision) {
    return precision >= 0 && static_cast<size_t>(precision) < length ? precision : length;
}

// s and c are wide, S and C narrow; h makes either narrow, l and w wide.
bool IsNarrow(const Conversion& conversion) {
    if (conversion.size == 'h') return true;
    if (conversion.size == 'l' || conversion.size == 'w') return false;
    return conversion.type == 'S' || conversion.type == 'C';
}

void FormatString(Sink& sink, const Conversion& conversion, const void* pointer) {
    if (pointer == nullptr) {
        size_t length = Limit(6, conversion.precision);
        PadText(sink, conversion, length, [&] { sink.Write(kNullText, length); });
    } else if (IsNarrow(conversion)) {
        const unsigned char* text = static_cast<const unsigned char*>(pointer);
        size_t length = 0;
        size_t limit = conversion.precision >= 0 ? conversion.precision : SIZE_MAX;
        while (length < limit && text[length]) ++length;
        PadText(sink, conversion, length, [&] { sink.WriteNarrow(text, length); });
    } else {
        const WCHAR* text = static_cast<const WCHAR*>(pointer);
        size_t length = 0;
        size_t limit = conversion.precision >= 0 ? conversion.precision : SIZE_MAX;
        while (length < limit && text[length]) ++length;
        PadText(sink, conversion, length, [&] { sink.Write(text, length); });
    }
}

void FormatCharacter(Sink& sink, const Conversion& conversion, uint32_t value) {
    // A narrow character is the low byte; a wide one the low 16 bits; precision 0 drops it.
    WCHAR c = static_cast<WCHAR>(IsNarrow(conversion) ? value & 0xFF : value & 0xFFFF);
    size_t length = conversion.precision == 0 ? 0 : 1;
    PadText(sink, conversion, length, [&] { sink.Repeat(c, length); });
}

void FormatPointer(Sink& sink, const Conversion& conversion, const void* pointer) {
    // All the pointer's digits in capitals, as many as the pointer has; a precision below that
    // keeps only the leading ones; '#' adds "0X" to a non-null pointer; '0', '+' and ' ' are
    // ignored.
    uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    const size_t kDigits = sizeof(void*) * 2;
    WCHAR text[2 + kDigits];
    size_t length = 0;
    if ((conversion.flags & kFlagHash) != 0 && value != 0) {
        text[length++] = '0';
        text[length++] = 'X';
    }
    for (size_t i = 0; i < kDigits; ++i) {
        text[length++] = "0123456789ABCDEF"[(value >> (4 * (kDigits - 1 - i))) & 0xF];
    }
    length = Limit(length, conversion.precision);
    Conversion padding = conversion;
    padding.flags &= ~kFlagZero;
    // Unit by unit: at most 18 of them, and GCC cannot see that bound through Limit.
    PadText(sink, padding, length, [&] {
        for (size_t i = 0; i < length; ++i) sink.Put(text[i]);
    });
}

void FormatInteger(Sink& sink, const Conversion& conversion, uint32_t value) {
    bool isSigned = conversion.type == 'd' || conversion.type == 'i';
    bool negative = false;
    uint32_t magnitude = value;
    if (conversion.size == 'h') magnitude &= 0xFFFF;
    if (isSigned) {
        int32_t number = conversion.size == 'h' ? static_cast<int16_t>(value)
                                                : static_cast<int32_t>(value);
        negative = number < 0;
        magnitude = negative ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    }

    // Digits, least significant first.
    WCHAR digits[12];
    size_t count = 0;
    const char* alphabet = conversion.type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    uint32_t base = conversion.type == 'o' ? 8 : (conversion.type == 'x' || conversion.type == 'X')
                                                     ? 16
                                                     : 10;
    // Constant divisors and shifts: a division by a variable base costs more than the rest.
    if (base == 10) {
        for (uint32_t rest = magnitude; rest != 0; rest /= 10) {
            digits[count++] = static_cast<WCHAR>('0' + rest % 10);
        }
    } else {
        unsigned shift = base == 16 ? 4 : 3;
        for (uint32_t rest = magnitude; rest != 0; rest >>= shift) {
            digits[count++] = alphabet[rest & (base - 1)];
        }
    }

    // Precision is the least number of digits; without one it is 1, so 0 prints "0", while
    // precision 0 with the value 0 prints no digit at all.
    size_t precision = conversion.precision >= 0 ? static_cast<size_t>(conversion.precision) : 1;
    size_t zeros = precision > count ? precision - count : 0;
    // '#' with o makes the first digit a 0, unless there is no digit or one already is.
    if (conversion.type == 'o' && (conversion.flags & kFlagHash) != 0 && zeros == 0 && count > 0) {
        zeros = 1;
    }

    WCHAR prefix[2];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative) {
            prefix[prefixLength++] = '-';
        } else if ((conversion.flags & kFlagPlus) != 0) {
            prefix[prefixLength++] = '+';
        } else if ((conversion.flags & kFlagSpace) != 0) {
            prefix[prefixLength++] = ' ';
        }
    } else if (base == 16 && (conversion.flags & kFlagHash) != 0 && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = static_cast<WCHAR>(conversion.type);
    }

    size_t length = prefixLength + zeros + count;
    size_t pad = Padding(conversion.width, length);
    bool left = (conversion.flags & kFlagMinus) != 0;
    // '0' is ignored with '-' and, as the run-time's documentation says, with a precision.
    bool zeroPad = !left && (conversion.flags & kFlagZero) != 0 && conversion.precision < 0;
    if (zeroPad) {
        zeros += pad;
        pad = 0;
    }
    if (!left) sink.Repeat(' ', pad);
    sink.Write(prefix, prefixLength);
    sink.Repeat('0', zeros);
    while (count > 0) sink.Put(digits[--count]);
    if (left) sink.Repeat(' ', pad);
}

// Writes text of length characters, cut to capacity - 1; as Sink::Finish answers.
int WriteWhole(WCHAR* out, size_t capacity, const WCHAR* text, size_t length) {
    size_t room = capacity - 1;
    size_t fit = length < room ? length : room;
    CopyShortRun(out, text, fit);
    out[fit] = 0;
    return length > room ? -1 : static_cast<int>(length);
}

// "%s" with a wide string: no padding, no precision.
inline int FormatPlainString(WCHAR* out, size_t capacity, const WCHAR* text) {
    size_t room = capacity - 1;
    size_t length = 0;
    while (length <= room && text[length]) ++length;
    return WriteWhole(out, capacity, text, length);
}

// "%d", "%i" and "%u" without flags, width, precision or size.
inline __attribute__((always_inline)) int FormatPlainDecimal(WCHAR* out, size_t capacity,
                                                        uint32_t value, bool isSigned) {
    bool negative = isSigned && static_cast<int32_t>(value) < 0;
    uint32_t rest = negative ? 0u - value : value;
    size_t length = DecimalDigits(rest) + (negative ? 1 : 0);
    WCHAR staged[kLongestDecimal];
    // A result that does not fit is written whole to the side, then cut.
    WCHAR* end = length <= capacity - 1 ? out + length : staged + length;
    WCHAR* first = WriteDigitsBefore(end, rest);
    if (negative) *--first = '-';
    if (end == out + length) {
        *end = 0;
        return static_cast<int>(length);
    }
    size_t room = capacity - 1;
    for (size_t i = 0; i < room; ++i) out[i] = staged[i];
    out[room] = 0;
    return -1;
}

// Every conversion, through the character sink. Out of line, so that the common conversions
// below do not pay for its registers and stack.
__attribute__((noinline)) int FormatAny(WCHAR* out, size_t capacity, const Conversion& conversion,
                                        FormatValue value) {
    Sink sink(out, capacity - 1);
    switch (conversion.type) {
    case 's':
    case 'S':
        FormatString(sink, conversion, value.pointer);
        break;
    case 'c':
    case 'C':
        FormatCharacter(sink, conversion, value.number);
        break;
    case 'p':
        FormatPointer(sink, conversion, value.pointer);
        break;
    default:
        FormatInteger(sink, conversion, value.number);
        break;
    }
    return sink.Finish();
}

}  // namespace

int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion,
                     FormatValue value) {
    if (capacity == 0) return -1;
    // The common conversions, written without the general path's character sink.
    if (conversion.flags == 0 && conversion.width < 0 && conversion.precision < 0 &&
        conversion.size == 0) {
        switch (conversion.type) {
        case 's':
            if (value.pointer != nullptr) {
                return FormatPlainString(out, capacity, static_cast<const WCHAR*>(value.pointer));
            }
            break;
        case 'd':
        case 'i':
            return FormatPlainDecimal(out, capacity, value.number, true);
        case 'u':
            return FormatPlainDecimal(out, capacity, value.number, false);
        default:
            break;
        }
    }
    return FormatAny(out, capacity, conversion, value);
}

}  // namespace formats
}  // namespace ml
