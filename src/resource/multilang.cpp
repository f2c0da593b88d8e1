// The resource module object: its construction, destruction and the two read-only members.
#include "MultiLang.h"
#include "frame/frame.h"
#include "frame/wide.h"
#include "platform/platform.h"

namespace {
const int kLangIDCapacity = 6;
}

CMultiLang::CMultiLang() : m_hResource(nullptr), m_szLangID{0} {}

CMultiLang::CMultiLang(LPCWSTR name) : m_hResource(nullptr), m_szLangID{0} { Initialize(name); }

CMultiLang::~CMultiLang() {
    if (!m_hResource) return;
    ml::platform::ModuleFree(m_hResource);
    ml::Trace(ML_TEXT("Free resource handle:0x%x\n"), m_hResource);
}

CMultiLang::CMultiLang(const CMultiLang&) : m_hResource(nullptr), m_szLangID{0} {}

CMultiLang& CMultiLang::operator=(const CMultiLang&) { return *this; }

HINSTANCE CMultiLang::GetResourceHandle() { return m_hResource; }

int CMultiLang::GetCurrentLangID(LPWSTR out, int size) {
    if (size < kLangIDCapacity) {
        SetUserError(ML_TEXT("The buffer size less than minimum."));
        return 0;
    }
    ml::WideCopy(out, kLangIDCapacity, m_szLangID);
    return 1;
}
