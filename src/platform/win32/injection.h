// The one table through which the library's tests change the Win32 backend: installed only by the
// test build (src/testing), never by the shipped library, where the pointer stays null and every
// call keeps its ordinary behaviour.
#ifndef MULTILANG_WIN32_INJECTION_H
#define MULTILANG_WIN32_INJECTION_H

#include <atomic>

namespace ml {
namespace platform {

struct Injection {
    // Asked by the DLL's nothrow allocation functions; true makes that allocation give null.
    bool (*failAllocation)() = nullptr;
    // Asked before each Win32 call the backend may see fail (registry, module files and loads,
    // the system directory, the executable path, the login file and its component); true makes
    // that call fail as the system would.
    bool (*failSystemCall)() = nullptr;
    // Makes every registry change notification fail to arm, so that nothing is kept between calls.
    std::atomic<bool> changeWatchesOff{false};
    // Trusts a held module's path by its folders' times as soon as they were read, not once they
    // settled.
    std::atomic<bool> heldPathsSettleAtOnce{false};
    // Held loads answered by their path's kept folders, with no open of the file.
    std::atomic<long> heldLoadsByTimes{0};
};

// Null unless a test build installed its table. Not thread-safe to change: tests set it before
// the calls that read it.
extern Injection* g_injection;

}  // namespace platform
}  // namespace ml

#endif
