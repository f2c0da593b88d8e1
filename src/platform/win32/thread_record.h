// The calling thread's record read where TlsGetValue reads it, in the thread's environment block:
// no call, and the last-error code, which TlsGetValue clears, stays as it was. The slots and
// the expansion slots are the block's published fields (winternl.h).
#ifndef MULTILANG_WIN32_THREAD_RECORD_H
#define MULTILANG_WIN32_THREAD_RECORD_H

#include <windows.h>
#include <winternl.h>

namespace ml {
namespace platform {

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

}  // namespace platform
}  // namespace ml

#endif
