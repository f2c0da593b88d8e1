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
    return ToUtf16(reinterpret_cast<const char*>(data), size, text);
}

// A quoted name or string at the start of rest, with the export format's two escapes \\ and \".
// On success rest is what follows the closing quote.
bool ReadQuoted(Text& rest, std::u16string& out) {
    out.clear();
    for (size_t i = 1; i < rest.size(); ++i) {
        char16_t c = rest[i];
        if (c == u'"') {
            rest.remove_prefix(i + 1);
            return true;
        }
        if (c == u'\\') {
            if (i + 1 == rest.size() || (rest[i + 1] != u'\\' && rest[i + 1] != u'"')) return false;
            c = rest[++i];
        }
        out += c;
    }
    return false;
}

bool HasEmptyComponent(Text path) {
    return !path.empty() &&
           (path.front() == u'\\' || path.back() == u'\\' || path.find(u"\\\\") != Text::npos);
}

class Parser {
public:
    explicit Parser(RegistryStore& store) : m_store(store) {}

    void Line(Text line) {
        line = Trim(line);
        if (m_continuing) {
            m_continuing = !line.empty() && line.back() == u'\\';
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
    void KeyLine(Text line) {
        // Values under a key line that is not ours, or is malformed, must not land in the key
        // before it.
        m_current = nullptr;
        if (line.size() < 2 || line.back() != u']') return;
        Text inner = line.substr(1, line.size() - 2);
        bool deleting = !inner.empty() && inner.front() == u'-';
        if (deleting) inner.remove_prefix(1);

        size_t separator = inner.find(u'\\');
        Text hive = inner.substr(0, separator);
        Text path = separator == Text::npos ? Text() : inner.substr(separator + 1);
        if (!EqualsFolded(hive, kHive)) return;
        if ((separator != Text::npos && path.empty()) || HasEmptyComponent(path)) return;
        if (path.size() > kMaxKeyPath) return;

        std::u16string key = FoldRegistryName(path.data(), path.size());
        if (deleting) {
            DeleteTree(key);
            return;
        }
        // Only the named key is stored: its parents are found through it, so a deep key costs
        // its own length, not the sum of its parents'.
        m_current = &m_store.keys[key];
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
        if (rest.front() == u'@') {
            rest.remove_prefix(1);
        } else if (rest.front() != u'"' || !ReadQuoted(rest, name)) {
            return;
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != u'=') return;
        rest = Trim(rest.substr(1));

        std::u16string key = FoldRegistryName(name.data(), name.size());
        if (!rest.empty() && rest.front() == u'"') {
            std::u16string data;
            if (!ReadQuoted(rest, data) || !Trim(rest).empty()) return;
            if (m_current) (*m_current)[key] = std::move(data);
        } else if (rest == u"-") {
            if (m_current) m_current->erase(key);
        } else if (StartsWithFolded(rest, u"dword:") || StartsWithFolded(rest, u"hex:") ||
                   StartsWithFolded(rest, u"hex(")) {
            // Only string values are readable; a value of another type replaces an earlier one.
            if (m_current) m_current->erase(key);
            m_continuing = rest.back() == u'\\';
        }
    }

    RegistryStore& m_store;
    RegistryValues* m_current = nullptr;
    bool m_continuing = false;
};

bool Parse(const uint8_t* data, size_t size, RegistryStore& out) {
    std::u16string text;
    if (!Decode(data, size, text)) return false;
    Text rest = text;
    size_t end = rest.find(u'\n');
    if (Trim(rest.substr(0, end)) != kHeader) return false;
    Parser parser(out);
    while (end != Text::npos) {
        rest.remove_prefix(end + 1);
        end = rest.find(u'\n');
        parser.Line(rest.substr(0, end));
    }
    return true;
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
    out.keys.clear();
    try {
        if (Parse(data, size, out)) return true;
    } catch (const std::bad_alloc&) {
    }
    out.keys.clear();
    return false;
}

}  // namespace formats
}  // namespace ml
