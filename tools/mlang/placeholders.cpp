// Which value each placeholder of a pattern reads, found with the library's own parser.
#include "mlang.h"

#include "strings/pattern.h"

namespace mlang {

namespace {

bool IsFlag(WCHAR c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(WCHAR c) { return c >= '0' && c <= '9'; }

bool KindOf(char size, char type, ValueKind& kind) {
    bool wide = size == 'l' || size == 'w' || (size == 0 && (type == 's' || type == 'c'));
    switch (type) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        kind = ValueKind::kInteger;
        return true;
    case 'p':
        kind = ValueKind::kPointer;
        return true;
    case 's': case 'S':
        kind = wide ? ValueKind::kWideText : ValueKind::kNarrowText;
        return true;
    case 'c': case 'C':
        kind = wide ? ValueKind::kWideChar : ValueKind::kNarrowChar;
        return true;
    default:
        return false;
    }
}

// Reads the conversion at p ('%', not "%%") as the formatter's grammar has it; false when it is
// none of the supported ones. p is left past it.
bool ReadConversion(const WCHAR*& p, ValueKind& kind, std::string& text) {
    const WCHAR* start = p++;
    while (IsFlag(*p)) ++p;
    while (IsDigit(*p)) ++p;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) ++p;
    }
    char size = 0;
    if (*p == 'h' || *p == 'l' || *p == 'w') size = static_cast<char>(*p++);
    if (!*p || !KindOf(size, static_cast<char>(*p), kind)) return false;
    ++p;
    text = ToUtf8(WString(start, p));
    return true;
}

}  // namespace

bool ReadPlaceholders(const WString& pattern, std::vector<Placeholder>& out) {
    out.clear();
    WString converted(pattern.size() + 1, 0);
    int order[ml::kPatternMaxPlaceholders] = {0};
    int count = ml::ParsePattern(&converted[0], pattern.c_str(), order);
    // ParsePattern keeps placeholders past the tenth as text; the formatter refuses them.
    for (const WCHAR* p = converted.c_str(); *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        Placeholder placeholder;
        if (static_cast<int>(out.size()) == count ||
            !ReadConversion(p, placeholder.kind, placeholder.conversion)) {
            return false;
        }
        placeholder.slot = order[out.size()];
        out.push_back(placeholder);
    }
    return static_cast<int>(out.size()) == count;
}

const char* ClassOf(ValueKind kind) {
    switch (kind) {
    case ValueKind::kInteger: return "integer";
    case ValueKind::kPointer: return "pointer";
    case ValueKind::kWideText: case ValueKind::kNarrowText: return "text";
    default: return "character";
    }
}

}  // namespace mlang
