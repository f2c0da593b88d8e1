// The formatting step that the public FormatString members and the server share.
#ifndef MULTILANG_FORMATTING_H
#define MULTILANG_FORMATTING_H

#include "MultiLang.h"

#include <stdarg.h>
#include <stddef.h>

namespace ml {

// Formats pattern into out (capacity characters, terminator included). Returns the characters
// written; 0 when none were, with the thread's error message set; a negative result when the
// pattern was refused or, with refuseLonger, when the result would not fit (out is then empty).
// Without refuseLonger a longer result is cut to capacity - 1 characters.
int FormatIntoBuffer(LPWSTR out, size_t capacity, LPCWSTR pattern, va_list args,
                     bool refuseLonger) noexcept;

}  // namespace ml

#endif
