// Parser of the registry store file: a pure function over the file's bytes.
#include "formats/registry_export.h"

#include "base/wide.h"
#include "formats/utf.h"

#include <new>
#include <string_view>

namespace ml {
namespace formats {

namespace {
typedef std::u16string_view Text;

const Text kHeader = u"Windows Registry Editor Version 5.00";
const Text kHive = u"HKEY_LOCAL_MACHINE";
// The registry's documented limit on a key name with its path. A longer key line is malformed.
const size_t kMaxKeyPath = 255;

char16_t FoldChar(char16_t c) { return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c; }

bool EqualsFolded(Text a, Text b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

bool StartsWithFolded(Text text, Text prefix) {
    return text.size() >= prefix.size() && EqualsFolded(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; }

Text Trim(Text t) {
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    return t;
}

bool Decode(const uint8_t* data, size_t size, std::u16string& text) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // A dangling odd byte is the end of a cut-off file; the lines before it still count.
        size_t units = (size - 2) / 2;
        text.resize(units);
        for (size_t i = 0; i < units; ++i) {
            text[i] = static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8));
        }
        return true;
    }
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        data += 3;
        size -= 3;
    }
    // An invalid sequence becomes U+FFFD, so only memory can fail here: that is no answer about
    // the file, and must not read as a file that is no store.
    if (!ToUtf16(reinterpret_cast<const char*>(data), size, text)) throw std::bad_alloc();
    return true;
}

const char kNoClosingQuote[] = "no closing quote";
const char kBadEscape[] = "a backslash that escapes neither \\ nor \": write \\\\ for one";

// A quoted name or string at the start of rest, with the export format's two escapes \\ and \".
// On success rest is what follows the closing quote; otherwise why says what is wrong.
bool ReadQuoted(Text& rest, std::u16string& out, const char*& why) {
    out.clear();
    for (size_t i = 1; i < rest.size(); ++i) {
        char16_t c = rest[i];
        if (c == u'"') {
            rest.remove_prefix(i + 1);
            return true;
        }
        if (c == u'\\') {
            if (i + 1 == rest.size() || (rest[i + 1] != u'\\' && rest[i + 1] != u'"')) {
                why = kBadEscape;
                return false;
            }
            c = rest[++i];
        }
        out += c;
    }
    why = kNoClosingQuote;
    return false;
}

bool HasEmptyComponent(Text path) {
    return !path.empty() &&
           (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != Text::npos);
}

std::string Narrow(Text text) {
    std::string out;
    ToUtf8(text.data(), text.size(), out);
    return out;
}

class Parser {
public:
    Parser(RegistryStore& store, std::vector<RefusedLine>* refused)
        : m_store(store), m_refused(refused) {}

    void Line(Text line, size_t number) {
        m_line = number;
        line = Trim(line);
        if (m_continuing) {
            HexLine(line);
            return;
        }
        if (line.empty() || line.front() == u';') return;
        if (line.front() == u'[') {
            KeyLine(line);
        } else {
            ValueLine(line);
        }
    }

private:
    // Only a diagnosing parse builds the text of a refusal.
    template <class Why>
    void Refuse(const Why& why) {
        if (m_refused) m_refused->push_back(RefusedLine{m_line, std::string(why)});
    }

    void KeyLine(Text line) {
        // Values under a key line that is not ours, or is malformed, must not land in the key
        // before it.
        m_current = nullptr;
        m_keyLine = m_line;
        m_keyTaken = false;
        if (line.size() < 2 || line.back() != u']') return Refuse("a key line with no closing ]");
        Text inner = line.substr(1, line.size() - 2);
        bool deleting = !inner.empty() && inner.front() == u'-';
        if (deleting) inner.remove_prefix(1);

        size_t separator = inner.find(u'\\');
        Text hive = inner.substr(0, separator);
        Text path = separator == Text::npos ? Text() : inner.substr(separator + 1);
        if (!EqualsFolded(hive, kHive)) return RefuseHive(hive);
        if ((separator != Text::npos && path.empty()) || HasEmptyComponent(path)) {
            return Refuse("a key path with an empty key name (a doubled or outer \\)");
        }
        if (path.size() > kMaxKeyPath) return Refuse("a key path longer than 255 characters");
        m_keyTaken = true;

        std::u16string key = FoldRegistryName(path.data(), path.size());
        if (deleting) {
            DeleteTree(key);
            return;
        }
        // Only the named key is stored: its parents are found through it, so a deep key costs
        // its own length, not the sum of its parents'.
        m_current = &m_store.keys[key];
    }

    void RefuseHive(Text hive) {
        if (!m_refused) return;
        if (EqualsFolded(hive, u"HKLM")) {
            return Refuse("HKLM is no hive name in a registry export: write HKEY_LOCAL_MACHINE");
        }
        if (StartsWithFolded(hive, u"HKEY_")) {
            return Refuse("a key of " + Narrow(hive) + ": only HKEY_LOCAL_MACHINE keys are read");
        }
        Refuse("\"" + Narrow(hive) + "\" is no hive: key lines begin [HKEY_LOCAL_MACHINE\\");
    }

    // A value whose key line was refused goes nowhere: say so once per value.
    bool Keyless() {
        if (m_current || !m_refused) return !m_current;
        if (m_keyLine == 0) {
            Refuse("a value before any key line");
        } else if (!m_keyTaken) {
            Refuse("a value of the key on line " + std::to_string(m_keyLine) + ", which is not read");
        }
        return true;
    }

    void DeleteTree(const std::u16string& key) {
        if (key.empty()) return;  // the hive itself cannot be deleted
        m_store.keys.erase(key);
        std::u16string below = key + u'\\';
        auto it = m_store.keys.lower_bound(below);
        while (it != m_store.keys.end() && it->first.compare(0, below.size(), below) == 0) {
            it = m_store.keys.erase(it);
        }
    }

    void ValueLine(Text rest) {
        std::u16string name;
        const char* why = nullptr;
        if (rest.front() == u'@') {
            rest.remove_prefix(1);
        } else if (rest.front() != u'"') {
            return Refuse("neither a [key] line nor a value: a value line begins \"NAME\"= or @=");
        } else if (!ReadQuoted(rest, name, why)) {
            return Refuse(std::string("the value name has ") + why);
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != u'=') return Refuse("no = after the value name");
        rest = Trim(rest.substr(1));

        std::u16string key = FoldRegistryName(name.data(), name.size());
        std::string data;
        if (!rest.empty() && rest.front() == u'"') {
            std::u16string text;
            if (!ReadQuoted(rest, text, why)) return Refuse(std::string("the string has ") + why);
            if (!Trim(rest).empty()) return Refuse("text after the string's closing quote");
            // As regedit stores a string value: UTF-16LE with its terminator.
            for (char16_t c : text) AppendUnit(data, c);
            AppendUnit(data, 0);
            Store(key, std::move(data));
        } else if (rest == u"-") {
            if (!Keyless()) m_current->erase(key);
        } else if (StartsWithFolded(rest, u"dword:")) {
            if (!ReadDword(rest.substr(6), data)) {
                return Refuse("a dword takes 1 to 8 hex digits (dword:0000002a)");
            }
            Store(key, std::move(data));
        } else if (StartsWithFolded(rest, u"hex:") || StartsWithFolded(rest, u"hex(")) {
            // The type is not kept: the library reads every value's data as a string.
            size_t colon = rest.find(u':');
            if (colon == Text::npos || !IsHexType(rest.substr(3, colon - 3))) {
                return Refuse("a hex value's type is hex: or hex(N): with N in hex digits");
            }
            m_pendingKey = key;
            m_pendingData.clear();
            m_pendingValid = true;
            m_pendingLine = m_line;
            HexLine(rest.substr(colon + 1));
        } else {
            Refuse("the data is none of \"text\", dword:, hex: or -");
        }
    }

    // One line of a hex value's bytes, "41,00,\" when another line follows.
    void HexLine(Text line) {
        m_continuing = !line.empty() && line.back() == u'\\';
        if (m_continuing) line = Trim(line.substr(0, line.size() - 1));
        if (m_pendingValid && !ReadHexBytes(line, m_continuing, m_pendingData)) {
            m_pendingValid = false;
            Refuse("hex bytes are one or two hex digits each, separated by commas; the value of "
                   "line " + std::to_string(m_pendingLine) + " is not read");
        }
        if (m_continuing || !m_pendingValid) return;
        Store(m_pendingKey, std::move(m_pendingData));
    }

    void Store(const std::u16string& key, std::string data) {
        if (!Keyless()) (*m_current)[key] = std::move(data);
    }

    static void AppendUnit(std::string& data, char16_t c) {
        data += static_cast<char>(c & 0xFF);
        data += static_cast<char>(c >> 8);
    }

    static int HexDigit(char16_t c) {
        if (c >= u'0' && c <= u'9') return c - u'0';
        c = FoldChar(c);
        return c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    }

    // "()" or "(N)" with N in hex: the type of a hex value.
    static bool IsHexType(Text type) {
        if (type.empty()) return true;
        if (type.size() < 3 || type.front() != u'(' || type.back() != u')') return false;
        for (char16_t c : type.substr(1, type.size() - 2)) {
            if (HexDigit(c) < 0) return false;
        }
        return type.size() <= 10;
    }

    // Comma-separated bytes of one or two hex digits; a line that continues may end in a comma.
    static bool ReadHexBytes(Text list, bool continues, std::string& data) {
        if (list.empty()) return true;
        if (list.back() == u',') {
            if (!continues) return false;
            list.remove_suffix(1);
        }
        for (;;) {
            size_t comma = list.find(u',');
            Text piece = Trim(list.substr(0, comma));
            if (piece.empty() || piece.size() > 2) return false;
            int value = 0;
            for (char16_t c : piece) {
                int digit = HexDigit(c);
                if (digit < 0) return false;
                value = value * 16 + digit;
            }
            data += static_cast<char>(value);
            if (comma == Text::npos) return true;
            list.remove_prefix(comma + 1);
        }
    }

    // dword:0000002a, one to eight hex digits, stored little-endian as the registry does.
    static bool ReadDword(Text digits, std::string& data) {
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t value = 0;
        for (char16_t c : digits) {
            int digit = HexDigit(c);
            if (digit < 0) return false;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        for (int i = 0; i < 4; ++i) data += static_cast<char>((value >> (8 * i)) & 0xFF);
        return true;
    }

    RegistryStore& m_store;
    std::vector<RefusedLine>* m_refused;
    size_t m_line = 0;
    size_t m_keyLine = 0;     // the latest key line; 0 before the first
    bool m_keyTaken = false;  // whether that line named a key of the store (or deleted one)
    size_t m_pendingLine = 0;
    RegistryValues* m_current = nullptr;
    // The hex value whose continuation lines are being read.
    bool m_continuing = false;
    bool m_pendingValid = false;
    std::u16string m_pendingKey;
    std::string m_pendingData;
};

std::string HeaderRefusal(const uint8_t* data, size_t size, Text first) {
    if (size == 0) return "the file is empty: a store begins \"Windows Registry Editor Version 5.00\"";
    if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        return "UTF-16 big-endian, which regedit never writes: save the file as UTF-16LE or UTF-8";
    }
    std::string why = "the first line is not \"Windows Registry Editor Version 5.00\"";
    if (Trim(first) == u"REGEDIT4") why += " (REGEDIT4 files are not read)";
    return why + ", so nothing in the file is read";
}

bool Parse(const uint8_t* data, size_t size, RegistryStore& out,
           std::vector<RefusedLine>* refused) {
    std::u16string text;
    if (!Decode(data, size, text)) return false;
    Text rest = text;
    size_t end = rest.find(u'\n');
    if (Trim(rest.substr(0, end)) != kHeader) {
        if (refused) refused->push_back(RefusedLine{1, HeaderRefusal(data, size, rest.substr(0, end))});
        return false;
    }
    Parser parser(out, refused);
    for (size_t number = 2; end != Text::npos; ++number) {
        rest.remove_prefix(end + 1);
        end = rest.find(u'\n');
        parser.Line(rest.substr(0, end), number);
    }
    return true;
}

bool ParseWhole(const uint8_t* data, size_t size, RegistryStore& out,
                std::vector<RefusedLine>* refused) {
    out.keys.clear();
    try {
        if (Parse(data, size, out, refused)) return true;
    } catch (...) {
        out.keys.clear();
        throw;
    }
    out.keys.clear();
    return false;
}
}  // namespace

std::u16string FoldRegistryName(const char16_t* text, size_t length) {
    std::u16string folded(text, length);
    for (char16_t& c : folded) c = FoldChar(c);
    return folded;
}

const RegistryValues* RegistryStore::FindKey(const char16_t* path) const {
    std::u16string key = path ? FoldRegistryName(path, WideLength(path)) : std::u16string();
    auto it = keys.find(key);
    if (it != keys.end()) return &it->second;
    if (key.empty()) return keys.empty() ? nullptr : &m_parentKey;
    std::u16string below = key + u'\\';
    it = keys.lower_bound(below);
    bool parentsOthers = it != keys.end() && it->first.compare(0, below.size(), below) == 0;
    return parentsOthers ? &m_parentKey : nullptr;
}

bool ParseRegistryStore(const uint8_t* data, size_t size, RegistryStore& out) {
    return ParseWhole(data, size, out, nullptr);
}

bool ParseRegistryStore(const uint8_t* data, size_t size, RegistryStore& out,
                        std::vector<RefusedLine>& refused) {
    refused.clear();
    return ParseWhole(data, size, out, &refused);
}

}  // namespace formats
}  // namespace ml
