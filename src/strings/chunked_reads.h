// Text read a whole aligned 16-byte chunk at a time where SSE2 has it and no sanitizer watches:
// such a chunk never crosses a page, so a read never faults past a text's terminator.
#ifndef MULTILANG_STRINGS_CHUNKED_READS_H
#define MULTILANG_STRINGS_CHUNKED_READS_H

#include "base/wide.h"
#include "platform/platform.h"

#include <stddef.h>
#include <stdint.h>

// Whether reads of a whole aligned 16-byte chunk may reach bytes beside a text: the sanitizers
// would report them, so their builds read unit by unit (valgrind's memcheck takes them by its
// default, --partial-loads-ok=yes).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ML_SANITIZED_READS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ML_SANITIZED_READS 1
#endif
#endif
#if defined(__SSE2__) && !defined(ML_SANITIZED_READS)
#define ML_CHUNKED_READS 1
#endif

#ifdef ML_CHUNKED_READS
#include <emmintrin.h>
#endif

namespace ml {
namespace formatter {


#ifdef ML_CHUNKED_READS
// The length of a text read a whole aligned 16-byte chunk at a time, which never crosses a page
// and so never faults past the terminator; a text at an odd address is read unit by unit.
inline size_t TextLength(const WCHAR* text) {
    uintptr_t at = reinterpret_cast<uintptr_t>(text);
    if ((at & 1) != 0) return WideLength(text);
    // Bit N: byte N of the chunk belongs to a 0 unit.
    auto terminators = [](const uint8_t* chunk) {
        __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(chunk));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())));
    };
    const uint8_t* chunk = reinterpret_cast<const uint8_t*>(at & ~static_cast<uintptr_t>(15));
    unsigned skip = static_cast<unsigned>(at & 15);
    unsigned ends = terminators(chunk) >> skip << skip;
    while (ends == 0) {
        chunk += 16;
        ends = terminators(chunk);
    }
    const uint8_t* end = chunk + __builtin_ctz(ends);
    return static_cast<size_t>(end - reinterpret_cast<const uint8_t*>(text)) / sizeof(WCHAR);
}
#else
inline size_t TextLength(const WCHAR* text) { return WideLength(text); }
#endif

}  // namespace formatter
}  // namespace ml

#endif
