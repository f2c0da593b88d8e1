// Must not compile: an integer wider than 64 bits is refused, never cut to its low bits.
#include "MultiLangFormat.h"

int Format(CMultiLang& lang, WCHAR (&out)[32]) {
    return multilang::FormatString(lang, out, ML_TEXT("{0:%d}"), (static_cast<__int128>(1) << 64) + 5);
}
