// A small client of the library with plain C entry points, so tests can load it (and the library
// with it) at run time, use the classes from any thread, and unload it again. It is built on the
// testing library with the seam's entries (MULTILANG_USER_SEAM), and on Windows also on the
// shipped DLL without them. It uses nothing of the C++ run-time (objects live in malloc'd
// storage), so on Windows it brings no thread library of its own whose unloading could cost a
// slot.
#include "MultiLang.h"
#include "support/acc_texts.h"
#ifdef MULTILANG_USER_SEAM
#include "testing/seam.h"
#endif

#include <stdlib.h>

#include <new>

#ifdef _WIN32
#define USER_API extern "C" __declspec(dllexport)
#else
#define USER_API extern "C" __attribute__((visibility("default")))
#endif

namespace {
bool Same(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
}  // namespace

// The en-US module of base ("<fixtures>/acc"), or null when it does not load.
USER_API void UserFree(void* object) {
    if (!object) return;
    static_cast<CMultiLang*>(object)->~CMultiLang();
    free(object);
}

USER_API void* UserLoad(LPCWSTR base) {
    void* storage = malloc(sizeof(CMultiLang));
    if (!storage) return nullptr;
    CMultiLang* object = new (storage) CMultiLang();
    if (object->LoadResource(base, ML_TEXT("en-US"))) return object;
    UserFree(object);
    return nullptr;
}

// A string and a format request on the calling thread; 1 when both gave the right text.
USER_API int UserServe(void* loaded) {
    CMultiLang* object = static_cast<CMultiLang*>(loaded);
    WCHAR out[64];
    const mltest::AccTexts& english = mltest::kAccEnUs;
    bool right = object->LoadResString(1, out, 64) == 5 && Same(out, english.hello) &&
                 Same(object->LoadResString(1), english.hello) &&
                 Same(object->FormatString(2, 128, 42, ML_TEXT("Ann")), english.owes);
    return right ? 1 : 0;
}

#ifdef MULTILANG_USER_SEAM
// Gives the calling thread its record, as its first call would.
USER_API int UserTouch() { return MultiLangSeamTouchThreadRecord(); }

USER_API long UserLiveRecords() { return MultiLangSeamLiveRecords(); }
#endif

USER_API int UserSetWebClientLang(LPCWSTR language) { return SetWebClientLang(language); }

USER_API int UserWebClientLangIsEmpty() {
    WCHAR language[10] = {1};
    return GetWebClientLang(language) == 1 && language[0] == 0;
}
