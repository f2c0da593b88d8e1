// Pattern parsing, conversion validation and formatting over the platform's one-conversion writer.
#include "strings/pattern.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>

namespace ml {

namespace {

using platform::Conversion;
using platform::FormatValue;

// Patterns shorter than this are formatted from a buffer on the stack.
const size_t kStackPatternLength = 256;

bool IsDigit(WCHAR c) {
    return c >= '0' && c <= '9';
}

bool IsPlaceholderStart(const WCHAR* q) {
    return q[0] == '{' && IsDigit(q[1]) && q[2] == ':' && q[3] != 0;
}

// The first "}" from q on, or null when the pattern has none.
const WCHAR* FindClose(const WCHAR* q) {
    while (*q && *q != '}') ++q;
    return *q ? q : nullptr;
}

// The validated pattern: literal runs (percent signs already single) around count conversions,
// all inside one buffer: literal 0, conversion 0, literal 1, ..., literal count.
struct Plan {
    const WCHAR* end;
    int count;
    int order[kPatternMaxPlaceholders];
    Conversion conversions[kPatternMaxPlaceholders];
};

bool IsPointerType(char type) {
    return type == 's' || type == 'S' || type == 'p';
}

// Reads digits into value; false when they do not fit in an int.
bool ReadNumber(const WCHAR*& p, const WCHAR* end, int& value) {
    long long number = 0;
    while (p < end && IsDigit(*p)) {
        number = number * 10 + (*p - '0');
        if (number > INT_MAX) return false;
        ++p;
    }
    value = static_cast<int>(number);
    return true;
}

uint32_t FlagOf(WCHAR c) {
    switch (c) {
    case '-': return platform::kFlagMinus;
    case '+': return platform::kFlagPlus;
    case ' ': return platform::kFlagSpace;
    case '#': return platform::kFlagHash;
    case '0': return platform::kFlagZero;
    default: return 0;
    }
}

// Parses "%" [flags] [width] ["." precision] [h|l|w] type at p, p[0] being '%' and p[1] not.
// Anything else, "*", I64, I32, I, ll, floating point and %n included, is refused.
bool ReadConversion(const WCHAR* p, const WCHAR* end, Conversion& conversion) {
    const WCHAR* start = p++;
    uint32_t flags = 0;
    for (uint32_t flag; p < end && (flag = FlagOf(*p)) != 0; ++p) flags |= flag;
    int width = -1;
    if (p < end && IsDigit(*p) && !ReadNumber(p, end, width)) return false;
    int precision = -1;
    if (p < end && *p == '.') {
        ++p;
        if (!ReadNumber(p, end, precision)) return false;
    }
    char size = 0;
    if (p < end && (*p == 'h' || *p == 'l' || *p == 'w')) size = static_cast<char>(*p++);
    if (p >= end) return false;
    switch (*p) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
    case 'c': case 'C': case 's': case 'S': case 'p':
        break;
    default:
        return false;
    }
    conversion.text = start;
    conversion.length = static_cast<uint32_t>(p + 1 - start);
    conversion.flags = flags;
    conversion.width = width;
    conversion.precision = precision;
    conversion.size = size;
    conversion.type = static_cast<char>(*p);
    return true;
}

// Copies literal text from [read, end) to write, "%%" becoming "%". Stops at the first '%' that
// starts a conversion or stands alone at the end, and leaves read there.
void CopyLiteral(WCHAR*& write, const WCHAR*& read, const WCHAR* end) {
    while (read < end) {
        if (*read == '%') {
            if (read + 1 == end || read[1] != '%') return;
            ++read;
        }
        *write++ = *read++;
    }
}

// A conversion text holds exactly one conversion, with literal text around it allowed ("x%dy").
bool CopyConversionText(WCHAR*& write, const WCHAR* read, const WCHAR* end,
                        Conversion& conversion) {
    CopyLiteral(write, read, end);
    if (read == end || !ReadConversion(read, end, conversion)) return false;
    conversion.text = write;
    for (uint32_t i = 0; i < conversion.length; ++i) *write++ = read[i];
    read += conversion.length;
    CopyLiteral(write, read, end);
    return read == end;
}

enum class Scan { kDone, kRefused, kTooLong };

// The formatter's parse: the placeholder rules of ParsePattern, fused with the checks of every
// piece and with "%%" made single, in one pass that writes at most room characters to buffer.
// Literal text may hold only doubled percent signs; placeholders past the tenth are refused,
// since their conversions would have no value.
Scan ScanPattern(const WCHAR* pattern, WCHAR* buffer, size_t room, Plan& plan) {
    WCHAR* write = buffer;
    const WCHAR* q = pattern;
    int count = 0;
    bool noCloseLeft = false;
    for (;;) {
        WCHAR c;
        while ((c = *q) != 0 && c != '{' && c != '%') {
            if (room == 0) return Scan::kTooLong;
            --room;
            *write++ = c;
            ++q;
        }
        if (c == 0) break;
        if (c == '%') {
            if (q[1] != '%') return Scan::kRefused;
            if (room == 0) return Scan::kTooLong;
            --room;
            *write++ = '%';
            q += 2;
            continue;
        }
        if (!noCloseLeft && IsPlaceholderStart(q)) {
            const WCHAR* close = FindClose(q + 4);
            if (close != nullptr) {
                const WCHAR* text = q + 3;
                size_t length = static_cast<size_t>(close - text);
                if (count == kPatternMaxPlaceholders) return Scan::kRefused;
                if (length > room) return Scan::kTooLong;
                WCHAR* before = write;
                if (!CopyConversionText(write, text, close, plan.conversions[count])) {
                    return Scan::kRefused;
                }
                room -= static_cast<size_t>(write - before);
                plan.order[count++] = q[1] - '0';
                q = close + 1;
                continue;
            }
            noCloseLeft = true;
        }
        if (room == 0) return Scan::kTooLong;
        --room;
        *write++ = '{';
        ++q;
    }
    plan.end = write;
    plan.count = count;
    return Scan::kDone;
}

size_t Length(const WCHAR* text) {
    const WCHAR* end = text;
    while (*end) ++end;
    return static_cast<size_t>(end - text);
}

int Fail(WCHAR* out, size_t capacity, int result) {
    if (capacity > 0) out[0] = 0;
    return result;
}

// Short runs are copied inline: a library call costs more than the copy.
void CopyRun(WCHAR* out, const WCHAR* in, size_t length) {
    if (length <= 16) {
        for (size_t i = 0; i < length; ++i) out[i] = in[i];
    } else {
        memcpy(out, in, length * sizeof(WCHAR));
    }
}

// Writes the plan, whose text starts at begin, with values[k] for conversion k. Results are
// kept below INT_MAX characters so that the count always fits the int result.
int WritePlan(WCHAR* out, size_t capacity, const WCHAR* begin, const Plan& plan,
              const FormatValue* values) {
    if (capacity == 0) return kFormatNoRoom;
    if (capacity > static_cast<size_t>(INT_MAX)) capacity = INT_MAX;
    size_t written = 0;
    const WCHAR* literal = begin;
    for (int k = 0;; ++k) {
        const Conversion* conversion = k < plan.count ? &plan.conversions[k] : nullptr;
        const WCHAR* literalEnd = conversion != nullptr ? conversion->text : plan.end;
        size_t length = static_cast<size_t>(literalEnd - literal);
        size_t room = capacity - 1 - written;
        if (length > room) {
            CopyRun(out + written, literal, room);
            out[capacity - 1] = 0;
            return kFormatNoRoom;
        }
        CopyRun(out + written, literal, length);
        written += length;
        if (conversion == nullptr) break;
        int n = platform::FormatConversion(out + written, capacity - written, *conversion,
                                           values[k]);
        if (n < 0) return kFormatNoRoom;
        written += static_cast<size_t>(n);
        literal = conversion->text + conversion->length;
    }
    out[written] = 0;
    return static_cast<int>(written);
}

// Runs the shared steps: parse and validate completely, then read the values and write. The
// pattern goes to a stack buffer first and to the heap only when it turns out too long.
template <typename ReadValues>
int Format(WCHAR* out, size_t capacity, const WCHAR* pattern, ReadValues readValues) {
    WCHAR local[kStackPatternLength];
    std::unique_ptr<WCHAR[]> heap;
    const WCHAR* begin = local;
    Plan plan;
    Scan scan = ScanPattern(pattern, local, kStackPatternLength - 1, plan);
    if (scan == Scan::kTooLong) {
        size_t length = Length(pattern);
        heap.reset(new (std::nothrow) WCHAR[length + 1]);
        if (!heap) return Fail(out, capacity, kFormatNoMemory);
        begin = heap.get();
        scan = ScanPattern(pattern, heap.get(), length, plan);
    }
    if (scan != Scan::kDone) return Fail(out, capacity, kFormatRefused);
    FormatValue values[kPatternMaxPlaceholders];
    if (!readValues(plan, values)) return Fail(out, capacity, kFormatRefused);
    return WritePlan(out, capacity, begin, plan, values);
}

}  // namespace

int ParsePattern(WCHAR* out, const WCHAR* pattern, int* order) {
    // A search for "}" that succeeds is consumed with its placeholder; one that reaches the end
    // answers every later "{" too, so it is not repeated and the pass stays linear.
    WCHAR* write = out;
    const WCHAR* q = pattern;
    int count = 0;
    bool noCloseLeft = false;
    while (*q) {
        if (!noCloseLeft && IsPlaceholderStart(q)) {
            const WCHAR* close = FindClose(q + 4);
            if (close != nullptr) {
                if (count < kPatternMaxPlaceholders) order[count++] = q[1] - '0';
                for (const WCHAR* text = q + 3; text < close; ++text) *write++ = *text;
                q = close + 1;
                continue;
            }
            noCloseLeft = true;
        }
        *write++ = *q++;
    }
    *write = 0;
    return count;
}

int FormatPattern(WCHAR* out, size_t capacity, const WCHAR* pattern, va_list args) {
    // va_list may be an array type; a copy gives the lambda an object it can advance.
    va_list copy;
    va_copy(copy, args);
    int result = Format(out, capacity, pattern, [&copy](const Plan& plan, FormatValue* values) {
        enum : unsigned { kInteger = 1, kPointer = 2 };
        unsigned kinds[kPatternMaxPlaceholders] = {};
        int slots = 0;
        for (int k = 0; k < plan.count; ++k) {
            int slot = plan.order[k];
            kinds[slot] |= IsPointerType(plan.conversions[k].type) ? kPointer : kInteger;
            if (slot + 1 > slots) slots = slot + 1;
        }
        // Every slot up to the highest used one is read in order with the type its use needs;
        // an unused slot is read as unsigned int, one 32-bit slot or one whole argument. A slot
        // used both ways is read pointer-wide and integers take its low 32 bits.
        uintptr_t raw[kPatternMaxPlaceholders];
        for (int slot = 0; slot < slots; ++slot) {
            if (kinds[slot] == kPointer) {
                raw[slot] = reinterpret_cast<uintptr_t>(va_arg(copy, const void*));
            } else if (kinds[slot] == (kPointer | kInteger)) {
                raw[slot] = va_arg(copy, uintptr_t);
            } else {
                raw[slot] = va_arg(copy, unsigned int);
            }
        }
        for (int k = 0; k < plan.count; ++k) {
            uintptr_t value = raw[plan.order[k]];
            if (IsPointerType(plan.conversions[k].type)) {
                values[k].pointer = reinterpret_cast<const void*>(value);
            } else {
                values[k].number = static_cast<uint32_t>(value);
            }
        }
        return true;
    });
    va_end(copy);
    return result;
}

int FormatPatternSlots(WCHAR* out, size_t capacity, const WCHAR* pattern,
                       const platform::FormatValue* slots, int slotCount) {
    return Format(out, capacity, pattern, [slots, slotCount](const Plan& plan, FormatValue* values) {
        for (int k = 0; k < plan.count; ++k) {
            if (plan.order[k] >= slotCount) return false;
            values[k] = slots[plan.order[k]];
        }
        return true;
    });
}

}  // namespace ml
