// POSIX: library load and unload hooks stand for process attach and detach; a thread's record
// is created on its first use and freed by the slot's key destructor when the thread ends.
#include "platform/platform.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { ml::OnLibraryEntry(1); }

// At exit this runs after every exit handler, the host's static destructors among them; no static
// object of the library uses what it releases. A dlclose and an exit look alike here, so both free
// the records of threads still alive; at exit those threads still run, so the lock is free to take.
__attribute__((destructor)) void OnLibraryUnload() {
    ml::OnLibraryEntry(0);
    ml::posix::ReleaseLocations();
    ml::posix::ReleaseModuleTable();
    ml::posix::ReleasePathWatch();
}

}  // namespace
