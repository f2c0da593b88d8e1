// The locations fixed at build time, and the tests' replacement of them.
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
namespace posix {

namespace {

std::string ReadExecutablePath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

struct Locations {
    std::string systemDirectory = MULTILANG_SYSTEM_DIR;
    std::string registryFile = MULTILANG_REGISTRY_FILE;
    std::string localeFile = MULTILANG_LOCALE_FILE;
    std::string executable = ReadExecutablePath();
};

// Outlives static teardown, since a host's static objects may still resolve paths while others
// are torn down; the unload hook, which runs after them, releases it.
Locations* g_locations = nullptr;

Locations& Current() {
    static Locations* locations = g_locations = new Locations;
    return *locations;
}
}  // namespace

void ReleaseLocations() {
    delete g_locations;
    g_locations = nullptr;
}

const std::string& SystemDirectoryPath() { return Current().systemDirectory; }
const std::string& RegistryFilePath() { return Current().registryFile; }
const std::string& LocaleFilePath() { return Current().localeFile; }
const std::string& ExecutablePath() { return Current().executable; }

void SetLocationsForTesting(const std::string& systemDirectory, const std::string& registryFile,
                            const std::string& localeFile) {
    Locations& l = Current();
    if (!systemDirectory.empty()) l.systemDirectory = systemDirectory;
    if (!registryFile.empty()) l.registryFile = registryFile;
    if (!localeFile.empty()) l.localeFile = localeFile;
}

}  // namespace posix
}  // namespace ml
