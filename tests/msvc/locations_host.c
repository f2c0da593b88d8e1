/* A host written in C (/TC), with stdcall its default on x86 (/Gz), that points the library at
   a system directory of its own through MultiLangLocations.h, as a host's test does. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "MultiLangLocations.h"

int __cdecl main(void) {
    WCHAR path[MAX_PATH];
    MultiLangLocations mine = {sizeof mine, L"C:\\host-test\\system\\", NULL, NULL};
    MultiLangLocations relative = {sizeof relative, L"host-test", NULL, NULL};
    int failures = 0;
    if (SetMultiLangLocations(&mine) != 0) {
        printf("SetMultiLangLocations refused an absolute directory\n");
        ++failures;
    }
    SetWebClientLang(L"zh-TW");
    if (!LoadResourcePath(L"acc", path, MAX_PATH, 0) ||
        wcscmp(path, L"C:\\host-test\\system\\TLCOMSQL\\Resources\\acczh-TW") != 0) {
        printf("the web path is not below the host's system directory\n");
        ++failures;
    }
    if (SetMultiLangLocations(&relative) != ERROR_BAD_PATHNAME ||
        GetLastError() != ERROR_BAD_PATHNAME) {
        printf("a relative directory was not refused with 161\n");
        ++failures;
    }
    if (SetMultiLangLocations(NULL) != 0 || !LoadResourcePath(L"acc", path, MAX_PATH, 0) ||
        wcsstr(path, L"host-test")) {
        printf("the system's own directory did not come back\n");
        ++failures;
    }
    SetWebClientLang(L"");
    printf(failures ? "locations host: %d failures\n" : "locations host: ok\n", failures);
    return failures != 0;
}
