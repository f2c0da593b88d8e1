// Copies of the short runs that strings, patterns and numbers are, shared by the library and its
// backends: overlapping fixed-size moves of head and tail, so there is no library call and
// nothing the compiler could turn into a slow "rep movs". Either side may be unaligned.
#ifndef MULTILANG_SHORT_COPY_H
#define MULTILANG_SHORT_COPY_H

#include <stdint.h>
#include <string.h>

namespace ml {

struct Chunk16 {
    uint8_t bytes[16];
};

inline Chunk16 Load16(const uint8_t* from) {
    Chunk16 chunk;
    memcpy(&chunk, from, sizeof chunk);
    return chunk;
}

inline void Store16(uint8_t* to, const Chunk16& chunk) { memcpy(to, &chunk, sizeof chunk); }

// One Word from each end, overlapping in the middle: any run of sizeof(Word) to twice that.
template <typename Word>
inline void CopyEnds(uint8_t* to, const uint8_t* from, size_t bytes) {
    Word head, tail;
    memcpy(&head, from, sizeof head);
    memcpy(&tail, from + bytes - sizeof tail, sizeof tail);
    memcpy(to, &head, sizeof head);
    memcpy(to + bytes - sizeof tail, &tail, sizeof tail);
}

// 33 to 128 bytes as 4 or 8 chunks taken from both ends, every load before any store and no
// loop: a 40-unit string costs eight loads and eight stores.
inline void CopyChunks(uint8_t* to, const uint8_t* from, size_t bytes) {
    const uint8_t* end = from + bytes;
    uint8_t* last = to + bytes;
    if (bytes <= 64) {
        Chunk16 h0 = Load16(from), h1 = Load16(from + 16);
        Chunk16 t1 = Load16(end - 32), t0 = Load16(end - 16);
        Store16(to, h0);
        Store16(to + 16, h1);
        Store16(last - 32, t1);
        Store16(last - 16, t0);
        return;
    }
    Chunk16 h0 = Load16(from), h1 = Load16(from + 16), h2 = Load16(from + 32),
            h3 = Load16(from + 48);
    Chunk16 t3 = Load16(end - 64), t2 = Load16(end - 48), t1 = Load16(end - 32),
            t0 = Load16(end - 16);
    Store16(to, h0);
    Store16(to + 16, h1);
    Store16(to + 32, h2);
    Store16(to + 48, h3);
    Store16(last - 64, t3);
    Store16(last - 48, t2);
    Store16(last - 32, t1);
    Store16(last - 16, t0);
}

// Runs up to this many bytes are copied without a call.
const size_t kLongestInlineCopy = 128;

inline void CopyShortBytes(void* out, const void* in, size_t bytes) {
    uint8_t* to = static_cast<uint8_t*>(out);
    const uint8_t* from = static_cast<const uint8_t*>(in);
    if (bytes >= 16) {
        if (bytes <= 32) {
            CopyEnds<Chunk16>(to, from, bytes);
        } else if (bytes <= kLongestInlineCopy) {
            CopyChunks(to, from, bytes);
        } else {
            memcpy(to, from, bytes);
        }
    } else if (bytes >= 8) {
        CopyEnds<uint64_t>(to, from, bytes);
    } else if (bytes >= 4) {
        CopyEnds<uint32_t>(to, from, bytes);
    } else if (bytes >= 2) {
        memcpy(to, from, 2);
        if (bytes == 3) to[2] = from[2];
    } else if (bytes == 1) {
        to[0] = from[0];
    }
}

// A string of length units and its terminator with no call, the longer classes tested first so
// that the test for an empty string and the one for a long one are the size classes' own: false
// for length 0 and for more than kLongestInlineCopy bytes, with nothing written.
template <typename Unit>
__attribute__((always_inline)) inline bool CopyInlineString(Unit* out, const uint8_t* units,
                                                            uint32_t length) {
    uint8_t* to = reinterpret_cast<uint8_t*>(out);
    const size_t bytes = length * sizeof(Unit);
    if (bytes > 32) {
        if (bytes > kLongestInlineCopy) return false;
        CopyChunks(to, units, bytes);
    } else if (bytes >= 16) {
        CopyEnds<Chunk16>(to, units, bytes);
    } else if (bytes >= 8) {
        CopyEnds<uint64_t>(to, units, bytes);
    } else if (bytes >= 4) {
        CopyEnds<uint32_t>(to, units, bytes);
    } else if (bytes >= sizeof(Unit)) {
        memcpy(to, units, sizeof(Unit));
        if (bytes == 3) to[2] = units[2];
    } else {
        return false;
    }
    out[length] = 0;
    return true;
}

template <typename Unit>
inline void CopyShortRun(Unit* out, const Unit* in, size_t length) {
    CopyShortBytes(out, in, length * sizeof(Unit));
}

}  // namespace ml

#endif
