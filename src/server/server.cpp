// Several languages side by side: one CMultiLang per language, each request routed by the
// language it names, the default language serving the others.
#include "base/allocation.h"
#include "threads/thread_buffers.h"
#include "boundary/boundary.h"
#include "trace/trace.h"
#include "base/wide.h"
#include "language/language.h"
#include "platform/platform.h"
#include "server/routes.h"
#include "strings/formatting.h"

#include <new>

using namespace ml;

namespace {

const WCHAR kEmpty[] = {0};

// A request no entry can serve fails as a missing string does, with its own reason.
void RecordNoEntry() {
    platform::SetLastError(platform::kErrorResourceLangNotFound);
    RecordSystemError();
}

}  // namespace

CMultiLangSrv::CMultiLangSrv() noexcept
    : m_szDefLangID{0}, m_ppLangID(nullptr), m_ppMultiLang(nullptr), m_nLangCount(0) {
    Trace(ML_TEXT("Initialized CMultiLangSrv Class"));
}

CMultiLangSrv::~CMultiLangSrv() noexcept { ReleaseResource(); }

CMultiLangSrv::CMultiLangSrv(const CMultiLangSrv&) noexcept
    : m_szDefLangID{0}, m_ppLangID(nullptr), m_ppMultiLang(nullptr), m_nLangCount(0) {}

CMultiLangSrv& CMultiLangSrv::operator=(const CMultiLangSrv&) noexcept { return *this; }

void CMultiLangSrv::LoadResource(LPCWSTR name, LPCWSTR* languages, int count,
                                 LPCWSTR defaultLanguage) noexcept {
    ReleaseResource();  // a table loaded before is not lost
    if (!name || !languages || !defaultLanguage) {
        RecordInvalidParameter();
        return;
    }
    if (count < 1) return;
    WideCopy(m_szDefLangID, kLangIDCapacity, defaultLanguage);
    // count is the host's: the languages are read before anything is sized by it, and a null
    // among them refuses the table, so a count past the array allocates nothing.
    for (int i = 0; i < count; ++i) {
        if (!languages[i]) {
            RecordInvalidParameter();
            return;
        }
    }

    m_ppLangID = NewRoutedIdentifiers(count);
    m_ppMultiLang = NewZeroedArray<CMultiLang*>(static_cast<size_t>(count));
    m_nLangCount = count;
    // Every language of the table from one set of locations.
    ml::platform::LocationsHoldScope oneSet;
    bool complete = m_ppLangID && m_ppMultiLang;
    for (int i = 0; complete && i < count; ++i) {
        m_ppLangID[i] = NewArray<WCHAR>(kLangIDCapacity);
        if (!m_ppLangID[i]) {
            complete = false;
            break;
        }
        WideCopy(m_ppLangID[i], kLangIDCapacity, languages[i]);
        InitializeSrv(name, m_ppLangID[i], i);
        complete = m_ppMultiLang[i] != nullptr;
    }
    // Without memory for every entry there is no table: no request may reach a missing entry.
    if (complete) {
        FinishRoutes(m_ppLangID, count, m_szDefLangID);
        return;
    }
    if (m_ppLangID && m_ppMultiLang) {
        ReleaseResource();
        return;
    }
    FreeRoutedIdentifiers(m_ppLangID);
    delete[] m_ppMultiLang;
    m_ppLangID = nullptr;
    m_ppMultiLang = nullptr;
    m_nLangCount = 0;
}

void CMultiLangSrv::ReleaseResource() noexcept {
    if (!m_ppLangID || !m_ppMultiLang) return;
    for (int i = 0; i < m_nLangCount; ++i) {
        delete[] m_ppLangID[i];
        delete m_ppMultiLang[i];
    }
    FreeRoutedIdentifiers(m_ppLangID);
    delete[] m_ppMultiLang;
    m_ppLangID = nullptr;
    m_ppMultiLang = nullptr;
    m_nLangCount = 0;
    Trace(ML_TEXT("Released CMultiLangSrv Class"));
}

void CMultiLangSrv::InitializeSrv(LPCWSTR name, LPWSTR language, int index) noexcept {
    m_ppMultiLang[index] = new (std::nothrow) CMultiLang();
    if (m_ppMultiLang[index]) m_ppMultiLang[index]->LoadResource(name, language);
}

int CMultiLangSrv::GetLangIDIndex(LPCWSTR language) noexcept {
    return RouteLanguage(m_ppLangID, language);
}

int CMultiLangSrv::LoadResString(UINT id, LPWSTR out, int size, LPCWSTR language) noexcept {
    if (!out) {
        RecordInvalidParameter();
        return 0;
    }
    int index = RouteLanguage(m_ppLangID, language);
    if (index != kNoEntry) return m_ppMultiLang[index]->LoadResString(id, out, size);
    RecordNoEntry();
    if (out && size >= 1) out[0] = 0;
    return 0;
}

LPCWSTR CMultiLangSrv::LoadResString(UINT id, LPCWSTR language) noexcept {
    int index = RouteLanguage(m_ppLangID, language);
    if (index != kNoEntry) return m_ppMultiLang[index]->LoadResString(id);
    RecordNoEntry();
    ThreadBuffers* record = GetThreadBuffers();
    if (!record) return kEmpty;
    ResizeBuffer(record->pszString, record->cchString, 128);
    return record->pszString;
}

int CMultiLangSrv::FormatString(UINT id, LPWSTR out, int size, LPCWSTR language, ...) noexcept {
    if (!out || size < 1) {
        RecordInvalidParameter();
        return 0;
    }
    int index = RouteLanguage(m_ppLangID, language);
    if (index == kNoEntry) {
        RecordNoEntry();
        out[0] = 0;
        return 0;
    }
    // Not through the thread's string buffer: an argument may point into it.
    LoadedPattern pattern;
    if (!pattern.Load(*m_ppMultiLang[index], id)) {
        out[0] = 0;
        return 0;
    }
    va_list args;
    va_start(args, language);
    // out has size characters: a longer result fails rather than reach a host cut.
    int result = FormatIntoBuffer(out, static_cast<size_t>(size), pattern.Text(), args, true);
    va_end(args);
    return result;
}

int CMultiLangSrv::GetCurrentLangID(LPWSTR out, int size) noexcept {
    if (size < kLangIDCapacity) return 0;
    if (!out) {
        RecordInvalidParameter();
        return 0;
    }
    WideCopy(out, kLangIDCapacity, m_szDefLangID);
    return 1;
}
