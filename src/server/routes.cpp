/*
 * Lays out one block holding a table's Routes, its identifier array and an open-addressed hash of
 * its languages. NewRoutedIdentifiers leaves the slots free; the caller stores its strings in the
 * array, then FinishRoutes enters them in the hash. Callers keep only the array's address, and
 * stepping back kRoutesSpace bytes from it gives both the routes and the block to free.
 */
#include "server/routes.h"

#include <new>

namespace ml {

namespace {

using routes_detail::kRoutesSpace;

// Slots follow the array, rounded up to a whole slot.
uint64_t ArrayBytes(int count) {
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(LPWSTR);
    // With 8-byte pointers and 32-byte slots, 5 entries take 40 bytes, rounded up to 64.
    return (bytes + sizeof(RouteSlot) - 1) / sizeof(RouteSlot) * sizeof(RouteSlot);
}

Routes& MutableRoutesOf(LPWSTR* identifiers) { return const_cast<Routes&>(RoutesOf(identifiers)); }

}  // namespace

LPWSTR* NewRoutedIdentifiers(int count) noexcept {
    if (count < 1) return nullptr;
    // At least twice as many slots as entries, in a block no larger than one object may be.
    uint32_t bits = 1;
    while (bits < 31 && (uint64_t(1) << bits) < 2 * uint64_t(count)) ++bits;
    // A count of 5 needs 10 slots and gets 16: bits is 4, mask 15 and shift 28.
    uint64_t slots = uint64_t(1) << bits;
    if (slots < 2 * uint64_t(count)) return nullptr;
    uint64_t bytes = kRoutesSpace + ArrayBytes(count) + slots * sizeof(RouteSlot);
    if (bytes >= static_cast<uint64_t>(PTRDIFF_MAX)) return nullptr;
    char* block = static_cast<char*>(::operator new(static_cast<size_t>(bytes), std::nothrow));
    if (!block) return nullptr;
    LPWSTR* identifiers = reinterpret_cast<LPWSTR*>(block + kRoutesSpace);
    for (int i = 0; i < count; ++i) identifiers[i] = nullptr;
    RouteSlot* slot =
        reinterpret_cast<RouteSlot*>(block + kRoutesSpace + static_cast<size_t>(ArrayBytes(count)));
    for (uint64_t i = 0; i < slots; ++i) {
        // The written lanes are marked free too; zeros there would match an empty language at an
        // unused home slot.
        slot[i] = RouteSlot{kFreeHead, 0, kNoEntry, LanguageKey{kFreeHead, 0}};
    }
    new (block) Routes{slot, static_cast<uint32_t>(slots - 1), 32 - bits, kNoEntry};
    return identifiers;
}

// The strings the entries point to are not freed here, so the caller deletes them first.
void FreeRoutedIdentifiers(LPWSTR* identifiers) noexcept {
    if (!identifiers) return;
    ::operator delete(reinterpret_cast<char*>(identifiers) - kRoutesSpace);
}

void FinishRoutes(LPWSTR* identifiers, int count, const WCHAR* defaultLanguage) noexcept {
    Routes& routes = MutableRoutesOf(identifiers);
    // FindRoute returns this field on a miss, so the lookup that ends this function yields
    // kNoEntry when the default language has no entry.
    routes.defaultEntry = kNoEntry;
    for (int entry = 0; entry < count; ++entry) {
        if (!identifiers[entry]) continue;
        LanguageKey key = FoldLanguage(identifiers[entry]);
        uint32_t i = HashKey(key) >> routes.shift;
        while (routes.slots[i].head != kFreeHead) {
            // The first entry with a key keeps it.
            if (routes.slots[i].head == key.head && routes.slots[i].tail == key.tail) break;
            i = (i + 1) & routes.mask;
        }
        if (routes.slots[i].head == kFreeHead) {
            routes.slots[i] = RouteSlot{key.head, key.tail, entry,
                                        routes_detail::LanguageLanes(identifiers[entry])};
        }
    }
    routes.defaultEntry = FindRoute(routes, FoldLanguage(defaultLanguage));
}

}  // namespace ml
