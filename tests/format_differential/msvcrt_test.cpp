// The formatters against msvcrt's own _snwprintf in the same process, on every generated case:
// the library's Windows path formats the whole pattern as msvcrt formats the equivalent printf
// format, and the portable UTF-16 formatter writes each conversion as msvcrt does, whole and, but
// for characters, cut to a buffer that is one character short.
#include "platform/win32/windows.h"

#include "format_differential/cases.h"
#include "formats/format_conversion.h"
#include "platform/platform.h"
#include "strings/pattern.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <wchar.h>

#include <string>

namespace {

using ml::differential::FormatCase;
using ml::differential::Text;

const size_t kCapacity = 4096;

std::string Escaped(const WCHAR* text, int length) {
    std::string out;
    char code[8];
    for (int i = 0; i < length; ++i) {
        unsigned c = text[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            snprintf(code, sizeof code, "\\x%04x", c);
            out += code;
        }
    }
    return out;
}

// msvcrt's result for the case, given the values in placeholder order: on 32-bit x86 every
// value, number or pointer, is one 32-bit argument.
int Msvcrt(const FormatCase& c, WCHAR* out) {
    uintptr_t v[10] = {};
    for (size_t k = 0; k < c.order.size(); ++k) {
        v[k] = reinterpret_cast<uintptr_t>(c.slots[c.order[k]].pointer);
    }
    int n = _snwprintf(out, kCapacity - 1, c.format.c_str(), v[0], v[1], v[2], v[3], v[4], v[5],
                       v[6], v[7], v[8], v[9]);
    return n < 0 ? -1 : n;
}

// Compares the two conversion formatters on one conversion with a buffer of capacity; returns
// the characters the system's wrote.
int CompareConversion(const ml::platform::Conversion& conversion, ml::platform::FormatValue value,
                      size_t capacity, int& mismatches) {
    static WCHAR system[kCapacity];
    static WCHAR portable[kCapacity];
    wmemset(system, 0x5A5A, kCapacity);
    wmemset(portable, 0x5A5A, kCapacity);
    int n = ml::platform::FormatConversion(system, capacity, conversion, value);
    int m = ml::formats::FormatConversion(portable, capacity, conversion, value);
    bool same = n == m && wcscmp(system, portable) == 0 &&
                wmemcmp(system, portable, kCapacity) == 0;
    if (!same && ++mismatches <= 20) {
        std::string text = Escaped(conversion.text, static_cast<int>(conversion.length));
        ADD_FAILURE() << text << " in " << capacity << ":\n  msvcrt   " << n << " ["
                      << Escaped(system, static_cast<int>(wcslen(system))) << "]\n  portable "
                      << m << " [" << Escaped(portable, static_cast<int>(wcslen(portable)))
                      << "]";
    }
    return n;
}

TEST(FormatDifferential, LibraryMatchesMsvcrt) {
    std::vector<FormatCase> cases =
        ml::differential::GenerateCases(ml::differential::kSeed, ml::differential::kCaseCount);
    int mismatches = 0;
    static WCHAR expected[kCapacity];
    static WCHAR ours[kCapacity];
    for (size_t i = 0; i < cases.size() && mismatches < 20; ++i) {
        const FormatCase& c = cases[i];
        int n = Msvcrt(c, expected);
        int m = ml::FormatPatternSlots(ours, kCapacity, c.pattern.c_str(), c.slots.data(),
                                       static_cast<int>(c.slots.size()));
        if (m != n || (n > 0 && wmemcmp(ours, expected, static_cast<size_t>(n)) != 0)) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << ": " << Escaped(c.pattern.c_str(), c.pattern.size())
                          << "\n  msvcrt  " << n << " [" << Escaped(expected, n > 0 ? n : 0)
                          << "]\n  library " << m << " [" << Escaped(ours, m > 0 ? m : 0) << "]";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FormatDifferential, PortableFormatterMatchesMsvcrt) {
    std::vector<FormatCase> cases =
        ml::differential::GenerateCases(ml::differential::kSeed, ml::differential::kCaseCount);
    int mismatches = 0;
    int compared = 0;
    for (size_t i = 0; i < cases.size() && mismatches < 20; ++i) {
        const FormatCase& c = cases[i];
        ml::PatternDescription plan;
        ml::DescribePattern(c.pattern.c_str(), plan);
        ASSERT_EQ(plan.fault, ml::PatternFault::kNone) << "case " << i;
        for (int k = 0; k < plan.count; ++k) {
            const ml::PatternPlaceholder& placeholder = plan.placeholders[k];
            ml::platform::FormatValue value = c.slots[placeholder.number];
            int n = CompareConversion(placeholder.conversion, value, kCapacity, mismatches);
            // Wine's msvcrt reports a character conversion cut short as 0 characters written.
            char type = placeholder.conversion.type;
            bool character = type == 'c' || type == 'C';
            if (n > 0 && !character) {
                CompareConversion(placeholder.conversion, value, n + 1, mismatches);
                CompareConversion(placeholder.conversion, value, n, mismatches);
            }
            ++compared;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(compared, ml::differential::kCaseCount);
}

// msvcrt's text for the case's value with its flags at a width and precision of at most 16,
// which it writes without overrunning.
Text Short(const ml::differential::WideIntegerCase& c, int width, int precision) {
    WCHAR out[64];
    const int n = _snwprintf(out, 63, ConversionText(c, width, precision).c_str(), c.value);
    return Text(out, n < 0 ? 0 : static_cast<size_t>(n));
}

// Where and with what msvcrt grows a text by one character: at the first place they differ.
bool Growth(const Text& shorter, const Text& longer, size_t& at, WCHAR& grown) {
    if (longer.size() != shorter.size() + 1) return false;
    at = 0;
    while (at < shorter.size() && shorter[at] == longer[at]) ++at;
    grown = longer[at];
    return shorter.compare(at, Text::npos, longer, at + 1, Text::npos) == 0;
}

// A field above 16 is what msvcrt writes at 16, grown the way msvcrt grows it from 15 to 16;
// a precision above 16 grows the run of zeros msvcrt grows from 15 to 16, and a width beyond
// that is padded as msvcrt pads the same flags with a precision of 12.
bool Expected(const ml::differential::WideIntegerCase& c, Text& expected) {
    size_t at;
    WCHAR grown;
    if (c.precision <= 16) {
        expected = Short(c, 16, c.precision);
        if (!Growth(Short(c, 15, c.precision), expected, at, grown)) return false;
        expected.insert(at, static_cast<size_t>(c.width) - 16, grown);
        return true;
    }
    expected = Short(c, -1, 16);
    size_t zeros;
    if (!Growth(Short(c, -1, 15), expected, zeros, grown) || grown != '0') return false;
    expected.insert(zeros, static_cast<size_t>(c.precision) - 16, '0');
    if (c.width <= static_cast<int>(expected.size())) return true;
    const Text shorter = Short(c, 15, 12);
    if (!Growth(shorter, Short(c, 16, 12), at, grown)) return false;
    const size_t pad = static_cast<size_t>(c.width) - expected.size();
    if (grown == '0') {
        expected.insert(zeros, pad, '0');
    } else {
        expected.insert(at == shorter.size() ? expected.size() : 0, pad, grown);
    }
    return true;
}

TEST(FormatDifferential, WideIntegerFieldsGrowAsMsvcrtGrowsThem) {
    const std::vector<ml::differential::WideIntegerCase> cases =
        ml::differential::GenerateWideIntegerCases(ml::differential::kSeed, 3000);
    int mismatches = 0;
    int zeroWithPrecision = 0;
    static WCHAR ours[kCapacity];
    for (size_t i = 0; i < cases.size() && mismatches < 20; ++i) {
        const ml::differential::WideIntegerCase& c = cases[i];
        Text expected;
        ASSERT_TRUE(Expected(c, expected)) << "case " << i;
        const Text conversion = ConversionText(c, c.width, c.precision);
        const Text pattern = Text({'{', '0', ':'}) + conversion + Text(1, '}');
        ml::platform::FormatValue value;
        value.pointer = nullptr;
        value.number = c.value;
        const int m = ml::FormatPatternSlots(ours, kCapacity, pattern.c_str(), &value, 1);
        if (m < 0 || Text(ours, static_cast<size_t>(m)) != expected) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << ": " << Escaped(conversion.c_str(), conversion.size())
                          << " of " << c.value << "\n  msvcrt  ["
                          << Escaped(expected.c_str(), static_cast<int>(expected.size()))
                          << "]\n  library " << m << " [" << Escaped(ours, m > 0 ? m : 0) << "]";
        }
        const bool minus = c.flags.find('-') != std::string::npos;
        if (c.flags.find('0') != std::string::npos && !minus && c.precision >= 0) {
            ++zeroWithPrecision;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(zeroWithPrecision, 300);
}

}  // namespace
