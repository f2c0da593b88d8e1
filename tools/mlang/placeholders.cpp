// Which value each placeholder of a pattern reads, as the library's formatter reads the pattern.
#include "mlang.h"

#include "strings/pattern.h"

namespace mlang {

namespace {

ValueKind KindOf(const ml::platform::Conversion& conversion) {
    char size = conversion.size;
    char type = conversion.type;
    // A size of l or w makes text wide whatever the letter's case. Without a size the case
    // decides: %s and %c are wide, %S and %C narrow. Any other size, as in %hs, gives narrow.
    bool wide = size == 'l' || size == 'w' || (size == 0 && (type == 's' || type == 'c'));
    switch (type) {
    case 'p': return ValueKind::kPointer;
    case 's': case 'S': return wide ? ValueKind::kWideText : ValueKind::kNarrowText;
    case 'c': case 'C': return wide ? ValueKind::kWideChar : ValueKind::kNarrowChar;
    // Every type not listed above is taken as an integer, so a new non-integer conversion in the
    // formatter needs its own case here.
    default: return ValueKind::kInteger;
    }
}

}  // namespace

PatternReading ReadPattern(const WString& pattern) {
    ml::PatternDescription description;
    ml::DescribePattern(pattern.c_str(), description);
    PatternReading reading;
    switch (description.fault) {
    case ml::PatternFault::kNone: reading.fault = PatternReading::kNone; break;
    case ml::PatternFault::kStrayPercent: reading.fault = PatternReading::kStrayPercent; break;
    case ml::PatternFault::kBadConversion: reading.fault = PatternReading::kBadConversion; break;
    case ml::PatternFault::kTooManyPlaceholders:
        reading.fault = PatternReading::kTooManyPlaceholders;
        break;
    case ml::PatternFault::kTooWide: reading.fault = PatternReading::kTooWide; break;
    }
    reading.faultAt = description.faultAt;
    for (int i = 0; i < description.count; ++i) {
        const ml::PatternPlaceholder& p = description.placeholders[i];
        Placeholder placeholder;
        placeholder.slot = p.number;
        placeholder.kind = KindOf(p.conversion);
        placeholder.conversion =
            ToUtf8(WString(p.conversion.text, p.conversion.text + p.conversion.length));
        reading.placeholders.push_back(placeholder);
    }
    return reading;
}

int PlaceholderCount(const WString& pattern) {
    // ParsePattern needs somewhere to write its converted copy, which is dropped here; only the
    // count is kept. The extra element is for the terminator and gives an empty pattern a buffer
    // too.
    WString converted(pattern.size() + 1, 0);
    int order[ml::kPatternMaxPlaceholders] = {0};
    return ml::ParsePattern(&converted[0], pattern.c_str(), order);
}

bool ReadPlaceholders(const WString& pattern, std::vector<Placeholder>& out) {
    PatternReading reading = ReadPattern(pattern);
    // Filled before the fault is checked, so out is replaced even when the result is false.
    out = reading.placeholders;
    return reading.fault == PatternReading::kNone;
}

const char* ClassOf(ValueKind kind) {
    switch (kind) {
    case ValueKind::kInteger: return "integer";
    case ValueKind::kPointer: return "pointer";
    // Wide and narrow fall into one class, so %s against %hs is no difference to the check
    // command.
    case ValueKind::kWideText: case ValueKind::kNarrowText: return "text";
    default: return "character";
    }
}

}  // namespace mlang
