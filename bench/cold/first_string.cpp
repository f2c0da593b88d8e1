// A host's first string through MultiLang: the library loaded, the language resolved from the
// registry store, the module opened and one string formatted. Exits 0 when the string reads
// "Eintrag ID von 42 im Hauptbuch".
// Usage: first_string DATA_DIR ID   (DATA_DIR holds registry.reg, default-locale and system/)
#include <MultiLang.h>
#include <MultiLangLocations.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

// ASCII only, as the bench's paths are.
void Widen(const char* text, WCHAR* out, int size) {
    int i = 0;
    for (; text[i] && i < size - 1; ++i) out[i] = static_cast<WCHAR>(text[i]);
    out[i] = 0;
}

bool Same(const WCHAR* a, const char* b) {
    while (*a && *a == static_cast<WCHAR>(*b)) {
        ++a;
        ++b;
    }
    return *a == static_cast<WCHAR>(*b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    char path[MULTILANG_LOCATION_MAX + 1];
    WCHAR system[MULTILANG_LOCATION_MAX + 1], store[MULTILANG_LOCATION_MAX + 1],
        locale[MULTILANG_LOCATION_MAX + 1];
    snprintf(path, sizeof path, "%s/system", argv[1]);
    Widen(path, system, MULTILANG_LOCATION_MAX + 1);
    snprintf(path, sizeof path, "%s/registry.reg", argv[1]);
    Widen(path, store, MULTILANG_LOCATION_MAX + 1);
    snprintf(path, sizeof path, "%s/default-locale", argv[1]);
    Widen(path, locale, MULTILANG_LOCATION_MAX + 1);
    MultiLangLocations locations = {sizeof locations, system, store, locale};
    if (SetMultiLangLocations(&locations) != 0) return 1;

    UINT id = static_cast<UINT>(atoi(argv[2]));
    CMultiLang lang(ML_TEXT("cold"));
    char expected[64];
    snprintf(expected, sizeof expected, "Eintrag %u von 42 im Hauptbuch", id);
    return Same(lang.FormatString(id, 64, 42), expected) ? 0 : 1;
}
