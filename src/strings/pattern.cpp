// Patterns read by the placeholder grammar: into the formatter's plan, into the description tools
// read and into the intermediate format; and formatting from the plan, kept or read afresh.
#include "strings/pattern.h"

#include "base/allocation.h"
#include "base/wide.h"
#include "multilang/detail/pattern_grammar.h"
#include "strings/kept_pattern.h"
#include "strings/pattern_arguments.h"
#include "strings/pattern_plan.h"
#include "strings/plan_writer.h"

#include <stdint.h>

#include <memory>

namespace ml {

namespace {

namespace grammar = multilang::detail::grammar;
using formatter::ArgumentSlots;
using formatter::ArgumentValues;
using formatter::ArgumentsInPlace;
using formatter::CallingThreadFormatCache;
using formatter::IsTooWide;
using formatter::KeptThreadFormatCache;
using formatter::kCachedPatternLength;
using formatter::kHandedBack;
using formatter::Others;
using formatter::Plan;
using formatter::SlotValues;
using formatter::WritePlan;
using platform::Conversion;

static_assert(grammar::kMaxPlaceholders == kPatternMaxPlaceholders, "one bound on placeholders");

// Patterns shorter than this are formatted from a buffer on the stack.
const size_t kStackPatternLength = 256;

// The grammar's handlers that make the plan, literal text read where it stands in the pattern:
// nothing is copied, each run is one piece. False when the pieces run out; the pattern is then
// read again through a copy.
class TextInPlace {
public:
    explicit TextInPlace(Plan& plan) : m_plan(plan) {}
    bool Literal(const WCHAR* text, size_t length) { return m_plan.AddLiteral(text, length); }
    bool Placeholder(int number, const WCHAR*, size_t, const Conversion& conversion) {
        return m_plan.AddConversion(number, conversion);
    }

private:
    Plan& m_plan;
};

// As TextInPlace, with literal text copied into a buffer of room characters, where runs separated
// only by the second half of a "%%" or by a placeholder's marks join up. False when the buffer
// is too small.
class CopiedText {
public:
    CopiedText(Plan& plan, WCHAR* buffer, size_t room)
        : m_plan(plan), m_write(buffer), m_room(room) {}
    bool Literal(const WCHAR* text, size_t length) {
        if (length > m_room) return false;
        CopyShortRun(m_write, text, length);
        if (!m_plan.AddLiteral(m_write, length)) return false;
        m_write += length;
        m_room -= length;
        return true;
    }
    bool Placeholder(int number, const WCHAR*, size_t, const Conversion& conversion) {
        return m_plan.AddConversion(number, conversion);
    }

private:
    Plan& m_plan;
    WCHAR* m_write;
    size_t m_room;
};

enum class Scan { kDone, kRefused, kTooLong, kTooWide };

// The formatter's reading into plan, through text, TextInPlace or CopiedText. A conversion past
// the bound makes the pattern too wide only when nothing is refused. end receives the terminator.
template <typename Text>
Scan ScanPattern(const WCHAR* pattern, Text& text, Plan& plan, const WCHAR*& end) {
    plan.Clear();
    grammar::Reading<WCHAR> reading = grammar::ReadPattern(pattern, text);
    if (reading.fault == grammar::Fault::kStopped) return Scan::kTooLong;
    if (reading.fault != grammar::Fault::kNone) return Scan::kRefused;
    end = reading.at;
    return plan.tooWide ? Scan::kTooWide : Scan::kDone;
}

int Fail(WCHAR* out, size_t capacity, int result) {
    if (capacity > 0) out[0] = 0;
    return result;
}

// Whether writing capacity characters from out could reach the pattern [pattern, end].
bool Overlaps(const WCHAR* out, size_t capacity, const WCHAR* pattern, const WCHAR* end) {
    uintptr_t outStart = reinterpret_cast<uintptr_t>(out);
    uintptr_t patternStart = reinterpret_cast<uintptr_t>(pattern);
    uintptr_t patternEnd = reinterpret_cast<uintptr_t>(end + 1);
    if (outStart >= patternEnd) return false;
    if (capacity > (UINTPTR_MAX - outStart) / sizeof(WCHAR)) return true;
    return outStart + capacity * sizeof(WCHAR) > patternStart;
}

// Parses and validates completely, then reads the values and writes. Literal text is read in
// place unless out could overwrite the pattern before it is read; it then goes to a buffer on
// the stack first, and to the heap only when it turns out too long. A pattern read in place is
// parsed into the thread's cache, if there is one, for the next call.
template <typename Values>
__attribute__((noinline)) int FormatAfresh(WCHAR* out, size_t capacity, const WCHAR* pattern,
                                           Values& values, FormatCache* cache) {
    Plan stackPlan;
    Plan& plan = cache ? cache->plan : stackPlan;
    if (cache) cache->pattern = nullptr;
    const WCHAR* end = nullptr;
    TextInPlace inPlace(plan);
    Scan scan = ScanPattern(pattern, inPlace, plan, end);
    WCHAR local[kStackPatternLength];
    std::unique_ptr<WCHAR[]> heap;
    if (scan == Scan::kTooLong || (scan == Scan::kDone && Overlaps(out, capacity, pattern, end))) {
        CopiedText copied(plan, local, kStackPatternLength);
        scan = ScanPattern(pattern, copied, plan, end);
        if (scan == Scan::kTooLong) {
            size_t length = WideLength(pattern);
            heap.reset(NewArray<WCHAR>(length + 1));
            if (!heap) return Fail(out, capacity, kFormatNoMemory);
            CopiedText copiedToHeap(plan, heap.get(), length);
            scan = ScanPattern(pattern, copiedToHeap, plan, end);
        }
    } else if (cache && scan == Scan::kDone) {
        size_t length = static_cast<size_t>(end - pattern);
        if (length <= kCachedPatternLength) {
            cache->text.Keep(pattern, length);
            cache->pattern = pattern;
        }
    }
    if (scan == Scan::kTooWide) return Fail(out, capacity, kFormatTooWide);
    if (scan != Scan::kDone) return Fail(out, capacity, kFormatRefused);
    if (!values.Read(plan)) return Fail(out, capacity, kFormatRefused);
    return WritePlan<Others::kPlatformWrites>(out, capacity, plan, values);
}

// The shared steps, from the thread's cache when it holds the pattern.
template <typename Values>
int Format(WCHAR* out, size_t capacity, const WCHAR* pattern, Values& values) {
    FormatCache* cache = CallingThreadFormatCache();
    if (cache && cache->Holds(pattern) &&
        !Overlaps(out, capacity, pattern, pattern + cache->text.Length())) {
        if (!values.Read(cache->plan)) return Fail(out, capacity, kFormatRefused);
        return WritePlan<Others::kPlatformWrites>(out, capacity, cache->plan, values);
    }
    return FormatAfresh(out, capacity, pattern, values, cache);
}

// Every other case of FormatPattern, out of the way of the kept plan's.
template <typename List>
__attribute__((noinline)) int FormatWithArguments(WCHAR* out, size_t capacity,
                                                  const WCHAR* pattern, List args) {
    ArgumentValues<List> values(args);
    return Format(out, capacity, pattern, values);
}


// The grammar's handler that keeps each placeholder for the description, and the first one too
// wide, which is reported only when nothing further on is refused.
class Describer {
public:
    Describer(const WCHAR* pattern, PatternDescription& out) : m_pattern(pattern), m_out(out) {}
    bool Literal(const WCHAR*, size_t) { return true; }
    bool Placeholder(int number, const WCHAR* start, size_t length, const Conversion& conversion) {
        m_out.placeholders[m_out.count++] = {number, Offset(start), length, conversion};
        if (m_firstTooWide == nullptr && IsTooWide(conversion)) m_firstTooWide = start;
        return true;
    }
    size_t Offset(const WCHAR* at) const { return static_cast<size_t>(at - m_pattern); }
    const WCHAR* FirstTooWide() const { return m_firstTooWide; }

private:
    const WCHAR* m_pattern;
    PatternDescription& m_out;
    const WCHAR* m_firstTooWide = nullptr;
};

PatternFault FaultOf(grammar::Fault fault) {
    switch (fault) {
    case grammar::Fault::kStrayPercent: return PatternFault::kStrayPercent;
    case grammar::Fault::kBadConversion: return PatternFault::kBadConversion;
    case grammar::Fault::kTooManyPlaceholders: return PatternFault::kTooManyPlaceholders;
    default: return PatternFault::kNone;
    }
}

// The grammar's handler that writes the intermediate format and records the numbers.
class IntermediateWriter {
public:
    IntermediateWriter(WCHAR* out, int* order) : m_write(out), m_order(order) {}
    void Text(const WCHAR* from, const WCHAR* to) {
        while (from < to) *m_write++ = *from++;
    }
    void Placeholder(int number, const WCHAR* text, const WCHAR* close) {
        if (m_count < kPatternMaxPlaceholders) m_order[m_count++] = number;
        Text(text, close);
    }
    int Finish() {
        *m_write = 0;
        return m_count;
    }

private:
    WCHAR* m_write;
    int* m_order;
    int m_count = 0;
};

}  // namespace

int ParsePattern(WCHAR* out, const WCHAR* pattern, int* order) {
    IntermediateWriter writer(out, order);
    grammar::SplitPattern(pattern, writer);
    return writer.Finish();
}

void DescribePattern(const WCHAR* pattern, PatternDescription& out) {
    out.fault = PatternFault::kNone;
    out.faultAt = 0;
    out.count = 0;
    Describer describer(pattern, out);
    grammar::Reading<WCHAR> reading = grammar::ReadPattern(pattern, describer);
    if (reading.fault != grammar::Fault::kNone) {
        out.fault = FaultOf(reading.fault);
        out.faultAt = describer.Offset(reading.at);
    } else if (describer.FirstTooWide() != nullptr) {
        out.fault = PatternFault::kTooWide;
        out.faultAt = describer.Offset(describer.FirstTooWide());
    }
}

int FormatPattern(WCHAR* out, size_t capacity, const WCHAR* pattern, va_list args) {
    // The common case, written without a call: the thread's kept plan, of the common forms only,
    // and its arguments in place. Everything else starts over on the general path. The cheap
    // tests come before the pattern's compare, so that a call the general path takes anyway
    // (a server's, whose arguments run onto the stack) does not compare it twice; they only
    // choose the way, and the compare decides.
    FormatCache* cache = KeptThreadFormatCache();
    if (cache && cache->plan.common) {
        const uintptr_t* slots = ArgumentsInPlace(args, cache->plan.slots);
        if (slots && cache->Holds(pattern) &&
            !Overlaps(out, capacity, pattern, pattern + cache->text.Length())) {
            int result = WritePlan<Others::kHandBack>(out, capacity, cache->plan,
                                                      ArgumentSlots(slots));
            if (result != kHandedBack) return result;
        }
    }
    return FormatWithArguments(out, capacity, pattern, args);
}

int FormatPatternSlots(WCHAR* out, size_t capacity, const WCHAR* pattern,
                       const platform::FormatValue* slots, int slotCount) {
    SlotValues values{slots, slotCount};
    return Format(out, capacity, pattern, values);
}

}  // namespace ml
