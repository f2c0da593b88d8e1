// What may live here: the POSIX backend's inline fast paths, the few reads of its state that the
// callers of platform.h compile into their own code so that a hot path makes no call. The build's
// include path picks this folder for a POSIX build; platform.h declares what it defines, and
// everything else of the backend lives in the sources of src/platform/posix.
#ifndef MULTILANG_POSIX_BACKEND_FAST_PATH_H
#define MULTILANG_POSIX_BACKEND_FAST_PATH_H

#include "MultiLang.h"
#include "base/short_copy.h"
#include "formats/pe_string_table.h"

#include <stddef.h>

namespace ml {
namespace platform {

// --- The calling thread's record --------------------------------------------------------------
// Initial-exec: 8 bytes of the static TLS room glibc keeps for libraries loaded later, and no
// descriptor call on the way to the record.
extern __thread void* t_threadRecord __attribute__((tls_model("initial-exec")));
inline void* ThreadRecord() { return t_threadRecord; }

// --- A string's copy out of its module --------------------------------------------------------
// A longer string than an inline copy takes goes out of line, so that the in-place answer calls
// nothing and needs no frame of its own.
__attribute__((always_inline)) inline bool CopyStringInPlace(WCHAR* out, const uint8_t* units,
                                                            uint32_t length) {
    return CopyInlineString(out, units, length);
}

// --- A string found in place -------------------------------------------------------------
// A handle is its module, whose string table comes first: copied by platform.h's
// CopyWholeString. Returns the length, or -1 for the out-of-line way.
__attribute__((always_inline)) inline int ModuleLoadStringInPlace(HINSTANCE module, UINT id,
                                                                 WCHAR* buffer, int capacity) {
    if (!module) return -1;
    return CopyWholeString(*reinterpret_cast<const formats::PeStringTable*>(module), id, buffer,
                           capacity);
}

}  // namespace platform
}  // namespace ml

#endif
