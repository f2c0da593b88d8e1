// One printf conversion of a validated pattern, and the UTF-16 formatter that writes it with the
// Windows C run-time's wide rules.
#ifndef MULTILANG_FORMATS_FORMAT_CONVERSION_H
#define MULTILANG_FORMATS_FORMAT_CONVERSION_H

#include "MultiLang.h"
#include "multilang/detail/pattern_grammar.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace ml {
namespace formats {

// One printf conversion that the pattern validator accepted, as the placeholder grammar reads it.
using Conversion = multilang::detail::grammar::Conversion<WCHAR>;
using multilang::detail::grammar::kFlagHash;
using multilang::detail::grammar::kFlagMinus;
using multilang::detail::grammar::kFlagPlus;
using multilang::detail::grammar::kFlagSpace;
using multilang::detail::grammar::kFlagZero;

// One argument slot: a 32-bit value or a pointer, as the conversion reads it.
union FormatValue {
    uint32_t number;
    const void* pointer;
};

// Writes one conversion with its value as msvcrt's _snwprintf does (s and c wide; hs, S, hc and
// C narrow), in our own code. Returns the characters written, or -1 when the result needs more
// than capacity - 1 characters; out is terminated either way when capacity is at least 1.
int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion, FormatValue value);

// The digits of a plain "%d" or "%u", inline for the formatters' common forms.
const size_t kLongestDecimal = 11;  // "-2147483648"

// The decimal digits value takes, 1 to 10: the bit length's estimate, one compare to settle it.
inline size_t DecimalDigits(uint32_t value) {
    static const uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};
    size_t estimate = (static_cast<size_t>(32 - __builtin_clz(value | 1)) * 1233) >> 12;
    return estimate + ((value | 1) >= kPowers[estimate] ? 1 : 0);
}

// Writes the digits of value so that they end just before end, two at a time, last first: the
// digits go straight to their place, where a staging buffer's stores would stall the wider loads
// that copy it. Returns the first digit's place.
inline WCHAR* WriteDigitsBefore(WCHAR* end, uint32_t value) {
    static const WCHAR kPairs[] = ML_TEXT(
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899");
    WCHAR* first = end;
    while (value >= 100) {
        first -= 2;
        memcpy(first, kPairs + 2 * (value % 100), 2 * sizeof(WCHAR));
        value /= 100;
    }
    if (value >= 10) {
        first -= 2;
        memcpy(first, kPairs + 2 * value, 2 * sizeof(WCHAR));
    } else {
        *--first = static_cast<WCHAR>('0' + value);
    }
    return first;
}

}  // namespace formats
}  // namespace ml

#endif
