// The typed header's pattern reader against the library's, on a pattern taken from the input as
// UTF-16LE: the same verdict and place of a fault, the same placeholders and conversions. The
// header reads a field past the bound as well formed and refuses it by its result's bound.
#include "MultiLangFormat.h"
#include "strings/pattern.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// What a conversion reads by Windows' wide rules: s and c wide, S and C narrow, h narrows either
// and l or w widens it.
multilang::detail::Reads ReadsOf(const ml::platform::Conversion& conversion) {
    using multilang::detail::Reads;
    char type = conversion.type;
    bool narrow = conversion.size == 'h' || (conversion.size == 0 && (type == 'S' || type == 'C'));
    if (type == 'p') return Reads::kPointer;
    if (type == 's' || type == 'S') return narrow ? Reads::kNarrowText : Reads::kWideText;
    if (type == 'c' || type == 'C') return narrow ? Reads::kNarrowChar : Reads::kWideChar;
    return Reads::kInteger;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::basic_string<WCHAR> pattern;
    for (size_t i = 0; i + 1 < size; i += 2) {
        WCHAR unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;
        pattern += unit;
    }
    ml::PatternDescription library;
    ml::DescribePattern(pattern.c_str(), library);
    multilang::detail::Plan header;
    multilang::detail::ReadPattern(pattern.c_str(), header);
    if (library.fault == ml::PatternFault::kTooWide) library.fault = ml::PatternFault::kNone;
    Check(static_cast<int>(header.fault) == static_cast<int>(library.fault));
    if (library.fault != ml::PatternFault::kNone) {
        Check(header.faultAt == library.faultAt);
        return 0;
    }
    Check(header.count == library.count);
    for (int i = 0; i < library.count; ++i) {
        const ml::PatternPlaceholder& l = library.placeholders[i];
        const multilang::detail::Placeholder& h = header.placeholders[i];
        Check(h.number == l.number);
        Check(static_cast<size_t>(h.text - pattern.c_str()) == l.start);
        Check(h.length == l.length);
        Check(h.conversion.width == l.conversion.width);
        Check(h.conversion.precision == l.conversion.precision);
        Check(static_cast<int>(h.conversion.reads) == static_cast<int>(ReadsOf(l.conversion)));
    }
    return 0;
}
