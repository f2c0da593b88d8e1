// The locale file's form (that of /etc/default/locale) and the table from locale names to Windows
// language identifiers.
#include "formats/locale_names.h"

namespace ml {
namespace formats {

namespace {
struct LocaleLangID {
    const char* language;
    const char* territory;  // "" for the language's main country
    uint16_t langID;
};

// A bare language maps to its main country's identifier.
const LocaleLangID kLocales[] = {
    {"zh", "", 0x0804}, {"zh", "CN", 0x0804}, {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04},
    {"zh", "SG", 0x1004}, {"zh", "MO", 0x1404},
    {"en", "", 0x0409}, {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09},
    {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09},
    {"en", "IN", 0x4009}, {"en", "SG", 0x4809}, {"en", "HK", 0x3C09}, {"en", "PH", 0x3409},
    {"ja", "", 0x0411}, {"ja", "JP", 0x0411},
    {"ko", "", 0x0412}, {"ko", "KR", 0x0412},
    {"de", "", 0x0407}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07},
    {"de", "LU", 0x1007}, {"de", "LI", 0x1407},
    {"fr", "", 0x040C}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C},
    {"es", "", 0x0C0A}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A},
    {"es", "CO", 0x240A}, {"es", "CL", 0x340A}, {"es", "US", 0x540A},
    {"it", "", 0x0410}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"pt", "", 0x0416}, {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816},
    {"nl", "", 0x0413}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"sv", "", 0x041D}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D},
    {"ru", "", 0x0419}, {"ru", "RU", 0x0419},
    {"da", "", 0x0406}, {"da", "DK", 0x0406},
    {"nb", "", 0x0414}, {"nb", "NO", 0x0414}, {"nn", "", 0x0814}, {"nn", "NO", 0x0814},
    {"fi", "", 0x040B}, {"fi", "FI", 0x040B},
    {"pl", "", 0x0415}, {"pl", "PL", 0x0415},
    {"cs", "", 0x0405}, {"cs", "CZ", 0x0405},
    {"sk", "", 0x041B}, {"sk", "SK", 0x041B},
    {"hu", "", 0x040E}, {"hu", "HU", 0x040E},
    {"ro", "", 0x0418}, {"ro", "RO", 0x0418},
    {"bg", "", 0x0402}, {"bg", "BG", 0x0402},
    {"hr", "", 0x041A}, {"hr", "HR", 0x041A},
    {"sl", "", 0x0424}, {"sl", "SI", 0x0424},
    {"el", "", 0x0408}, {"el", "GR", 0x0408},
    {"tr", "", 0x041F}, {"tr", "TR", 0x041F},
    {"uk", "", 0x0422}, {"uk", "UA", 0x0422},
    {"he", "", 0x040D}, {"he", "IL", 0x040D},
    {"ar", "", 0x0401}, {"ar", "SA", 0x0401}, {"ar", "EG", 0x0C01},
    {"th", "", 0x041E}, {"th", "TH", 0x041E},
    {"vi", "", 0x042A}, {"vi", "VN", 0x042A},
    {"id", "", 0x0421}, {"id", "ID", 0x0421},
    {"ms", "", 0x043E}, {"ms", "MY", 0x043E},
    {"hi", "", 0x0439}, {"hi", "IN", 0x0439},
};

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Unquote(const std::string& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string MessagesLocale(const std::string& text) {
    std::string all, messages, lang;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(begin, end - begin));
        begin = end + 1;
        if (line.empty() || line[0] == '#') continue;
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = Trim(line.substr(0, equals));
        std::string value = Unquote(Trim(line.substr(equals + 1)));
        if (name == "LC_ALL") all = value;
        else if (name == "LC_MESSAGES") messages = value;
        else if (name == "LANG") lang = value;
    }
    return !all.empty() ? all : !messages.empty() ? messages : lang;
}

uint16_t LangIDOfLocale(const std::string& locale) {
    // language[_TERRITORY][.codeset][@modifier]
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    size_t underscore = name.find('_');
    std::string language = name.substr(0, underscore);
    std::string territory = underscore == std::string::npos ? "" : name.substr(underscore + 1);
    for (char& c : language) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    for (char& c : territory) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);

    // A territory outside the table falls back to the language's main country.
    uint16_t ofLanguage = 0;
    for (const LocaleLangID& entry : kLocales) {
        if (language != entry.language) continue;
        if (territory == entry.territory) return entry.langID;
        if (entry.territory[0] == 0) ofLanguage = entry.langID;
    }
    return ofLanguage ? ofLanguage : kEnglishUnitedStates;
}

}  // namespace formats
}  // namespace ml
