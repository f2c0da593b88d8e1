// The formatter, the description tools read (DescribePattern), the intermediate format and the
// typed header all read patterns through the one grammar; this guards that they still see every
// pattern alike: the same verdict, the same placeholders, the same conversions. The header's
// bound on the result must hold for every value the formatter writes.
#include "MultiLangFormat.h"
#include "strings/pattern.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

// Casts one char at a time, which is right for ASCII only.
Text Wide(const char* ascii) {
    Text text;
    while (*ascii) text += static_cast<WCHAR>(*ascii++);
    return text;
}

// Used in failure messages only: a character outside ASCII shows as a question mark.
std::string Show(const Text& text) {
    std::string out;
    for (WCHAR c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return "\"" + out + "\"";
}

// Patterns made of the pieces the grammar cares about, from a fixed seed.
class PatternMaker {
public:
    // Joins 0 to 13 pieces, so the empty pattern turns up too. Whole placeholders such as {0:%d}
    // make valid patterns likelier, while cut ones such as %5 need the right neighbours: "{0:",
    // "%5", "d" and "}" join into {0:%5d}.
    Text Next() {
        static const char* const kPieces[] = {
            "{", "}", ":", "%", "%%", "0", "1", "9", "12", "d", "s", "S", "c", "C", "p", "x",
            "u", "f", "n", "h", "l", "w", "I64", ".", "-", "#", " ", "+", "*", "a", "{0:",
            "{1:%s}", "{0:%d}", "{9:%p}", "{2:%-5.3x}", "%5", "%.2", "{0:%hs}", "{3:%lc}",
        };
        const unsigned kCount = sizeof(kPieces) / sizeof(kPieces[0]);
        Text text;
        unsigned pieces = Random() % 14;
        for (unsigned i = 0; i < pieces; ++i) text += Wide(kPieces[Random() % kCount]);
        return text;
    }

private:
    // The state wraps modulo 2^32. The low 8 bits are dropped because they repeat after short
    // periods (the lowest just alternates), and the callers' remainders would lean on them.
    uint32_t Random() {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
    // Each maker starts from this seed, so both random tests read the same patterns and a failure
    // comes back on the next run.
    uint32_t m_state = 20261218u;
};

// The grammar reads at compile time too, as a compile-time checker would.
struct CountingHandler {
    // The handler refuses nothing itself, so a fault can only come from the grammar.
    int placeholders = 0;
    constexpr bool Literal(const char16_t*, size_t) { return true; }
    constexpr bool Placeholder(int, const char16_t*, size_t,
                               const multilang::detail::grammar::Conversion<char16_t>&) {
        ++placeholders;
        return true;
    }
};
// A fault gives -1, to tell a refused pattern from a valid one with no placeholders, which gives
// 0.
constexpr int PlaceholdersRead(const char16_t* pattern) {
    CountingHandler handler;
    auto reading = multilang::detail::grammar::ReadPattern(pattern, handler);
    return reading.fault == multilang::detail::grammar::Fault::kNone ? handler.placeholders : -1;
}
// Placeholders may come in any order, and %% is literal text that adds none to the count.
static_assert(PlaceholdersRead(u"{1:%s} owes {0:%d}, 100%%") == 2, "read at compile time");
static_assert(PlaceholdersRead(u"{0:%q}") == -1, "refused at compile time");

const int kRounds = 40000;

// The two constants are defined apart, so changing one without the other stops the build here.
static_assert(ml::kPatternLongestField + 1 == multilang::kFormatMaxResult,
              "the library bounds widths as the header bounds results");

// What a conversion reads by Windows' wide rules: s and c wide, S and C narrow, h narrows either
// and l or w widens it.
multilang::detail::Reads ReadsOf(const ml::platform::Conversion& conversion) {
    using multilang::detail::Reads;
    char type = conversion.type;
    // An explicit size wins over the letter's case: %S and %hs are narrow, %s and %lS wide. A size
    // of 0 means none was written.
    bool narrow = conversion.size == 'h' ||
                  (conversion.size == 0 && (type == 'S' || type == 'C'));
    if (type == 'p') return Reads::kPointer;
    if (type == 's' || type == 'S') return narrow ? Reads::kNarrowText : Reads::kWideText;
    if (type == 'c' || type == 'C') return narrow ? Reads::kNarrowChar : Reads::kWideChar;
    return Reads::kInteger;
}

// Formats with every slot holding a short wide string, read as whatever the conversion reads.
int FormatWithSlots(const Text& pattern, WCHAR* out, size_t capacity) {
    // Only the verdict matters to the caller, not the text. The value is terminated for a narrow
    // reading too: as bytes it is 'a' and then 0, so %hs stops after one letter.
    static const WCHAR kValue[] = {'a', 'b', 'c', 0};
    ml::platform::FormatValue slots[ml::kPatternMaxPlaceholders];
    // A pattern may name any placeholder number, so no slot may be left unset.
    for (auto& slot : slots) slot.pointer = kValue;
    return ml::FormatPatternSlots(out, capacity, pattern.c_str(), slots,
                                  ml::kPatternMaxPlaceholders);
}

TEST(PatternReaders, DescriptionRefusesWhatTheFormatterRefuses) {
    PatternMaker maker;
    int accepted = 0;
    for (int round = 0; round < kRounds; ++round) {
        Text pattern = maker.Next();
        ml::PatternDescription description;
        ml::DescribePattern(pattern.c_str(), description);
        std::vector<WCHAR> out(4096);
        int formatted = FormatWithSlots(pattern, out.data(), out.size());
        // Only these two codes count as a refusal of the pattern; every other result, whatever its
        // sign, goes on to be compared as accepted.
        bool refused = formatted == ml::kFormatRefused || formatted == ml::kFormatTooWide;
        ASSERT_EQ(description.fault != ml::PatternFault::kNone, refused)
            << Show(pattern) << " formatted " << formatted;
        if (refused) continue;
        ++accepted;
        // The recorded numbers are ParsePattern's, in order.
        std::vector<WCHAR> intermediate(pattern.size() + 1, 0);
        int order[ml::kPatternMaxPlaceholders] = {0};
        // The buffer holds the pattern's own length and a terminator, so this relies on the
        // intermediate form never being longer than the pattern.
        int count = ml::ParsePattern(intermediate.data(), pattern.c_str(), order);
        // Has to stop the test on a mismatch, since the loop below indexes the description by
        // ParsePattern's count.
        ASSERT_EQ(description.count, count) << Show(pattern);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(description.placeholders[i].number, order[i]) << Show(pattern);
        }
    }
    // Without this the test could pass on refusals alone: more than 40000 / 20 = 2000 patterns
    // have to be accepted.
    EXPECT_GT(accepted, kRounds / 20) << "the maker must also make patterns that format";
}

TEST(PatternReaders, TypedHeaderReadsAsTheLibraryDoes) {
    PatternMaker maker;
    for (int round = 0; round < kRounds; ++round) {
        Text pattern = maker.Next();
        ml::PatternDescription library;
        ml::DescribePattern(pattern.c_str(), library);
        multilang::detail::Plan header;
        multilang::detail::ReadPattern(pattern.c_str(), header);
        // The header reads a field past the bound as well formed and refuses it by its result's
        // bound (kFormatTooLong); the rest of the reading is the same.
        if (library.fault == ml::PatternFault::kTooWide) library.fault = ml::PatternFault::kNone;
        // The two fault enumerations are separate types compared by number, so their values have
        // to stay in step.
        ASSERT_EQ(static_cast<int>(header.fault), static_cast<int>(library.fault))
            << Show(pattern);
        // For a refused pattern just the fault and its position are compared, not the placeholders
        // read before it.
        if (library.fault != ml::PatternFault::kNone) {
            EXPECT_EQ(header.faultAt, library.faultAt) << Show(pattern);
            continue;
        }
        // Patterns whose fault was kTooWide get here too, so DescribePattern has to record the
        // count and the placeholders even for those.
        ASSERT_EQ(header.count, library.count) << Show(pattern);
        for (int i = 0; i < library.count; ++i) {
            const ml::PatternPlaceholder& l = library.placeholders[i];
            const multilang::detail::Placeholder& h = header.placeholders[i];
            EXPECT_EQ(h.number, l.number);
            // The header keeps a pointer into the pattern and the library an offset, so the
            // pattern has to stay alive and unchanged while the plan is in use.
            EXPECT_EQ(static_cast<size_t>(h.text - pattern.c_str()), l.start);
            EXPECT_EQ(h.length, l.length);
            EXPECT_EQ(h.conversion.width, l.conversion.width) << Show(pattern);
            EXPECT_EQ(h.conversion.precision, l.conversion.precision) << Show(pattern);
            // The library records the letter and the size, the header what they amount to; ReadsOf
            // brings the first to the second.
            EXPECT_EQ(static_cast<int>(h.conversion.reads), static_cast<int>(ReadsOf(l.conversion)))
                << Show(pattern);
        }
    }
}

// The header formats straight into the caller's buffer when its bound says the result fits:
// the bound must never fall short, whatever the conversion, flags, width or value.
TEST(PatternReaders, TypedBoundHoldsForEveryConversion) {
    using multilang::detail::Argument;
    using multilang::detail::Kind;
    static const WCHAR kWide[] = {'w', 'i', 'd', 'e', 0};
    static const char kNarrow[] = "narrow text";
    // The lists are crossed in full: 8 flag sets, 4 widths, 5 precisions and 18 conversions make
    // 2880 patterns, each tried with several values.
    const char* const flagSets[] = {"", "-", "+", " ", "#", "0", "#0", "-+ #0"};
    const char* const widths[] = {"", "1", "13", "40"};
    const char* const precisions[] = {"", ".", ".0", ".3", ".20"};
    const char* const conversions[] = {"d", "i", "u", "o", "x", "X", "hd", "hx", "ld", "c",
                                       "C", "hc", "lc", "s", "S", "hs", "ls", "p"};
    // The ends of the signed and unsigned ranges give the longest digits: 0x80000000 under %d is
    // -2147483648, 11 characters, and 0xFFFFFFFF under %o also takes 11.
    const uint32_t numbers[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 'A', 0xE9};
    for (const char* flags : flagSets) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                for (const char* conversion : conversions) {
                    // Flags "-", width "13", precision ".3" and conversion "d" give x{0:%-13.3d}y.
                    // The x and y make the bound account for literal text as well.
                    Text pattern = Wide("x{0:%") + Wide(flags) + Wide(width) + Wide(precision) +
                                   Wide(conversion) + Wide("}y");
                    multilang::detail::Plan plan;
                    multilang::detail::ReadPattern(pattern.c_str(), plan);
                    // Every combination has to be well formed; placeholders[0] is read next and
                    // means nothing after a fault.
                    ASSERT_EQ(plan.fault, multilang::detail::Fault::kNone) << Show(pattern);
                    std::vector<Argument> values;
                    switch (plan.placeholders[0].conversion.reads) {
                    // Null is tried beside real text, because whatever the formatter writes in its
                    // place has to fit the bound too.
                    case multilang::detail::Reads::kWideText:
                        values = {{Kind::kWideText, true, 0, kWide},
                                  {Kind::kWideText, true, 0, nullptr}};
                        break;
                    case multilang::detail::Reads::kNarrowText:
                        values = {{Kind::kNarrowText, true, 0, kNarrow},
                                  {Kind::kNarrowText, true, 0, nullptr}};
                        break;
                    case multilang::detail::Reads::kPointer:
                        values = {{Kind::kPointer, true, 0, kWide},
                                  {Kind::kPointer, true, 0, nullptr}};
                        break;
                    default: {
                        Kind kind = Kind::kInteger;
                        if (plan.placeholders[0].conversion.reads ==
                            multilang::detail::Reads::kWideChar) {
                            kind = Kind::kWideChar;
                        } else if (plan.placeholders[0].conversion.reads ==
                                   multilang::detail::Reads::kNarrowChar) {
                            kind = Kind::kNarrowChar;
                        }
                        for (uint32_t n : numbers) values.push_back({kind, true, n, nullptr});
                    }
                    }
                    for (const Argument& value : values) {
                        uint64_t bound = 0;
                        // The bound is worked out from the plan and this one value, before
                        // anything is formatted.
                        ASSERT_EQ(multilang::detail::Check(plan, &value, 1, bound), 0);
                        ml::platform::FormatValue slot;
                        if (value.kind == Kind::kInteger) {
                            slot.number = value.number;
                        } else {
                            slot.pointer = value.pointer;
                        }
                        // Ample for every case: the widest field is 40, so with x and y the result
                        // has at most 42 characters.
                        WCHAR out[256];
                        int n = ml::FormatPatternSlots(out, 256, pattern.c_str(), &slot, 1);
                        if (n == 0) continue;  // an empty result
                        ASSERT_GT(n, 0) << Show(pattern);
                        // The cast is right only for a positive n, which the assertion above
                        // ensures; a negative code would turn into a huge number. A bound larger
                        // than n is fine, a smaller one is not.
                        EXPECT_LE(static_cast<uint64_t>(n), bound) << Show(pattern);
                    }
                }
            }
        }
    }
}

}  // namespace
