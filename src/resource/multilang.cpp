// The resource module object: its construction, destruction and the two read-only members.
#include "MultiLang.h"
#include "base/wide.h"
#include "boundary/boundary.h"
#include "language/language.h"
#include "resource/loading.h"

CMultiLang::CMultiLang() noexcept : m_hResource(nullptr), m_szLangID{0} {}

CMultiLang::CMultiLang(LPCWSTR name) noexcept : m_hResource(nullptr), m_szLangID{0} {
    // The handle must already be null here, because a successful load frees the non-null module
    // the object holds.
    Initialize(name);
}

CMultiLang::~CMultiLang() noexcept { ml::ReleaseHeldModule(m_hResource); }

// The copy starts empty: with a shared handle, both destructors would release the one reference.
CMultiLang::CMultiLang(const CMultiLang&) noexcept : m_hResource(nullptr), m_szLangID{0} {}

CMultiLang& CMultiLang::operator=(const CMultiLang&) noexcept { return *this; }

HINSTANCE CMultiLang::GetResourceHandle() noexcept { return m_hResource; }

int CMultiLang::GetCurrentLangID(LPWSTR out, int size) noexcept {
    if (size < ml::kLangIDCapacity) {
        SetUserError(ML_TEXT("The buffer size less than minimum."));
        return 0;
    }
    if (!out) {
        ml::RecordInvalidParameter();
        return 0;
    }
    ml::WideCopy(out, ml::kLangIDCapacity, m_szLangID);
    return 1;
}
