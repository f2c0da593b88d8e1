// A host whose executable name the tests choose: copies of it named PORTAL.EXE, ADMIN.EXE...
// print what the library resolves for them. Arguments (POSIX only): the system directory and
// the registry store file the test arranged.
#include "support/test_support.h"

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc > 2) MultiLangSeamSetLocations(argv[1], argv[2], nullptr);
    mltest::TraceRecorder trace;
    WCHAR out[261] = {0};
    int result = LoadResourcePath(ML_TEXT("acc.dll"), out, 261, 0);
    printf("result=%d\npath=%s\n", result, mltest::U8(out).c_str());
    for (const std::string& line : trace.Lines()) printf("trace=%s", line.c_str());
    printf("error=%s\n", mltest::ErrorMessage().c_str());
    return 0;
}
