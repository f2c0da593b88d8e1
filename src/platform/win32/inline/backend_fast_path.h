// What may live here: the Win32 backend's inline fast paths, the few reads of its state that the
// callers of platform.h compile into their own code so that a hot path makes no call. The build's
// include path picks this folder for a Win32 build; platform.h declares what it defines, and
// everything else of the backend lives in the sources of src/platform/win32.
#ifndef MULTILANG_WIN32_BACKEND_FAST_PATH_H
#define MULTILANG_WIN32_BACKEND_FAST_PATH_H

#include "base/short_copy.h"
#include "formats/pe_string_table.h"
#include "platform/win32/windows.h"

#include <winternl.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <atomic>

namespace ml {
namespace platform {

// --- The calling thread's record --------------------------------------------------------------
// Read where TlsGetValue reads it, in the thread's environment block: no call, and the last-error
// code, which TlsGetValue clears, stays as it was. The slots and the expansion slots are the
// block's published fields (winternl.h).

// The TLS index OpenThreadSlot took; TLS_OUT_OF_INDEXES while none is open.
extern DWORD g_recordSlot;

const DWORD kTlsSlotsInBlock = 64;

// NtCurrentTeb, whose read through a null segment base GCC's bounds check takes for a fault:
// the block's own address, kept in its self field.
inline const TEB* ThreadBlock() {
    const TEB* block;
#if defined(__i386__)
    asm("movl %%fs:0x18, %0" : "=r"(block));
#elif defined(__x86_64__)
    asm("movq %%gs:0x30, %0" : "=r"(block));
#else
#error "the thread environment block's read for this processor"
#endif
    return block;
}

inline void* ThreadRecord() {
    const DWORD slot = g_recordSlot;
    const TEB* block = ThreadBlock();
    if (slot < kTlsSlotsInBlock) return block->TlsSlots[slot];
    if (slot == TLS_OUT_OF_INDEXES) return nullptr;
    // A thread that has stored nothing in a high slot has no expansion slots yet.
    void* const* expansion = static_cast<void* const*>(block->TlsExpansionSlots);
    return expansion ? expansion[slot - kTlsSlotsInBlock] : nullptr;
}

// --- A string's copy out of its module --------------------------------------------------------
#if defined(__i386__) && !defined(__SSE2__)
// i686 code for processors before SSE2 moves 16 bytes as four registers, most of them spilled, so
// a string is copied by a copy built for SSE2 where the processor has it (every processor Windows
// 8 runs on), else by the C run-time's memcpy, which picks its moves by the processor too.
extern const bool g_hasVectorMoves;
void CopyVectorBytes(void* out, const void* in, size_t bytes);
inline void CopyStringBytes(void* out, const void* in, size_t bytes) {
    if (g_hasVectorMoves) {
        CopyVectorBytes(out, in, bytes);
    } else {
        memcpy(out, in, bytes);
    }
}
// A copy that is a call itself gains nothing from a shorter in-place answer.
inline bool CopyStringInPlace(WCHAR* out, const uint8_t* units, uint32_t length) {
    if (length == 0) return false;
    CopyStringBytes(out, units, length * sizeof(WCHAR));
    out[length] = 0;
    return true;
}
#else
// A longer string than an inline copy takes goes out of line, so that the in-place answer calls
// nothing and needs no frame of its own.
__attribute__((always_inline)) inline bool CopyStringInPlace(WCHAR* out, const uint8_t* units,
                                                            uint32_t length) {
    return CopyInlineString(out, units, length);
}
#endif

// --- The held modules' string tables -------------------------------------------------------
// The held modules' string indexes by handle, open addressing from each handle's home slot;
// read without a lock (src/platform/win32/modules.cpp says why that is sound).
struct StringIndexSlot {
    std::atomic<uintptr_t> handle;  // 0 never used
    std::atomic<const formats::PeStringTable*> strings;
};
const size_t kStringIndexSlots = 1024;
extern StringIndexSlot g_stringIndex[kStringIndexSlots];
// Module handles are 64 KiB aligned, so their low bits say nothing.
inline size_t StringIndexHome(uintptr_t handle) { return (handle >> 16) & (kStringIndexSlots - 1); }

// Found in the module's home slot, a string is copied by platform.h's CopyWholeString. Returns
// the length, or -1 for the out-of-line way.
__attribute__((always_inline)) inline int ModuleLoadStringInPlace(HINSTANCE module, UINT id,
                                                                 WCHAR* buffer, int capacity) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(module);
    const StringIndexSlot& slot = g_stringIndex[StringIndexHome(key)];
    if (!key || slot.handle.load(std::memory_order_acquire) != key) return -1;
    return CopyWholeString(*slot.strings.load(std::memory_order_relaxed), id, buffer, capacity);
}

}  // namespace platform
}  // namespace ml

#endif
