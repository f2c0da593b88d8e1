// Lists a module's string table as the Windows loader reads it, for comparison with the POSIX
// backend's own reader: the first line is "lang <system default> <user default>", then one line
// per string, "<id> <length> <code units in hex>". Exit code 2 when the module does not load.
#include <windows.h>

#include <stdio.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: dump_strings <module>\n");
        return 1;
    }
    HMODULE module = LoadLibraryW(argv[1]);
    if (!module) {
        fwprintf(stderr, L"cannot load %ls: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    printf("lang %04x %04x\n", GetSystemDefaultLangID(), GetUserDefaultLangID());
    static WCHAR buffer[65536];
    for (UINT id = 0; id <= 0xFFFF; ++id) {
        int length = LoadStringW(module, id, buffer, 65536);
        if (length <= 0) continue;
        printf("%u %d", id, length);
        for (int i = 0; i < length; ++i) printf(" %04x", buffer[i]);
        printf("\n");
    }
    FreeLibrary(module);
    return 0;
}
