// The locations fixed at build time, which a test build's injection table may replace.
#include "formats/utf.h"
#include "platform/injection.h"
#include "platform/posix/posix.h"

#include <limits.h>
#include <unistd.h>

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

std::string ReadExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Empty when the path is not UTF-8.
std::u16string Utf16OrEmpty(const std::string& path) {
    std::u16string text;
    if (!formats::ToUtf16(path.data(), path.size(), text)) text.clear();
    return text;
}

struct Locations {
    std::string systemDirectory = MULTILANG_SYSTEM_DIR;
    // Converted once, as the executable's path: a known kind's resolution reads it.
    std::u16string systemDirectoryUtf16 = Utf16OrEmpty(systemDirectory);
    std::string registryFile = MULTILANG_REGISTRY_FILE;
    std::string localeFile = MULTILANG_LOCALE_FILE;
    std::string executable = ReadExecutablePath();
    // Converted once: every resolution for a host of no web language reads it.
    std::u16string executableUtf16 = Utf16OrEmpty(executable);
};

// Outlives static teardown, since a host's static objects may still resolve paths while others
// are torn down; the unload hook, which runs after them, releases it.
Locations* g_locations = nullptr;

Locations& Current() {
    static Locations* locations = g_locations = new Locations;
    return *locations;
}

template <class Text>
const Text& Injected(Text platform::Injection::*location, const Text& built) {
    platform::Injection* table = platform::g_injection;
    return table && !(table->*location).empty() ? table->*location : built;
}
}  // namespace

void ReleaseLocations() {
    delete g_locations;
    g_locations = nullptr;
    delete platform::g_injection;
    platform::g_injection = nullptr;
}

const std::string& SystemDirectoryPath() {
    return Injected(&platform::Injection::systemDirectory, Current().systemDirectory);
}
const std::u16string& SystemDirectoryPathUtf16() {
    return Injected(&platform::Injection::systemDirectoryUtf16, Current().systemDirectoryUtf16);
}
const std::string& RegistryFilePath() {
    return Injected(&platform::Injection::registryFile, Current().registryFile);
}
const std::string& LocaleFilePath() {
    return Injected(&platform::Injection::localeFile, Current().localeFile);
}
const std::string& ExecutablePath() {
    return Injected(&platform::Injection::hostExecutable, Current().executable);
}
const std::u16string& ExecutablePathUtf16() {
    return Injected(&platform::Injection::hostExecutableUtf16, Current().executableUtf16);
}

}  // namespace posix
}  // namespace ml
