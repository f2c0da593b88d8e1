// The locale file's reader on text taken from the input: the locale it names comes from one
// line, a later LC_ALL line always wins, and every locale maps to an identifier whatever its
// case.
#include "formats/locale_names.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string locale = ml::formats::MessagesLocale(text);
    Check(locale.find('\n') == std::string::npos);
    Check(ml::formats::MessagesLocale(text + "\nLC_ALL=de_DE.UTF-8\n") == "de_DE.UTF-8");
    const uint16_t langID = ml::formats::LangIDOfLocale(locale);
    Check(langID != 0);
    Check(ml::formats::LangIDOfLocale(Upper(locale)) == langID);
    return 0;
}
