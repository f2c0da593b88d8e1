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

// Turns bytes in a Windows code page into UTF-16, at most capacity units into out: kPassed with
// units set; kNotWellFormed for a byte or sequence the code page does not define, or a code page
// the system lacks; kOutOfMemory. Each backend passes its system's converter.
typedef LoginTextCheck (*CodePageDecoder)(unsigned codePage, const uint8_t* bytes, size_t size,
                                          WCHAR* out, size_t capacity, size_t& units);

// The file's text in UTF-16, decoded once for every reader: its byte-order mark left out and the
// declaration's encoding blanked, so that no parser decodes it again. The bytes are UTF-8 or
// UTF-16 with a byte-order mark, or the encoding the XML declaration names: "US-ASCII", "ASCII",
// "ISO-8859-1" to "-9", "-13" and "-15", "windows-1250" to "windows-1258", "GB2312", "GBK",
// "Shift_JIS", "Big5", "EUC-KR" (letter case aside; all but the first three through
// decodeCodePage). They cannot be a well-formed login file (kNotWellFormed) with more than
// kMaxLoginFileBytes; in another encoding, or one the declaration does not name; with a code point
// XML does not allow, or from a code page a private-use character or, outside ISO 8859, a C1
// control (the two systems' converters give them for undefined bytes, each its own way) or one of
// the few bytes the two read as different characters; with a
// document type declaration or any other "<!" markup but a comment or a CDATA section; with an
// XML declaration anywhere but at the start or of another version than 1.x.
LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text,
                               CodePageDecoder decodeCodePage);

// The same with the system's converter: each backend defines it, so that the reader and anything
// else that judges a login file read it alike.
LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text);

}  // namespace ml

#endif
