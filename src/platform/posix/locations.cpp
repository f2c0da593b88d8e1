// The locations fixed at build time, which a test build's injection table may replace.
#include "formats/utf.h"
#include "platform/posix/injection.h"
#include "platform/posix/locations.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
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
    Location<std::string> systemDirectory;
    // Converted once, as the executable's path: a known kind's resolution reads it.
    Location<std::u16string> systemDirectoryUtf16;
    Location<std::string> registryFile;
    Location<std::string> localeFile;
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

bool Assign(std::string& text, const char* value) {
    text = value;
    return true;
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

const std::string& Injected(std::string platform::Injection::*location, const std::string& built) {
    platform::Injection* table = platform::g_injection;
    return table && !(table->*location).empty() ? table->*location : built;
}
}  // namespace

void ReleaseLocations() {
    ForgetLocation(KnownLocation::kAll);
    delete platform::g_injection;
    platform::g_injection = nullptr;
}

void ForgetLocation(KnownLocation which) {
    Locations& locations = Current();
    bool all = which == KnownLocation::kAll;
    if (all || which == KnownLocation::kSystemDirectory) {
        locations.systemDirectory.Forget();
        locations.systemDirectoryUtf16.Forget();
    }
    if (all || which == KnownLocation::kHostExecutable) {
        locations.executable.Forget();
        locations.executableUtf16.Forget();
    }
    if (all) {
        locations.registryFile.Forget();
        locations.localeFile.Forget();
    }
}

const std::string& SystemDirectoryPath() {
    const std::string& built = Current().systemDirectory.Get(
        [](std::string& text) { return Assign(text, MULTILANG_SYSTEM_DIR); });
    return Injected(&platform::Injection::systemDirectory, built);
}
const std::u16string& SystemDirectoryPathUtf16() {
    return Current().systemDirectoryUtf16.Get(
        [](std::u16string& text) { return ConvertUtf16(SystemDirectoryPath(), text); });
}
const std::string& RegistryFilePath() {
    const std::string& built = Current().registryFile.Get(
        [](std::string& text) { return Assign(text, MULTILANG_REGISTRY_FILE); });
    return Injected(&platform::Injection::registryFile, built);
}
const std::string& LocaleFilePath() {
    const std::string& built = Current().localeFile.Get(
        [](std::string& text) { return Assign(text, MULTILANG_LOCALE_FILE); });
    return Injected(&platform::Injection::localeFile, built);
}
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
}  // namespace ml
