// UTF-8 for the terminal, UTF-16 for the library, and the error texts both sides give.
#include "mlang.h"

#include "formats/utf.h"
#include "platform/platform.h"

#include <stdio.h>

#include <new>

namespace mlang {

namespace {

const int kErrorMessageCapacity = 1024;

std::string TrimLineBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

// The library's own conversions: an invalid sequence or an unpaired surrogate becomes U+FFFD.
WString FromUtf8(const std::string& text) {
    std::u16string wide;
    if (!ml::formats::ToUtf16(text.data(), text.size(), wide)) throw std::bad_alloc();
    return WString(wide.begin(), wide.end());
}

std::string ToUtf8(const WCHAR* text) {
    static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR is a UTF-16 unit");
    std::string out;
    if (!ml::formats::ToUtf8(reinterpret_cast<const char16_t*>(text), out)) throw std::bad_alloc();
    return out;
}

// The whole string: a string table's text may hold U+0000, which the caller escapes.
std::string ToUtf8(const WString& text) {
    std::string out;
    if (!ml::formats::ToUtf8(reinterpret_cast<const char16_t*>(text.data()), text.size(), out)) {
        throw std::bad_alloc();
    }
    return out;
}

std::string SystemErrorText(DWORD code, const std::string& subject) {
    ml::platform::SystemMessageText text(code, true);
    if (!text.get()) return "error " + std::to_string(code);
    std::string message = TrimLineBreak(ToUtf8(text.get()));
    for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at)) {
        message.replace(at, 2, subject);
        at += subject.size();
    }
    return message;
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
