// The formatter's plan of a validated pattern: its pieces in the result's order, and its
// conversions with the argument numbers they read.
#ifndef MULTILANG_STRINGS_PATTERN_PLAN_H
#define MULTILANG_STRINGS_PATTERN_PLAN_H

#include "strings/pattern.h"

#include <stddef.h>
#include <stdint.h>

namespace ml {
namespace formatter {

using platform::Conversion;

inline bool IsPointerType(char type) {
    return type == 's' || type == 'S' || type == 'p';
}

// A width or precision past the bound a translation may ask for.
inline bool IsTooWide(const Conversion& conversion) {
    return conversion.width > kPatternLongestField || conversion.precision > kPatternLongestField;
}

// What a piece of the result is: literal text, written as it stands, a conversion of the common
// forms the plan writes itself, or any other conversion.
enum class PieceKind : uint8_t {
    kLiteral,
    kWideText,  // "%s"
    kSigned,    // "%d", "%i"
    kUnsigned,  // "%u"
    kOther,
};

// The common forms, which carry no flags, width, precision or size, give the same text as the
// platform's conversion writer; a null "%s" is left to it.
inline PieceKind KindOf(const Conversion& conversion) {
    if (conversion.flags != 0 || conversion.width >= 0 || conversion.precision >= 0 ||
        conversion.size != 0) {
        return PieceKind::kOther;
    }
    switch (conversion.type) {
    case 's': return PieceKind::kWideText;
    case 'd': case 'i': return PieceKind::kSigned;
    case 'u': return PieceKind::kUnsigned;
    default: return PieceKind::kOther;
    }
}

// One piece of the result: literal text, written as it stands, or a conversion.
struct Piece {
    const WCHAR* text;  // literal text only
    size_t length;
    PieceKind kind;
    uint8_t conversion;  // index into Plan::conversions
    uint8_t slot;        // the conversion's argument number, once the pattern is read
};
// Pieces a pattern read in place may have; each "%%" starts a new one. A copied pattern needs no
// more than two per placeholder and one.
const int kMaxPieces = 32;

// The validated pattern: its pieces in order, and the conversions with their argument numbers.
struct Plan {
    int count;
    int order[kPatternMaxPlaceholders];
    Conversion conversions[kPatternMaxPlaceholders];
    int pieceCount;
    Piece pieces[kMaxPieces];
    int slots;              // the highest number used, plus one
    uint32_t pointerSlots;  // bit N: slot N feeds a pointer conversion
    uint32_t integerSlots;  // bit N: slot N feeds an integer or character conversion
    bool common;            // every conversion is of the forms the plan writes itself
    bool tooWide;           // a conversion asks for a width or precision past the bound

    void Clear() {
        count = 0;
        pieceCount = 0;
        slots = 0;
        pointerSlots = 0;
        integerSlots = 0;
        common = true;
        tooWide = false;
    }

    // Text that follows the last piece's text directly extends it.
    bool AddLiteral(const WCHAR* text, size_t length) {
        if (length == 0) return true;
        if (pieceCount > 0) {
            Piece& last = pieces[pieceCount - 1];
            if (last.kind == PieceKind::kLiteral && last.text + last.length == text) {
                last.length += length;
                return true;
            }
        }
        if (pieceCount == kMaxPieces) return false;
        pieces[pieceCount++] = {text, length, PieceKind::kLiteral, 0, 0};
        return true;
    }

    // The next conversion, read by placeholder number, comes next in the result.
    bool AddConversion(int number, const Conversion& conversion) {
        if (pieceCount == kMaxPieces) return false;
        conversions[count] = conversion;
        PieceKind kind = KindOf(conversion);
        if (kind == PieceKind::kOther) common = false;
        pieces[pieceCount++] = {nullptr, 0, kind, static_cast<uint8_t>(count),
                                static_cast<uint8_t>(number)};
        if (IsTooWide(conversion)) tooWide = true;
        order[count] = number;
        uint32_t bit = 1u << number;
        if (IsPointerType(conversion.type)) {
            pointerSlots |= bit;
        } else {
            integerSlots |= bit;
        }
        if (number + 1 > slots) slots = number + 1;
        ++count;
        return true;
    }
};

}  // namespace formatter
}  // namespace ml

#endif
