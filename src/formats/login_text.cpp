// The checks a login file's bytes pass before an XML reader parses them.
#include "formats/login_text.h"

#include <new>

namespace ml {

// Appends to a LoginText whose buffer was sized for the most units the bytes can give.
class LoginTextWriter {
public:
    explicit LoginTextWriter(LoginText& text) : m_text(text) {}
    bool Reserve(size_t units) {
        m_text.m_units.reset(new (std::nothrow) WCHAR[units + 1]);
        m_text.m_size = 0;
        m_capacity = m_text.m_units ? units : 0;
        return m_text.m_units != nullptr;
    }
    void push_back(WCHAR unit) {
        if (m_text.m_size < m_capacity) m_text.m_units[m_text.m_size++] = unit;
    }
    void Terminate() { m_text.m_units[m_text.m_size] = 0; }
    void Clear() {
        m_text.m_units.reset();
        m_text.m_size = 0;
    }

private:
    LoginText& m_text;
    size_t m_capacity = 0;
};

namespace {

enum class Encoding { kUtf8, kUtf16 };

// XML 1.0's Char production: no other control character, no surrogate, no U+FFFE or U+FFFF.
bool IsXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void Append(LoginTextWriter& text, uint32_t c) {
    if (c < 0x10000) {
        text.push_back(static_cast<WCHAR>(c));
        return;
    }
    c -= 0x10000;
    text.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
    text.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
}

// Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, no cut sequence.
bool DecodeUtf8(const uint8_t* bytes, size_t size, LoginTextWriter& text) {
    for (size_t i = 0; i < size;) {
        uint8_t lead = bytes[i];
        uint32_t c;
        size_t more;
        uint32_t least;
        if (lead < 0x80) {
            c = lead, more = 0, least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            c = lead & 0x1F, more = 1, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            c = lead & 0x0F, more = 2, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            c = lead & 0x07, more = 3, least = 0x10000;
        } else {
            return false;
        }
        if (size - i - 1 < more) return false;
        for (size_t k = 1; k <= more; ++k) {
            uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || !IsXmlChar(c)) return false;
        Append(text, c);
        i += more + 1;
    }
    return true;
}

bool DecodeUtf16(const uint8_t* bytes, size_t size, bool littleEndian, LoginTextWriter& text) {
    if (size % 2 != 0) return false;
    size_t units = size / 2;
    auto unit = [&](size_t k) -> uint32_t {
        uint32_t first = bytes[2 * k], second = bytes[2 * k + 1];
        return littleEndian ? first | (second << 8) : (first << 8) | second;
    };
    for (size_t k = 0; k < units; ++k) {
        uint32_t c = unit(k);
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units) {
            uint32_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (!IsXmlChar(c)) return false;  // a surrogate left alone lands here
        Append(text, c);
    }
    return true;
}

bool IsSpace(WCHAR c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

WCHAR FoldAscii(WCHAR c) { return c >= 'a' && c <= 'z' ? static_cast<WCHAR>(c - 'a' + 'A') : c; }

const size_t kNone = static_cast<size_t>(-1);

// The decoded text as the lexer reads it.
struct Units {
    const WCHAR* text;
    size_t size;
    WCHAR operator[](size_t i) const { return text[i]; }
};

bool At(const Units& text, size_t at, const char* ascii) {
    for (size_t k = 0; ascii[k]; ++k) {
        if (at + k >= text.size || text[at + k] != static_cast<WCHAR>(ascii[k])) return false;
    }
    return true;
}

size_t Find(const Units& text, size_t from, const char* ascii) {
    for (size_t at = from; at < text.size; ++at) {
        if (At(text, at, ascii)) return at;
    }
    return kNone;
}

bool EqualsFolded(const Units& text, size_t from, size_t to, const char* ascii) {
    size_t k = 0;
    for (; from + k < to && ascii[k]; ++k) {
        if (FoldAscii(text[from + k]) != FoldAscii(static_cast<WCHAR>(ascii[k]))) return false;
    }
    return from + k == to && !ascii[k];
}

enum class Pseudo { kAbsent, kMalformed, kFound };

// The value of one pseudo-attribute (name="value") of the XML declaration text[0, end).
Pseudo FindPseudoAttribute(const Units& text, size_t end, const char* name, size_t& from,
                           size_t& to) {
    size_t at = Find(text, 5, name);
    if (at == kNone || at >= end) return Pseudo::kAbsent;
    size_t i = at;
    while (name[i - at]) ++i;
    while (i < end && IsSpace(text[i])) ++i;
    if (i >= end || text[i] != '=') return Pseudo::kMalformed;
    ++i;
    while (i < end && IsSpace(text[i])) ++i;
    if (i >= end || (text[i] != '"' && text[i] != '\'')) return Pseudo::kMalformed;
    WCHAR quote = text[i];
    from = i + 1;
    for (to = from; to < end && text[to] != quote; ++to) {
    }
    return to < end ? Pseudo::kFound : Pseudo::kMalformed;
}

// The declaration text[0, end) is of XML 1.x ("1." and digits, which a reader that checks
// nothing else would let pass) and names no encoding, or the one the bytes are in.
bool IsSoundDeclaration(const Units& text, size_t end, Encoding encoding) {
    size_t from = 0, to = 0;
    if (FindPseudoAttribute(text, end, "version", from, to) != Pseudo::kFound) return false;
    if (to - from < 3 || text[from] != '1' || text[from + 1] != '.') return false;
    for (size_t i = from + 2; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    Pseudo named = FindPseudoAttribute(text, end, "encoding", from, to);
    if (named == Pseudo::kAbsent) return true;
    return named == Pseudo::kFound &&
           EqualsFolded(text, from, to, encoding == Encoding::kUtf8 ? "UTF-8" : "UTF-16");
}

// Every "<" outside comments, CDATA sections, processing instructions and attribute values
// starts markup in a well-formed document, so a "<!" there that opens neither a comment nor a
// CDATA section is a document type or other markup declaration: never read, whatever it says.
bool HasOnlyDocumentMarkup(const Units& text, Encoding encoding) {
    // A second byte-order mark would be text before the document element; readers that take it
    // for a mark would skip it.
    if (text.size > 0 && text[0] == 0xFEFF) return false;
    for (size_t i = 0; (i = Find(text, i, "<")) != kNone;) {
        size_t end;
        if (At(text, i, "<!--")) {
            if ((end = Find(text, i + 4, "-->")) == kNone) return false;
            i = end + 3;
        } else if (At(text, i, "<![CDATA[")) {
            if ((end = Find(text, i + 9, "]]>")) == kNone) return false;
            i = end + 3;
        } else if (At(text, i, "<!")) {
            return false;
        } else if (At(text, i, "<?")) {
            if ((end = Find(text, i + 2, "?>")) == kNone) return false;
            size_t target = i + 2, targetEnd = target;
            while (targetEnd < end && !IsSpace(text[targetEnd])) ++targetEnd;
            // "xml" in any letter case is reserved for the declaration, which only opens a file.
            if (EqualsFolded(text, target, targetEnd, "xml") &&
                (i != 0 || !At(text, target, "xml") || !IsSoundDeclaration(text, end, encoding))) {
                return false;
            }
            i = end + 2;
        } else {
            // A tag; a ">" in a quoted attribute value does not end it.
            WCHAR quote = 0;
            for (++i; i < text.size; ++i) {
                WCHAR c = text[i];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (i == text.size) return false;
            ++i;
        }
    }
    return true;
}

}  // namespace

LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text) {
    LoginTextWriter writer(text);
    writer.Clear();
    if (size > kMaxLoginFileBytes) return LoginTextCheck::kNotWellFormed;
    // UTF-8 gives at most one unit a byte, UTF-16 one each two.
    if (!writer.Reserve(size)) return LoginTextCheck::kOutOfMemory;
    Encoding encoding = Encoding::kUtf8;
    bool decoded;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = Encoding::kUtf16;
        decoded = DecodeUtf16(bytes + 2, size - 2, true, writer);
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = Encoding::kUtf16;
        decoded = DecodeUtf16(bytes + 2, size - 2, false, writer);
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        decoded = DecodeUtf8(bytes + 3, size - 3, writer);
    } else {
        // UTF-16 without a byte-order mark is not XML; its zero bytes fail here.
        decoded = DecodeUtf8(bytes, size, writer);
    }
    if (decoded && HasOnlyDocumentMarkup(Units{text.data(), text.size()}, encoding)) {
        writer.Terminate();
        return LoginTextCheck::kPassed;
    }
    writer.Clear();
    return LoginTextCheck::kNotWellFormed;
}

}  // namespace ml
