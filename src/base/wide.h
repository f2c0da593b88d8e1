// Small wide-string helpers shared by every layer: bounded lengths and copies that never write
// past a capacity.
#ifndef MULTILANG_WIDE_H
#define MULTILANG_WIDE_H

#include "MultiLang.h"

#include <stddef.h>

namespace ml {

// For any 16-bit unit: WCHAR, and the char16_t of the portable formats on Windows.
template <typename Unit>
inline size_t WideLength(const Unit* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Length of text, or limit + 1 when it is longer than limit; reads at most limit + 1 characters.
inline size_t WideLengthUpTo(const WCHAR* text, size_t limit) {
    size_t n = 0;
    while (n <= limit && text[n]) ++n;
    return n;
}

// Copies at most capacity - 1 characters of source and a terminator; nothing when capacity is 0.
// Returns the characters copied.
inline size_t WideCopy(WCHAR* out, size_t capacity, const WCHAR* source) {
    if (capacity == 0) return 0;
    size_t n = 0;
    while (n + 1 < capacity && source[n]) {
        out[n] = source[n];
        ++n;
    }
    out[n] = 0;
    return n;
}

// Appends source to the terminated text in out; false, with out unchanged, when the whole of
// source does not fit within capacity.
inline bool WideAppend(WCHAR* out, size_t capacity, const WCHAR* source) {
    size_t used = WideLength(out);
    size_t add = WideLength(source);
    if (used + add + 1 > capacity) return false;
    for (size_t i = 0; i < add; ++i) out[used + i] = source[i];
    out[used + add] = 0;
    return true;
}

// True when the terminated text is the length units at kept, which hold no terminator; reads
// text no further than its first difference or its terminator, in one pass.
inline bool WideEqual(const WCHAR* kept, size_t length, const WCHAR* text) {
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != kept[i]) return false;
    }
    return text[length] == 0;
}

inline bool WideAppendN(WCHAR* out, size_t capacity, const WCHAR* source, size_t count) {
    size_t used = WideLength(out);
    if (used + count + 1 > capacity) return false;
    for (size_t i = 0; i < count; ++i) out[used + i] = source[i];
    out[used + count] = 0;
    return true;
}

// Appends value in radix 10 or 16 (upper-case digits), without leading zeros; false, with out
// unchanged, when it does not fit within capacity.
inline bool WideAppendNumber(WCHAR* out, size_t capacity, unsigned long value, unsigned radix) {
    WCHAR text[24];
    WCHAR* first = text + 23;
    *first = 0;
    do {
        *--first = static_cast<WCHAR>("0123456789ABCDEF"[value % radix]);
        value /= radix;
    } while (value);
    return WideAppend(out, capacity, first);
}

}  // namespace ml

#endif
