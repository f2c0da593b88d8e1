// What check finds in one string on its own: patterns the formatter refuses, text that looks like
// a placeholder but is none, blank strings, and UTF-8 that was read as a code page.
#include "mlang.h"

#include "strings/pattern.h"

#include <stdint.h>

namespace mlang {

namespace {

bool IsDigit(WCHAR c) { return c >= '0' && c <= '9'; }

// The text for a message: whole when short, else the 40 characters around offset.
std::string Around(const WString& text, size_t offset) {
    const size_t kWhole = 48, kBefore = 20, kAfter = 20;
    if (text.size() <= kWhole) return ToUtf8(text);
    size_t start = offset > kBefore ? offset - kBefore : 0;
    size_t end = offset + kAfter < text.size() ? offset + kAfter : text.size();
    return (start > 0 ? "..." : "") + ToUtf8(text.substr(start, end - start)) +
           (end < text.size() ? "..." : "");
}

// The byte Windows code page 1252 (and so ISO 8859-1 for 0x80 to 0x9F) shows as c; -1 for none.
int Cp1252Byte(WCHAR c) {
    if (c < 0x100) return c;
    static const uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == c) return 0x80 + i;
    }
    return -1;
}

// The length of a well-formed UTF-8 sequence of two or more bytes at bytes[i], or 0.
size_t Utf8SequenceAt(const std::vector<int>& bytes, size_t i) {
    int lead = bytes[i];
    size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return 0;
    }
    int second = bytes[i + 1];
    // Neither overlong, nor a surrogate, nor past U+10FFFF.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

std::string BytesText(const std::vector<int>& bytes, size_t start, size_t end) {
    std::string out;
    for (size_t i = start; i < end; ++i) out += static_cast<char>(bytes[i]);
    return out;
}

// Text whose characters, taken as code page 1252 bytes, hold UTF-8 sequences: "geÃ¤ndert" is
// "geändert" saved as UTF-8 and read as 1252. Reports the word around the first sequence.
bool LooksLikeMisreadUtf8(const WString& text, std::string& seen, std::string& meant) {
    std::vector<int> bytes;
    for (WCHAR c : text) bytes.push_back(Cp1252Byte(c));
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] < 0 || Utf8SequenceAt(bytes, i) == 0) continue;
        // The word: mappable, non-space characters on both sides.
        auto inWord = [&](size_t k) { return bytes[k] > 0x20 && text[k] != ' '; };
        size_t start = i, end = i;
        while (start > 0 && inWord(start - 1)) --start;
        while (end < bytes.size() && inWord(end)) ++end;
        seen = ToUtf8(text.substr(start, end - start));
        // Decode each sequence in the word; other bytes stand as the characters they were.
        std::string decoded;
        for (size_t k = start; k < end;) {
            size_t length = Utf8SequenceAt(bytes, k);
            if (length > 0) {
                decoded += BytesText(bytes, k, k + length);
                k += length;
            } else {
                decoded += ToUtf8(text.substr(k, 1));
                ++k;
            }
        }
        meant = decoded;
        return true;
    }
    return false;
}

// "{" with a number other than one digit, then ":": a placeholder of 10 or -1 is literal text.
bool OutOfRangeNumber(const WString& text, std::string& seen) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '{') continue;
        size_t p = i + 1;
        bool negative = text[p] == '-';
        if (negative) ++p;
        size_t digits = 0;
        while (p < text.size() && IsDigit(text[p])) ++p, ++digits;
        if (digits == 0 || p >= text.size() || text[p] != ':') continue;
        if (!negative && digits == 1) continue;
        size_t close = text.find('}', p);
        size_t end = close == WString::npos || close - i > 24 ? p + 1 : close + 1;
        seen = ToUtf8(text.substr(i, end - i));
        return true;
    }
    return false;
}

bool IsBlank(const WString& text) {
    for (WCHAR c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 0x3000 && c != 0xA0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool HasLetters(const WString& text) {
    // What lies between "{N:" and its "}" is a placeholder, not text to translate.
    bool inPlaceholder = false;
    for (size_t i = 0; i < text.size(); ++i) {
        WCHAR c = text[i];
        if (!inPlaceholder && c == '{' && i + 2 < text.size() && IsDigit(text[i + 1]) &&
            text[i + 2] == ':') {
            inPlaceholder = true;
        } else if (inPlaceholder) {
            inPlaceholder = c != '}';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0) {
            return true;
        }
    }
    return false;
}

void FindInString(const WString& text, bool isPattern, std::vector<StringFinding>& out) {
    if (IsBlank(text)) {
        out.push_back({"blank", "is blank: a host shows nothing"});
        return;
    }
    PatternReading reading = ReadPattern(text);
    switch (reading.fault) {
    case PatternReading::kNone: break;
    case PatternReading::kStrayPercent:
        // A string without placeholders may never be formatted: its "%" then stands as it is.
        if (isPattern) {
            out.push_back({"percent", "has a % outside placeholders that is not %% (\"" +
                                          Around(text, reading.faultAt) +
                                          "\"): the formatter refuses the pattern"});
        }
        break;
    case PatternReading::kBadConversion: {
        size_t close = text.find('}', reading.faultAt + 4);
        std::string placeholder = ToUtf8(text.substr(reading.faultAt, close - reading.faultAt + 1));
        out.push_back({"refused", "has placeholder " + placeholder +
                                      ", which holds no conversion the formatter takes"});
        break;
    }
    case PatternReading::kTooManyPlaceholders:
        out.push_back({"refused", "has more than 10 placeholders: the formatter refuses it"});
        break;
    case PatternReading::kTooWide: {
        size_t close = text.find('}', reading.faultAt + 4);
        std::string placeholder = ToUtf8(text.substr(reading.faultAt, close - reading.faultAt + 1));
        out.push_back({"refused", "has placeholder " + placeholder +
                                      ", whose width or precision is above " +
                                      std::to_string(ml::kPatternLongestField) +
                                      ": the formatter refuses it"});
        break;
    }
    }
    std::string seen;
    if (OutOfRangeNumber(text, seen)) {
        out.push_back({"number", "has " + seen + ", which is no placeholder: numbers run 0 to 9"});
    }
    std::string meant;
    if (LooksLikeMisreadUtf8(text, seen, meant)) {
        out.push_back({"mojibake", "looks like UTF-8 read as a code page: \"" + seen +
                                       "\" would be \"" + meant + "\""});
    }
}

Signature SignatureOf(const WString& text) {
    Signature signature;
    std::vector<Placeholder> placeholders;
    signature.valid = ReadPlaceholders(text, placeholders);
    for (const Placeholder& p : placeholders) signature.classes[p.slot].insert(ClassOf(p.kind));
    return signature;
}

std::string Describe(const Signature& signature) {
    if (!signature.valid) return "a pattern the formatter refuses";
    if (signature.classes.empty()) return "no placeholders";
    std::string out;
    for (const auto& slot : signature.classes) {
        for (const std::string& kind : slot.second) {
            if (!out.empty()) out += ", ";
            out += "{" + std::to_string(slot.first) + ": " + kind + "}";
        }
    }
    return out;
}

}  // namespace mlang
