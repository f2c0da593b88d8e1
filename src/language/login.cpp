// The host's kind, from its executable's name, and the language its kind has in the login file
// of the current session.
#include "boundary/boundary.h"
#include "trace/trace.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"

#include <stdint.h>

namespace {

struct HostKind {
    const WCHAR* executable;
    const WCHAR* query;
    const WCHAR* code;
};

const HostKind kHostKinds[] = {
    {ML_TEXT("PORTAL.EXE"), ML_TEXT("z9login/languageid[@subid='DP']"), ML_TEXT("DP")},
    {ML_TEXT("ADMIN.EXE"), ML_TEXT("z9login/languageid[@subid='AA']"), ML_TEXT("AA")},
    {ML_TEXT("Z9EAI.EXE"), ML_TEXT("z9login/languageid[@subid='EA']"), ML_TEXT("EA")},
    {ML_TEXT("Z9EAIRM.EXE"), ML_TEXT("z9login/languageid[@subid='EA']"), ML_TEXT("EA")},
};

const size_t kQueryCapacity = 32;
const size_t kErrorTextCapacity = 32;

bool Contains(const WCHAR* text, const WCHAR* part) {
    for (; *text; ++text) {
        size_t i = 0;
        while (part[i] && text[i] == part[i]) ++i;
        if (!part[i]) return true;
    }
    return false;
}

// The fallback text for a code the system has no text for.
void FallbackErrorText(uint32_t code, WCHAR* out) {
    out[0] = 0;
    uint32_t number = (code - 0x200) & 0xFFFF;
    if (code >= 0x80040200u && code <= 0x8004FFFFu && number != 0) {
        ml::WideAppend(out, kErrorTextCapacity, ML_TEXT("IDispatch error #"));
        ml::WideAppendNumber(out, kErrorTextCapacity, number, 10);
    } else {
        ml::WideAppend(out, kErrorTextCapacity, ML_TEXT("Unknown error 0x"));
        ml::WideAppendNumber(out, kErrorTextCapacity, code, 16);
    }
}

// Records the text of a failure code of the XML reader as the thread's error message.
void RecordReaderError(uint32_t code) {
    ml::platform::SystemMessageText message(code, false);
    WCHAR* text = message.get();
    if (!text) {
        WCHAR fallback[kErrorTextCapacity];
        FallbackErrorText(code, fallback);
        ml::RecordUserError(fallback);
        return;
    }
    size_t length = ml::WideLength(text);
    if (length >= 2 && text[length - 1] == '\n') {
        text[--length] = 0;
        if (text[length - 1] == '\r') text[--length] = 0;
    }
    ml::RecordUserError(text);
}

}  // namespace

namespace ml {

// The host's path and the login file are read behind the seam: both are boundaries.
int GetQueryString(LPWSTR query, HostOfProcess& host) noexcept ML_ENTRY_TRY {
    host.path[0] = 0;
    host.kind = nullptr;
    host.outOfMemory = platform::HostExecutablePath(host.path, kHostPathCapacity) == 0 &&
                       platform::LastError() == platform::kErrorNotEnoughMemory;
    for (WCHAR* c = host.path; *c; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<WCHAR>(*c - 'a' + 'A');
    }
    for (const HostKind& kind : kHostKinds) {
        if (!Contains(host.path, kind.executable)) continue;
        WideCopy(query, kQueryCapacity, kind.query);
        host.kind = kind.code;
        break;
    }
    Trace(ML_TEXT("Cureent process:%s\n"), host.kind ? host.kind : host.path);
    return host.kind ? 1 : 0;
} ML_ENTRY_CATCH(0)

int ReadLoginFile(LPCWSTR query, LPWSTR language, WCHAR* path) noexcept ML_ENTRY_TRY {
    // A login file whose path would not fit is not read: no language.
    if (!ComposeLoginFilePath(path)) {
        path[0] = 0;
        return 1;
    }
    long result = platform::ReadLoginLanguage(path, query, language, kLanguageCapacity);
    if (result < 0) {
        RecordReaderError(static_cast<uint32_t>(result));
        return 0;
    }
    return 1;
} ML_ENTRY_CATCH(0)

int GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept {
    WCHAR path[kPathCapacity];
    return ReadLoginFile(query, language, path);
}

}  // namespace ml

int CMultiLang::GetQueryString(LPWSTR query) noexcept {
    ml::HostOfProcess host;
    return ml::GetQueryString(query, host);
}

DWORD CMultiLang::GetSessionId() noexcept { return ml::GetSessionId(); }

int CMultiLang::GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept {
    return ml::GetLangIDFromLoginFile(query, language);
}
