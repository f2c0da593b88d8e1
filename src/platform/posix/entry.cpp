// POSIX: library load and unload hooks stand for process attach and detach; a thread's record
// is created on its first use and freed by the slot's key destructor when the thread ends.
#include "frame/frame.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { ml::OnLibraryEntry(1); }

__attribute__((destructor)) void OnLibraryUnload() { ml::OnLibraryEntry(0); }

}  // namespace
