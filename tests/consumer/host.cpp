// The smallest host of an installed MultiLang: the exported functions and the class, through the
// public header alone. Prints OK when they answer as documented.
#include <MultiLang.h>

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

int main() {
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
    printf("OK\n");
    return 0;
}
