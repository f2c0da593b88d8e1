// Pattern parsing, conversion validation and formatting over the platform's one-conversion writer.
#include "strings/pattern.h"

#include "base/short_copy.h"
#include "base/wide.h"
#include "formats/format_conversion.h"
#include "base/allocation.h"
#include "threads/thread_buffers.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ml {

namespace {

using platform::Conversion;
using platform::FormatValue;

// Patterns shorter than this are formatted from a buffer on the stack.
const size_t kStackPatternLength = 256;

bool IsDigit(WCHAR c) {
    return c >= '0' && c <= '9';
}

bool IsPlaceholderStart(const WCHAR* q) {
    return q[0] == '{' && IsDigit(q[1]) && q[2] == ':' && q[3] != 0;
}

// The first "}" from q on, or null when the pattern has none.
const WCHAR* FindClose(const WCHAR* q) {
    while (*q && *q != '}') ++q;
    return *q ? q : nullptr;
}

bool IsPointerType(char type) {
    return type == 's' || type == 'S' || type == 'p';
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
PieceKind KindOf(const Conversion& conversion) {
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

    // Conversion count, now complete, takes slot number.
    void Record(int number) {
        order[count] = number;
        uint32_t bit = 1u << number;
        if (IsPointerType(conversions[count].type)) {
            pointerSlots |= bit;
        } else {
            integerSlots |= bit;
        }
        if (number + 1 > slots) slots = number + 1;
        ++count;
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
    // Conversion index, already read, of placeholder number comes next.
    bool AddConversion(int index, int number) {
        if (pieceCount == kMaxPieces) return false;
        PieceKind kind = KindOf(conversions[index]);
        if (kind == PieceKind::kOther) common = false;
        pieces[pieceCount++] = {nullptr, 0, kind, static_cast<uint8_t>(index),
                                static_cast<uint8_t>(number)};
        return true;
    }
};

// A type character that makes a whole conversion with only "%" before it: one of d i u o x X c C
// s S p, tested as a bit of a mask over 'C' to 'x'.
inline bool IsTypeOnly(WCHAR c) {
    constexpr uint64_t kTypes =
        1ull << ('d' - 'C') | 1ull << ('i' - 'C') | 1ull << ('u' - 'C') | 1ull << ('o' - 'C') |
        1ull << ('x' - 'C') | 1ull << ('X' - 'C') | 1ull << ('c' - 'C') | 1ull << ('C' - 'C') |
        1ull << ('s' - 'C') | 1ull << ('S' - 'C') | 1ull << ('p' - 'C');
    unsigned offset = static_cast<unsigned>(c) - 'C';
    return offset < 64 && ((kTypes >> offset) & 1) != 0;
}

// Reads digits into value; false when they do not fit in an int.
bool ReadNumber(const WCHAR*& p, const WCHAR* end, int& value) {
    long long number = 0;
    while (p < end && IsDigit(*p)) {
        number = number * 10 + (*p - '0');
        if (number > INT_MAX) return false;
        ++p;
    }
    value = static_cast<int>(number);
    return true;
}

uint32_t FlagOf(WCHAR c) {
    switch (c) {
    case '-': return platform::kFlagMinus;
    case '+': return platform::kFlagPlus;
    case ' ': return platform::kFlagSpace;
    case '#': return platform::kFlagHash;
    case '0': return platform::kFlagZero;
    default: return 0;
    }
}

enum class Scan { kDone, kRefused, kTooLong, kTooWide };

// Parses "%" [flags] [width] ["." precision] [h|l|w] type at p, p[0] being '%' and p[1] not.
// Anything else, "*", I64, I32, I, ll, floating point and %n included, is refused. A width or
// precision above kPatternLongestField makes a well-formed conversion too wide.
Scan ReadConversion(const WCHAR* p, const WCHAR* end, Conversion& conversion) {
    const WCHAR* start = p++;
    uint32_t flags = 0;
    for (uint32_t flag; p < end && (flag = FlagOf(*p)) != 0; ++p) flags |= flag;
    int width = -1;
    if (p < end && IsDigit(*p) && !ReadNumber(p, end, width)) return Scan::kRefused;
    int precision = -1;
    if (p < end && *p == '.') {
        ++p;
        if (!ReadNumber(p, end, precision)) return Scan::kRefused;
    }
    char size = 0;
    if (p < end && (*p == 'h' || *p == 'l' || *p == 'w')) size = static_cast<char>(*p++);
    if (p >= end) return Scan::kRefused;
    switch (*p) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
    case 'c': case 'C': case 's': case 'S': case 'p':
        break;
    default:
        return Scan::kRefused;
    }
    conversion.text = start;
    conversion.length = static_cast<uint32_t>(p + 1 - start);
    conversion.flags = flags;
    conversion.width = width;
    conversion.precision = precision;
    conversion.size = size;
    conversion.type = static_cast<char>(*p);
    return width > kPatternLongestField || precision > kPatternLongestField ? Scan::kTooWide
                                                                              : Scan::kDone;
}

// Literal text read where it stands in the pattern: nothing is copied, each run is one piece.
// False when the pieces run out; the pattern is then read again through a copy.
class TextInPlace {
public:
    explicit TextInPlace(Plan& plan) : m_plan(plan) {}
    bool Literal(const WCHAR* text, size_t length) { return m_plan.AddLiteral(text, length); }

private:
    Plan& m_plan;
};

// Literal text copied into a buffer of room characters, where runs separated only by the second
// half of a "%%" or by a placeholder's marks join up. False when the buffer is too small.
class CopiedText {
public:
    CopiedText(Plan& plan, WCHAR* buffer, size_t room)
        : m_plan(plan), m_write(buffer), m_room(room) {}
    bool Literal(const WCHAR* text, size_t length) {
        if (length > m_room) return false;
        CopyShortRun(m_write, text, length);
        if (!m_plan.AddLiteral(m_write, length)) return false;
        m_write += length;
        m_room -= length;
        return true;
    }

private:
    Plan& m_plan;
    WCHAR* m_write;
    size_t m_room;
};

// Literal text of [read, end), "%%" standing for one percent sign. Stops at the first '%' that
// starts a conversion or stands alone at the end, and leaves read there.
template <typename Text>
bool ReadLiteral(const WCHAR*& read, const WCHAR* end, Text& text) {
    for (;;) {
        const WCHAR* run = read;
        while (read < end && *read != '%') ++read;
        if (read + 1 < end && read[1] == '%') {
            if (!text.Literal(run, static_cast<size_t>(read + 1 - run))) return false;
            read += 2;
            continue;
        }
        return text.Literal(run, static_cast<size_t>(read - run));
    }
}

// A conversion text holds exactly one conversion, with literal text around it allowed ("x%dy").
template <typename Text>
Scan ReadConversionText(const WCHAR* read, const WCHAR* end, int number, Text& text, Plan& plan) {
    if (!ReadLiteral(read, end, text)) return Scan::kTooLong;
    Conversion& conversion = plan.conversions[plan.count];
    if (read == end) return Scan::kRefused;
    Scan scan = ReadConversion(read, end, conversion);
    if (scan == Scan::kRefused) return scan;
    // Reading goes on: a pattern refused further on is refused, whatever its widths.
    if (scan == Scan::kTooWide) plan.tooWide = true;
    if (!plan.AddConversion(plan.count, number)) return Scan::kTooLong;
    read += conversion.length;
    if (!ReadLiteral(read, end, text)) return Scan::kTooLong;
    return read == end ? Scan::kDone : Scan::kRefused;
}

// The formatter's parse: the placeholder rules of ParsePattern, fused with the checks of every
// piece, in one pass. Literal text may hold only doubled percent signs; placeholders past the
// tenth are refused, since their conversions would have no value. end receives the terminator.
template <typename Text>
Scan ScanPattern(const WCHAR* pattern, Text& text, Plan& plan, const WCHAR*& end) {
    plan.count = 0;
    plan.pieceCount = 0;
    plan.slots = 0;
    plan.pointerSlots = 0;
    plan.integerSlots = 0;
    plan.common = true;
    plan.tooWide = false;
    const WCHAR* q = pattern;
    bool noCloseLeft = false;
    for (;;) {
        const WCHAR* run = q;
        WCHAR c;
        while ((c = *q) != 0 && c != '{' && c != '%') ++q;
        if (c == '%') {
            if (q[1] != '%') return Scan::kRefused;
            ++q;  // the run takes the first half; reading goes on after the second
        }
        if (!text.Literal(run, static_cast<size_t>(q - run))) return Scan::kTooLong;
        if (c == 0) break;
        if (c == '%') {
            ++q;
            continue;
        }
        if (!noCloseLeft && IsPlaceholderStart(q)) {
            if (q[3] == '%' && IsTypeOnly(q[4]) && q[5] == '}') {
                // "{N:%d}", the common form: what the general reading below would find.
                if (plan.count == kPatternMaxPlaceholders) return Scan::kRefused;
                plan.conversions[plan.count] = {q + 3, 2, 0, -1, -1, 0, static_cast<char>(q[4])};
                if (!plan.AddConversion(plan.count, q[1] - '0')) return Scan::kTooLong;
                plan.Record(q[1] - '0');
                q += 6;
                continue;
            }
            const WCHAR* close = FindClose(q + 4);
            if (close != nullptr) {
                if (plan.count == kPatternMaxPlaceholders) return Scan::kRefused;
                Scan scan = ReadConversionText(q + 3, close, q[1] - '0', text, plan);
                if (scan != Scan::kDone) return scan;
                plan.Record(q[1] - '0');
                q = close + 1;
                continue;
            }
            noCloseLeft = true;
        }
        if (!text.Literal(q, 1)) return Scan::kTooLong;
        ++q;
    }
    end = q;
    return plan.tooWide ? Scan::kTooWide : Scan::kDone;
}

int Fail(WCHAR* out, size_t capacity, int result) {
    if (capacity > 0) out[0] = 0;
    return result;
}

// Whether writing capacity characters from out could reach the pattern [pattern, end].
bool Overlaps(const WCHAR* out, size_t capacity, const WCHAR* pattern, const WCHAR* end) {
    uintptr_t outStart = reinterpret_cast<uintptr_t>(out);
    uintptr_t patternStart = reinterpret_cast<uintptr_t>(pattern);
    uintptr_t patternEnd = reinterpret_cast<uintptr_t>(end + 1);
    if (outStart >= patternEnd) return false;
    if (capacity > (UINTPTR_MAX - outStart) / sizeof(WCHAR)) return true;
    return outStart + capacity * sizeof(WCHAR) > patternStart;
}

const size_t kNotWritten = SIZE_MAX;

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

}  // namespace

struct FormatCache {
    const WCHAR* pattern = nullptr;  // null: the plan serves no pattern
    KeptText text;
    Plan plan;

    __attribute__((always_inline)) bool Holds(const WCHAR* candidate) const {
        return candidate == pattern && text.Matches(candidate);
    }
};

FormatCache* NewFormatCache() { return new (std::nothrow) FormatCache(); }

void ReleaseFormatCache(FormatCache* cache) { delete cache; }

namespace {
void ReleaseThreadFormatCache(void* cache) { ReleaseFormatCache(static_cast<FormatCache*>(cache)); }

// A thread's first format makes its cache, out of the way of every later one.
__attribute__((noinline)) FormatCache* NewThreadFormatCache(ThreadExtension& slot) {
    slot.data = NewFormatCache();
    slot.release = ReleaseThreadFormatCache;
    return static_cast<FormatCache*>(slot.data);
}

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
}  // namespace

FormatCache* ThreadFormatCache() { return CallingThreadFormatCache(); }

namespace {

// Parses and validates completely, then reads the values and writes. Literal text is read in
// place unless out could overwrite the pattern before it is read; it then goes to a buffer on
// the stack first, and to the heap only when it turns out too long. A pattern read in place is
// parsed into the thread's cache, if there is one, for the next call.
template <typename Values>
__attribute__((noinline)) int FormatAfresh(WCHAR* out, size_t capacity, const WCHAR* pattern,
                                           Values& values, FormatCache* cache) {
    Plan stackPlan;
    Plan& plan = cache ? cache->plan : stackPlan;
    if (cache) cache->pattern = nullptr;
    const WCHAR* end = nullptr;
    TextInPlace inPlace(plan);
    Scan scan = ScanPattern(pattern, inPlace, plan, end);
    WCHAR local[kStackPatternLength];
    std::unique_ptr<WCHAR[]> heap;
    if (scan == Scan::kTooLong || (scan == Scan::kDone && Overlaps(out, capacity, pattern, end))) {
        CopiedText copied(plan, local, kStackPatternLength);
        scan = ScanPattern(pattern, copied, plan, end);
        if (scan == Scan::kTooLong) {
            size_t length = WideLength(pattern);
            heap.reset(NewArray<WCHAR>(length + 1));
            if (!heap) return Fail(out, capacity, kFormatNoMemory);
            CopiedText copiedToHeap(plan, heap.get(), length);
            scan = ScanPattern(pattern, copiedToHeap, plan, end);
        }
    } else if (cache && scan == Scan::kDone) {
        size_t length = static_cast<size_t>(end - pattern);
        if (length <= kCachedPatternLength) {
            cache->text.Keep(pattern, length);
            cache->pattern = pattern;
        }
    }
    if (scan == Scan::kTooWide) return Fail(out, capacity, kFormatTooWide);
    if (scan != Scan::kDone) return Fail(out, capacity, kFormatRefused);
    if (!values.Read(plan)) return Fail(out, capacity, kFormatRefused);
    return WritePlan<Others::kPlatformWrites>(out, capacity, plan, values);
}

// The shared steps, from the thread's cache when it holds the pattern.
template <typename Values>
int Format(WCHAR* out, size_t capacity, const WCHAR* pattern, Values& values) {
    FormatCache* cache = CallingThreadFormatCache();
    if (cache && cache->Holds(pattern) &&
        !Overlaps(out, capacity, pattern, pattern + cache->text.Length())) {
        if (!values.Read(cache->plan)) return Fail(out, capacity, kFormatRefused);
        return WritePlan<Others::kPlatformWrites>(out, capacity, cache->plan, values);
    }
    return FormatAfresh(out, capacity, pattern, values, cache);
}

using platform::ArgumentsInPlace;
using platform::kListIsArray;

// Arguments as pointer-wide slots, each 32-bit value in the low half of its own.
class ArgumentSlots {
public:
    explicit ArgumentSlots(const uintptr_t* slots) : m_slots(slots) {}
    FormatValue Of(const Plan& plan, int k) const {
        FormatValue value;
        if (IsPointerType(plan.conversions[k].type)) {
            value.pointer = Pointer(plan.order[k]);
        } else {
            value.number = Number(plan.order[k]);
        }
        return value;
    }
    const void* Pointer(int slot) const { return reinterpret_cast<const void*>(Raw(slot)); }
    uint32_t Number(int slot) const { return static_cast<uint32_t>(Raw(slot)); }

protected:
    const uintptr_t* m_slots;

private:
    uintptr_t Raw(int slot) const {
        uintptr_t raw;
        memcpy(&raw, m_slots + slot, sizeof raw);
        return raw;
    }
};

// The values of a variable argument list. Every slot up to the highest used one is read with the
// type its use needs; an unused slot is read as unsigned int, one 32-bit slot or one whole
// argument. A slot used both ways is read pointer-wide and integers take its low 32 bits. The
// values are read where the list holds them when they lie there as one array, else in order
// from args itself, as vwprintf does: a copy would load the list as a whole right after the
// caller's va_start stored it field by field, and stall. List is the type a va_list parameter
// has, which differs from va_list where that is an array.
template <typename List>
class ArgumentValues : public ArgumentSlots {
public:
    explicit ArgumentValues(List& args) : ArgumentSlots(nullptr), m_args(args) {}

    bool Read(const Plan& plan) {
        int slots = plan.slots;
        m_slots = ArgumentsInPlace(m_args, slots);
        // A list that is one array is always read in place: on Win64 GCC takes no va_arg of a
        // template's list at all.
        if constexpr (!kListIsArray<List>) {
            if (!m_slots) ReadInOrder(plan);
        }
        return true;
    }

private:
    void ReadInOrder(const Plan& plan) {
        uint32_t pointers = plan.pointerSlots;
        uint32_t integers = plan.integerSlots;
        for (int slot = 0; slot < plan.slots; ++slot, pointers >>= 1, integers >>= 1) {
            if ((pointers & 1) == 0) {
                m_raw[slot] = va_arg(m_args, unsigned int);
            } else if ((integers & 1) == 0) {
                m_raw[slot] = reinterpret_cast<uintptr_t>(va_arg(m_args, const void*));
            } else {
                m_raw[slot] = va_arg(m_args, uintptr_t);
            }
        }
        m_slots = m_raw;
    }

private:
    List& m_args;
    uintptr_t m_raw[kPatternMaxPlaceholders];
};

// Every other case of FormatPattern, out of the way of the kept plan's.
template <typename List>
__attribute__((noinline)) int FormatWithArguments(WCHAR* out, size_t capacity,
                                                  const WCHAR* pattern, List args) {
    ArgumentValues<List> values(args);
    return Format(out, capacity, pattern, values);
}

// Values already in slots; a placeholder numbered past them refuses the pattern.
struct SlotValues {
    const FormatValue* slots;
    int count;

    bool Read(const Plan& plan) const {
        return plan.slots <= count;
    }
    FormatValue Of(const Plan& plan, int k) const { return slots[plan.order[k]]; }
    const void* Pointer(int slot) const { return slots[slot].pointer; }
    uint32_t Number(int slot) const { return slots[slot].number; }
};

}  // namespace

int ParsePattern(WCHAR* out, const WCHAR* pattern, int* order) {
    // A search for "}" that succeeds is consumed with its placeholder; one that reaches the end
    // answers every later "{" too, so it is not repeated and the pass stays linear.
    WCHAR* write = out;
    const WCHAR* q = pattern;
    int count = 0;
    bool noCloseLeft = false;
    while (*q) {
        if (!noCloseLeft && IsPlaceholderStart(q)) {
            const WCHAR* close = FindClose(q + 4);
            if (close != nullptr) {
                if (count < kPatternMaxPlaceholders) order[count++] = q[1] - '0';
                for (const WCHAR* text = q + 3; text < close; ++text) *write++ = *text;
                q = close + 1;
                continue;
            }
            noCloseLeft = true;
        }
        *write++ = *q++;
    }
    *write = 0;
    return count;
}

void DescribePattern(const WCHAR* pattern, PatternDescription& out) {
    // ScanPattern's reading, with each verdict kept; the formatter's own scan stays lean.
    out.fault = PatternFault::kNone;
    out.faultAt = 0;
    out.count = 0;
    bool noCloseLeft = false;
    const WCHAR* q = pattern;
    const WCHAR* firstTooWide = nullptr;  // reported only when nothing further on is refused
    auto refuse = [&](PatternFault fault, const WCHAR* at) {
        out.fault = fault;
        out.faultAt = static_cast<size_t>(at - pattern);
    };
    while (*q) {
        if (*q == '%') {
            if (q[1] != '%') return refuse(PatternFault::kStrayPercent, q);
            q += 2;
            continue;
        }
        if (*q == '{' && !noCloseLeft && IsPlaceholderStart(q)) {
            const WCHAR* close = FindClose(q + 4);
            if (close != nullptr) {
                if (out.count == kPatternMaxPlaceholders) {
                    return refuse(PatternFault::kTooManyPlaceholders, q);
                }
                Plan plan;
                plan.count = 0;
                plan.pieceCount = 0;
                plan.tooWide = false;
                TextInPlace text(plan);
                PatternPlaceholder& placeholder = out.placeholders[out.count];
                // Pieces cannot run out here: a conversion text has one conversion between two runs
                // of literal text, each "%%" of which may split it.
                Scan scan = ReadConversionText(q + 3, close, q[1] - '0', text, plan);
                if (scan == Scan::kTooLong) {
                    WCHAR local[kStackPatternLength];
                    std::unique_ptr<WCHAR[]> heap;
                    size_t length = static_cast<size_t>(close - q);
                    WCHAR* buffer = local;
                    if (length > kStackPatternLength) {
                        heap.reset(NewArray<WCHAR>(length));
                        buffer = heap.get();
                    }
                    if (buffer == nullptr) return refuse(PatternFault::kBadConversion, q);
                    plan.pieceCount = 0;
                    CopiedText copied(plan, buffer, length);
                    scan = ReadConversionText(q + 3, close, q[1] - '0', copied, plan);
                }
                if (scan != Scan::kDone) return refuse(PatternFault::kBadConversion, q);
                if (plan.tooWide && !firstTooWide) firstTooWide = q;
                placeholder.number = q[1] - '0';
                placeholder.start = static_cast<size_t>(q - pattern);
                placeholder.length = static_cast<size_t>(close + 1 - q);
                placeholder.conversion = plan.conversions[0];
                ++out.count;
                q = close + 1;
                continue;
            }
            noCloseLeft = true;
        }
        ++q;
    }
    if (firstTooWide) refuse(PatternFault::kTooWide, firstTooWide);
}

int FormatPattern(WCHAR* out, size_t capacity, const WCHAR* pattern, va_list args) {
    // The common case, written without a call: the thread's kept plan, of the common forms only,
    // and its arguments in place. Everything else starts over on the general path. The cheap
    // tests come before the pattern's compare, so that a call the general path takes anyway
    // (a server's, whose arguments run onto the stack) does not compare it twice; they only
    // choose the way, and the compare decides.
    FormatCache* cache = KeptThreadFormatCache();
    if (cache && cache->plan.common) {
        const uintptr_t* slots = ArgumentsInPlace(args, cache->plan.slots);
        if (slots && cache->Holds(pattern) &&
            !Overlaps(out, capacity, pattern, pattern + cache->text.Length())) {
            int result = WritePlan<Others::kHandBack>(out, capacity, cache->plan,
                                                      ArgumentSlots(slots));
            if (result != kHandedBack) return result;
        }
    }
    return FormatWithArguments(out, capacity, pattern, args);
}

int FormatPatternSlots(WCHAR* out, size_t capacity, const WCHAR* pattern,
                       const platform::FormatValue* slots, int slotCount) {
    SlotValues values{slots, slotCount};
    return Format(out, capacity, pattern, values);
}

}  // namespace ml
