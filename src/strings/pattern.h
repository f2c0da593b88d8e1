// Positional patterns: "{N:conversion}" placeholders turned into a printf-style format with the
// argument numbers in order of appearance, and a formatter that validates every conversion before
// it reads a single argument.
#ifndef MULTILANG_PATTERN_H
#define MULTILANG_PATTERN_H

#include "platform/platform.h"

#include <stdarg.h>
#include <stddef.h>

namespace ml {

const int kPatternMaxPlaceholders = 10;
// The widest width or precision a conversion may ask for: the typed header's bound on a result
// (kFormatMaxResult - 1), since a translation is outside input and "%2147483647d" would cost
// gigabytes.
const int kPatternLongestField = (1 << 20) - 1;

// Results of FormatPattern below zero. Output is empty and terminated unless said otherwise.
enum : int {
    kFormatRefused = -1,   // a conversion outside the supported set, or a value that was not passed
    kFormatNoRoom = -2,    // out holds the result cut to capacity - 1 characters, terminated
    kFormatNoMemory = -3,  // the intermediate buffer for a long pattern could not be had
    kFormatTooWide = -4,   // a width or precision above kPatternLongestField; nothing was read
};

// Writes pattern with each placeholder replaced by its conversion text into out (zero-filled,
// pattern length + 1 characters) and the placeholder numbers into order (10 entries). Returns the
// numbers recorded, at most 10; later placeholders keep their text but record nothing.
int ParsePattern(WCHAR* out, const WCHAR* pattern, int* order);

// Formats pattern into out, capacity characters with the terminator; placeholder N takes the Nth
// variable argument. Returns the characters written, terminator not counted, or a kFormat* value.
// The pattern is read completely before out is written, so out may be the pattern's own buffer.
// args is used up, as vwprintf uses it: the caller may only va_end it afterwards.
int FormatPattern(WCHAR* out, size_t capacity, const WCHAR* pattern, va_list args);

// As FormatPattern with the arguments already in slots; a placeholder numbered slotCount or more
// makes the pattern refused.
int FormatPatternSlots(WCHAR* out, size_t capacity, const WCHAR* pattern,
                       const platform::FormatValue* slots, int slotCount);

// What the formatter makes of a pattern, for tools that check translations: each placeholder
// with its number and conversion, or the first piece it refuses. Reads the pattern by the same
// rules as FormatPattern, which refuses exactly the patterns whose fault is not kNone.
enum class PatternFault {
    kNone,
    kStrayPercent,         // a '%' in literal text that is not "%%"
    kBadConversion,        // a conversion text without exactly one supported conversion
    kTooManyPlaceholders,  // an eleventh placeholder
    kTooWide,              // a width or precision above kPatternLongestField
};
struct PatternPlaceholder {
    int number;
    size_t start;   // offset of its "{" in the pattern
    size_t length;  // up to and with its "}"
    platform::Conversion conversion;  // text points into the pattern
};
struct PatternDescription {
    PatternFault fault;
    size_t faultAt;  // offset of the refused '%' or placeholder
    int count;       // placeholders read before any fault
    PatternPlaceholder placeholders[kPatternMaxPlaceholders];
};
void DescribePattern(const WCHAR* pattern, PatternDescription& out);

// The thread's last pattern and its parse, which FormatPattern reuses while the same buffer holds
// the same text. ThreadFormatCache gives the calling thread's, made on first use, or null; the
// thread's record owns it.
struct FormatCache;
FormatCache* NewFormatCache();
void ReleaseFormatCache(FormatCache* cache);
FormatCache* ThreadFormatCache();

}  // namespace ml

#endif
