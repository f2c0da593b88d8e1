#include "testing/injection.h"

#include "platform/platform.h"
#include "platform/win32/injection.h"
#include "platform/win32/windows.h"

#include <atomic>
#include <new>

namespace ml {
namespace testing {

namespace {
// The n-th call from an arming fails, and with persistent every one after it too. Only the arming
// thread's calls count: a test's failures never reach calls made by other threads. No
// thread_local: the DLL is built without a thread run-time.
struct Countdown {
    std::atomic<DWORD> thread{0};
    long failAt = 0;
    bool persistent = false;
    long calls = 0;

    bool Fail() {
        if (failAt == 0 || thread.load(std::memory_order_relaxed) != ::GetCurrentThreadId()) {
            return false;
        }
        long call = ++calls;
        return call == failAt || (persistent && call > failAt);
    }
    void Arm(long n, bool alsoLater) {
        thread = 0;
        failAt = n;
        persistent = alsoLater;
        calls = 0;
        if (n != 0) thread = ::GetCurrentThreadId();
    }
};

Countdown g_allocations;
Countdown g_systemCalls;

bool FailAllocation() { return g_allocations.Fail(); }
bool FailSystemCall() { return g_systemCalls.Fail(); }

// The backend's unload frees the table; a later call installs a fresh one. Null when the table
// itself cannot be had, which leaves every call ordinary.
platform::Injection* Installed() {
    if (!platform::g_injection) {
        platform::Injection* table = new (std::nothrow) platform::Injection;
        if (!table) return nullptr;
        table->failAllocation = FailAllocation;
        table->failSystemCall = FailSystemCall;
        platform::g_injection = table;
    }
    return platform::g_injection;
}
}  // namespace

void SetLocations(const char*, const char*, const char*) {}
void SetHostExecutable(const char*) {}

void FailAllocations(long n, bool persistent) {
    Installed();
    g_allocations.Arm(n, persistent);
}

long AllocationsCounted() { return g_allocations.calls; }

void FailSystemCalls(long n, bool persistent) {
    Installed();
    g_systemCalls.Arm(n, persistent);
}

long SystemCallsCounted() { return g_systemCalls.calls; }

void SettleHeldPathsAtOnce(bool atOnce) {
    platform::Injection* table = Installed();
    if (table) table->heldPathsSettleAtOnce = atOnce;
}

long HeldLoadsAnsweredByTimes() {
    platform::Injection* table = Installed();
    return table ? table->heldLoadsByTimes.load() : 0;
}

void EnablePathWatches(bool enabled) {
    platform::Injection* table = Installed();
    if (!table) return;
    table->changeWatchesOff = !enabled;
    // What was kept under the watches goes too, so the calls after this one run as they would
    // have all along.
    platform::ForgetKeptAnswers();
}

}  // namespace testing
}  // namespace ml
