// The locations: built in when the library is built (a test build's injection table may replace
// them), or a host's set in force for the whole process.
#include "base/wide.h"
#include "formats/utf.h"
#include "platform/counted_set.h"
#include "platform/posix/injection.h"
#include "platform/posix/locations.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#ifndef MULTILANG_SYSTEM_DIR
#define MULTILANG_SYSTEM_DIR "/var/lib/multilang"
#endif
#ifndef MULTILANG_REGISTRY_FILE
#define MULTILANG_REGISTRY_FILE "/etc/multilang/registry.reg"
#endif
#ifndef MULTILANG_LOCALE_FILE
#define MULTILANG_LOCALE_FILE "/etc/default/locale"
#endif

namespace ml {
namespace platform {
// The table outlives static teardown as the locations do; the unload hook frees it.
Injection* g_injection = nullptr;
}  // namespace platform

namespace posix {

// One whole set of locations, never changed once in force. A host's set is counted: each call
// that uses it holds a reference, and the last one frees it. The built-in set is not counted.
struct LocationSet {
    std::string systemDirectory;
    std::u16string systemDirectoryUtf16;
    std::string registryFile;
    std::string localeFile;
    mutable std::atomic<long> references{1};
    LocationSet* nextRetired = nullptr;
};

namespace {

// One location, built on first use. A build that fails (no memory, no /proc) is no answer: the
// call gets empty text and the next call builds again. Once built the text never changes, so a
// reference to it stays good while other threads build theirs.
template <class Text>
class Location {
public:
    // build fills the text, false when the system cannot tell it; it throws std::bad_alloc when
    // memory runs out, which sets *outOfMemory when given.
    template <class Build>
    const Text& Get(const Build& build, bool* outOfMemory = nullptr) noexcept {
        if (m_built.load(std::memory_order_acquire)) return m_text;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_built.load(std::memory_order_relaxed)) {
            try {
                m_text.clear();
                if (build(m_text)) m_built.store(true, std::memory_order_release);
            } catch (...) {
                if (outOfMemory) *outOfMemory = true;
            }
        }
        return m_built.load(std::memory_order_relaxed) ? m_text : m_empty;
    }
    // At unload, or when a test replaced what it is built from: no call may be under way.
    void Forget() noexcept {
        m_built.store(false, std::memory_order_relaxed);
        Text().swap(m_text);
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_built{false};
    Text m_text;
    const Text m_empty;
};

struct Locations {
    Location<std::string> executable;
    // Converted once: every resolution for a host of no web language reads it.
    Location<std::u16string> executableUtf16;
};

// Never destroyed, since a host's static objects may still resolve paths while others are torn
// down; the unload hook, which runs after them, frees the texts.
alignas(Locations) unsigned char g_storage[sizeof(Locations)];

Locations& Current() {
    static Locations* locations = new (g_storage) Locations;
    return *locations;
}

bool ReadExecutablePath(std::string& text) {
    platform::Injection* table = platform::g_injection;
    const char* link =
        table && !table->executableLink.empty() ? table->executableLink.c_str() : "/proc/self/exe";
    char path[PATH_MAX];
    ssize_t length = readlink(link, path, sizeof(path) - 1);
    if (length <= 0) return false;
    text.assign(path, static_cast<size_t>(length));
    return true;
}

// An invalid sequence becomes U+FFFD: only memory fails, or a source not built.
bool ConvertUtf16(const std::string& from, std::u16string& text) {
    if (from.empty()) return false;
    if (!formats::ToUtf16(from.data(), from.size(), text)) throw std::bad_alloc();
    return true;
}

// The host's set; none while the built-in set is in force.
platform::CountedSetInForce<LocationSet> g_hostSet;
// Built on first use and kept until unload. A test build that replaces its locations retires
// the old one, which calls under way may still read, until unload.
std::atomic<LocationSet*> g_builtInSet{nullptr};
LocationSet* g_retiredSets = nullptr;
std::mutex g_builtInMutex;

// A library image's thread-locals start empty in every thread, and hold no destructor that would
// pin the image past dlclose.
thread_local const LocationSet* t_heldSet = nullptr;
thread_local bool t_heldSetCounted = false;

LocationSet* BuildBuiltInSet() {
    std::unique_ptr<LocationSet> set(new LocationSet);
    platform::Injection* table = platform::g_injection;
    auto pick = [table](std::string platform::Injection::*location, const char* built) {
        return table && !(table->*location).empty() ? table->*location : std::string(built);
    };
    set->systemDirectory = pick(&platform::Injection::systemDirectory, MULTILANG_SYSTEM_DIR);
    set->registryFile = pick(&platform::Injection::registryFile, MULTILANG_REGISTRY_FILE);
    set->localeFile = pick(&platform::Injection::localeFile, MULTILANG_LOCALE_FILE);
    ConvertUtf16(set->systemDirectory, set->systemDirectoryUtf16);
    return set.release();
}

// Holds no location: what a call reads when the built-in set could not be built.
const LocationSet& EmptySet() {
    alignas(LocationSet) static unsigned char storage[sizeof(LocationSet)];
    static const LocationSet* const set = new (storage) LocationSet;
    return *set;
}

// Null without memory for it: the call gets empty locations, and the next one builds again.
const LocationSet* BuiltInSet() noexcept {
    if (LocationSet* set = g_builtInSet.load(std::memory_order_acquire)) return set;
    try {
        std::lock_guard<std::mutex> lock(g_builtInMutex);
        LocationSet* set = g_builtInSet.load(std::memory_order_relaxed);
        if (!set) {
            set = BuildBuiltInSet();
            g_builtInSet.store(set, std::memory_order_release);
        }
        return set;
    } catch (...) {
        return nullptr;
    }
}

// The set in force, counted when it is the host's.
const LocationSet& TakeSetInForce(bool& counted) {
    const LocationSet* set = g_hostSet.Take();
    counted = set != nullptr;
    if (set) return *set;
    const LocationSet* builtIn = BuiltInSet();
    return builtIn ? *builtIn : EmptySet();
}

// Refused: a path that is not absolute (the library never looks below the current directory),
// and one with an unpaired surrogate, which names no file here.
DWORD Convert(LPCWSTR location, const std::string& builtIn, std::string& out) {
    if (!location) {
        out = builtIn;
        return platform::kErrorSuccess;
    }
    if (location[0] != u'/') return platform::kErrorBadPathname;
    size_t badAt;
    if (!formats::ToUtf8Strict(location, WideLength(location), out, badAt)) {
        return platform::kErrorNoUnicodeTranslation;
    }
    return platform::kErrorSuccess;
}

DWORD BuildHostSet(LPCWSTR system, LPCWSTR registry, LPCWSTR locale, const LocationSet& builtIn,
                   std::unique_ptr<LocationSet>& set) {
    set.reset(new LocationSet);
    DWORD status = Convert(system, builtIn.systemDirectory, set->systemDirectory);
    if (status == platform::kErrorSuccess) {
        status = Convert(registry, builtIn.registryFile, set->registryFile);
    }
    if (status == platform::kErrorSuccess) {
        status = Convert(locale, builtIn.localeFile, set->localeFile);
    }
    if (status != platform::kErrorSuccess) return status;
    ConvertUtf16(set->systemDirectory, set->systemDirectoryUtf16);
    return platform::kErrorSuccess;
}

void PutInForce(LocationSet* set) {
    g_hostSet.Put(set);
    LocationsChanged();
}

void Unreference(const LocationSet* set) { platform::CountedSetInForce<LocationSet>::Release(set); }

void ForgetBuiltInSet() {
    std::lock_guard<std::mutex> lock(g_builtInMutex);
    LocationSet* set = g_builtInSet.exchange(nullptr, std::memory_order_acq_rel);
    if (!set) return;
    set->nextRetired = g_retiredSets;
    g_retiredSets = set;
}
}  // namespace

void LocationsChanged() {
    ForgetRegistryStore();
    ForgetLoginAnswers();
    ForgetLocaleLanguage();
}

void ReleaseLocations() {
    ForgetLocation(KnownLocation::kAll);
    g_hostSet.PutNoneAtUnload();
    delete g_builtInSet.exchange(nullptr);
    while (LocationSet* set = g_retiredSets) {
        g_retiredSets = set->nextRetired;
        delete set;
    }
    delete platform::g_injection;
    platform::g_injection = nullptr;
}

void ForgetLocation(KnownLocation which) {
    Locations& locations = Current();
    bool all = which == KnownLocation::kAll;
    if (all || which == KnownLocation::kBuiltInSet) ForgetBuiltInSet();
    if (all || which == KnownLocation::kHostExecutable) {
        locations.executable.Forget();
        locations.executableUtf16.Forget();
    }
}

LocationsInUse::LocationsInUse() noexcept : m_counted(false) {
    m_set = t_heldSet ? t_heldSet : &TakeSetInForce(m_counted);
}

LocationsInUse::~LocationsInUse() {
    if (m_counted) Unreference(m_set);
}

const std::string& LocationsInUse::SystemDirectory() const { return m_set->systemDirectory; }
const std::u16string& LocationsInUse::SystemDirectoryUtf16() const {
    return m_set->systemDirectoryUtf16;
}
const std::string& LocationsInUse::RegistryFile() const { return m_set->registryFile; }
const std::string& LocationsInUse::LocaleFile() const { return m_set->localeFile; }

std::string SystemDirectoryPath() { return LocationsInUse().SystemDirectory(); }
std::string RegistryFilePath() { return LocationsInUse().RegistryFile(); }
std::string LocaleFilePath() { return LocationsInUse().LocaleFile(); }

const std::string& ExecutablePath(bool* outOfMemory) {
    platform::Injection* table = platform::g_injection;
    if (table && !table->hostExecutable.empty()) return table->hostExecutable;
    return Current().executable.Get(ReadExecutablePath, outOfMemory);
}
const std::u16string& ExecutablePathUtf16(bool* outOfMemory) {
    return Current().executableUtf16.Get(
        [outOfMemory](std::u16string& text) {
            return ConvertUtf16(ExecutablePath(outOfMemory), text);
        },
        outOfMemory);
}

}  // namespace posix

namespace platform {

bool LocationsHold() {
    if (posix::t_heldSet) return false;
    posix::t_heldSet = &posix::TakeSetInForce(posix::t_heldSetCounted);
    return true;
}

void LocationsRelease() {
    if (!posix::t_heldSet) return;
    if (posix::t_heldSetCounted) posix::Unreference(posix::t_heldSet);
    posix::t_heldSet = nullptr;
    posix::t_heldSetCounted = false;
}

DWORD SetHostLocations(LPCWSTR systemDirectory, LPCWSTR registryStore, LPCWSTR localeFile) {
    try {
        if (!systemDirectory && !registryStore && !localeFile) {
            posix::PutInForce(nullptr);
            return kErrorSuccess;
        }
        const posix::LocationSet* builtIn = posix::BuiltInSet();
        if (!builtIn) return kErrorNotEnoughMemory;
        std::unique_ptr<posix::LocationSet> set;
        DWORD status =
            posix::BuildHostSet(systemDirectory, registryStore, localeFile, *builtIn, set);
        if (status == kErrorSuccess) posix::PutInForce(set.release());
        return status;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    }
}

}  // namespace platform
}  // namespace ml
