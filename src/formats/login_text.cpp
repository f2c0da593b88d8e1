// The checks a login file's bytes pass before an XML reader parses them.
#include "formats/login_text.h"

#include <string.h>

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
    // The room left, for a converter that writes the units itself; Advance counts what it wrote.
    WCHAR* Room(size_t& capacity) {
        capacity = m_capacity - m_text.m_size;
        return m_text.m_units.get() + m_text.m_size;
    }
    void Advance(size_t units) { m_text.m_size += units <= m_capacity - m_text.m_size ? units : 0; }
    void Rewind() { m_text.m_size = 0; }
    void Blank(size_t from, size_t to) {
        for (size_t i = from; i < to && i < m_text.m_size; ++i) m_text.m_units[i] = ' ';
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

enum class Kind { kUtf8, kUtf16, kAscii, kLatin1, kCodePage };

struct Encoding {
    Kind kind;
    unsigned codePage;
    bool operator==(const Encoding& other) const {
        return kind == other.kind && codePage == other.codePage;
    }
};

const Encoding kUtf8 = {Kind::kUtf8, 0};
const Encoding kUtf16 = {Kind::kUtf16, 0};

// The names a declaration may give, each with what its bytes are decoded by: those of the XML
// component that the system's code pages back. ISO-8859-1 is Latin-1 itself, not windows-1252.
struct NamedEncoding {
    const char* name;
    Encoding encoding;
};

const NamedEncoding kNamedEncodings[] = {
    {"UTF-8", kUtf8},
    {"UTF-16", kUtf16},
    {"US-ASCII", {Kind::kAscii, 0}},
    {"ASCII", {Kind::kAscii, 0}},
    {"ISO-8859-1", {Kind::kLatin1, 0}},
    {"ISO-8859-2", {Kind::kCodePage, 28592}},
    {"ISO-8859-3", {Kind::kCodePage, 28593}},
    {"ISO-8859-4", {Kind::kCodePage, 28594}},
    {"ISO-8859-5", {Kind::kCodePage, 28595}},
    {"ISO-8859-6", {Kind::kCodePage, 28596}},
    {"ISO-8859-7", {Kind::kCodePage, 28597}},
    {"ISO-8859-8", {Kind::kCodePage, 28598}},
    {"ISO-8859-9", {Kind::kCodePage, 28599}},
    {"ISO-8859-13", {Kind::kCodePage, 28603}},
    {"ISO-8859-15", {Kind::kCodePage, 28605}},
    {"windows-1250", {Kind::kCodePage, 1250}},
    {"windows-1251", {Kind::kCodePage, 1251}},
    {"windows-1252", {Kind::kCodePage, 1252}},
    {"windows-1253", {Kind::kCodePage, 1253}},
    {"windows-1254", {Kind::kCodePage, 1254}},
    {"windows-1255", {Kind::kCodePage, 1255}},
    {"windows-1256", {Kind::kCodePage, 1256}},
    {"windows-1257", {Kind::kCodePage, 1257}},
    {"windows-1258", {Kind::kCodePage, 1258}},
    {"GB2312", {Kind::kCodePage, 936}},
    {"GBK", {Kind::kCodePage, 936}},
    {"Shift_JIS", {Kind::kCodePage, 932}},
    {"Big5", {Kind::kCodePage, 950}},
    {"EUC-KR", {Kind::kCodePage, 949}},
};

bool IsIso8859(unsigned codePage) { return codePage >= 28591 && codePage <= 28605; }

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

// Bytes that stand for the code points of their own value: all of them (Latin-1), or those below
// 0x80 (ASCII).
bool DecodeBytes(const uint8_t* bytes, size_t size, uint32_t limit, LoginTextWriter& text) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] >= limit || !IsXmlChar(bytes[i])) return false;
        text.push_back(bytes[i]);
    }
    return true;
}

// Units the converter wrote, each a character XML allows and one that stands for a byte the code
// page defines.
bool IsSoundCodePageText(const WCHAR* units, size_t size, unsigned codePage) {
    for (size_t k = 0; k < size; ++k) {
        uint32_t c = units[k];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < size && units[k + 1] >= 0xDC00 &&
            units[k + 1] <= 0xDFFF) {
            ++k;
            continue;
        }
        bool privateUse = c >= 0xE000 && c <= 0xF8FF;
        bool c1 = c >= 0x80 && c <= 0x9F;
        if (!IsXmlChar(c) || privateUse || (c1 && !IsIso8859(codePage))) return false;
    }
    return true;
}

// Bytes of single-byte code pages that Windows and glibc read as different characters, or one of
// them as none: refused on both, so that each reads a file to the same text. The rest of these
// code pages, and every sequence of the double-byte ones, the two read alike.
struct ReadDifferently {
    unsigned codePage;
    uint8_t byte;
};

const ReadDifferently kReadDifferently[] = {
    {1255, 0xCA},  {28597, 0xA1}, {28597, 0xA2}, {28597, 0xA4},
    {28597, 0xA5}, {28598, 0xAF}, {28598, 0xFD}, {28598, 0xFE},
};

bool HasByteReadDifferently(unsigned codePage, const uint8_t* bytes, size_t size) {
    for (const ReadDifferently& differently : kReadDifferently) {
        if (differently.codePage == codePage && memchr(bytes, differently.byte, size)) return true;
    }
    return false;
}

LoginTextCheck DecodeCodePage(CodePageDecoder decode, unsigned codePage, const uint8_t* bytes,
                              size_t size, LoginTextWriter& text) {
    if (!decode || HasByteReadDifferently(codePage, bytes, size)) {
        return LoginTextCheck::kNotWellFormed;
    }
    size_t capacity;
    WCHAR* room = text.Room(capacity);
    size_t units = 0;
    LoginTextCheck check = decode(codePage, bytes, size, room, capacity, units);
    if (check != LoginTextCheck::kPassed) return check;
    if (units > capacity || !IsSoundCodePageText(room, units, codePage)) {
        return LoginTextCheck::kNotWellFormed;
    }
    text.Advance(units);
    return LoginTextCheck::kPassed;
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

// One pseudo-attribute (name="value") of the XML declaration text[0, end): its name starts at
// name, its value lies in [from, to) and its closing quote at to.
struct PseudoAttribute {
    Pseudo state = Pseudo::kAbsent;
    size_t name = 0, from = 0, to = 0;
};

PseudoAttribute FindPseudoAttribute(const Units& text, size_t end, const char* name) {
    PseudoAttribute found;
    size_t at = Find(text, 5, name);
    if (at == kNone || at >= end) return found;
    found.state = Pseudo::kMalformed;
    found.name = at;
    size_t i = at;
    while (name[i - at]) ++i;
    while (i < end && IsSpace(text[i])) ++i;
    if (i >= end || text[i] != '=') return found;
    ++i;
    while (i < end && IsSpace(text[i])) ++i;
    if (i >= end || (text[i] != '"' && text[i] != '\'')) return found;
    WCHAR quote = text[i];
    found.from = i + 1;
    for (found.to = found.from; found.to < end && text[found.to] != quote; ++found.to) {
    }
    if (found.to < end) found.state = Pseudo::kFound;
    return found;
}

const NamedEncoding* EncodingNamed(const Units& text, size_t from, size_t to) {
    for (const NamedEncoding& named : kNamedEncodings) {
        if (EqualsFolded(text, from, to, named.name)) return &named;
    }
    return nullptr;
}

// The end of the XML declaration that opens text, or kNone.
size_t DeclarationEnd(const Units& text) {
    if (!At(text, 0, "<?xml") || text.size < 6 || !IsSpace(text[5])) return kNone;
    return Find(text, 6, "?>");
}

// The declaration text[0, end) is of XML 1.x ("1." and digits, which a reader that checks
// nothing else would let pass) and names no encoding, or the one the bytes were decoded by.
bool IsSoundDeclaration(const Units& text, size_t end, Encoding encoding) {
    PseudoAttribute version = FindPseudoAttribute(text, end, "version");
    if (version.state != Pseudo::kFound) return false;
    size_t from = version.from, to = version.to;
    if (to - from < 3 || text[from] != '1' || text[from + 1] != '.') return false;
    for (size_t i = from + 2; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    PseudoAttribute named = FindPseudoAttribute(text, end, "encoding");
    if (named.state == Pseudo::kAbsent) {
        return encoding.kind == Kind::kUtf8 || encoding.kind == Kind::kUtf16;
    }
    if (named.state != Pseudo::kFound) return false;
    const NamedEncoding* declared = EncodingNamed(text, named.from, named.to);
    return declared && declared->encoding == encoding;
}

// What the declaration that opens bytes without a byte-order mark names, read as ASCII (every
// encoding named here writes its characters so); UTF-8 when it names none of the others.
Encoding DeclaredEncoding(const uint8_t* bytes, size_t size, LoginTextWriter& scratch,
                          const LoginText& text) {
    for (size_t i = 0; i < size && bytes[i] < 0x80; ++i) {
        scratch.push_back(bytes[i]);
        if (bytes[i] == '>') break;
    }
    Units declaration{text.data(), text.size()};
    size_t end = DeclarationEnd(declaration);
    Encoding encoding = kUtf8;
    if (end != kNone) {
        PseudoAttribute named = FindPseudoAttribute(declaration, end, "encoding");
        const NamedEncoding* declared =
            named.state == Pseudo::kFound ? EncodingNamed(declaration, named.from, named.to)
                                          : nullptr;
        if (declared && declared->encoding.kind != Kind::kUtf16) encoding = declared->encoding;
    }
    scratch.Rewind();
    return encoding;
}

// The parsers read the decoded text: a name of the bytes' encoding left in it would have a
// parser decode it again, or refuse a name it does not know.
void BlankDeclaredEncoding(LoginTextWriter& writer, const LoginText& text) {
    Units units{text.data(), text.size()};
    size_t end = DeclarationEnd(units);
    if (end == kNone) return;
    PseudoAttribute named = FindPseudoAttribute(units, end, "encoding");
    if (named.state == Pseudo::kFound) writer.Blank(named.name, named.to + 1);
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

LoginTextCheck Verdict(bool sound) {
    return sound ? LoginTextCheck::kPassed : LoginTextCheck::kNotWellFormed;
}

// Decodes bytes into writer as their byte-order mark says, or else the declaration that opens
// them; encoding is what decided.
LoginTextCheck DecodeAsMarkedOrDeclared(const uint8_t* bytes, size_t size,
                                        CodePageDecoder decodeCodePage, LoginTextWriter& writer,
                                        const LoginText& text, Encoding& encoding) {
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        encoding = kUtf16;
        return Verdict(DecodeUtf16(bytes + 2, size - 2, true, writer));
    }
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        encoding = kUtf16;
        return Verdict(DecodeUtf16(bytes + 2, size - 2, false, writer));
    }
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        encoding = kUtf8;
        return Verdict(DecodeUtf8(bytes + 3, size - 3, writer));
    }
    encoding = DeclaredEncoding(bytes, size, writer, text);
    switch (encoding.kind) {
    case Kind::kAscii:
        return Verdict(DecodeBytes(bytes, size, 0x80, writer));
    case Kind::kLatin1:
        return Verdict(DecodeBytes(bytes, size, 0x100, writer));
    case Kind::kCodePage:
        return DecodeCodePage(decodeCodePage, encoding.codePage, bytes, size, writer);
    default:
        // UTF-16 without a byte-order mark is not XML; its zero bytes fail here.
        return Verdict(DecodeUtf8(bytes, size, writer));
    }
}

}  // namespace

LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text,
                               CodePageDecoder decodeCodePage) {
    LoginTextWriter writer(text);
    writer.Clear();
    if (size > kMaxLoginFileBytes) return LoginTextCheck::kNotWellFormed;
    // UTF-8 and the code pages give at most one unit a byte, UTF-16 one each two.
    if (!writer.Reserve(size)) return LoginTextCheck::kOutOfMemory;
    Encoding encoding = kUtf8;
    LoginTextCheck check = DecodeAsMarkedOrDeclared(bytes, size, decodeCodePage, writer, text,
                                                    encoding);
    if (check == LoginTextCheck::kPassed &&
        !HasOnlyDocumentMarkup(Units{text.data(), text.size()}, encoding)) {
        check = LoginTextCheck::kNotWellFormed;
    }
    if (check != LoginTextCheck::kPassed) {
        writer.Clear();
        return check;
    }
    BlankDeclaredEncoding(writer, text);
    writer.Terminate();
    return LoginTextCheck::kPassed;
}

}  // namespace ml
