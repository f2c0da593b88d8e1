#include "testing/injection.h"

#include "platform/injection.h"

namespace ml {
namespace testing {

namespace {
// Per thread, so a test's failures never reach reads made by other threads.
thread_local long t_failAt = 0;
thread_local bool t_failPersistent = false;
thread_local long t_reads = 0;

bool FailFileRead() {
    long read = ++t_reads;
    if (t_failAt == 0) return false;
    return read == t_failAt || (t_failPersistent && read > t_failAt);
}

// The backend's unload hook frees the table; a later call installs a fresh one.
platform::Injection& Installed() {
    if (!platform::g_injection) {
        platform::g_injection = new platform::Injection;
        platform::g_injection->failFileRead = FailFileRead;
    }
    return *platform::g_injection;
}
}  // namespace

void SetLocations(const char* systemDirectory, const char* registryFile, const char* localeFile) {
    platform::Injection& table = Installed();
    if (systemDirectory && *systemDirectory) table.systemDirectory = systemDirectory;
    if (registryFile && *registryFile) table.registryFile = registryFile;
    if (localeFile && *localeFile) table.localeFile = localeFile;
}

void FailFileReads(long n, bool persistent) {
    Installed();
    t_failAt = n;
    t_failPersistent = persistent;
    t_reads = 0;
}

long FileReads() { return t_reads; }

void EnablePathWatches(bool enabled) { Installed().pathWatchesOff = !enabled; }

}  // namespace testing
}  // namespace ml
