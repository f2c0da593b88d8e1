// check on a catalog file: what a module built from it would show, each finding at its line in
// the file ("FILE:LINE: id N: why", as msgfmt -c writes them), and gettext's statistics.
#include "mlang.h"

#include "catalog/catalog.h"

namespace mlang {

namespace {

struct CatalogFinding {
    size_t line;
    UINT id;
    std::string kind;
    std::string message;
};

struct CatalogCounts {
    size_t translated = 0, fuzzy = 0, untranslated = 0;
};

// One string as a module built from the catalog shows it: its text, and the base text it
// translates when the catalog has one.
struct ShownString {
    UINT id;
    size_t line;
    std::string text;
    const std::string* base;  // null: no base text to compare with
    const char* subject;      // what text is: "the translation", "the base text", "the text"
};

bool EndsWithLineBreak(const std::string& text) { return !text.empty() && text.back() == '\n'; }
bool BeginsWithLineBreak(const std::string& text) { return !text.empty() && text[0] == '\n'; }

void FindInShown(const ShownString& shown, std::vector<CatalogFinding>& out) {
    WString text = FromUtf8(shown.text), base;
    if (shown.base) base = FromUtf8(*shown.base);
    bool isPattern = PlaceholderCount(text) > 0 || (shown.base && PlaceholderCount(base) > 0);
    std::vector<StringFinding> found;
    FindInString(text, isPattern, found);
    if (shown.base) {
        Signature expected = SignatureOf(base), actual = SignatureOf(text);
        if (expected.valid && actual.valid && expected.classes != actual.classes) {
            found.push_back({"placeholders", "has " + Describe(actual) +
                                                 " where the base text has " + Describe(expected)});
        }
    }
    for (const StringFinding& f : found) {
        out.push_back({shown.line, shown.id, f.kind, std::string(shown.subject) + " " + f.message});
    }
    if (!shown.base) return;
    // gettext refuses these in msgfmt, with or without -c: the words are its own.
    if (BeginsWithLineBreak(*shown.base) != BeginsWithLineBreak(shown.text)) {
        out.push_back({shown.line, shown.id, "line-break",
                       "'msgid' and 'msgstr' entries do not both begin with '\\n'"});
    }
    if (EndsWithLineBreak(*shown.base) != EndsWithLineBreak(shown.text)) {
        out.push_back({shown.line, shown.id, "line-break",
                       "'msgid' and 'msgstr' entries do not both end with '\\n'"});
    }
}

// A .po: a translated entry shows its msgstr, any other its msgid, as mlang build makes it.
bool FindInPo(const std::string& file, bool reportUntranslated, CatalogCounts& counts,
              std::vector<CatalogFinding>& findings) {
    PoCatalog catalog;
    InputError error;
    std::string bytes;  // libgettextpo opens the file itself: it is checked first
    if (!ReadCatalogBytes(file, bytes, error) || !ReadPoCatalog(file, catalog, error)) {
        Fail(kFailed, error.Text());
        return false;
    }
    for (const PoEntry& entry : catalog.entries) {
        if (entry.obsolete) continue;
        size_t msgidLine = entry.msgidLine ? entry.msgidLine : entry.line;
        if (entry.Translated()) {
            ++counts.translated;
            size_t line = entry.msgstrLine ? entry.msgstrLine : entry.line;
            FindInShown({entry.id, line, entry.msgstr, &entry.msgid, "the translation"}, findings);
            continue;
        }
        entry.FuzzyTranslation() ? ++counts.fuzzy : ++counts.untranslated;
        FindInShown({entry.id, msgidLine, entry.msgid, nullptr, "the base text"}, findings);
        if (reportUntranslated && HasLetters(FromUtf8(entry.msgid))) {
            findings.push_back({msgidLine, entry.id, "untranslated",
                                entry.fuzzy ? "is fuzzy: a module shows the base text"
                                            : "is untranslated: a module shows the base text"});
        }
    }
    return true;
}

// JSON and TSV hold one text a string and no base text: an empty one is untranslated.
bool FindInTable(const std::string& file, CatalogFormat format, CatalogCounts& counts,
                 std::vector<CatalogFinding>& findings) {
    StringTable strings;
    CatalogLines lines;
    InputError error;
    std::string bytes;
    bool read = ReadCatalogBytes(file, bytes, error) &&
                (format == CatalogFormat::kJson ? ReadJsonCatalog(file, bytes, strings, error, &lines)
                                                : ReadTsvCatalog(file, bytes, strings, error, &lines));
    if (!read) {
        Fail(kFailed, error.Text());
        return false;
    }
    for (const auto& entry : strings) {
        entry.second.empty() ? ++counts.untranslated : ++counts.translated;
        FindInShown({entry.first, lines[entry.first], ToUtf8(entry.second), nullptr, "the text"},
                    findings);
    }
    return true;
}

// msgfmt --statistics' own line: "3 translated messages, 1 fuzzy translation, 2 untranslated
// messages." with the counts that are 0 left out, but for translated.
std::string StatisticsLine(const CatalogCounts& counts) {
    auto count = [](size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string line = count(counts.translated, "translated message", "translated messages");
    if (counts.fuzzy) line += ", " + count(counts.fuzzy, "fuzzy translation", "fuzzy translations");
    if (counts.untranslated) {
        line += ", " + count(counts.untranslated, "untranslated message", "untranslated messages");
    }
    return line + ".";
}

std::string CatalogJson(const std::string& file, const CatalogCounts& counts,
                        const std::vector<CatalogFinding>& findings) {
    std::string json = "{\"file\": " + JsonString(file) +
                       ", \"translated\": " + std::to_string(counts.translated) +
                       ", \"fuzzy\": " + std::to_string(counts.fuzzy) +
                       ", \"untranslated\": " + std::to_string(counts.untranslated) +
                       ",\n \"findings\": [";
    bool first = true;
    for (const CatalogFinding& f : findings) {
        json += std::string(first ? "\n" : ",\n") + "  {\"line\": " + std::to_string(f.line) +
                ", \"id\": " + std::to_string(f.id) + ", \"kind\": " + JsonString(f.kind) +
                ", \"message\": " + JsonString(f.message) + "}";
        first = false;
    }
    return json + (first ? "]}\n" : "\n]}\n");
}

}  // namespace

int CheckCatalog(const std::string& file, const Arguments& arguments) {
    auto named = arguments.values.find("--format");
    CatalogFormat format = named == arguments.values.end() ? CatalogFormatOfPath(file)
                                                           : CatalogFormatNamed(named->second);
    if (format == CatalogFormat::kUnknown) {
        return UsageError("which format is " + file + "? Name it with --format po|json|tsv");
    }
    if (format == CatalogFormat::kPo && !PoSupported()) {
        return Fail(kFailed, ".po catalogs need libgettextpo, which this build of mlang lacks");
    }
    CatalogCounts counts;
    std::vector<CatalogFinding> findings;
    bool read = format == CatalogFormat::kPo
                    ? FindInPo(file, arguments.flags.count("--untranslated") != 0, counts, findings)
                    : FindInTable(file, format, counts, findings);
    if (!read) return kFailed;
    bool json = arguments.flags.count("--json") != 0;
    if (json) {
        Print(CatalogJson(file, counts, findings));
    } else {
        for (const CatalogFinding& f : findings) {
            Print(file + ":" + std::to_string(f.line) + ": id " + std::to_string(f.id) + ": " +
                  f.message + "\n");
        }
        if (arguments.flags.count("--stats")) Print(StatisticsLine(counts) + "\n");
    }
    if (!findings.empty()) {
        return Fail(kFailed, std::to_string(findings.size()) + " finding(s) in " + file);
    }
    if (!json) {
        size_t strings = counts.translated + counts.fuzzy + counts.untranslated;
        Print(file + ": " + std::to_string(strings) + " strings, no findings\n");
    }
    return kDone;
}

}  // namespace mlang
