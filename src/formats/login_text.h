// What both login-file readers check in a login file's bytes before any XML reader sees them,
// so that the file's size, its encoding and its markup declarations are judged the same way on
// every platform. Pure functions: no I/O.
#ifndef MULTILANG_LOGIN_TEXT_H
#define MULTILANG_LOGIN_TEXT_H

#include "MultiLang.h"

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace ml {

// A login file holds a handful of elements; a larger file is not one and counts as not
// well-formed, unread.
const size_t kMaxLoginFileBytes = 1 << 20;

// A file's text in UTF-16, in a buffer of its own (taken with nothrow allocation: the Windows
// library has no exceptions).
class LoginText {
public:
    const WCHAR* data() const { return m_units.get(); }
    size_t size() const { return m_size; }

private:
    friend class LoginTextWriter;
    std::unique_ptr<WCHAR[]> m_units;
    size_t m_size = 0;
};

enum class LoginTextCheck { kPassed, kNotWellFormed, kOutOfMemory };

// The file's text in UTF-16, its byte-order mark left out, when the bytes can be a well-formed
// login file. They cannot (kNotWellFormed) with more than kMaxLoginFileBytes; neither UTF-8 nor
// UTF-16 with a byte-order mark; a code point XML does not allow; a document type declaration or
// any other "<!" markup but a comment or a CDATA section; an XML declaration anywhere but at the
// start, of another version than 1.x, or naming another encoding than the file's.
LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text);

}  // namespace ml

#endif
