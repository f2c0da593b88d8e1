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

}  // namespace
