// The locale file's form (that of /etc/default/locale), and the one table from culture tags and
// locale names to Windows language identifiers.
#include "formats/locale_names.h"

namespace ml {
namespace formats {

namespace {
// A row of kTags, which the lookups below scan from the top, so row order matters where two rows
// share an identifier: 0x0004 stands at "zh" and again at "zh-hans", and TagOfLangID answers with
// the first. Tags must stay in lower case, because the lookups lower only their input and compare
// exactly.
struct TagLangID {
    const char* tag;  // lower case, "-" between subtags
    uint16_t langID;
    bool main = false;  // its language's main country, which a locale of no known territory takes
};
const bool kMain = true;

// A bare language is its primary language with the neutral sub-language, as Windows has it.
const TagLangID kTags[] = {
    {"ar", 0x0001}, {"ar-sa", 0x0401, kMain}, {"ar-eg", 0x0C01}, {"ar-ae", 0x3801},
    {"bg", 0x0002}, {"bg-bg", 0x0402, kMain},
    {"ca", 0x0003}, {"ca-es", 0x0403, kMain},
    {"zh", 0x0004}, {"zh-hans", 0x0004}, {"zh-hant", 0x7C04}, {"zh-tw", 0x0404},
        {"zh-cn", 0x0804, kMain}, {"zh-hk", 0x0C04}, {"zh-sg", 0x1004}, {"zh-mo", 0x1404},
    {"cs", 0x0005}, {"cs-cz", 0x0405, kMain},
    {"da", 0x0006}, {"da-dk", 0x0406, kMain},
    {"de", 0x0007}, {"de-de", 0x0407, kMain}, {"de-ch", 0x0807}, {"de-at", 0x0C07},
        {"de-lu", 0x1007}, {"de-li", 0x1407},
    {"el", 0x0008}, {"el-gr", 0x0408, kMain},
    {"en", 0x0009}, {"en-us", 0x0409, kMain}, {"en-gb", 0x0809}, {"en-au", 0x0C09},
        {"en-ca", 0x1009}, {"en-nz", 0x1409}, {"en-ie", 0x1809}, {"en-za", 0x1C09},
        {"en-ph", 0x3409}, {"en-in", 0x4009}, {"en-sg", 0x4809}, {"en-hk", 0x3C09},
    {"es", 0x000A}, {"es-es", 0x0C0A, kMain}, {"es-mx", 0x080A}, {"es-co", 0x240A},
        {"es-ar", 0x2C0A}, {"es-cl", 0x340A}, {"es-us", 0x540A},
    {"fi", 0x000B}, {"fi-fi", 0x040B, kMain},
    {"fr", 0x000C}, {"fr-fr", 0x040C, kMain}, {"fr-be", 0x080C}, {"fr-ca", 0x0C0C},
        {"fr-ch", 0x100C}, {"fr-lu", 0x140C},
    {"he", 0x000D}, {"he-il", 0x040D, kMain},
    {"hu", 0x000E}, {"hu-hu", 0x040E, kMain},
    {"is", 0x000F}, {"is-is", 0x040F, kMain},
    {"it", 0x0010}, {"it-it", 0x0410, kMain}, {"it-ch", 0x0810},
    {"ja", 0x0011}, {"ja-jp", 0x0411, kMain},
    {"ko", 0x0012}, {"ko-kr", 0x0412, kMain},
    {"nl", 0x0013}, {"nl-nl", 0x0413, kMain}, {"nl-be", 0x0813},
    {"no", 0x0014},
    {"nb", 0x7C14}, {"nb-no", 0x0414, kMain},
    {"nn", 0x7814}, {"nn-no", 0x0814, kMain},
    {"pl", 0x0015}, {"pl-pl", 0x0415, kMain},
    {"pt", 0x0016}, {"pt-br", 0x0416, kMain}, {"pt-pt", 0x0816},
    {"ro", 0x0018}, {"ro-ro", 0x0418, kMain},
    {"ru", 0x0019}, {"ru-ru", 0x0419, kMain},
    {"hr", 0x001A}, {"hr-hr", 0x041A, kMain},
    {"sk", 0x001B}, {"sk-sk", 0x041B, kMain},
    {"sv", 0x001D}, {"sv-se", 0x041D, kMain}, {"sv-fi", 0x081D},
    {"th", 0x001E}, {"th-th", 0x041E, kMain},
    {"tr", 0x001F}, {"tr-tr", 0x041F, kMain},
    {"id", 0x0021}, {"id-id", 0x0421, kMain},
    {"uk", 0x0022}, {"uk-ua", 0x0422, kMain},
    {"sl", 0x0024}, {"sl-si", 0x0424, kMain},
    {"et", 0x0025}, {"et-ee", 0x0425, kMain},
    {"lv", 0x0026}, {"lv-lv", 0x0426, kMain},
    {"lt", 0x0027}, {"lt-lt", 0x0427, kMain},
    {"fa", 0x0029}, {"fa-ir", 0x0429, kMain},
    {"vi", 0x002A}, {"vi-vn", 0x042A, kMain},
    {"eu", 0x002D}, {"eu-es", 0x042D, kMain},
    {"hi", 0x0039}, {"hi-in", 0x0439, kMain},
    {"ms", 0x003E}, {"ms-my", 0x043E, kMain},
    {"gl", 0x0056}, {"gl-es", 0x0456, kMain},
};

// The tag's subtag after language, or null when the tag is of another language.
const char* SubtagOf(const char* tag, const std::string& language) {
    if (language.empty()) return nullptr;
    size_t i = 0;
    for (; i < language.size(); ++i) {
        // The test for the terminator stops at a tag shorter than language, so nothing past its
        // end is read.
        if (tag[i] == 0 || tag[i] != language[i]) return nullptr;
    }
    // A bare language row gives an empty subtag, not null: for "en", the tag "en" yields "",
    // "en-us" yields "us", and "eng" would yield null.
    if (tag[i] == 0) return tag + i;
    return tag[i] == '-' ? tag + i + 1 : nullptr;
}

char AsciiLower(char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

std::string Trim(const std::string& text) {
    // "\r" is among the blanks so that a file with CRLF line ends leaves none in a value.
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Unquote(const std::string& value) {
    // Strips one matching pair only. The size test keeps a lone quote, which is both front and
    // back, from being taken for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

LocaleFileReading ReadLocaleFileText(const std::string& text) {
    struct Named {
        std::string value;
        size_t line = 0;
    } all, messages, lang;
    LocaleFileReading reading;
    size_t number = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(begin, end - begin));
        begin = end + 1;
        // Counted before blank lines and comments are skipped, so the numbers are the file's own,
        // from 1.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            // A line without "=" is reported by number and does not stop the reading.
            reading.unread.push_back(number);
            continue;
        }
        std::string name = Trim(line.substr(0, equals));
        Named named{Unquote(Trim(line.substr(equals + 1))), number};
        // A later assignment replaces an earlier one even when it is empty: LANG=de_DE followed by
        // LANG= leaves LANG unset.
        if (name == "LC_ALL") all = named;
        else if (name == "LC_MESSAGES") messages = named;
        else if (name == "LANG") lang = named;
    }
    // An empty value counts as unset and passes the choice on. This test and the next must keep
    // the same order, or the name reported would not belong to the value.
    const char* variable = !all.value.empty() ? "LC_ALL" : !messages.value.empty() ? "LC_MESSAGES" : "LANG";
    const Named& chosen = !all.value.empty() ? all : !messages.value.empty() ? messages : lang;
    if (!chosen.value.empty()) {
        reading.locale = chosen.value;
        reading.variable = variable;
        reading.line = chosen.line;
    }
    return reading;
}

std::string MessagesLocale(const std::string& text) { return ReadLocaleFileText(text).locale; }

// "de_AT.UTF-8" is cut to "de_AT" and gives 0x0C07; "de_XX" falls back to 0x0407; "C", whose
// language has no row, gives kEnglishUnitedStates.
uint16_t LangIDOfLocale(const std::string& locale) {
    // language[_TERRITORY][.codeset][@modifier]
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    size_t underscore = name.find('_');
    std::string language = name.substr(0, underscore);
    // Without the test for npos, adding 1 would wrap to 0 and the whole name would become the
    // territory.
    std::string territory = underscore == std::string::npos ? "" : name.substr(underscore + 1);
    for (char& c : language) c = AsciiLower(c);
    for (char& c : territory) c = AsciiLower(c);

    // A territory is a region subtag of two letters; one outside the table falls back to the
    // language's main country.
    uint16_t ofLanguage = 0;
    for (const TagLangID& entry : kTags) {
        const char* subtag = SubtagOf(entry.tag, language);
        if (!subtag) continue;
        // The length test keeps an empty territory from matching the bare language row, so "de"
        // gives 0x0407 and not the neutral 0x0007. It also keeps script subtags such as "hans"
        // out.
        if (territory.size() == 2 && territory == subtag) return entry.langID;
        // Only remembered, since the exact territory may come later: "de-de" stands before
        // "de-ch".
        if (entry.main) ofLanguage = entry.langID;
    }
    // 0 can mean "none found" because no row has that identifier.
    return ofLanguage ? ofLanguage : kEnglishUnitedStates;
}

// Matches the whole tag with no fallback: "en_GB" gives 0x0809, and "de" gives the neutral 0x0007,
// unlike LangIDOfLocale. On false, langID is left as it was.
bool LangIDOfTag(const std::string& tag, uint16_t& langID) {
    std::string key = tag;
    for (char& c : key) c = c == '_' ? '-' : AsciiLower(c);
    for (const TagLangID& entry : kTags) {
        if (key == entry.tag) {
            langID = entry.langID;
            return true;
        }
    }
    return false;
}

// The first row with the identifier wins, so 0x0004 gives "zh"; an identifier outside the table
// gives an empty string.
std::string TagOfLangID(uint16_t langID) {
    for (const TagLangID& entry : kTags) {
        if (entry.langID != langID) continue;
        // Subtags as they are usually written: the language in lower case, a region in capitals,
        // a script with a capital first.
        std::string tag = entry.tag;
        size_t dash = tag.find('-');
        if (dash != std::string::npos) {
            // Two characters after the dash mean a region: "en-us" becomes "en-US", while
            // "zh-hant", with four, becomes "zh-Hant".
            bool region = tag.size() - dash - 1 == 2;
            for (size_t i = dash + 1; i < tag.size(); ++i) {
                // The subtraction holds only for lower-case letters, which is what the table's
                // subtags consist of.
                if (region || i == dash + 1) tag[i] = static_cast<char>(tag[i] - ('a' - 'A'));
            }
        }
        return tag;
    }
    return std::string();
}

}  // namespace formats
}  // namespace ml
