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

}  // namespace differential
}  // namespace ml

#endif
