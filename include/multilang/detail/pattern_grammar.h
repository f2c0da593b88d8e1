// MultiLang internal: included by MultiLangFormat.h and by the library itself. Hosts do not include
// it; its names may change in any release.
//
// The placeholder grammar, written once. A reader walks a pattern and tells a handler what it
// finds; the library's formatter, its pattern description, its intermediate format and the typed
// header's check are handlers, so they cannot read a pattern differently. Everything here is
// constexpr and allocates nothing.
#ifndef MULTILANG_DETAIL_PATTERN_GRAMMAR_H
#define MULTILANG_DETAIL_PATTERN_GRAMMAR_H

#include <stddef.h>
#include <stdint.h>

namespace multilang {
namespace detail {
namespace grammar {

const int kMaxPlaceholders = 10;

enum : uint32_t {
    kFlagMinus = 1,
    kFlagPlus = 2,
    kFlagSpace = 4,
    kFlagHash = 8,
    kFlagZero = 16,
};

// One conversion the formatter takes: "%" [flags] [width] ["." precision] [size] type, with size
// one of 'h', 'l', 'w' or 0 and type one of d i u o x X c C s S p.
template <typename Char>
struct Conversion {
    const Char* text;  // the conversion as written, from '%' to the type character
    uint32_t length;
    uint32_t flags;    // kFlag* above
    int width;         // -1 when absent
    int precision;     // -1 when absent
    char size;
    char type;
};

template <typename Char>
constexpr bool IsDigit(Char c) {
    return c >= '0' && c <= '9';
}

template <typename Char>
constexpr uint32_t FlagOf(Char c) {
    switch (c) {
    case '-': return kFlagMinus;
    case '+': return kFlagPlus;
    case ' ': return kFlagSpace;
    case '#': return kFlagHash;
    case '0': return kFlagZero;
    default: return 0;
    }
}

// A type character that makes a whole conversion with only "%" before it: one of d i u o x X c C
// s S p, tested as a bit of a mask over 'C' to 'x'.
template <typename Char>
constexpr bool IsType(Char c) {
    constexpr uint64_t kTypes =
        1ull << ('d' - 'C') | 1ull << ('i' - 'C') | 1ull << ('u' - 'C') | 1ull << ('o' - 'C') |
        1ull << ('x' - 'C') | 1ull << ('X' - 'C') | 1ull << ('c' - 'C') | 1ull << ('C' - 'C') |
        1ull << ('s' - 'C') | 1ull << ('S' - 'C') | 1ull << ('p' - 'C');
    uint32_t offset = static_cast<uint32_t>(c) - 'C';
    return offset < 64 && ((kTypes >> offset) & 1) != 0;
}

// Digits into value; false past INT_MAX, which the formatter refuses.
template <typename Char>
constexpr bool ReadNumber(const Char*& p, const Char* end, int& value) {
    int64_t number = 0;
    while (p < end && IsDigit(*p)) {
        number = number * 10 + (*p - '0');
        if (number > 0x7FFFFFFF) return false;
        ++p;
    }
    value = static_cast<int>(number);
    return true;
}

// The conversion at p, p[0] being '%', into conversion. Anything else, "*", I64, I32, I, ll,
// floating point and %n included, is refused: false.
template <typename Char>
constexpr bool ReadConversion(const Char* p, const Char* end, Conversion<Char>& conversion) {
    const Char* start = p++;
    uint32_t flags = 0;
    for (uint32_t flag = 0; p < end && (flag = FlagOf(*p)) != 0; ++p) flags |= flag;
    int width = -1;
    if (p < end && IsDigit(*p) && !ReadNumber(p, end, width)) return false;
    int precision = -1;
    if (p < end && *p == '.') {
        ++p;
        if (!ReadNumber(p, end, precision)) return false;
    }
    char size = 0;
    if (p < end && (*p == 'h' || *p == 'l' || *p == 'w')) size = static_cast<char>(*p++);
    if (p >= end || !IsType(*p)) return false;
    conversion.text = start;
    conversion.length = static_cast<uint32_t>(p + 1 - start);
    conversion.flags = flags;
    conversion.width = width;
    conversion.precision = precision;
    conversion.size = size;
    conversion.type = static_cast<char>(*p);
    return true;
}

// Literal text of [p, end), "%%" standing for one percent sign: p is left at the first '%' that
// starts a conversion or stands alone at the end, or at end.
template <typename Char>
constexpr void SkipLiteral(const Char*& p, const Char* end) {
    for (;;) {
        while (p < end && *p != '%') ++p;
        if (p + 1 < end && p[1] == '%') {
            p += 2;
            continue;
        }
        return;
    }
}

// Hands the literal text of [p, end), known to hold only doubled percent signs, to
// handler.Literal(text, length) in runs as the result shows them: each "%%" ends a run with its
// first half. False when the handler stops.
template <typename Char, typename Handler>
constexpr bool HandLiteral(const Char* p, const Char* end, Handler& handler) {
    for (;;) {
        const Char* run = p;
        while (p < end && *p != '%') ++p;
        if (p == end) return handler.Literal(run, static_cast<size_t>(p - run));
        if (!handler.Literal(run, static_cast<size_t>(p + 1 - run))) return false;
        p += 2;
    }
}

// A conversion text holds exactly one conversion, with literal text around it allowed ("x%dy").
template <typename Char>
constexpr bool ReadConversionText(const Char* p, const Char* end, Conversion<Char>& conversion) {
    SkipLiteral(p, end);
    if (p == end || !ReadConversion(p, end, conversion)) return false;
    p += conversion.length;
    SkipLiteral(p, end);
    return p == end;
}

// Placeholders as they are found: "{", a digit, ":", then at least one character and the first
// "}" after that character. A "{" that begins none is text, and reading goes on right after it.
// Once a search for "}" reaches the end, no later "{" can begin a placeholder, so the search is
// not repeated and reading stays linear.
template <typename Char>
class PlaceholderFinder {
public:
    // Whether a placeholder may start at q: its marks are there, and a "}" may be left.
    constexpr bool MayStart(const Char* q) const {
        return !m_noCloseLeft && q[0] == '{' && IsDigit(q[1]) && q[2] == ':' && q[3] != 0;
    }
    // The "}" that closes the placeholder starting at q, which MayStart, or null when none is left.
    constexpr const Char* Close(const Char* q) {
        const Char* close = q + 4;
        while (*close && *close != '}') ++close;
        if (*close) return close;
        m_noCloseLeft = true;
        return nullptr;
    }
    // The "}" that closes the placeholder starting at q, or null when q starts none.
    constexpr const Char* CloseOf(const Char* q) { return MayStart(q) ? Close(q) : nullptr; }

private:
    bool m_noCloseLeft = false;
};

// The intermediate reading, blind to conversions: handler.Text(from, to) for each run of text
// between placeholders (empty ones included) and handler.Placeholder(number, text, close) for each
// placeholder, text being its conversion text and close its "}".
template <typename Char, typename Handler>
constexpr void SplitPattern(const Char* pattern, Handler& handler) {
    PlaceholderFinder<Char> finder;
    const Char* run = pattern;
    const Char* q = pattern;
    while (*q) {
        const Char* close = finder.CloseOf(q);
        if (close == nullptr) {
            ++q;
            continue;
        }
        handler.Text(run, q);
        handler.Placeholder(q[1] - '0', q + 3, close);
        q = close + 1;
        run = q;
    }
    handler.Text(run, q);
}

enum class Fault {
    kNone,
    kStrayPercent,         // a '%' in literal text that is not "%%"
    kBadConversion,        // a conversion text without exactly one supported conversion
    kTooManyPlaceholders,  // an eleventh placeholder
    kStopped,              // the handler stopped the reading
};

template <typename Char>
struct Reading {
    Fault fault;
    const Char* at;  // the refused '%' or placeholder; the terminator when fault is kNone
};

// The formatter's reading: literal text may hold only doubled percent signs, and each of at most
// ten placeholders exactly one conversion. In the order of the result, the handler gets
//   Literal(text, length): a run of literal text as the result shows it, each "%%" ending a run
//     with its first half, so that runs point into the pattern;
//   Placeholder(number, start, length, conversion): start is its "{", length up to and with its
//     "}", conversion points into the pattern; the conversion text's literal runs come before and
//     after it.
// Either returns false to stop the reading (kStopped). The first fault ends the reading.
template <typename Char, typename Handler>
constexpr Reading<Char> ReadPattern(const Char* pattern, Handler& handler) {
    PlaceholderFinder<Char> finder;
    int count = 0;
    const Char* q = pattern;
    for (;;) {
        const Char* run = q;
        Char c = 0;
        while ((c = *q) != 0 && c != '{' && c != '%') ++q;
        if (c == '%') {
            if (q[1] != '%') return {Fault::kStrayPercent, q};
            ++q;  // the run takes the first half; reading goes on after the second
        }
        if (!handler.Literal(run, static_cast<size_t>(q - run))) return {Fault::kStopped, q};
        if (c == 0) return {Fault::kNone, q};
        if (c == '%') {
            ++q;
            continue;
        }
        const Char* close = nullptr;
        if (finder.MayStart(q)) {
            if (q[3] == '%' && IsType(q[4]) && q[5] == '}') {
                // "{N:%d}", the common form: what the general reading finds, with no literal text.
                if (count == kMaxPlaceholders) return {Fault::kTooManyPlaceholders, q};
                const Conversion<Char> common{q + 3, 2, 0, -1, -1, 0, static_cast<char>(q[4])};
                if (!handler.Placeholder(q[1] - '0', q, 6, common)) return {Fault::kStopped, q};
                ++count;
                q += 6;
                continue;
            }
            close = finder.Close(q);
        }
        if (close == nullptr) {
            if (!handler.Literal(q, 1)) return {Fault::kStopped, q};
            ++q;
            continue;
        }
        size_t length = static_cast<size_t>(close + 1 - q);
        if (count == kMaxPlaceholders) return {Fault::kTooManyPlaceholders, q};
        Conversion<Char> conversion{};
        if (!ReadConversionText(q + 3, close, conversion)) {
            return {Fault::kBadConversion, q};
        }
        const Char* after = conversion.text + conversion.length;
        if (!HandLiteral(q + 3, conversion.text, handler) ||
            !handler.Placeholder(q[1] - '0', q, length, conversion) ||
            !HandLiteral(after, close, handler)) {
            return {Fault::kStopped, q};
        }
        ++count;
        q = close + 1;
    }
}

}  // namespace grammar
}  // namespace detail
}  // namespace multilang

#endif
