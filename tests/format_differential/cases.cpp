/*
 * Builds random printf conversions together with the values they read, for checking one formatter
 * against another. GenerateCases writes each case twice, as a pattern with numbered placeholders
 * over a table of slots and as a plain format whose conversions take those slots in the listed
 * order. GenerateWideIntegerCases makes integer conversions with a large width or precision and
 * keeps their parts separate, for ConversionText to join. The draws of one call come from a single
 * generator, so a seed repeats its cases, and adding, removing or reordering a draw changes what
 * follows it.
 */
#include "format_differential/cases.h"

namespace ml {
namespace differential {

namespace {

// splitmix64: the same numbers on every compiler, unlike the standard distributions.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n has to be positive: the result lies in 0..n-1, and an n of 0 would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(static_cast<int>(N))];
    }

private:
    uint64_t m_state;
};

const WCHAR kWide0[] = {0};
const WCHAR kWide1[] = {'A', 'n', 'n', 0};
// 0xD800 is a surrogate without its partner, so a formatter that checks or repairs UTF-16 gives
// something other than one that copies units.
const WCHAR kWide2[] = {'W', 0x20AC, 0xD800, 'x', 0xFFFF, 0};
const WCHAR kWide3[] = {'l', 'o', 'n', 'g', 'e', 'r', ' ', 't', 'e', 'x', 't', ' ', '%', '{', '}',
                        0};
const WCHAR* const kWideStrings[] = {kWide0, kWide1, kWide2, kWide3, nullptr};
const char* const kNarrowStrings[] = {"", "nar\xe9", "\x80\xff\x7f bytes", "%s{0:%d}", nullptr};

// Values at the edges of sign and size. Cut to 16 bits, 0x10041 becomes 0x41, and 0x8001 becomes
// -32767 when signed, so a difference in applying the h size shows.
const uint32_t kNumbers[] = {0,     1,          0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 42,
                             65,    0xE9,       0x20AC,      0x18000,     0x8001,      0x10041,
                             0xFFFF, 0x7FFF,    1000000,     0xDEADBEEF,  7,           0x41424344};

const char kIntegerTypes[] = {'d', 'i', 'u', 'o', 'x', 'X'};
// 0 means no size, and is listed twice so that Pick takes it in 2 draws of 5.
const char kSizes[] = {0, 0, 'h', 'l', 'w'};
// A percent sign appears only doubled. A single one would start a conversion in the format that
// has no entry in order.
const char* const kLiterals[] = {"",  "",       "a",  " ", "%%", "{",
                                 "}", "x{y", "100%% ", "{{", ":",  "\xe9"};
const char* const kTextAround[] = {"", "", "", "<", "%%", "ab"};

void Append(Text& text, const char* ascii) {
    // Goes through unsigned char so that \xe9 becomes 0x00E9; a signed char would give 0xFFE9.
    for (; *ascii; ++ascii) text += static_cast<WCHAR>(static_cast<unsigned char>(*ascii));
}

void AppendNumber(Text& text, int value) {
    std::string digits = std::to_string(value);
    Append(text, digits.c_str());
}

enum class Kind { kNumber, kWide, kNarrow, kPointer };

// A random conversion of the supported set; returns the kind of value it reads.
Kind AppendConversion(Random& random, Text& text, bool& usesPointer) {
    int family = random.Below(10);
    char type;
    if (family < 5) {
        type = random.Pick(kIntegerTypes);
    } else if (family < 8) {
        type = random.Chance(50) ? 's' : 'S';
    } else if (family < 9) {
        type = random.Chance(50) ? 'c' : 'C';
    } else {
        type = 'p';
    }
    bool integer = type != 's' && type != 'S' && type != 'c' && type != 'C' && type != 'p';
    text += '%';
    int flagCount = random.Below(4);
    bool zero = false;
    for (int i = 0; i < flagCount; ++i) {
        char flag = "-+ #0"[random.Below(5)];
        zero = zero || flag == '0';
        text += static_cast<WCHAR>(flag);
    }
    // Wider integers overrun a heap buffer in Wine's msvcrt ("%#029X", "%.30d").
    if (random.Chance(50)) {
        AppendNumber(text, random.Chance(80) ? 1 + random.Below(12) : 10 + random.Below(14));
    }
    // Wine's msvcrt zero-pads an integer that has a precision, against the documented rule.
    if (random.Chance(45) && !(integer && zero)) {
        text += '.';
        if (random.Chance(85)) AppendNumber(text, random.Below(14));
    }
    char size = random.Pick(kSizes);
    if (size != 0) text += static_cast<WCHAR>(size);
    text += static_cast<WCHAR>(type);
    if (type == 'p') {
        usesPointer = true;
        return Kind::kPointer;
    }
    if (type == 's' || type == 'S') {
        // Without a size, s reads wide text and S narrow, the Microsoft rule for wide formats; h
        // forces narrow, and l or w wide. So hs is narrow and lS wide. The kind has to agree with
        // the conversion, which decides how the pointer is read.
        bool narrow = size == 'h' || (size == 0 && type == 'S');
        return narrow ? Kind::kNarrow : Kind::kWide;
    }
    return Kind::kNumber;
}

platform::FormatValue MakeValue(Random& random, Kind kind) {
    platform::FormatValue value;
    value.pointer = nullptr;
    switch (kind) {
    case Kind::kNumber:
        value.number =
            random.Chance(85) ? random.Pick(kNumbers) : static_cast<uint32_t>(random.Next());
        break;
    case Kind::kWide:
        value.pointer = random.Pick(kWideStrings);
        break;
    case Kind::kNarrow:
        value.pointer = random.Pick(kNarrowStrings);
        break;
    case Kind::kPointer:
        value.pointer = reinterpret_cast<const void*>(
            static_cast<uintptr_t>(random.Chance(80) ? random.Pick(kNumbers) : 0));
        break;
    }
    return value;
}

FormatCase MakeCase(Random& random) {
    FormatCase c;
    Kind kinds[10];
    bool assigned[10] = {};
    int highest = -1;
    int placeholders = random.Below(5);
    for (int k = 0; k < placeholders; ++k) {
        const char* literal = random.Pick(kLiterals);
        Append(c.pattern, literal);
        Append(c.format, literal);
        Text conversion;
        Append(conversion, random.Pick(kTextAround));
        Kind kind = AppendConversion(random, conversion, c.usesPointer);
        Append(conversion, random.Pick(kTextAround));
        // A slot reused only by a conversion that reads the same kind of value.
        int slot = random.Below(10);
        while (assigned[slot] && kinds[slot] != kind) slot = (slot + 1) % 10;
        // At most four slots are in use, so the search above finds a free one among ten. A reused
        // slot keeps its first value. For conversions in slots 3 and 1, order is {3, 1}, slots has
        // 4 entries, and 0 and 2 are the skipped ones filled in below.
        if (!assigned[slot]) {
            assigned[slot] = true;
            kinds[slot] = kind;
            if (slot > highest) highest = slot;
            if (static_cast<int>(c.slots.size()) < slot + 1) c.slots.resize(slot + 1);
            c.slots[slot] = MakeValue(random, kind);
        }
        c.order.push_back(slot);
        c.pattern += '{';
        c.pattern += static_cast<WCHAR>('0' + slot);
        c.pattern += ':';
        c.pattern += conversion;
        c.pattern += '}';
        c.format += conversion;
    }
    const char* literal = random.Pick(kLiterals);
    Append(c.pattern, literal);
    Append(c.format, literal);
    // Skipped slots carry a number nobody reads.
    for (int slot = 0; slot <= highest; ++slot) {
        if (!assigned[slot]) c.slots[slot].number = 0x5A5A5A5A;
    }
    return c;
}

WideIntegerCase MakeWideIntegerCase(Random& random) {
    WideIntegerCase c;
    for (int i = random.Below(4); i > 0; --i) c.flags += "-+ #0"[random.Below(5)];
    // '0' with a precision is where the run-time's rule and the documented one part.
    if (random.Chance(40)) c.flags += '0';
    const bool wideWidth = random.Chance(70);
    // -1 leaves a part out. Either the width is 17..48 or the precision is 17..40, so every case
    // goes beyond 16 in at least one of them.
    c.width = wideWidth ? 17 + random.Below(32) : (random.Chance(50) ? 1 + random.Below(16) : -1);
    if (wideWidth) {
        c.precision = random.Chance(40) ? -1 : random.Below(13);
        if (random.Chance(25)) c.precision = 17 + random.Below(24);
    } else {
        c.precision = 17 + random.Below(24);
    }
    c.size = random.Pick(kSizes);
    c.type = random.Pick(kIntegerTypes);
    c.value = random.Chance(85) ? random.Pick(kNumbers) : static_cast<uint32_t>(random.Next());
    return c;
}

}  // namespace

std::vector<WideIntegerCase> GenerateWideIntegerCases(uint64_t seed, int count) {
    Random random(seed);
    std::vector<WideIntegerCase> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i) cases.push_back(MakeWideIntegerCase(random));
    return cases;
}

// Width and precision come from the parameters, not from c, so a caller can write the same case
// with other numbers; a negative one is left out. Flags "-0", size l and type d with 20 and 5 give
// "%-020.5ld", and a precision of 0 still writes ".0".
Text ConversionText(const WideIntegerCase& c, int width, int precision) {
    Text text(1, '%');
    Append(text, c.flags.c_str());
    if (width >= 0) AppendNumber(text, width);
    if (precision >= 0) {
        text += '.';
        AppendNumber(text, precision);
    }
    if (c.size != 0) text += static_cast<WCHAR>(c.size);
    text += static_cast<WCHAR>(c.type);
    return text;
}

std::vector<FormatCase> GenerateCases(uint64_t seed, int count) {
    Random random(seed);
    std::vector<FormatCase> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i) cases.push_back(MakeCase(random));
    return cases;
}

}  // namespace differential
}  // namespace ml
