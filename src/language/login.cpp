// The host's kind, from its executable's name, and the language its kind has in the login file
// of the current session.
#include "frame/frame.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"

#include <stdint.h>

namespace {

struct HostKind {
    const WCHAR* executable;
    const WCHAR* query;
    const WCHAR* trace;
};

const HostKind kHostKinds[] = {
    {ML_TEXT("PORTAL.EXE"), ML_TEXT("z9login/languageid[@subid='DP']"), ML_TEXT("Cureent process:DP\n")},
    {ML_TEXT("ADMIN.EXE"), ML_TEXT("z9login/languageid[@subid='AA']"), ML_TEXT("Cureent process:AA\n")},
    {ML_TEXT("Z9EAI.EXE"), ML_TEXT("z9login/languageid[@subid='EA']"), ML_TEXT("Cureent process:EA\n")},
    {ML_TEXT("Z9EAIRM.EXE"), ML_TEXT("z9login/languageid[@subid='EA']"), ML_TEXT("Cureent process:EA\n")},
};

const size_t kHostPathCapacity = 260;
const size_t kErrorTextCapacity = 32;

bool Contains(const WCHAR* text, const WCHAR* part) {
    for (; *text; ++text) {
        size_t i = 0;
        while (part[i] && text[i] == part[i]) ++i;
        if (!part[i]) return true;
    }
    return false;
}

void AppendDecimal(WCHAR* out, size_t capacity, uint32_t value) {
    WCHAR digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<WCHAR>('0' + value % 10);
        value /= 10;
    } while (value);
    WCHAR text[11];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    ml::WideAppend(out, capacity, text);
}

void AppendHex(WCHAR* out, size_t capacity, uint32_t value) {
    WCHAR digits[9];
    int n = 0;
    do {
        digits[n++] = static_cast<WCHAR>("0123456789ABCDEF"[value & 0xF]);
        value >>= 4;
    } while (value);
    WCHAR text[9];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    ml::WideAppend(out, capacity, text);
}

// The fallback text for a code the system has no text for.
void FallbackErrorText(uint32_t code, WCHAR* out) {
    out[0] = 0;
    uint32_t number = (code - 0x200) & 0xFFFF;
    if (code >= 0x80040200u && code <= 0x8004FFFFu && number != 0) {
        ml::WideAppend(out, kErrorTextCapacity, ML_TEXT("IDispatch error #"));
        AppendDecimal(out, kErrorTextCapacity, number);
    } else {
        ml::WideAppend(out, kErrorTextCapacity, ML_TEXT("Unknown error 0x"));
        AppendHex(out, kErrorTextCapacity, code);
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

// The host's path and the login file are read behind the seam: both members are boundaries.
int CMultiLang::GetQueryString(LPWSTR query) noexcept ML_ENTRY_TRY {
    WCHAR path[kHostPathCapacity] = {0};
    ml::platform::HostExecutablePath(path, kHostPathCapacity);
    for (WCHAR* c = path; *c; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<WCHAR>(*c - 'a' + 'A');
    }
    for (const HostKind& kind : kHostKinds) {
        if (!Contains(path, kind.executable)) continue;
        ml::WideCopy(query, 32, kind.query);
        ml::Trace(kind.trace);
        return 1;
    }
    ml::Trace(ML_TEXT("Cureent process:%s\n"), path);
    return 0;
} ML_ENTRY_CATCH(0)

namespace ml {

DWORD GetSessionId() noexcept {
    DWORD session = 0;
    if (!platform::ProcessSessionId(&session)) session = 0;
    return session;
}

int GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept ML_ENTRY_TRY {
    WCHAR path[ml::kPathCapacity] = {0};
    UINT length = ml::platform::SystemDirectory(path, ml::kPathCapacity);
    size_t before = 0;
    bool composed = length > 0 && length < ml::kPathCapacity &&
                    ml::AppendSeparator(path) &&
                    ml::AppendDirectory(path, ML_TEXT("TLCOMSQL")) &&
                    ml::WideAppend(path, ml::kPathCapacity, ML_TEXT("z9Login"));
    if (composed) {
        before = ml::WideLength(path);
        AppendDecimal(path, ml::kPathCapacity, GetSessionId());
        composed = ml::WideLength(path) > before && ml::WideAppend(path, ml::kPathCapacity, ML_TEXT(".lng"));
    }
    // A login file whose path would not fit is not read: no language.
    if (!composed) return 1;

    long result = ml::platform::ReadLoginLanguage(path, query, language, ml::kLanguageCapacity);
    if (result < 0) {
        RecordReaderError(static_cast<uint32_t>(result));
        return 0;
    }
    return 1;
} ML_ENTRY_CATCH(0)

}  // namespace ml

DWORD CMultiLang::GetSessionId() noexcept { return ml::GetSessionId(); }

int CMultiLang::GetLangIDFromLoginFile(LPCWSTR query, LPWSTR language) noexcept {
    return ml::GetLangIDFromLoginFile(query, language);
}
