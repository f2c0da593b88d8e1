// UTF-8 for the terminal, UTF-16 for the library, and the error texts both sides give.
#include "mlang.h"

#include "platform/platform.h"

#include <stdint.h>
#include <stdio.h>

namespace mlang {

namespace {

const char32_t kReplacement = 0xFFFD;
const int kErrorMessageCapacity = 1024;

void AppendUtf16(WString& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<WCHAR>(0xD800 + (c >> 10));
        out += static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<WCHAR>(c);
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The continuation bytes a lead byte announces; -1 when it is no lead byte.
int ContinuationBytes(unsigned char lead) {
    if (lead < 0x80) return 0;
    if ((lead >> 5) == 0x06) return 1;
    if ((lead >> 4) == 0x0E) return 2;
    if ((lead >> 3) == 0x1E) return 3;
    return -1;
}

std::string TrimLineBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

WString FromUtf8(const std::string& text) {
    WString out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char lead = *p++;
        int more = ContinuationBytes(lead);
        char32_t c = lead & (0x7F >> (more > 0 ? more + 1 : 0));
        bool valid = more >= 0 && end - p >= more;
        for (int i = 0; valid && i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (!valid || c < kSmallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            AppendUtf16(out, kReplacement);
            continue;  // resynchronise on the next byte
        }
        p += more;
        AppendUtf16(out, c);
    }
    return out;
}

std::string ToUtf8(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) {
        char32_t c = static_cast<uint16_t>(*text);
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(*++text) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string ToUtf8(const WString& text) { return ToUtf8(text.c_str()); }

std::string SystemErrorText(DWORD code) {
    ml::platform::SystemMessageText text(code, true);
    if (!text.get()) return "error " + std::to_string(code);
    return TrimLineBreak(ToUtf8(text.get()));
}

std::string LibraryErrorMessage() {
    WCHAR message[kErrorMessageCapacity] = {0};
    CMultiLang reader;
    reader.GetErrorMessage(message, kErrorMessageCapacity);
    return TrimLineBreak(ToUtf8(message));
}

std::string WithoutControls(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned char next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;  // U+0080..U+009F in UTF-8
        bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
        if (!c0 && !c1) {
            out += utf8[i];
            continue;
        }
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\u%04x", c1 ? next : c);
        out += escaped;
        if (c1) ++i;
    }
    return out;
}

// Module text, registry values and file names all pass here: no control sequence reaches the
// terminal.
void Print(const std::string& utf8) {
    std::string shown = WithoutControls(utf8);
    fwrite(shown.data(), 1, shown.size(), stdout);
}

int Fail(int code, const std::string& what) {
    fflush(stdout);
    fprintf(stderr, "mlang: %s\n", WithoutControls(what).c_str());
    return code;
}

}  // namespace mlang
