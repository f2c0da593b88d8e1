// The control: built against a DLL whose decorated names merely alias the library's own members,
// without the bridge, this host's delete calls the library's own first table slot as a deleting
// destructor. On x86 that slot pops no flags argument and the process faults; on x64 it destroys
// and returns, and the block is never freed. The test expects either; it shows the other hosts
// would see one too if the bridge were gone.
#include "host.h"

namespace {

// Any fault will do: an emulator may report the bad jump as an illegal instruction, not an access
// violation.
LONG WINAPI ReportFault(EXCEPTION_POINTERS* fault) {
    printf("faulted 0x%08lx\n", fault->ExceptionRecord->ExceptionCode);
    fflush(nullptr);  // all streams: msvcrt.dll has no __acrt_iob_func
    ExitProcess(2);
}

// Its own frame, so that the stack the call leaves unbalanced is this function's return.
__declspec(noinline) void Delete(CMultiLang* lang) { delete lang; }

}  // namespace

int main() {
    SetUnhandledExceptionFilter(ReportFault);
    // The object's address is the host's own: an aliased constructor returns no `this`.
    void* memory = operator new(sizeof(CMultiLang));
    new (memory) CMultiLang;
    printf("deleting\n");
    fflush(nullptr);
    Delete(static_cast<CMultiLang*>(memory));
    if (host::Allocated(memory)) {
        printf("delete left the block allocated\n");
        return 2;
    }
    printf("returned from delete\n");
    return 0;
}
