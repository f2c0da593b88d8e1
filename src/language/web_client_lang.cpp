// The process-wide web-client language. Writers and readers copy the whole value under the
// process-wide lock, so no reader ever sees a value without its terminator or half of two values.
#include "language/web_client_lang.h"
#include "boundary/boundary.h"
#include "trace/trace.h"
#include "platform/platform.h"
#include "base/wide.h"

#include <new>

namespace ml {

LPWSTR g_szWebClientLang = nullptr;

namespace {
const size_t kLongestWebClientLang = kWebClientLangCapacity - 1;
}  // namespace

bool AllocateWebClientLang() {
    platform::ProcessLockHold hold;
    g_szWebClientLang = new (std::nothrow) WCHAR[kWebClientLangCapacity];
    if (!g_szWebClientLang) return false;
    g_szWebClientLang[0] = 0;
    return true;
}

// unlocked: at process exit, where a thread ended by the exit may still hold the lock.
void ReleaseWebClientLang(bool unlocked) {
    if (!unlocked) platform::ProcessLockAcquire();
    delete[] g_szWebClientLang;
    g_szWebClientLang = nullptr;
    if (!unlocked) platform::ProcessLockRelease();
}

void CopyWebClientLang(WCHAR* out) {
    platform::ProcessLockHold hold;
    WideCopy(out, kWebClientLangCapacity, g_szWebClientLang ? g_szWebClientLang : ML_TEXT(""));
}

}  // namespace ml

using namespace ml;

int SetWebClientLang(LPCWSTR language) noexcept {
    if (!language) {
        RecordInvalidParameter();
        return 0;
    }
    if (WideLengthUpTo(language, kLongestWebClientLang) > kLongestWebClientLang) {
        return 0;
    }
    {
        platform::ProcessLockHold hold;
        if (!g_szWebClientLang) return 0;
        WideCopy(g_szWebClientLang, kWebClientLangCapacity, language);
    }
    Trace(ML_TEXT("Set web client LangID:%s\n"), language);
    return 1;
}

int GetWebClientLang(LPWSTR buffer) noexcept {
    if (!buffer) {
        RecordInvalidParameter();
        return 0;
    }
    CopyWebClientLang(buffer);
    return 1;
}
