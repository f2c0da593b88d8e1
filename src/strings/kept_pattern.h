// The thread's kept pattern: the last one read in place, with its plan, compared a chunk or eight
// units at a time.
#ifndef MULTILANG_STRINGS_KEPT_PATTERN_H
#define MULTILANG_STRINGS_KEPT_PATTERN_H

#include "base/short_copy.h"
#include "strings/chunked_reads.h"
#include "strings/pattern_plan.h"
#include "threads/thread_buffers.h"

#include <stddef.h>
#include <stdint.h>

namespace ml {
namespace formatter {

// The thread's last pattern read in place, kept with its plan: a host formats the same pattern
// again and again, and comparing it costs a fraction of reading it. The plan's pieces point into
// the pattern, so it serves only the same address with the same text.
const size_t kCachedPatternLength = 64;

#ifdef ML_CHUNKED_READS
// The kept text is stored at the same offset within its 16-byte chunks as the pattern within its
// own, so the two compare a whole aligned chunk at a time, in order. No unit of the kept text
// before its terminator is 0, so a shorter candidate differs within the chunk that holds its
// terminator and the compare stops there; an aligned chunk never crosses a page, so the bytes
// read beside the candidate's ends are readable, and the care masks leave them out.
const size_t kKeptChunks = (15 + (kCachedPatternLength + 1) * sizeof(WCHAR) + 15) / 16;

class KeptText {
public:
    size_t Length() const { return m_length; }
    // The bytes beside the text keep what they held: the care masks leave them out.
    void Keep(const WCHAR* pattern, size_t length) {
        size_t phase = reinterpret_cast<uintptr_t>(pattern) & 15;
        size_t end = phase + (length + 1) * sizeof(WCHAR);
        CopyShortBytes(m_chunks + phase, pattern, (length + 1) * sizeof(WCHAR));
        m_count = (end + 15) / 16;
        for (uint16_t& care : m_care) care = 0xFFFF;
        m_care[0] = static_cast<uint16_t>(0xFFFFu << phase);
        m_care[m_count - 1] &= static_cast<uint16_t>(0xFFFFu >> (16 * m_count - end));
        m_length = length;
    }
    // candidate has the kept pattern's address, so the same offset within its chunks.
    __attribute__((always_inline)) bool Matches(const WCHAR* candidate) const {
        const uint8_t* seen = reinterpret_cast<const uint8_t*>(
            reinterpret_cast<uintptr_t>(candidate) & ~static_cast<uintptr_t>(15));
        const uint8_t* kept = m_chunks;
        const uint16_t* care = m_care;
        const uint16_t* careEnd = m_care + m_count;
        do {
            __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(seen));
            __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(kept));
            unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
            if ((~same & *care) != 0) return false;
            seen += 16;
            kept += 16;
        } while (++care != careEnd);
        return true;
    }

private:
    size_t m_length = 0;
    size_t m_count = 0;            // at least 1 once a text is kept
    uint16_t m_care[kKeptChunks];  // bit N: byte N of the chunk belongs to the text or its end
    alignas(16) uint8_t m_chunks[kKeptChunks * 16];
};
#else
class KeptText {
public:
    size_t Length() const { return m_length; }
    void Keep(const WCHAR* pattern, size_t length) {
        CopyShortRun(m_text, pattern, length + 1);
        m_length = length;
    }
    // Unit by unit, eight to a step. No unit of the kept text before its terminator is 0, so a
    // candidate unit that matches one is not the candidate's terminator: the compare stops at the
    // first difference and never reads past the candidate's end.
    __attribute__((always_inline)) bool Matches(const WCHAR* candidate) const {
        const WCHAR* c = candidate;
        const WCHAR* t = m_text;
        size_t count = m_length + 1;
        for (size_t steps = count / 8; steps > 0; --steps, c += 8, t += 8) {
            if (c[0] != t[0] || c[1] != t[1] || c[2] != t[2] || c[3] != t[3] || c[4] != t[4] ||
                c[5] != t[5] || c[6] != t[6] || c[7] != t[7]) {
                return false;
            }
        }
        size_t left = count % 8;
        // The last units, still in order: the case of their count falls through to the end.
        const WCHAR* cEnd = c + left;
        const WCHAR* tEnd = t + left;
        switch (left) {
        case 7: if (cEnd[-7] != tEnd[-7]) return false; [[fallthrough]];
        case 6: if (cEnd[-6] != tEnd[-6]) return false; [[fallthrough]];
        case 5: if (cEnd[-5] != tEnd[-5]) return false; [[fallthrough]];
        case 4: if (cEnd[-4] != tEnd[-4]) return false; [[fallthrough]];
        case 3: if (cEnd[-3] != tEnd[-3]) return false; [[fallthrough]];
        case 2: if (cEnd[-2] != tEnd[-2]) return false; [[fallthrough]];
        case 1: return cEnd[-1] == tEnd[-1];
        default: return true;
        }
    }

private:
    size_t m_length = 0;
    WCHAR m_text[kCachedPatternLength + 1];
};
#endif

}  // namespace formatter

struct FormatCache {
    const WCHAR* pattern = nullptr;  // null: the plan serves no pattern
    formatter::KeptText text;
    formatter::Plan plan;

    __attribute__((always_inline)) bool Holds(const WCHAR* candidate) const {
        return candidate == pattern && text.Matches(candidate);
    }
};

namespace formatter {

// A thread's first format makes its cache, out of the way of every later one.
FormatCache* NewThreadFormatCache(ThreadExtension& slot);

inline FormatCache* CallingThreadFormatCache() {
    ThreadBuffers* record = GetThreadBuffers();
    if (!record) return nullptr;
    ThreadExtension& slot = record->extension;
    if (slot.data) return static_cast<FormatCache*>(slot.data);
    return NewThreadFormatCache(slot);
}

// The calling thread's cache if it has one already, making nothing, the record included.
inline FormatCache* KeptThreadFormatCache() {
    ThreadBuffers* record = static_cast<ThreadBuffers*>(platform::ThreadRecord());
    return record ? static_cast<FormatCache*>(record->extension.data) : nullptr;
}

}  // namespace formatter
}  // namespace ml

#endif
