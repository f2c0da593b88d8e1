// Several languages side by side: one CMultiLang per language, each request routed by the
// language it names, the default language serving the others.
#include "frame/allocation.h"
#include "frame/frame.h"
#include "frame/wide.h"
#include "platform/platform.h"
#include "strings/formatting.h"

#include <stdint.h>
#include <string.h>

#include <new>

using namespace ml;

namespace {

const int kLangIDCapacity = 6;
const int kNoEntry = -1;
const WCHAR kEmpty[] = {0};

WCHAR FoldAsciiCase(WCHAR c) {
    return static_cast<WCHAR>(c - (static_cast<unsigned>(c - 'a') < 26u ? 'a' - 'A' : 0));
}

// An identifier block holds the entry as stored (6 characters) and after it the key of its first
// 5 characters with a to z folded, so that a request compares two words per entry.
const size_t kFoldedOffset = kLangIDCapacity;
const size_t kBlockCapacity = 2 * kLangIDCapacity;

// A language's first 5 characters, a to z folded, zero-padded: 0 to 3 in head, 4 in tail. Built
// in registers: a key assembled by character stores and read back as words would stall on store
// forwarding at every request.
struct FoldedKey {
    uint64_t head;
    uint32_t tail;
};
static_assert(sizeof(uint64_t) + sizeof(uint32_t) <= kLangIDCapacity * sizeof(WCHAR),
              "a key fits its half of the block");

const uint64_t kLaneLow15 = 0x7FFF7FFF7FFF7FFFull;
const uint64_t kLaneTop = ~kLaneLow15;
const uint64_t kEachLane = 0x0001000100010001ull;

// FoldAsciiCase in each of the four 16-bit lanes at once. A lane is a to z when its top bit is
// clear and its low 15 bits lie from 'a' to 'z'; on those 15 bits the sums below carry into the
// top bit only, never into the next lane.
uint64_t FoldAsciiCaseInLanes(uint64_t lanes) {
    uint64_t low = lanes & kLaneLow15;
    uint64_t fromA = low + (0x8000 - 'a') * kEachLane;
    uint64_t pastZ = low + (0x8000 - 'z' - 1) * kEachLane;
    uint64_t lower = fromA & ~pastZ & ~lanes & kLaneTop;
    return lanes - (lower >> 10);  // 0x8000 >> 10 is 'a' - 'A'
}

FoldedKey Folded(uint64_t head, uint32_t tail) { return FoldedKey{FoldAsciiCaseInLanes(head), tail}; }

inline __attribute__((always_inline)) FoldedKey FoldLanguage(const WCHAR* language) {
    if (!language || language[0] == 0) return FoldedKey{0, 0};
    // Unrolled: a shift by a loop counter costs more than the characters themselves.
    uint64_t head = language[0];
    if (language[1] == 0) return Folded(head, 0);
    head |= static_cast<uint64_t>(language[1]) << 16;
    if (language[2] == 0) return Folded(head, 0);
    head |= static_cast<uint64_t>(language[2]) << 32;
    if (language[3] == 0) return Folded(head, 0);
    head |= static_cast<uint64_t>(language[3]) << 48;
    return Folded(head, FoldAsciiCase(language[4]));  // 0 for a 4-character language
}

void StoreKey(const FoldedKey& key, WCHAR* block) {
    memcpy(block + kFoldedOffset, &key.head, sizeof key.head);
    memcpy(block + kFoldedOffset + 4, &key.tail, sizeof key.tail);
}

bool MatchesEntry(const FoldedKey& key, const WCHAR* block) {
    uint64_t head;
    uint32_t tail;
    memcpy(&head, block + kFoldedOffset, sizeof head);
    memcpy(&tail, block + kFoldedOffset + 4, sizeof tail);
    return head == key.head && tail == key.tail;
}

inline int FindEntry(const FoldedKey& key, const LPWSTR* table, int count) {
    for (int i = 0; i < count; ++i) {
        if (MatchesEntry(key, table[i])) return i;
    }
    return kNoEntry;
}

// Out of line: a request for a language of the table, the common case, folds only its own.
__attribute__((noinline)) int FindDefaultEntry(const WCHAR* defaultLanguage, const LPWSTR* table,
                                               int count) {
    // kNoEntry when neither the language nor the default is in the table, or there is no table.
    return FindEntry(FoldLanguage(defaultLanguage), table, count);
}

// GetLangIDIndex, inline in each request path: the call itself costs a tenth of the routing.
inline __attribute__((always_inline)) int RouteRequest(const WCHAR* language,
                                                       const WCHAR* defaultLanguage,
                                                       const LPWSTR* table, int count) {
    int index = FindEntry(FoldLanguage(language), table, count);
    return index != kNoEntry ? index : FindDefaultEntry(defaultLanguage, table, count);
}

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
    if (!name || !languages || count < 1 || !defaultLanguage) return;
    WideCopy(m_szDefLangID, kLangIDCapacity, defaultLanguage);
    // count is the host's: the languages are read before anything is sized by it, and a null
    // among them refuses the table, so a count past the array allocates nothing.
    for (int i = 0; i < count; ++i) {
        if (!languages[i]) return;
    }

    m_ppLangID = NewZeroedArray<LPWSTR>(static_cast<size_t>(count));
    m_ppMultiLang = NewZeroedArray<CMultiLang*>(static_cast<size_t>(count));
    m_nLangCount = count;
    bool complete = m_ppLangID && m_ppMultiLang;
    for (int i = 0; complete && i < count; ++i) {
        m_ppLangID[i] = NewArray<WCHAR>(kBlockCapacity);
        if (!m_ppLangID[i]) {
            complete = false;
            break;
        }
        WideCopy(m_ppLangID[i], kLangIDCapacity, languages[i]);
        StoreKey(FoldLanguage(m_ppLangID[i]), m_ppLangID[i]);
        InitializeSrv(name, m_ppLangID[i], i);
        complete = m_ppMultiLang[i] != nullptr;
    }
    // Without memory for every entry there is no table: no request may reach a missing entry.
    if (complete) return;
    if (m_ppLangID && m_ppMultiLang) {
        ReleaseResource();
        return;
    }
    delete[] m_ppLangID;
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
    delete[] m_ppLangID;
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
    return RouteRequest(language, m_szDefLangID, m_ppLangID, m_nLangCount);
}

int CMultiLangSrv::LoadResString(UINT id, LPWSTR out, int size, LPCWSTR language) noexcept {
    int index = RouteRequest(language, m_szDefLangID, m_ppLangID, m_nLangCount);
    if (index != kNoEntry) return m_ppMultiLang[index]->LoadResString(id, out, size);
    RecordNoEntry();
    if (out && size >= 1) out[0] = 0;
    return 0;
}

LPCWSTR CMultiLangSrv::LoadResString(UINT id, LPCWSTR language) noexcept {
    int index = RouteRequest(language, m_szDefLangID, m_ppLangID, m_nLangCount);
    if (index != kNoEntry) return m_ppMultiLang[index]->LoadResString(id);
    RecordNoEntry();
    ThreadBuffers* record = GetThreadBuffers();
    if (!record) return kEmpty;
    ResizeBuffer(record->pszString, record->cchString, 128);
    return record->pszString;
}

int CMultiLangSrv::FormatString(UINT id, LPWSTR out, int size, LPCWSTR language, ...) noexcept {
    if (!out || size < 1) return 0;
    int index = RouteRequest(language, m_szDefLangID, m_ppLangID, m_nLangCount);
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
    WideCopy(out, kLangIDCapacity, m_szDefLangID);
    return 1;
}
