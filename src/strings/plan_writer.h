// Writing a plan: literal text and the common conversions here, inline, everything else by the
// platform's one-conversion writer.
#ifndef MULTILANG_STRINGS_PLAN_WRITER_H
#define MULTILANG_STRINGS_PLAN_WRITER_H

#include "base/short_copy.h"
#include "formats/format_conversion.h"
#include "strings/chunked_reads.h"
#include "strings/pattern_plan.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

namespace ml {
namespace formatter {

const size_t kNotWritten = SIZE_MAX;

// What WritePlan does with a piece it cannot write itself: it hands it to the platform's writer,
// or gives up with kHandedBack, so that the caller may start over with the platform's writer at
// hand. A writer that gives up calls nothing, a text too long to copy without a call included, so
// it needs no frame.
enum class Others { kPlatformWrites, kHandBack };
const int kHandedBack = INT_MIN;
const size_t kLongestInlineRun = kLongestInlineCopy / sizeof(WCHAR);

// Writes a conversion of the common forms at write when it fits in room characters and returns
// its length; anything else is kNotWritten, for the platform's writer.
template <Others others, typename Values>
inline __attribute__((always_inline)) size_t WriteCommonConversion(WCHAR* write, size_t room,
                                                                   PieceKind kind, int slot,
                                                                   const Values& values) {
    if (kind == PieceKind::kWideText) {
        const WCHAR* text = static_cast<const WCHAR*>(values.Pointer(slot));
        if (text == nullptr) return kNotWritten;
        size_t length = TextLength(text);
        if (length > room) return kNotWritten;
        if (others == Others::kHandBack && length > kLongestInlineRun) return kNotWritten;
        CopyShortRun(write, text, length);
        return length;
    }
    if (kind == PieceKind::kOther || room < formats::kLongestDecimal) return kNotWritten;
    uint32_t value = values.Number(slot);
    bool negative = kind == PieceKind::kSigned && static_cast<int32_t>(value) < 0;
    if (negative) {
        *write = '-';
        value = 0u - value;
    }
    // Below 100, the count comes from compares the processor predicts, not from a chain of
    // dependent steps that the next piece's place would wait for.
    size_t digits = value < 10 ? 1 : value < 100 ? 2 : formats::DecimalDigits(value);
    size_t length = digits + (negative ? 1 : 0);
    formats::WriteDigitsBefore(write + length, value);
    return length;
}

// Writes the plan's pieces: literal text and the common conversions here, the others by the
// platform's writer with values.Of(plan, k) for conversion k, and every one that might not fit as
// well, since it cuts exactly. Results are kept below INT_MAX characters so that the count always
// fits the int result.
template <Others others, typename Values>
inline __attribute__((always_inline)) int WritePlan(WCHAR* out, size_t capacity, const Plan& plan,
                                                    const Values& values) {
    if (capacity == 0) return kFormatNoRoom;
    if (capacity > static_cast<size_t>(INT_MAX)) capacity = INT_MAX;
    WCHAR* write = out;
    size_t room = capacity - 1;  // characters left before the terminator's place
    const Piece* end = plan.pieces + plan.pieceCount;
    for (const Piece* piece = plan.pieces; piece != end; ++piece) {
        size_t length;
        if (piece->kind == PieceKind::kLiteral) {
            length = piece->length;
            if (others == Others::kHandBack && (length > room || length > kLongestInlineRun)) {
                return kHandedBack;
            }
            if (length > room) {
                CopyShortRun(write, piece->text, room);
                write[room] = 0;
                return kFormatNoRoom;
            }
            CopyShortRun(write, piece->text, length);
        } else {
            length = WriteCommonConversion<others>(write, room, piece->kind, piece->slot, values);
            if (length == kNotWritten) {
                if (others == Others::kHandBack) return kHandedBack;
                int n = platform::FormatConversion(write, room + 1,
                                                   plan.conversions[piece->conversion],
                                                   values.Of(plan, piece->conversion));
                if (n < 0) return kFormatNoRoom;
                length = static_cast<size_t>(n);
            }
        }
        write += length;
        room -= length;
    }
    *write = 0;
    return static_cast<int>(write - out);
}

}  // namespace formatter
}  // namespace ml

#endif
