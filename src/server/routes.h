// The server's routing: a request's language to the table entry that serves it, by a hash of the
// language's first 5 characters, so that a request costs the same whatever the table's size.
#ifndef MULTILANG_ROUTES_H
#define MULTILANG_ROUTES_H

#include "MultiLang.h"

#include <stddef.h>
#include <stdint.h>

namespace ml {

const int kNoEntry = -1;
const int kRoutedLength = 5;  // characters of a language that count

inline WCHAR FoldAsciiCase(WCHAR c) {
    return static_cast<WCHAR>(c - (static_cast<unsigned>(c - 'a') < 26u ? 'a' - 'A' : 0));
}

// A language's first 5 characters, a to z folded, zero after its end: 0 to 3 in head's 16-bit
// lanes, 4 in tail. Two languages route alike exactly when their keys are equal.
struct LanguageKey {
    uint64_t head;
    uint32_t tail;
};

namespace routes_detail {

// FoldAsciiCase in each 16-bit lane of a word at once. A lane is a to z when its top bit is
// clear and its low 15 bits lie from 'a' to 'z'; on those 15 bits the sums below carry into the
// top bit only, never into the next lane.
template <typename Word>
inline Word FoldAsciiCaseInWord(Word lanes) {
    const Word kLaneLow15 = static_cast<Word>(0x7FFF7FFF7FFF7FFFull);
    const Word kLaneTop = static_cast<Word>(~kLaneLow15);
    const Word kEachLane = static_cast<Word>(0x0001000100010001ull);
    Word low = lanes & kLaneLow15;
    Word fromA = low + (0x8000 - 'a') * kEachLane;
    Word pastZ = low + (0x8000 - 'z' - 1) * kEachLane;
    Word lower = fromA & ~pastZ & ~lanes & kLaneTop;
    return lanes - (lower >> 10);  // 0x8000 >> 10 is 'a' - 'A'
}

// Four lanes: on a 32-bit processor as two words of two, which spares the carries of 64-bit
// sums that no lane needs.
inline uint64_t FoldAsciiCaseInLanes(uint64_t lanes) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    return FoldAsciiCaseInWord(static_cast<uint32_t>(lanes)) |
           static_cast<uint64_t>(FoldAsciiCaseInWord(static_cast<uint32_t>(lanes >> 32))) << 32;
#else
    return FoldAsciiCaseInWord(lanes);
#endif
}

// A language's first 5 characters as they stand, in a key's lanes. Unrolled and built in
// registers: characters stored one by one and read back as words would stall on store forwarding.
inline __attribute__((always_inline)) LanguageKey LanguageLanes(const WCHAR* language) {
    if (!language || language[0] == 0) return LanguageKey{0, 0};
    uint64_t head = language[0];
    if (language[1] == 0) return LanguageKey{head, 0};
    head |= static_cast<uint64_t>(language[1]) << 16;
    if (language[2] == 0) return LanguageKey{head, 0};
    head |= static_cast<uint64_t>(language[2]) << 32;
    if (language[3] == 0) return LanguageKey{head, 0};
    head |= static_cast<uint64_t>(language[3]) << 48;
    return LanguageKey{head, language[4]};  // 0 for a 4-character language
}

inline LanguageKey Folded(const LanguageKey& lanes) {
    return LanguageKey{FoldAsciiCaseInLanes(lanes.head), FoldAsciiCase(lanes.tail)};
}

}  // namespace routes_detail

// Null and empty languages give the key of the empty language.
inline __attribute__((always_inline)) LanguageKey FoldLanguage(const WCHAR* language) {
    return routes_detail::Folded(routes_detail::LanguageLanes(language));
}

// One slot of the open-addressed table: a key, the first entry that has it, and that entry's
// lanes as written (a free slot's are a free head too).
struct RouteSlot {
    uint64_t head;
    uint32_t tail;
    int32_t entry;
    LanguageKey written;
};

// The table's routes, built once when the table is loaded: every entry's key with the first
// entry that has it, and the entry that serves every other language (the default's, or
// kNoEntry). At most half the slots are used, so a probe always meets a free one.
struct Routes {
    RouteSlot* slots;
    uint32_t mask;   // slot count - 1, a power of two
    uint32_t shift;  // 32 - log2(slot count): a hash's top bits pick the first slot
    int32_t defaultEntry;
};

// A free slot's head: no key has it, since a key's lanes after a zero lane are zero.
const uint64_t kFreeHead = 0xFFFF0000ull;

// The same for a language's lanes as written as for its key: folding only clears bit 5 of a to z,
// and the hash sets bit 5 in every lane.
inline uint32_t HashKey(const LanguageKey& key) {
    const uint32_t kBit5 = 0x00200020u;
    uint32_t low = static_cast<uint32_t>(key.head) | kBit5;
    uint32_t high = static_cast<uint32_t>(key.head >> 32) | kBit5;
    uint32_t tail = key.tail | kBit5;
    return (low ^ high * 0x85EBCA77u ^ tail * 0xC2B2AE3Du) * 0x9E3779B1u;
}

// The entry for key, whose hash is given.
inline int FindRoute(const Routes& routes, uint32_t hash, const LanguageKey& key) {
    for (uint32_t i = hash >> routes.shift;; i = (i + 1) & routes.mask) {
        const RouteSlot& slot = routes.slots[i];
        if (slot.head == key.head && slot.tail == key.tail) return slot.entry;
        if (slot.head == kFreeHead) return routes.defaultEntry;
    }
}

inline int FindRoute(const Routes& routes, const LanguageKey& key) {
    return FindRoute(routes, HashKey(key), key);
}

// A request written as its entry is, the usual case, is answered at its home slot unfolded; on
// i686 the fold was a fifth of the routing's cost.
inline int FindRouteAsWritten(const Routes& routes, const LanguageKey& lanes) {
    uint32_t hash = HashKey(lanes);
    const RouteSlot& home = routes.slots[hash >> routes.shift];
    if (home.written.head == lanes.head && home.written.tail == lanes.tail) return home.entry;
    return FindRoute(routes, hash, routes_detail::Folded(lanes));
}

// The identifier array and its routes in one block: the routes sit just before the array, so a
// request finds them from the array's address alone. Entries start null; FinishRoutes adds them.
// Null when count is below 1 or the block cannot be had.
LPWSTR* NewRoutedIdentifiers(int count) noexcept;
void FreeRoutedIdentifiers(LPWSTR* identifiers) noexcept;

// Adds every entry in order, the first of equal keys winning, and the default's entry.
void FinishRoutes(LPWSTR* identifiers, int count, const WCHAR* defaultLanguage) noexcept;

namespace routes_detail {
// Where the routes sit before the array: a whole number of slots, so the array stays aligned.
const size_t kRoutesSpace = (sizeof(Routes) + sizeof(RouteSlot) - 1) / sizeof(RouteSlot) *
                            sizeof(RouteSlot);
}  // namespace routes_detail

inline const Routes& RoutesOf(const LPWSTR* identifiers) {
    return *reinterpret_cast<const Routes*>(reinterpret_cast<const char*>(identifiers) -
                                            routes_detail::kRoutesSpace);
}

// The entry that serves language; kNoEntry without a table, or when neither the language nor
// the default is in it.
inline __attribute__((always_inline)) int RouteLanguage(const LPWSTR* identifiers,
                                                        const WCHAR* language) {
    if (!identifiers) return kNoEntry;
    return FindRouteAsWritten(RoutesOf(identifiers), routes_detail::LanguageLanes(language));
}

}  // namespace ml

#endif
