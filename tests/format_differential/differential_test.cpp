// Compares the library's formatter, case by case, with the results that the Windows reference
// program got from msvcrt. The reference output file is named by ML_FORMAT_REFERENCE.
#include "format_differential/cases.h"
#include "strings/pattern.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using ml::differential::FormatCase;
using ml::differential::Text;

// Regenerates the seeded cases and walks them in step with the reference output, one result line
// per case. The header is checked first, because results are matched to cases by position alone.
// Length and text must then both agree with the library's, and differing strings are printed with
// their unprintable units escaped.
std::string Escaped(const Text& text) {
    std::string out;
    char code[8];
    for (WCHAR c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // A 16-bit unit takes six characters and a terminator, so code has room. A backslash
            // is written as \x005c, which keeps it distinct from an escape.
            snprintf(code, sizeof code, "\\x%04x", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

// One result line: the length (negative for a failure), then the code units in hex.
bool ReadResult(std::istream& in, int& length, Text& text) {
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream fields(line);
    // The length is decimal and must be read before std::hex, which stays set on the stream.
    if (!(fields >> length)) return false;
    text.clear();
    unsigned unit;
    while (fields >> std::hex >> unit) text += static_cast<WCHAR>(unit);
    // A failure such as "-1" needs no units. Otherwise the count exposes a cut line: "2 48 69"
    // gives "Hi", while "3 48 69" is rejected.
    return length < 0 || static_cast<size_t>(length) == text.size();
}

TEST(FormatDifferential, MatchesMsvcrt) {
    const char* path = getenv("ML_FORMAT_REFERENCE");
    if (path == nullptr || *path == 0) {
        GTEST_SKIP() << "ML_FORMAT_REFERENCE names no reference output (run reference.exe)";
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string header;
    std::getline(in, header);
    std::ostringstream want;
    want << "cases " << ml::differential::kCaseCount << " seed " << ml::differential::kSeed;
    if (!header.empty() && header.back() == '\r') header.pop_back();
    ASSERT_EQ(header, want.str()) << "the reference was written for other cases";

    std::vector<FormatCase> cases =
        ml::differential::GenerateCases(ml::differential::kSeed, ml::differential::kCaseCount);
    int compared = 0;
    int mismatches = 0;
    std::vector<WCHAR> out(4096);
    for (size_t i = 0; i < cases.size(); ++i) {
        const FormatCase& c = cases[i];
        int expectedLength;
        Text expected;
        // Read even for a case about to be skipped, or every later result would be compared with
        // the wrong case.
        ASSERT_TRUE(ReadResult(in, expectedLength, expected)) << "result line of case " << i;
        // The reference's pointers have 32 bits; wider ones print more digits.
        if (c.usesPointer && sizeof(void*) != 4) continue;
        ++compared;
        int n = ml::FormatPatternSlots(out.data(), out.size(), c.pattern.c_str(), c.slots.data(),
                                       static_cast<int>(c.slots.size()));
        Text actual(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
        // A failure and an empty result both give empty text, so only the length tells them apart.
        if (n != expectedLength || actual != expected) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << ": " << Escaped(c.pattern) << "\n  msvcrt  "
                          << expectedLength << " [" << Escaped(expected) << "]\n  library " << n
                          << " [" << Escaped(actual) << "]";
            if (mismatches >= 20) break;
        }
    }
    // Keeps the test from passing when most cases were skipped: of 4000, at least 2001 must be
    // compared.
    EXPECT_GT(compared, ml::differential::kCaseCount / 2);
}

}  // namespace
