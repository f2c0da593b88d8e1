// Windows language identifiers of culture tags and locale names, and the system's default locale
// as a locale file names it.
#ifndef MULTILANG_FORMATS_LOCALE_NAMES_H
#define MULTILANG_FORMATS_LOCALE_NAMES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace ml {
namespace formats {

// No locale, "C", "POSIX" or a language outside the table: English (United States), as an
// unconfigured Windows reports.
const uint16_t kEnglishUnitedStates = 0x0409;

// The locale that governs messages in text of the form of /etc/default/locale: LC_ALL over
// LC_MESSAGES over LANG, as the C library ranks them; a later line for the same variable
// replaces an earlier one. Empty when it names none.
std::string MessagesLocale(const std::string& text);

// The same reading, told: the locale, the variable and the line (from 1) that named it, and the
// lines that are neither blank, a comment nor NAME=VALUE, which are not read.
struct LocaleFileReading {
    std::string locale;
    std::string variable;
    size_t line = 0;
    std::vector<size_t> unread;
};
LocaleFileReading ReadLocaleFileText(const std::string& text);

// language[_TERRITORY][.codeset][@modifier] to its identifier; a territory outside the table
// falls back to the language's main country.
uint16_t LangIDOfLocale(const std::string& locale);

// The identifier of a culture tag ("zh-CN", "de", "pt_BR"; case and "_" do not matter): a bare
// language gives its primary language with the neutral sub-language. False when the table has
// none for the tag.
bool LangIDOfTag(const std::string& tag, uint16_t& langID);
// The tag of an identifier as written ("zh-CN", "zh-Hant"); "" when the table has none.
std::string TagOfLangID(uint16_t langID);

}  // namespace formats
}  // namespace ml

#endif
