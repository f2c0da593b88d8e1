// UTF-8 and UTF-16 conversion over plain buffers.
#ifndef MULTILANG_FORMATS_UTF_H
#define MULTILANG_FORMATS_UTF_H

#include <stddef.h>

#include <string>

namespace ml {
namespace formats {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. False when memory runs out.
bool ToUtf8(const char16_t* text, size_t length, std::string& out);
bool ToUtf8(const char16_t* text, std::string& out);
// UTF-16 to UTF-8, refusing: false at the first unpaired surrogate, with its offset in badAt.
// Running out of memory throws std::bad_alloc.
bool ToUtf8Strict(const char16_t* text, size_t length, std::string& out, size_t& badAt);
// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD. False when memory runs out.
bool ToUtf16(const char* text, size_t length, std::u16string& out);
// UTF-8 to UTF-16, refusing: false at the first invalid sequence, with its offset in badAt.
// Running out of memory throws std::bad_alloc.
bool ToUtf16Strict(const char* text, size_t length, std::u16string& out, size_t& badAt);

}  // namespace formats
}  // namespace ml

#endif
