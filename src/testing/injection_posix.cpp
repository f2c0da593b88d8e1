#include "testing/injection.h"

#include "platform/posix/injection.h"
#include "platform/posix/locations.h"


namespace ml {
namespace testing {

namespace {
// The n-th call from an arming fails, and with persistent every one after it too. Per thread, so
// a test's failures never reach calls made by other threads.
struct Countdown {
    long failAt;
    bool persistent;
    long calls;

    bool Fail() {
        long call = ++calls;
        if (failAt == 0) return false;
        return call == failAt || (persistent && call > failAt);
    }
    void Arm(long n, bool alsoLater) {
        failAt = n;
        persistent = alsoLater;
        calls = 0;
    }
};

thread_local Countdown t_reads{};
thread_local Countdown t_statuses{};

bool FailFileRead() { return t_reads.Fail(); }
bool FailFileStatus() { return t_statuses.Fail(); }

// The backend's unload hook frees the table; a later call installs a fresh one.
platform::Injection& Installed() {
    if (!platform::g_injection) {
        platform::g_injection = new platform::Injection;
        platform::g_injection->failFileRead = FailFileRead;
        platform::g_injection->failFileStatus = FailFileStatus;
    }
    return *platform::g_injection;
}
}  // namespace

void SetLocations(const char* systemDirectory, const char* registryFile, const char* localeFile) {
    platform::Injection& table = Installed();
    bool changed = false;
    auto replace = [&changed](std::string& location, const char* value) {
        if (!value || !*value || location == value) return;
        location = value;
        changed = true;
    };
    replace(table.systemDirectory, systemDirectory);
    replace(table.registryFile, registryFile);
    replace(table.localeFile, localeFile);
    // The replaced built-in set stays readable until unload: build a new one only for a change.
    if (changed) posix::ForgetLocation(posix::KnownLocation::kBuiltInSet);
}

void SetHostExecutable(const char* path) {
    Installed().hostExecutable = path ? path : "";
    posix::ForgetLocation(posix::KnownLocation::kHostExecutable);
}

void SetExecutableLink(const char* path) {
    Installed().executableLink = path ? path : "";
    posix::ForgetLocation(posix::KnownLocation::kHostExecutable);
}

void FailFileReads(long n, bool persistent) {
    Installed();
    t_reads.Arm(n, persistent);
}

long FileReads() { return t_reads.calls; }

void FailFileStatus(long n, bool persistent) {
    Installed();
    t_statuses.Arm(n, persistent);
}

long FileStatusCalls() { return t_statuses.calls; }

void EnablePathWatches(bool enabled) { Installed().pathWatchesOff = !enabled; }

}  // namespace testing
}  // namespace ml
