// The formatting step that the public FormatString members and the server share.
#ifndef MULTILANG_FORMATTING_H
#define MULTILANG_FORMATTING_H

#include "MultiLang.h"

#include <stdarg.h>
#include <stddef.h>

#include <memory>

namespace ml {

// Formats pattern into out (capacity characters, terminator included). Returns the characters
// written; 0 when none were, with the thread's error message set; a negative result when the
// pattern was refused or, with refuseLonger, when the result would not fit (out is then empty).
// Without refuseLonger a longer result is cut to capacity - 1 characters.
int FormatIntoBuffer(LPWSTR out, size_t capacity, LPCWSTR pattern, va_list args,
                     bool refuseLonger) noexcept;

// A string of an object's module loaded to serve as a pattern: on the stack when short, on the
// heap when long, and never in the thread's string buffer, where an argument of the same call
// may point.
class LoadedPattern {
public:
    LoadedPattern() noexcept = default;
    // A missing string loads as the empty pattern, with its load's error recorded. False, with
    // the error recorded, when a long string finds no memory.
    bool Load(CMultiLang& object, UINT id) noexcept;
    const WCHAR* Text() const noexcept { return m_heap ? m_heap.get() : m_local; }

private:
    static const int kLocalCapacity = 256;
    WCHAR m_local[kLocalCapacity];
    std::unique_ptr<WCHAR[]> m_heap;
};

}  // namespace ml

#endif
