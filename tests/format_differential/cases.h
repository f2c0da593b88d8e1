// Seeded patterns over every supported conversion, with the printf format each one stands for,
// generated identically on every build.
#ifndef MULTILANG_FORMAT_CASES_H
#define MULTILANG_FORMAT_CASES_H

#include "platform/platform.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace ml {
namespace differential {

using Text = std::basic_string<WCHAR>;

const uint64_t kSeed = 20240601;
const int kCaseCount = 4000;

struct FormatCase {
    Text pattern;
    Text format;                              // the pattern as the C run-time's format
    std::vector<platform::FormatValue> slots; // in argument order
    std::vector<int> order;                   // slot of each conversion, in order
    bool usesPointer = false;                 // %p: its digits depend on the pointer's width
};

std::vector<FormatCase> GenerateCases(uint64_t seed, int count);

// An integer conversion with a width or a precision above 16, which the library pads itself.
// Widths above 16 come with no precision or one of at most 12, so the body fits in 15.
struct WideIntegerCase {
    std::string flags;  // as written, repeats and all
    int width;          // -1 for none
    int precision;      // -1 for none
    char size;          // 0, 'h', 'l' or 'w'
    char type;
    uint32_t value;
};

std::vector<WideIntegerCase> GenerateWideIntegerCases(uint64_t seed, int count);

// The case's conversion with another width and precision (-1 for none).
Text ConversionText(const WideIntegerCase& c, int width, int precision);

}  // namespace differential
}  // namespace ml

#endif
