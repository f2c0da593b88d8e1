/* MultiLang.h in a C host: the C functions, and no class. */
#include "MultiLang.h"

int CallsTheCFunctions(void) {
    WCHAR path[260];
    return SetWebClientLang(ML_TEXT("zh-TW")) && LoadResourcePath(ML_TEXT("acc"), path, 260, 0);
}
