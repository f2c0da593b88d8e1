// One printf conversion of a validated pattern, and the UTF-16 formatter that writes it with the
// Windows C run-time's wide rules.
#ifndef MULTILANG_FORMATS_FORMAT_CONVERSION_H
#define MULTILANG_FORMATS_FORMAT_CONVERSION_H

#include "MultiLang.h"

#include <stddef.h>
#include <stdint.h>

namespace ml {
namespace formats {

// One printf conversion that the pattern validator accepted: "%" [flags] [width] ["." precision]
// [size] type, with size one of 'h', 'l', 'w' or 0 and type one of d i u o x X c C s S p.
struct Conversion {
    const WCHAR* text;  // the conversion as written, from '%' to the type character
    uint32_t length;
    uint32_t flags;     // kFlag* below
    int width;          // -1 when absent
    int precision;      // -1 when absent
    char size;
    char type;
};
enum : uint32_t {
    kFlagMinus = 1,
    kFlagPlus = 2,
    kFlagSpace = 4,
    kFlagHash = 8,
    kFlagZero = 16,
};

// One argument slot: a 32-bit value or a pointer, as the conversion reads it.
union FormatValue {
    uint32_t number;
    const void* pointer;
};

// Writes one conversion with its value as msvcrt's _snwprintf does (s and c wide; hs, S, hc and
// C narrow), in our own code. Returns the characters written, or -1 when the result needs more
// than capacity - 1 characters; out is terminated either way when capacity is at least 1.
int FormatConversion(WCHAR* out, size_t capacity, const Conversion& conversion, FormatValue value);

}  // namespace formats
}  // namespace ml

#endif
