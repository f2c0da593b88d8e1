// Copies of the short runs that strings, patterns and numbers are, shared by the library and its
// backends: overlapping fixed-size moves of head and tail, so there is no library call and
// nothing the compiler could turn into a slow "rep movs". Either side may be unaligned.
#ifndef MULTILANG_SHORT_COPY_H
#define MULTILANG_SHORT_COPY_H

#include <stdint.h>
#include <string.h>

namespace ml {

inline void CopyShortBytes(void* out, const void* in, size_t bytes) {
    uint8_t* to = static_cast<uint8_t*>(out);
    const uint8_t* from = static_cast<const uint8_t*>(in);
    if (bytes >= 16) {
        if (bytes > 128) {
            memcpy(to, from, bytes);
            return;
        }
        uint8_t tail[16];
        memcpy(tail, from + bytes - 16, sizeof tail);
        for (size_t i = 0; i + 16 < bytes; i += 16) memcpy(to + i, from + i, 16);
        memcpy(to + bytes - 16, tail, sizeof tail);
    } else if (bytes >= 8) {
        uint64_t head, tail;
        memcpy(&head, from, sizeof head);
        memcpy(&tail, from + bytes - 8, sizeof tail);
        memcpy(to, &head, sizeof head);
        memcpy(to + bytes - 8, &tail, sizeof tail);
    } else if (bytes >= 4) {
        uint32_t head, tail;
        memcpy(&head, from, sizeof head);
        memcpy(&tail, from + bytes - 4, sizeof tail);
        memcpy(to, &head, sizeof head);
        memcpy(to + bytes - 4, &tail, sizeof tail);
    } else if (bytes >= 2) {
        memcpy(to, from, 2);
        if (bytes == 3) to[2] = from[2];
    } else if (bytes == 1) {
        to[0] = from[0];
    }
}

template <typename Unit>
inline void CopyShortRun(Unit* out, const Unit* in, size_t length) {
    CopyShortBytes(out, in, length * sizeof(Unit));
}

}  // namespace ml

#endif
