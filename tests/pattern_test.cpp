// Pattern parsing and the validated formatter, on whichever backend the build links.
#include "base/short_copy.h"
#include "strings/pattern.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

// A unit that no pattern or argument in these tests contains, so finding it intact shows that the
// formatter did not write there.
const WCHAR kGuard = 0x7777;

// Turns a variadic call into the va_list that FormatPattern takes. The compiler checks neither the
// count nor the types of the values, so a test must pass what its pattern's numbers read.
int Format(WCHAR* out, size_t capacity, const WCHAR* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    int result = ml::FormatPattern(out, capacity, pattern, args);
    va_end(args);
    return result;
}

Text Repeat(const Text& piece, int times) {
    Text text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Twelve placeholders 0 to 9, 0, 1, each with %d.
Text TwelvePlaceholders() {
    Text text;
    for (int i = 0; i < 12; ++i) {
        text += ML_TEXT("{");
        text += static_cast<WCHAR>('0' + i % 10);
        text += ML_TEXT(":%d}");
    }
    return text;
}

// Wine's ntdll exports wine_get_version and Windows' own does not. The module is already loaded in
// a Windows process, and GetModuleHandleW takes no reference that would have to be released.
bool UnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(ParsePattern, FollowsTheTable) {
    struct Case {
        Text pattern;
        Text format;
        std::vector<int> numbers;
    };
    // A placeholder is "{", one digit, ":" and text up to the next "}", which is looked for from
    // the text's second character on. So "{0:}}" holds the text "}", "{0:}" finds no end and stays
    // literal, and "{9:}{3:x}z" gives one placeholder with the text "}{3:x", followed by "z".
    // "{12:x}" has two digits and is plain text. Of the twelve placeholders ten numbers are
    // recorded, though all twelve become "%d".
    const Case cases[] = {
        {ML_TEXT("{1:%s} owes {0:%d}"), ML_TEXT("%s owes %d"), {1, 0}},
        {ML_TEXT("{0:%d}{0:%d}"), ML_TEXT("%d%d"), {0, 0}},
        {ML_TEXT("{{0:%d}"), ML_TEXT("{%d"), {0}},
        {ML_TEXT("}{0:%x}{"), ML_TEXT("}%x{"), {0}},
        {ML_TEXT("{12:x}"), ML_TEXT("{12:x}"), {}},
        {ML_TEXT("{a:x}"), ML_TEXT("{a:x}"), {}},
        {ML_TEXT("{0:"), ML_TEXT("{0:"), {}},
        {ML_TEXT("{0:%d {1:x}"), ML_TEXT("%d {1:x"), {0}},
        {ML_TEXT("{0:}}"), ML_TEXT("}"), {0}},
        {ML_TEXT("{0:}"), ML_TEXT("{0:}"), {}},
        {TwelvePlaceholders(), Repeat(ML_TEXT("%d"), 12), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {ML_TEXT(""), ML_TEXT(""), {}},
        // After a failed search for "}" the later "{" stay literal too.
        {ML_TEXT("{0:a{1:b"), ML_TEXT("{0:a{1:b"), {}},
        {ML_TEXT("{9:}{3:x}z"), ML_TEXT("}{3:xz"), {9}},
    };
    for (const Case& c : cases) {
        std::vector<WCHAR> out(c.pattern.size() + 1, 0);
        int order[10] = {};
        int count = ml::ParsePattern(out.data(), c.pattern.c_str(), order);
        EXPECT_EQ(Text(out.data()), c.format) << "case " << &c - cases;
        EXPECT_EQ(std::vector<int>(order, order + count), c.numbers) << "case " << &c - cases;
        // The formatter parses by the same rules: text without placeholders comes out as is.
        if (c.numbers.empty() && c.format.find('%') == Text::npos) {
            // The room is exact: the text and its terminator. Formats with a "%" are left out, as
            // a single one outside a placeholder makes the formatter refuse.
            std::vector<WCHAR> formatted(c.pattern.size() + 1);
            EXPECT_EQ(Format(formatted.data(), formatted.size(), c.pattern.c_str()),
                      static_cast<int>(c.format.size()));
            EXPECT_EQ(Text(formatted.data()), c.format) << "case " << &c - cases;
        }
    }
}

TEST(FormatPattern, PicksArgumentsByNumber) {
    // One argument list for every row: 42, L"Ann", -1, narrow "nar\xe9", 'Z', INT_MIN, null, 0.
    struct Case {
        const WCHAR* pattern;
        Text expected;
    };
    // Some rows hang on the bits of the value. INT_MIN is 0x80000000, whose low 16 bits are 0, so
    // "%hd" prints 0, while -1 gives 65535 under "%hu". Text around the conversion belongs to the
    // placeholder, so "{0:x%dy}" prints "x42y". A null text prints as "(null)" and a precision of
    // 3 cuts it to "(nu". A zero with precision 0 prints nothing, except that "#" keeps one digit
    // in octal.
    const Case cases[] = {
        {ML_TEXT("{1:%s} owes {0:%d}"), ML_TEXT("Ann owes 42")},
        {ML_TEXT("{2:%d}"), ML_TEXT("-1")},
        {ML_TEXT("{0:%d}{0:%x}{0:%X}{0:%o}"), ML_TEXT("422a2A52")},
        {ML_TEXT("{4:%c}{1:%.1s}{0:%u}"), ML_TEXT("ZA42")},
        {ML_TEXT("no placeholders, 100%%"), ML_TEXT("no placeholders, 100%")},
        {ML_TEXT("{0:x%dy} {1:%%%s%%}"), ML_TEXT("x42y %Ann%")},
        {ML_TEXT("{3:%hs}|{3:%S}|{3:%.2hs}|{1:%ls}|{1:%ws}|{1:%lS}"),
         Text(ML_TEXT("nar")) + WCHAR(0xE9) + ML_TEXT("|nar") + WCHAR(0xE9) +
             ML_TEXT("|na|Ann|Ann|Ann")},
        {ML_TEXT("{4:%C}{4:%hc}{4:%lc}"), ML_TEXT("ZZZ")},
        {ML_TEXT("{6:%s}|{6:%.3hs}|{6:%8S}"), ML_TEXT("(null)|(nu|  (null)")},
        {ML_TEXT("{5:%d} {5:%u} {5:%x} {5:%hd} {2:%hd} {2:%hu}"),
         ML_TEXT("-2147483648 2147483648 80000000 0 -1 65535")},
        {ML_TEXT("{0:%5d}|{0:%-5d}|{0:%05d}|{0:%-05d}|{2:%05d}"),
         ML_TEXT("   42|42   |00042|42   |-0001")},
        {ML_TEXT("{0:%.4d}|{0:%+d}|{0:% d}|{2:%+d}|{0:%+u}|{7:%+d}"),
         ML_TEXT("0042|+42| 42|-1|42|+0")},
        {ML_TEXT("{0:%#x}|{0:%#X}|{0:%#o}|{7:%#x}|{7:%#o}|{0:%#08x}"),
         ML_TEXT("0x2a|0X2A|052|0|0|0x00002a")},
        {ML_TEXT("[{7:%.0d}][{7:%5.0x}][{7:%#.0o}][{0:%.0d}]"), ML_TEXT("[][     ][][42]")},
        {ML_TEXT("{1:%6s}|{1:%-6s}|{1:%06s}|{1:%.0s}|{4:%3c}|{4:%03c}"),
         ML_TEXT("   Ann|Ann   |000Ann||  Z|00Z")},
    };
    for (const Case& c : cases) {
        WCHAR out[128];
        int n = Format(out, 128, c.pattern, 42, ML_TEXT("Ann"), -1, "nar\xe9", 'Z', INT32_MIN,
                       static_cast<const WCHAR*>(nullptr), 0);
        EXPECT_EQ(Text(out), c.expected) << "case " << &c - cases;
        EXPECT_EQ(n, static_cast<int>(c.expected.size())) << "case " << &c - cases;
    }
}

TEST(FormatPattern, IgnoresZeroFlagWithIntegerPrecision) {
    // Wine's msvcrt pads these with zeros; the run-time's documentation says '0' is ignored.
    if (UnderWine()) GTEST_SKIP() << "Wine's msvcrt zero-pads an integer that has a precision";
    WCHAR out[32];
    // Precision 3 makes "042", which spaces fill to width 5; with the bar and a field of 8 that is
    // 5 + 1 + 8 = 14.
    EXPECT_EQ(Format(out, 32, ML_TEXT("{0:%05.3d}|{0:%08.0x}"), 42), 14);
    EXPECT_EQ(Text(out), ML_TEXT("  042|      2a"));
}

TEST(FormatPattern, PointerPrintsEveryDigitInCapitals) {
    const void* pointer = reinterpret_cast<const void*>(uintptr_t{0xAB12});
    Text digits = Text(sizeof(void*) * 2 - 4, '0') + ML_TEXT("AB12");
    WCHAR out[80];
    Format(out, 80, ML_TEXT("{0:%p}|{0:%#p}|{1:%p}|{1:%#p}"), pointer, nullptr);
    Text zero(sizeof(void*) * 2, '0');
    EXPECT_EQ(Text(out), digits + ML_TEXT("|0X") + digits + ML_TEXT("|") + zero + ML_TEXT("|") +
                             zero);
    // The zero flag has no effect on a pointer: width 20 is filled with spaces on either side,
    // four of them with 8-byte pointers.
    Format(out, 80, ML_TEXT("{0:%-20p}|{0:%020p}"), pointer);
    Text pad(20 - digits.size(), ' ');
    EXPECT_EQ(Text(out), digits + pad + ML_TEXT("|") + pad + digits);
}

TEST(FormatPattern, CharacterZeroIsWrittenAndCounted) {
    WCHAR out[8];
    std::fill(out, out + 8, kGuard);
    EXPECT_EQ(Format(out, 8, ML_TEXT("a{0:%c}b"), 0), 3);
    // Both texts are built with a length of 4, since one read up to its terminator would stop at
    // the written zero and compare just "a". The fourth unit is the terminator, which the result
    // of 3 leaves out.
    EXPECT_EQ(Text(out, 4), Text(ML_TEXT("a\0b\0"), 4));
}

TEST(FormatPattern, RefusesUnsupportedConversionsWithoutOutput) {
    // "%n" writes through its argument, and "*" takes a further argument that has no number. The
    // floating types and the I64, I32, I, ll and hh sizes are refused as well. A placeholder needs
    // exactly one conversion, so "abc" and "%d%d" fail; outside of one a "%" must be doubled.
    // Widths and precisions must fit an int: 99999999999 and 3000000000 do not, while 2147483647
    // is accepted in HugeWidthCostsOnlyTheRoom.
    const WCHAR* refused[] = {
        ML_TEXT("{0:%n}"),       ML_TEXT("{0:%*d}"),       ML_TEXT("{0:%.*d}"),
        ML_TEXT("{0:%f}"),       ML_TEXT("{0:%e}"),        ML_TEXT("{0:%g}"),
        ML_TEXT("{0:%a}"),       ML_TEXT("{0:%I64d}"),     ML_TEXT("{0:%I32d}"),
        ML_TEXT("{0:%Id}"),      ML_TEXT("{0:%lld}"),      ML_TEXT("{0:%hhd}"),
        ML_TEXT("{0:%5}"),       ML_TEXT("{0:%-}"),        ML_TEXT("{0:%Q}"),
        ML_TEXT("{0:abc}"),      ML_TEXT("{0:%%}"),        ML_TEXT("{0:%d%d}"),
        ML_TEXT("{0:%d%}"),      ML_TEXT("{0:%}"),         ML_TEXT("%d"),
        ML_TEXT("a % b {0:%d}"), ML_TEXT("{0:%d} 100%"),   ML_TEXT("{0:%99999999999d}"),
        ML_TEXT("{0:%.3000000000d}"),
    };
    for (const WCHAR* pattern : refused) {
        WCHAR out[16];
        std::fill(out, out + 16, kGuard);
        EXPECT_EQ(Format(out, 16, pattern, 1, 2, 3), ml::kFormatRefused) << Text(pattern).size();
        // A refusal still ends the buffer, so a caller that ignores the result finds an empty
        // string and not old contents.
        EXPECT_EQ(out[0], 0);
    }
    // The eleventh and twelfth placeholders have no recorded number, hence no value.
    WCHAR out[64];
    Text twelve = TwelvePlaceholders();
    EXPECT_EQ(Format(out, 64, twelve.c_str(), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9), ml::kFormatRefused);
    EXPECT_EQ(out[0], 0);
}

TEST(FormatPattern, EmptyResultReturnsZero) {
    WCHAR out[4] = {kGuard, kGuard, kGuard, kGuard};
    EXPECT_EQ(Format(out, 4, ML_TEXT("")), 0);
    EXPECT_EQ(out[0], 0);
    // Put back so that the second check cannot pass on the zero the first call wrote.
    out[0] = kGuard;
    EXPECT_EQ(Format(out, 4, ML_TEXT("{0:%s}"), ML_TEXT("")), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(FormatPattern, OutMayBeThePatternBuffer) {
    WCHAR buffer[64];
    Text pattern = ML_TEXT("{1:%s} owes {0:%d}, {1:%s}!");
    std::copy(pattern.c_str(), pattern.c_str() + pattern.size() + 1, buffer);
    // The result overwrites the pattern from its start, the first "Ann" landing on "{1:", so the
    // formatter must have read or copied the pattern before it writes.
    EXPECT_EQ(Format(buffer, 64, buffer, 42, ML_TEXT("Ann")), 17);
    EXPECT_EQ(Text(buffer), ML_TEXT("Ann owes 42, Ann!"));
}

TEST(FormatPattern, LongPatternInItsOwnBuffer) {
    Text literal(300, 'b');
    Text pattern = literal + ML_TEXT("{1:%s}{0:%d}");
    std::vector<WCHAR> buffer(pattern.begin(), pattern.end());
    // The vector was filled without a terminator; the added zeros supply it and leave room for the
    // result, 300 + 1 + 1 = 302 units.
    buffer.resize(700, 0);
    EXPECT_EQ(Format(buffer.data(), buffer.size(), buffer.data(), 7, ML_TEXT("x")), 302);
    EXPECT_EQ(Text(buffer.data()), literal + ML_TEXT("x7"));
}

TEST(FormatPattern, ArgumentReadAsTextAndNumber) {
    // One slot under two kinds of conversion is read whole; the integer takes its low 32 bits.
    const WCHAR* text = ML_TEXT("t");
    WCHAR expected[32];
    WCHAR out[32];
    // The expected digits come from the pointer cut to 32 bits by hand, as its value can change
    // from run to run. The second format must then read slot 0 once as a pointer and once as an
    // integer.
    ASSERT_GT(Format(expected, 32, ML_TEXT("{0:%x}"),
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(text))), 0);
    ASSERT_GT(Format(out, 32, ML_TEXT("{0:%s}{0:%x}"), text), 0);
    EXPECT_EQ(Text(out), ML_TEXT("t") + Text(expected));
}

// A width or precision is bounded where the pattern is read ("{0:%2147483647d}" once took 8 GB);
// the widest allowed costs only the room it is given.
TEST(FormatPattern, WidthsAndPrecisionsAreBounded) {
    WCHAR out[16];
    out[15] = kGuard;
    EXPECT_EQ(Format(out, 15, ML_TEXT("{0:%1048575d}"), 1), ml::kFormatNoRoom);
    Text text(out);
    EXPECT_LT(text.size(), 15u);
    EXPECT_EQ(text.find_first_not_of(' '), Text::npos) << "the cut result is padding only";
    EXPECT_EQ(out[15], kGuard);

    struct Case {
        const WCHAR* pattern;
        int result;
        ml::PatternFault fault;
        size_t faultAt;
    } cases[] = {
        {ML_TEXT("{0:%.1048575s}"), 1, ml::PatternFault::kNone, 0},
        {ML_TEXT("{0:%1048576d}"), ml::kFormatTooWide, ml::PatternFault::kTooWide, 0},
        {ML_TEXT("{0:%2147483647d}"), ml::kFormatTooWide, ml::PatternFault::kTooWide, 0},
        {ML_TEXT("{0:%.1048576d}"), ml::kFormatTooWide, ml::PatternFault::kTooWide, 0},
        {ML_TEXT("{0:%-5.2147483647s}"), ml::kFormatTooWide, ml::PatternFault::kTooWide, 0},
        {ML_TEXT("a {1:%s} {0:%04000000x}"), ml::kFormatTooWide, ml::PatternFault::kTooWide, 9},
        // Anything else refused further on is refused as before.
        {ML_TEXT("{0:%9999999d} 5%"), ml::kFormatRefused, ml::PatternFault::kStrayPercent, 15},
        {ML_TEXT("{0:%9999999d}{1:%n}"), ml::kFormatRefused, ml::PatternFault::kBadConversion, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.pattern).size());
        std::fill(out, out + 16, kGuard);
        EXPECT_EQ(Format(out, 16, c.pattern, ML_TEXT("x"), ML_TEXT("y")), c.result);
        if (c.result < 0) EXPECT_EQ(out[0], 0);
        // Twice: a refused pattern is never kept as the thread's plan.
        EXPECT_EQ(Format(out, 16, c.pattern, ML_TEXT("x"), ML_TEXT("y")), c.result);
        ml::PatternDescription description;
        ml::DescribePattern(c.pattern, description);
        EXPECT_EQ(description.fault, c.fault);
        EXPECT_EQ(description.faultAt, c.faultAt);
    }
}

// Long runs of digits: msvcrt under Wine overran its heap on these, so the Windows backend pads
// them itself. Both backends give the C run-time's text.
// "%#040.3x" of 0x1F: '0' with a precision pads with spaces as documented, and on Windows
// with whatever msvcrt pads "%#016.3x" with (Wine's zeros).
Text ZeroFlagWithPrecision() {
    Text spaces = Text(35, ' ') + ML_TEXT("0x01f");
#ifdef _WIN32
    WCHAR shortForm[17];
    if (_snwprintf(shortForm, 16, L"%#016.3x", 0x1F) == 16 && shortForm[2] == L'0') {
        return ML_TEXT("0x") + Text(36, '0') + ML_TEXT("1f");
    }
#endif
    return spaces;
}

TEST(FormatPattern, LongDigitRuns) {
    struct Case {
        const WCHAR* pattern;
        UINT value;
        Text expected;
    } cases[] = {
        {ML_TEXT("{0:%#040x}"), 1, ML_TEXT("0x") + Text(37, '0') + ML_TEXT("1")},
        {ML_TEXT("{0:%#024hx}"), 0x10001, ML_TEXT("0x") + Text(21, '0') + ML_TEXT("1")},
        {ML_TEXT("{0:%.38x}"), 0xAB, Text(36, '0') + ML_TEXT("ab")},
        {ML_TEXT("{0:%-#30.20X}"), 0xAB,
         ML_TEXT("0X") + Text(18, '0') + ML_TEXT("AB") + Text(8, ' ')},
        {ML_TEXT("{0:%+.20d}"), static_cast<UINT>(-5), ML_TEXT("-") + Text(19, '0') + ML_TEXT("5")},
        {ML_TEXT("{0:% 040d}"), 7, ML_TEXT(" ") + Text(38, '0') + ML_TEXT("7")},
        {ML_TEXT("{0:%#.20o}"), 8, Text(18, '0') + ML_TEXT("10")},
        {ML_TEXT("{0:%#040x}"), 0, Text(40, '0')},
        {ML_TEXT("{0:%30.20u}"), 0, Text(10, ' ') + Text(20, '0')},
        {ML_TEXT("{0:%#040.3x}"), 0x1F, ZeroFlagWithPrecision()},
        {ML_TEXT("{0:%-20d}|"), 42, ML_TEXT("42") + Text(18, ' ') + ML_TEXT("|")},
    };
    for (const Case& c : cases) {
        WCHAR out[64];
        int n = Format(out, 64, c.pattern, c.value);
        EXPECT_EQ(Text(out), c.expected) << Text(c.pattern).size();
        EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    }
    WCHAR cut[11];
    cut[10] = kGuard;
    EXPECT_EQ(Format(cut, 10, ML_TEXT("{0:%.38x}"), 1), ml::kFormatNoRoom);
    Text kept(cut);
    EXPECT_LT(kept.size(), 10u);
    EXPECT_EQ(kept.find_first_not_of('0'), Text::npos) << "cut as the run-time cuts";
    EXPECT_EQ(cut[10], kGuard);
}

TEST(FormatPattern, LongPatternsLeaveTheStack) {
    Text literal(300, 'a');
    Text pattern = literal + ML_TEXT("{0:%d}") + literal;
    std::vector<WCHAR> out(700);
    EXPECT_EQ(Format(out.data(), out.size(), pattern.c_str(), 7), 601);
    EXPECT_EQ(Text(out.data()), literal + ML_TEXT("7") + literal);
}

TEST(FormatPattern, NeverWritesPastCapacity) {
    // Padded and plain conversions alike, each with the values of their longest text.
    const struct {
        const WCHAR* pattern;
        int number;
        const WCHAR* text;
        Text expected;
    } cases[] = {
        {ML_TEXT("{1:%s} owes {0:%6d}"), 42, ML_TEXT("Ann"), ML_TEXT("Ann owes     42")},
        {ML_TEXT("{1:%s} owes {0:%d}"), INT_MIN, ML_TEXT("Ann"), ML_TEXT("Ann owes -2147483648")},
        {ML_TEXT("{0:%u}{1:%s}."), -1, ML_TEXT("Annabel"), ML_TEXT("4294967295Annabel.")},
        {ML_TEXT("{0:%i}|{1:%s}"), 7, ML_TEXT("The ledger entry has already been posted"),
         ML_TEXT("7|The ledger entry has already been posted")},
    };
    for (const auto& c : cases) {
        // Runs from no room at all to the first capacity that holds text and terminator. The first
        // row's text has 15 characters, so 0 to 15 fail and 16 succeeds.
        for (size_t capacity = 0; capacity <= c.expected.size() + 1; ++capacity) {
            WCHAR out[64];
            std::fill(out, out + 64, kGuard);
            int n = Format(out, capacity, c.pattern, c.number, c.text);
            if (capacity > c.expected.size()) {
                EXPECT_EQ(n, static_cast<int>(c.expected.size()));
                EXPECT_EQ(Text(out), c.expected);
            } else {
                // Cut to capacity - 1 characters, inside a conversion or a literal run alike.
                EXPECT_EQ(n, ml::kFormatNoRoom) << "case " << &c - cases << ", capacity " << capacity;
                // With capacity 0 not even a terminator may be written; the guard check below then
                // looks at out[0].
                if (capacity > 0) {
                    EXPECT_EQ(Text(out), c.expected.substr(0, capacity - 1))
                        << "case " << &c - cases << ", capacity " << capacity;
                }
            }
            EXPECT_EQ(out[capacity], kGuard) << "case " << &c - cases << ", capacity " << capacity;
        }
    }
}

TEST(FormatPatternSlots, RefusesANumberWithoutASlot) {
    ml::platform::FormatValue slots[2];
    // The slots are filled without naming a kind: the caller must set the member that the
    // conversion reads, number for "%d" and pointer for "%s".
    slots[0].number = 5;
    slots[1].pointer = ML_TEXT("x");
    WCHAR out[16];
    EXPECT_EQ(ml::FormatPatternSlots(out, 16, ML_TEXT("{1:%s}{0:%d}"), slots, 2), 2);
    EXPECT_EQ(Text(out), ML_TEXT("x5"));
    // Number 2 would be the third slot of an array of two. The count passed in is what lets the
    // formatter refuse it.
    EXPECT_EQ(ml::FormatPatternSlots(out, 16, ML_TEXT("{2:%d}"), slots, 2), ml::kFormatRefused);
    EXPECT_EQ(out[0], 0);
}

// A thread keeps its last pattern parsed: whatever the pattern's buffer holds at the next call
// is what gets formatted, at the same address and through every road the formatter takes.
TEST(FormatPattern, SameBufferWithNewTextIsReadAgain) {
    WCHAR pattern[80];
    WCHAR out[160];
    // Rewrites the one buffer with its terminator, so the address stays and the contents alone
    // tell the patterns apart.
    auto use = [&](const Text& text) {
        std::copy(text.begin(), text.end(), pattern);
        pattern[text.size()] = 0;
    };
    use(ML_TEXT("{1:%s} owes {0:%d}"));
    EXPECT_EQ(Format(out, 160, pattern, 42, ML_TEXT("Ann")), 11);
    EXPECT_EQ(Text(out), ML_TEXT("Ann owes 42"));
    EXPECT_EQ(Format(out, 160, pattern, 7, ML_TEXT("Bo")), 9);
    EXPECT_EQ(Text(out), ML_TEXT("Bo owes 7"));

    // The order of the rows matters: the accepted pattern after the refused one shows that a
    // refusal leaves nothing stale behind. The last pattern has 70 + 6 = 76 units, which with its
    // terminator fits the buffer of 80.
    const struct {
        Text pattern;
        int result;
        Text text;
    } cases[] = {
        {ML_TEXT("{1:%s} owes {0:%x}"), 11, ML_TEXT("Ann owes 2a")},  // one unit changed
        {ML_TEXT("{1:%s} owes"), 8, ML_TEXT("Ann owes")},             // a prefix of it
        {ML_TEXT("{1:%s} owes {0:%d}!"), 12, ML_TEXT("Ann owes 42!")},  // longer by one
        {ML_TEXT("{1:%s} owes {0:%n}"), ml::kFormatRefused, Text()},  // now refused
        {ML_TEXT("{1:%s} owes {0:%d}"), 11, ML_TEXT("Ann owes 42")},  // accepted again
        {Repeat(ML_TEXT("ab"), 35) + ML_TEXT("{0:%d}"), 72,  // too long to be kept
         Repeat(ML_TEXT("ab"), 35) + ML_TEXT("42")},
    };
    for (const auto& c : cases) {
        use(c.pattern);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(Format(out, 160, pattern, 42, ML_TEXT("Ann")), c.result) << round;
            EXPECT_EQ(Text(out), c.text) << round;
        }
    }

    // The pattern's own buffer as out, after the pattern was kept.
    use(ML_TEXT("{1:%s} owes {0:%d}"));
    EXPECT_EQ(Format(out, 160, pattern, 42, ML_TEXT("Ann")), 11);
    // The call before left the pattern kept; this one overwrites the buffer with the result, so
    // the kept form must not rely on the buffer staying as it was.
    EXPECT_EQ(Format(pattern, 80, pattern, 42, ML_TEXT("Ann")), 11);
    EXPECT_EQ(Text(pattern), ML_TEXT("Ann owes 42"));
}

// The plain conversions are written apart from the general writer; a width of 1 changes no text
// but takes the general one. Every count of digits, at both of its ends, signed and unsigned.
TEST(FormatPattern, PlainIntegersAgreeWithTheGeneralWriter) {
    std::vector<uint32_t> values = {0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t power = 10; power <= 1000000000; power *= 10) {
        // A power of ten is where a digit is added, as from 99 to 100. Subtracting from 0 gives
        // the same magnitudes as negative numbers for "%d" and as large ones for "%u": 10 becomes
        // -10 or 4294967286.
        for (uint32_t value : {power - 1, power, power + 1}) {
            values.push_back(value);
            values.push_back(0u - value);
        }
        // Ten times 1000000000 would wrap around 32 bits.
        if (power == 1000000000) break;
    }
    for (uint32_t value : values) {
        WCHAR plain[32];
        WCHAR general[32];
        for (const WCHAR* type : {ML_TEXT("d"), ML_TEXT("i"), ML_TEXT("u")}) {
            Text plainPattern = Text(ML_TEXT("[{0:%")) + type + ML_TEXT("}]");
            Text generalPattern = Text(ML_TEXT("[{0:%1")) + type + ML_TEXT("}]");
            int n = Format(plain, 32, plainPattern.c_str(), value);
            ASSERT_EQ(n, Format(general, 32, generalPattern.c_str(), value)) << value;
            ASSERT_EQ(Text(plain), Text(general)) << value;
        }
    }
}

// A unit changed anywhere in a kept pattern, at every length the compare steps through, or the
// pattern cut short there, at every offset within an aligned 16 bytes: the same buffer formats
// as a fresh copy of its new text does.
TEST(FormatPattern, SameBufferWithOneUnitChangedIsReadAgain) {
    const Text full = ML_TEXT("{1:%s} owes {0:%d} since {0:%u} days, Ann");
    alignas(16) WCHAR buffer[64 + 8];
    WCHAR out[160];
    WCHAR expected[160];
    for (size_t offset = 0; offset < 8; ++offset) {
        WCHAR* pattern = buffer + offset;
        for (size_t length = 1; length <= full.size(); ++length) {
            // Many prefixes end inside a placeholder and some are refused. That does not matter,
            // because the fresh copy, not a table, gives the expected result.
            const Text kept = full.substr(0, length);
            for (size_t at = 0; at < length; ++at) {
                for (WCHAR unit : {WCHAR('x'), WCHAR('%'), WCHAR(0)}) {
                    // Written anew each time: the last change is still in the buffer, and the
                    // fresh copy was the last pattern this thread formatted.
                    std::copy(kept.begin(), kept.end(), pattern);
                    pattern[length] = 0;
                    Format(out, 160, pattern, 42, ML_TEXT("Ann"));  // kept by the thread
                    if (pattern[at] == unit) continue;
                    pattern[at] = unit;
                    int n = Format(out, 160, pattern, 42, ML_TEXT("Ann"));
                    Text changed(pattern);
                    int fresh = Format(expected, 160, changed.c_str(), 42, ML_TEXT("Ann"));
                    ASSERT_EQ(n, fresh) << "offset " << offset << " length " << length << " at " << at;
                    ASSERT_EQ(Text(out), Text(expected))
                        << "offset " << offset << " length " << length << " at " << at;
                }
            }
        }
    }
}

// Values read where the argument list holds them, wherever that is: in its register area, on
// the stack, or across the two, with the list advanced by 0 to 7 values first, and with the
// pattern read afresh and then kept.
int FormatAfterSkipping(WCHAR* out, const WCHAR* pattern, int skip, ...) {
    va_list args;
    va_start(args, skip);
    // va_arg moves the list on by one int, so the caller must pass at least skip ints ahead of the
    // values. FormatPattern then takes the first unread value as slot 0.
    for (int i = 0; i < skip; ++i) (void)va_arg(args, int);
    int result = ml::FormatPattern(out, 64, pattern, args);
    va_end(args);
    return result;
}

// Skipped values of -1, then the values of slots 0 to 9.
template <size_t... Skipped>
int FormatWithSkipped(WCHAR* out, const WCHAR* pattern, std::index_sequence<Skipped...>) {
    // The comma expression yields one -1 per index and drops the index itself. After those, slot 0
    // is 10, slot 1 "Ann", slot 4 "Bo" and slot 9 "Cy".
    return FormatAfterSkipping(out, pattern, static_cast<int>(sizeof...(Skipped)),
                               (static_cast<void>(Skipped), -1)..., 10, ML_TEXT("Ann"), 12, -13,
                               ML_TEXT("Bo"), 15, 16, 17, 18, ML_TEXT("Cy"));
}
template <size_t skip>
int FormatSkipping(WCHAR* out, const WCHAR* pattern) {
    return FormatWithSkipped(out, pattern, std::make_index_sequence<skip>());
}

TEST(FormatPattern, ArgumentsAtEveryPlaceOfTheList) {
    const struct {
        const WCHAR* pattern;
        Text expected;
    } cases[] = {
        {ML_TEXT("{0:%d}"), ML_TEXT("10")},
        {ML_TEXT("{1:%s} owes {0:%d}"), ML_TEXT("Ann owes 10")},
        {ML_TEXT("{2:%u}{1:%s}{0:%i}"), ML_TEXT("12Ann10")},
        {ML_TEXT("{3:%d}{2:%d}{1:%s}"), ML_TEXT("-1312Ann")},
        {ML_TEXT("{5:%d}{4:%s}{3:%d}{2:%x}"), ML_TEXT("15Bo-13c")},
        {ML_TEXT("{9:%s}{8:%u}{7:%d}{6:%d}{5:%d}{4:%s}{0:%d}"), ML_TEXT("Cy18171615Bo10")},
    };
    using Formatter = int (*)(WCHAR*, const WCHAR*);
    // The count of skipped values is fixed at compile time, so the table gives the loop one
    // function for each. The three named parameters take registers too: with six integer
    // registers, as on x86-64 Linux, skip 0 leaves slots 0 to 2 in registers and skip 3 puts all
    // ten on the stack.
    const Formatter skipping[] = {FormatSkipping<0>, FormatSkipping<1>, FormatSkipping<2>,
                                  FormatSkipping<3>, FormatSkipping<4>, FormatSkipping<5>,
                                  FormatSkipping<6>, FormatSkipping<7>};
    for (size_t skip = 0; skip < 8; ++skip) {
        for (const auto& c : cases) {
            for (int round = 0; round < 2; ++round) {
                WCHAR out[64];
                int n = skipping[skip](out, c.pattern);
                ASSERT_EQ(Text(out), c.expected) << "skip " << skip << ", case " << &c - cases;
                ASSERT_EQ(n, static_cast<int>(c.expected.size())) << "skip " << skip;
            }
        }
    }
}

// Two pages, the second of which can be made inaccessible: text that ends at the first page's
// end cannot be read past without a fault.
class GuardedPages {
public:
    GuardedPages() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<char*>(
            VirtualAlloc(nullptr, 2 * m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
        m_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* base = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
        // mmap reports failure as MAP_FAILED and not as null; turned into null, it suits Ready and
        // the destructor on both platforms.
        m_base = base == MAP_FAILED ? nullptr : static_cast<char*>(base);
#endif
    }
    ~GuardedPages() {
        if (!m_base) return;
#ifdef _WIN32
        // MEM_RELEASE gives back the whole reservation and demands a size of 0.
        VirtualFree(m_base, 0, MEM_RELEASE);
#else
        munmap(m_base, 2 * m_page);
#endif
    }
    // The object owns the mapping; a copy would release it a second time.
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    // To be asked before EndOfFirst and Guard, which compute from m_base without a check.
    bool Ready() const { return m_base != nullptr; }
    // Also the first unit of the page that Guard closes. A text of n units and its terminator must
    // start n + 1 units before it.
    WCHAR* EndOfFirst() const { return reinterpret_cast<WCHAR*>(m_base + m_page); }
    bool Guard(bool on) {
#ifdef _WIN32
        DWORD old;
        return VirtualProtect(m_base + m_page, m_page, on ? PAGE_NOACCESS : PAGE_READWRITE, &old);
#else
        return mprotect(m_base + m_page, m_page, on ? PROT_NONE : PROT_READ | PROT_WRITE) == 0;
#endif
    }

private:
    size_t m_page = 0;
    char* m_base = nullptr;
};

// A kept pattern cut short in place, its terminator the last readable unit: the compare with the
// kept text stops there, at every length.
TEST(FormatPattern, ShorterTextInAKeptBufferIsNotReadPastItsEnd) {
    GuardedPages pages;
    ASSERT_TRUE(pages.Ready());
    const Text full = ML_TEXT("{1:%s} owes {0:%d} since {0:%u} days, Ann");
    WCHAR out[160];
    WCHAR expected[160];
    for (size_t length = 0; length < full.size(); ++length) {
        // The start moves with the length so that the terminator written later falls on the last
        // unit of the first page.
        WCHAR* pattern = pages.EndOfFirst() - (length + 1);
        // Off for the copy, since the full text runs on into the second page.
        ASSERT_TRUE(pages.Guard(false));
        std::copy(full.begin(), full.end(), pattern);
        pattern[full.size()] = 0;
        Format(out, 160, pattern, 42, ML_TEXT("Ann"));  // kept by the thread
        pattern[length] = 0;
        // From here a compare that goes on past the new terminator faults instead of passing
        // unnoticed.
        ASSERT_TRUE(pages.Guard(true));
        int n = Format(out, 160, pattern, 42, ML_TEXT("Ann"));
        Text shorter = full.substr(0, length);
        int fresh = Format(expected, 160, shorter.c_str(), 42, ML_TEXT("Ann"));
        ASSERT_EQ(n, fresh) << "length " << length;
        ASSERT_EQ(Text(out), Text(expected)) << "length " << length;
    }
    ASSERT_TRUE(pages.Guard(false));
}

// A text argument of every length up to past the longest copied without a call, its terminator
// the last readable unit: its length is found without reading further, and the kept pattern
// writes it whole.
TEST(FormatPattern, TextArgumentIsNotReadPastItsEnd) {
    GuardedPages pages;
    ASSERT_TRUE(pages.Ready());
    const WCHAR* pattern = ML_TEXT("<{0:%s}>");
    for (size_t length = 0; length <= 100; ++length) {
        WCHAR* text = pages.EndOfFirst() - (length + 1);
        ASSERT_TRUE(pages.Guard(false));
        // The letter changes with the length, 'b' for 1 and 'c' for 2, so characters left over
        // from the length before would show up.
        std::fill(text, text + length, WCHAR('a' + length % 26));
        text[length] = 0;
        ASSERT_TRUE(pages.Guard(true));
        Text expected = ML_TEXT("<") + Text(length, WCHAR('a' + length % 26)) + ML_TEXT(">");
        for (int round = 0; round < 2; ++round) {
            WCHAR out[128];
            ASSERT_EQ(Format(out, 128, pattern, text), static_cast<int>(expected.size()))
                << "length " << length;
            ASSERT_EQ(Text(out), expected) << "length " << length;
        }
    }
    ASSERT_TRUE(pages.Guard(false));
}

// Every length the chunked copy treats differently, at every alignment of either side: the bytes
// arrive whole and nothing beside them is touched.
TEST(ShortCopy, EveryLengthAndAlignment) {
    uint8_t source[160 + 16];
    // With an odd factor the values repeat after 256 bytes at the earliest, so these 176 bytes all
    // differ and a shifted copy is noticed.
    for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
    for (size_t length = 0; length <= 160; ++length) {
        for (size_t from = 0; from < 16; from += 3) {
            for (size_t to = 0; to < 16; to += 5) {
                // At least 16 bytes lie before the copied range and 17 after it, as the highest
                // end is 16 + 15 + 160 = 191 of 208; they catch writes on either side.
                uint8_t target[160 + 48];
                memset(target, 0xEE, sizeof target);
                ml::CopyShortBytes(target + 16 + to, source + from, length);
                for (size_t i = 0; i < sizeof target; ++i) {
                    bool inside = i >= 16 + to && i < 16 + to + length;
                    // Maps the place in the target back to its source byte. With length 0 no place
                    // is inside, so the whole target must still hold 0xEE.
                    uint8_t expected = inside ? source[from + i - 16 - to] : 0xEE;
                    ASSERT_EQ(target[i], expected) << "length " << length << " at " << i;
                }
            }
        }
    }
}

}  // namespace
