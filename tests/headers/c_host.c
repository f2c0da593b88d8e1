/* MultiLang.h and MultiLangLocations.h in a C host: the C functions, and no class. */
#include "MultiLang.h"
#include "MultiLangLocations.h"

int CallsTheCFunctions(void) {
    WCHAR path[260];
    MultiLangLocations mine = {sizeof mine, ML_TEXT("/tmp/system"), NULL, NULL};
    return SetMultiLangLocations(&mine) == 0 && SetWebClientLang(ML_TEXT("zh-TW")) &&
           LoadResourcePath(ML_TEXT("acc"), path, 260, 0) && SetMultiLangLocations(NULL) == 0;
}
