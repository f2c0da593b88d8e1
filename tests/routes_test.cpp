// The server's routing table against the matching rule written out plainly: the first 5
// characters, a to z folded, the first equal entry winning, the default's entry on a miss.
#include "server/routes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

// Puts the same requests to ml::RouteLanguage and to a plain search from first entry to last, and
// expects the same index from both. Table cuts the languages to five characters, hands pointers to
// them to ml::FinishRoutes and frees the array at its end. Requests derives what to ask from the
// table's own languages, so hits and near misses come up for each table. Letters are folded by
// hand, which keeps the locale out of the result.
WCHAR Capital(WCHAR c) { return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 'a' + 'A') : c; }

// A null language gives an empty block, and the rest of a short one is filled with zeros, so the
// result is terminated in every case: zh-CN-Hans becomes zh-CN.
void FirstFive(const WCHAR* language, WCHAR (&out)[6]) {
    size_t n = 0;
    for (; language && n < 5 && language[n]; ++n) out[n] = language[n];
    for (; n < 6; ++n) out[n] = 0;
}

// Neither string is read past its end: if one is shorter, its terminator differs from the other's
// character, as with zh and zh-CN at index 2, and the loop stops there.
bool EqualIgnoringCase(const WCHAR* a, const WCHAR* b) {
    for (size_t i = 0;; ++i) {
        if (Capital(a[i]) != Capital(b[i])) return false;
        if (a[i] == 0) return true;
    }
}

int FindPlainly(const std::vector<Text>& entries, const WCHAR* language) {
    WCHAR asked[6];
    FirstFive(language, asked);
    // Going upwards makes the lowest index win among equal entries, the order the routing table
    // must reproduce.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (EqualIgnoringCase(asked, entries[i].c_str())) return static_cast<int>(i);
    }
    return ml::kNoEntry;
}

// The default is cut and folded like a request, so en-us-POSIX finds en-US. If it is in no entry
// either, the answer is kNoEntry.
int RoutePlainly(const std::vector<Text>& entries, const WCHAR* language, const WCHAR* fallback) {
    int entry = FindPlainly(entries, language);
    return entry != ml::kNoEntry ? entry : FindPlainly(entries, fallback);
}

// A table as the server builds it: each entry its language's first 5 characters.
class Table {
public:
    Table(const std::vector<Text>& languages, const WCHAR* defaultLanguage)
        : m_count(static_cast<int>(languages.size())),
          m_identifiers(ml::NewRoutedIdentifiers(m_count)) {
        for (const Text& language : languages) {
            WCHAR block[6];
            FirstFive(language.c_str(), block);
            m_entries.push_back(block);
        }
        // Without an array there is nothing to fill; Identifiers() then returns null, which the
        // test asserts against.
        if (!m_identifiers) return;
        // The pointers are taken once all entries are in place, because a growing vector moves its
        // strings and would leave earlier pointers dangling. FinishRoutes follows when every slot
        // is set.
        for (int i = 0; i < m_count; ++i) m_identifiers[i] = &m_entries[i][0];
        ml::FinishRoutes(m_identifiers, m_count, defaultLanguage);
    }
    ~Table() { ml::FreeRoutedIdentifiers(m_identifiers); }
    // A copy would free the same array twice, and its pointers would lead into the other object's
    // strings.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    LPWSTR* Identifiers() const { return m_identifiers; }
    const std::vector<Text>& Entries() const { return m_entries; }

private:
    // Members are initialized in the order declared, and the array's allocation reads the count,
    // so m_count must stay first.
    int m_count;
    LPWSTR* m_identifiers;
    std::vector<Text> m_entries;
};

// Gives a different tag for each i below 26 * 26 * 26 = 17,576. Tag(700) is ya-BA: 700 % 26 is 24,
// 700 / 26 % 26 is 0 and 700 / 676 is 1.
Text Tag(int i) {
    Text tag = ML_TEXT("aa-AA");
    tag[0] = static_cast<WCHAR>('a' + i % 26);
    tag[1] = static_cast<WCHAR>('a' + i / 26 % 26);
    tag[3] = static_cast<WCHAR>('A' + i / 676 % 26);
    return tag;
}

// Variants of a table's languages that a request may name: other letter case, longer, shorter,
// other characters.
std::vector<Text> Requests(const std::vector<Text>& languages) {
    // The characters in "@[`{" sit just outside A to Z and a to z. They differ in pairs by the
    // same bit as the two letter cases, so folding by that bit alone would wrongly match them.
    std::vector<Text> requests = {Text(), ML_TEXT("zh"), ML_TEXT("ja-JP"), ML_TEXT("\u0100\u0101"),
                                  ML_TEXT("zh-CN\u00e9"), ML_TEXT("@[`{"), ML_TEXT("ZH-cN")};
    for (const Text& language : languages) {
        Text lower, upper;
        for (WCHAR c : language) {
            lower += c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c - 'A' + 'a') : c;
            upper += Capital(c);
        }
        requests.push_back(language);
        requests.push_back(lower);
        // For a language of five or more characters the suffix is cut off and the request still
        // hits; for a shorter one it fills the block and makes another name.
        requests.push_back(upper + ML_TEXT("-x-private"));
        requests.push_back(language.substr(0, language.size() / 2));
        // One character past the letters on either side of each case.
        Text shifted = language;
        // Adding 26 turns 'a' into '{' and 'A' into '[', which must not fold back to a letter.
        if (!shifted.empty()) shifted[0] = static_cast<WCHAR>(shifted[0] + 26);
        requests.push_back(shifted);
    }
    return requests;
}

TEST(Routes, AgreeWithThePlainRuleOnEveryTable) {
    std::vector<Text> few = {ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")};
    // Entries 0 and 1 are equal once folded, as are 2 and 3 once cut, so the default ZH-CN must
    // give 2. The empty language stands at 4 and 6 and must give 4.
    std::vector<Text> repeated = {ML_TEXT("en-us"), ML_TEXT("EN-US"), ML_TEXT("zh-CN-Hans"),
                                  ML_TEXT("zh-cn"), ML_TEXT(""), ML_TEXT("zh"), ML_TEXT("")};
    std::vector<Text> unusual = {ML_TEXT("\u0100\u0101"), ML_TEXT("@[`{"), ML_TEXT("a"),
                                 ML_TEXT("ab"), ML_TEXT("abc"), ML_TEXT("abcd"), ML_TEXT("ABCDE"),
                                 ML_TEXT("\uffff\uffff\uffff\uffff\uffff"), ML_TEXT("\u0001")};
    std::vector<Text> many;
    // The largest argument is 999 * 7 = 6,993, within the range where tags are distinct, so
    // repeats come only from the list below.
    for (int i = 0; i < 1000; ++i) many.push_back(Tag(i * 7));
    many.push_back(ML_TEXT("zh-CN"));
    std::vector<Text> manyRepeated = many;
    // The 300 copies start at index 1,001, and none of them may be returned, since an equal entry
    // comes earlier.
    manyRepeated.insert(manyRepeated.end(), many.begin(), many.begin() + 300);

    struct Case {
        const char* name;
        std::vector<Text> languages;
        Text defaultLanguage;
    } cases[] = {
        {"three", few, ML_TEXT("zh-CN")},
        {"three, default given longer and in small letters", few, ML_TEXT("en-us-POSIX")},
        {"one", {ML_TEXT("en-US")}, ML_TEXT("en-US")},
        {"equal entries: the first wins", repeated, ML_TEXT("ZH-CN")},
        {"the empty language is an entry like any other", repeated, ML_TEXT("")},
        {"beyond a to z nothing folds", unusual, ML_TEXT("abcde")},
        {"default outside the table", few, ML_TEXT("ja-JP")},
        {"a thousand", many, Tag(700)},
        {"a thousand, repeated", manyRepeated, ML_TEXT("zh-cn")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table(c.languages, c.defaultLanguage.c_str());
        ASSERT_NE(table.Identifiers(), nullptr);
        std::vector<Text> requests = Requests(c.languages);
        for (const Text& request : requests) {
            EXPECT_EQ(ml::RouteLanguage(table.Identifiers(), request.c_str()),
                      RoutePlainly(table.Entries(), request.c_str(), c.defaultLanguage.c_str()))
                << "request of " << request.size() << " characters, first "
                << (request.empty() ? 0 : static_cast<unsigned>(request[0]));
        }
        // A null request counts as an empty one: it finds the empty entry where a table has one
        // and otherwise goes to the default.
        EXPECT_EQ(ml::RouteLanguage(table.Identifiers(), nullptr),
                  RoutePlainly(table.Entries(), nullptr, c.defaultLanguage.c_str()));
    }
}

TEST(Routes, NoTableRoutesNowhere) {
    EXPECT_EQ(ml::RouteLanguage(nullptr, ML_TEXT("en-US")), ml::kNoEntry);
    EXPECT_EQ(ml::NewRoutedIdentifiers(0), nullptr);
    EXPECT_EQ(ml::NewRoutedIdentifiers(-1), nullptr);
    // More slots than 32 bits can pick: refused before anything is allocated.
    EXPECT_EQ(ml::NewRoutedIdentifiers(0x7FFFFFFF), nullptr);
    // Freeing null has to be harmless, because Table's destructor does so when the allocation gave
    // nothing.
    ml::FreeRoutedIdentifiers(nullptr);
}

}  // namespace
