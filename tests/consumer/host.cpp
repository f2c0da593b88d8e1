// The smallest host of an installed MultiLang: the exported functions and the class, through the
// public headers alone. Prints OK when they answer as documented. Given a component's path
// (ASCII, without language), it also loads the component's de-DE module built by mlang.
#include <MultiLang.h>
#include <MultiLangFormat.h>

#include <stdio.h>

namespace {

bool Same(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

// The component's de-DE string 1 must say "Hallo".
bool LoadsModule(const char* component) {
    WCHAR name[260] = {0};
    for (int i = 0; component[i] && i < 259; ++i) name[i] = static_cast<WCHAR>(component[i]);
    CMultiLang lang;
    if (!lang.LoadResource(name, ML_TEXT("de-DE"))) return false;
    WCHAR text[16];
    return lang.LoadResString(1, text, 16) == 5 && Same(text, ML_TEXT("Hallo"));
}

int main(int argc, char** argv) {
    if (argc > 1 && !LoadsModule(argv[1])) {
        printf("the de-DE module of %s does not load as built\n", argv[1]);
        return 1;
    }
    WCHAR language[10] = {0};
    if (!SetWebClientLang(ML_TEXT("zh-TW")) || !GetWebClientLang(language) ||
        !Same(language, ML_TEXT("zh-TW"))) {
        printf("web-client language not kept\n");
        return 1;
    }
    SetWebClientLang(ML_TEXT(""));

    CMultiLang lang;
    WCHAR current[6] = {ML_TEXT('x')};
    if (!lang.GetCurrentLangID(current, 6) || current[0] != 0) {
        printf("a new object has a language\n");
        return 1;
    }
    // The typed form refuses a placeholder that reads text from an integer, and formats the rest.
    WCHAR out[16];
    if (multilang::FormatString(lang, out, ML_TEXT("{0:%s}"), 42) != multilang::kFormatWrongArgument ||
        multilang::FormatString(lang, out, ML_TEXT("{1:%s} owes {0:%d}"), 42, ML_TEXT("Ann")) != 11 ||
        !Same(out, ML_TEXT("Ann owes 42"))) {
        printf("typed formatting does not answer as documented\n");
        return 1;
    }
    printf("OK\n");
    return 0;
}
