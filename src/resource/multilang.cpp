// The resource module object: its construction, destruction and the two read-only members.
#include "MultiLang.h"
#include "frame/frame.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"

CMultiLang::CMultiLang() noexcept : m_hResource(nullptr), m_szLangID{0} {}

CMultiLang::CMultiLang(LPCWSTR name) noexcept : m_hResource(nullptr), m_szLangID{0} {
    Initialize(name);
}

CMultiLang::~CMultiLang() noexcept {
    if (!m_hResource) return;
#if defined(__cpp_exceptions)
    try {
        ml::platform::ModuleFree(m_hResource);
    } catch (...) {
        // The module table's lock failed: the reference stays, and nothing reaches the host.
    }
#else
    ml::platform::ModuleFree(m_hResource);
#endif
    ml::Trace(ML_TEXT("Free resource handle:0x%x\n"), m_hResource);
}

CMultiLang::CMultiLang(const CMultiLang&) noexcept : m_hResource(nullptr), m_szLangID{0} {}

CMultiLang& CMultiLang::operator=(const CMultiLang&) noexcept { return *this; }

HINSTANCE CMultiLang::GetResourceHandle() noexcept { return m_hResource; }

int CMultiLang::GetCurrentLangID(LPWSTR out, int size) noexcept {
    if (size < ml::kLangIDCapacity) {
        SetUserError(ML_TEXT("The buffer size less than minimum."));
        return 0;
    }
    ml::WideCopy(out, ml::kLangIDCapacity, m_szLangID);
    return 1;
}
