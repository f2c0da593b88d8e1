/* A host written in C (/TC) and built with another default calling convention (/Gz on x86): it
   sees MultiLang.h's C functions only, and calls them as the library defines them. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "MultiLang.h"

int __cdecl main(void) {
    WCHAR language[10];
    WCHAR path[MAX_PATH];
    int failures = 0;
    if (!SetWebClientLang(L"zh-TW")) {
        printf("SetWebClientLang failed\n");
        ++failures;
    }
    if (!GetWebClientLang(language) || wcscmp(language, L"zh-TW") != 0) {
        printf("GetWebClientLang did not give zh-TW back\n");
        ++failures;
    }
    if (!LoadResourcePath(L"acc", path, MAX_PATH, 0) || !wcsstr(path, L"acczh-TW")) {
        printf("LoadResourcePath composed no acczh-TW path\n");
        ++failures;
    }
    SetWebClientLang(L"");
    printf(failures ? "c host: %d failures\n" : "c host: ok\n", failures);
    return failures != 0;
}
