// UTF-8 and UTF-16 conversion.
#include "formats/utf.h"

#include "base/wide.h"

#include <new>

namespace ml {
namespace formats {

namespace {
// U+FFFD lies below 0x10000 and outside the surrogate range, so it goes out as one UTF-16 unit or
// three UTF-8 bytes.
const char32_t kReplacement = 0xFFFD;

// Expects a code point up to U+10FFFF that is no surrogate, and checks neither; EncodeUtf8 sees to
// both. For example, U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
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

void AppendUtf16(char32_t c, std::u16string& out) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // The subtraction leaves 20 bits, ten for each half. U+1F600 becomes 0xF600, whose upper
        // bits 0x3D give 0xD83D and lower bits 0x200 give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}
// The code point whose sequence starts at s[i]: the sequence's length, or 0 when it is invalid
// (no lead byte, cut short, a bad continuation, overlong, a surrogate or beyond U+10FFFF).
size_t DecodeUtf8At(const unsigned char* s, size_t length, size_t i, char32_t& c) {
    unsigned char b = s[i];
    // The lead byte's high bits tell how many continuation bytes follow; a stray continuation byte
    // or anything from 0xF8 up gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // Callers keep i below length, so the subtraction cannot wrap, and passing this test keeps the
    // reads of s[i + k] inside the buffer.
    if (extra < 0 || static_cast<size_t>(extra) >= length - i) return 0;
    c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // The minimum refuses overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte
    // sequence must reach.
    if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return static_cast<size_t>(extra) + 1;
}

// An invalid sequence stops the decoding at its offset in badAt, or without badAt becomes U+FFFD.
bool DecodeUtf8(const char* text, size_t length, std::u16string& out, size_t* badAt) {
    out.clear();
    // Enough for the whole result: no sequence yields more units than it has bytes, and a bad byte
    // yields one.
    out.reserve(length);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        char32_t c;
        size_t bytes = DecodeUtf8At(s, length, i, c);
        if (!bytes && badAt) {
            *badAt = i;
            return false;
        }
        AppendUtf16(bytes ? c : kReplacement, out);
        // After a failure only one byte is skipped, so valid text right behind a broken sequence
        // survives: E2 82 41 gives U+FFFD twice, then 'A'.
        i += bytes ? bytes : 1;
    }
    return true;
}

// An unpaired surrogate stops the encoding at its offset in badAt, or without badAt becomes U+FFFD.
bool EncodeUtf8(const char16_t* text, size_t length, std::string& out, size_t* badAt) {
    out.clear();
    // Only a starting size, since one unit can need three bytes and the string may still grow.
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (badAt) {
                *badAt = i;
                return false;
            }
            c = kReplacement;
        }
        AppendUtf8(c, out);
    }
    return true;
}
}  // namespace

bool ToUtf8(const char16_t* text, size_t length, std::string& out) {
    try {
        // Without badAt the encoder has no failing return, so its result can be ignored; only an
        // allocation can fail here, and out may then hold part of the text.
        EncodeUtf8(text, length, out, nullptr);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ToUtf8(const char16_t* text, std::string& out) { return ToUtf8(text, WideLength(text), out); }

bool ToUtf16(const char* text, size_t length, std::u16string& out) {
    try {
        DecodeUtf8(text, length, out, nullptr);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ToUtf8Strict(const char16_t* text, size_t length, std::string& out, size_t& badAt) {
    return EncodeUtf8(text, length, out, &badAt);
}

// badAt counts bytes here but UTF-16 units in ToUtf8Strict. It is written only on failure, when
// out keeps what was converted before that offset.
bool ToUtf16Strict(const char* text, size_t length, std::u16string& out, size_t& badAt) {
    return DecodeUtf8(text, length, out, &badAt);
}

}  // namespace formats
}  // namespace ml
