// Whole string tables: dump lists one module's, check compares a component's languages.
#include "mlang.h"

#include "base/errors.h"
#include "catalog/catalog.h"
#include "formats/locale_names.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace mlang {

// Control characters (C0, DEL, C1) as \u escapes, so that none reaches a terminal raw.
std::string JsonString(const std::string& text) {
    // Bytes from 0x80 up that form no C1 control are copied unchanged, so other UTF-8 text stays
    // readable in the JSON.
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(text[i]);
        // Past the end next is 0, which lies outside 0x80..0x9F, so a lone 0xC2 as the last byte
        // is copied and nothing is read beyond the text.
        unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        bool c1 = u == 0xC2 && next >= 0x80 && next <= 0x9F;  // U+0080..U+009F in UTF-8
        if (u == '"' || u == '\\') {
            out += '\\';
            out += text[i];
        } else if (u < 0x20 || u == 0x7F || c1) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", c1 ? next : u);
            out += escaped;
            // The pair gave one escape, so its second byte must not be copied as well.
            if (c1) ++i;
        } else {
            out += text[i];
        }
    }
    return out + "\"";
}

namespace {

// A culture tag, or a language identifier written as a number ("0x0804", "2052").
bool ParseLanguage(const std::string& text, uint16_t& id) {
    // A leading digit decides for a number, so a sign or a blank never reaches strtoul. Base 0
    // reads 0x0804 and 2052 as the same value, and a leading 0 as octal: 010 is 8.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        char* end = nullptr;
        unsigned long value = strtoul(text.c_str(), &end, 0);
        // Trailing characters refuse the whole text, as in 2052x. A number too large for strtoul
        // comes back as ULONG_MAX and fails the range test too.
        if (*end || value > 0xFFFF) return false;
        id = static_cast<uint16_t>(value);
        return true;
    }
    return ml::formats::LangIDOfTag(text, id);
}

// Gives the tag with the number behind it, as in "neutral (0x0000)", or the number alone when the
// identifier has no tag.
std::string LanguageName(uint16_t id) {
    char hex[8];
    snprintf(hex, sizeof(hex), "0x%04X", id);
    std::string tag = id == 0 ? "neutral" : ml::formats::TagOfLangID(id);
    return tag.empty() ? hex : tag + " (" + hex + ")";
}

std::string LanguageList(const std::vector<uint16_t>& ids) {
    std::string out;
    for (uint16_t id : ids) out += (out.empty() ? "" : ", ") + LanguageName(id);
    return out;
}

// One entry of --langs with what was read for it. Each string id checked in a loaded language
// raises exactly one of translated, untranslated and missing, so these three add up to the number
// of ids; withFindings overlaps the first two and leaves out missing strings.
struct Language {
    std::string id;
    bool loaded = false;
    std::string error;  // why it did not load
    StringTable strings;
    // A module holds no fuzzy marks: strings with findings are counted apart.
    size_t translated = 0, untranslated = 0, missing = 0, withFindings = 0;
};

// Why the module file at path gives no strings. A catalog named where a module is wanted is
// told apart from a damaged module: the loader's "incorrect format" would say neither.
std::string ModuleFileError(const std::string& path, DWORD code) {
    // Other codes, such as a file that is not there, already say enough through the system's own
    // text.
    if (code != ml::errors::kErrorBadFormat && code != ml::errors::kErrorBadExeFormat) {
        return path + ": " + SystemErrorText(code, "the file");
    }
    for (const char* catalog : {".po", ".pot", ".json", ".tsv"}) {
        size_t length = strlen(catalog);
        // The size test keeps the subtraction from wrapping and asks for at least one character
        // before the extension. The comparison is case-sensitive and covers the end of the path
        // only, so .po does not match a .pot file.
        if (path.size() > length && path.compare(path.size() - length, length, catalog) == 0) {
            return path + ": a catalog, not a resource module (mlang build " + path +
                   " -o MODULE.dll makes one)";
        }
    }
    return path + ": " + SystemErrorText(code, "the file") +
           " It is no resource module, a PE DLL that holds a string table.";
}

// With --dir the module is read from a file whose name joins name and language without a
// separator: directory out, name app and language de give out/appde.dll. Without it the library
// looks for the module itself. On false, language.error holds the reason.
bool LoadLanguage(const std::string& name, const Arguments& arguments, Language& language) {
    auto dir = arguments.values.find("--dir");
    DWORD error = 0;
    if (dir != arguments.values.end()) {
        std::string path = dir->second + "/" + name + language.id + ".dll";
        if (ReadModuleFileStrings(path, language.strings, error)) return true;
        language.error = ModuleFileError(path, error);
        return false;
    }
    CMultiLang lang;
    if (!lang.LoadResource(FromUtf8(name).c_str(), FromUtf8(language.id).c_str())) {
        language.error = "no module of " + name + " loads: " + LibraryErrorMessage();
        return false;
    }
    // The handle comes from lang, so the strings are listed while lang is still in scope.
    ListModuleStrings(lang.GetResourceHandle(), language.strings);
    return true;
}

// The message is a predicate that FindingLine completes with language and id, as in "de: string 12
// is missing"; for a whole language it is the full error text.
struct Finding {
    std::string language;
    long id;  // -1: the language as a whole
    std::string kind;
    std::string message;
};

// A line break at one end of the reference and not of the translation, or the other way: a host
// that writes the text would run two lines together, and gettext refuses it in a .po.
void FindLineBreaks(const WString& text, const WString& reference, const std::string& referenceName,
                    std::vector<StringFinding>& found) {
    // Each test is paired with the verb its message needs. An empty text counts as having no break
    // at either end.
    const std::pair<const char*, bool (*)(const WString&)> kEnds[] = {
        {"begin", [](const WString& t) { return !t.empty() && t.front() == '\n'; }},
        {"end", [](const WString& t) { return !t.empty() && t.back() == '\n'; }}};
    for (const auto& end : kEnds) {
        bool own = end.second(text);
        // Only presence is compared, so two breaks at the end against one give no finding.
        if (own == end.second(reference)) continue;
        // A translation that lacks the reference's first break reads "does not begin with \n where
        // en's does"; one with an extra break at the end reads "does end with \n where en's does
        // not".
        found.push_back({"line-break", std::string(own ? "does " : "does not ") + end.first +
                                           " with \\n where " + referenceName +
                                           (own ? "'s does not" : "'s does")});
    }
}

// The findings of one language's string id, with the reference's text when it has one.
void FindInLanguage(Language& language, const Language& base, UINT id, bool reportUntranslated,
                    std::vector<Finding>& findings) {
    // Check passes ids gathered from all the languages, so a string can be missing from the
    // reference as well.
    auto own = language.strings.find(id);
    if (own == language.strings.end()) {
        findings.push_back({language.id, static_cast<long>(id), "missing", "is missing"});
        ++language.missing;
        return;
    }
    auto inBase = base.strings.find(id);
    // The reference is recognised by its address, so base must be an element of the same vector as
    // language. It is then not compared with itself.
    bool hasReference = &language != &base && inBase != base.strings.end();
    const WString& text = own->second;
    // Placeholders on either side make the string a pattern, so a translation that lost all of
    // them is still examined as one.
    bool isPattern = PlaceholderCount(text) > 0 ||
                     (hasReference && PlaceholderCount(inBase->second) > 0);
    std::vector<StringFinding> found;
    FindInString(text, isPattern, found);
    if (hasReference) {
        Signature expected = SignatureOf(inBase->second);
        Signature actual = SignatureOf(text);
        // A refused pattern is a finding of its own, in the reference too.
        if (expected.valid && actual.valid && expected.classes != actual.classes) {
            found.push_back({"placeholders", "has " + Describe(actual) + " where " + base.id +
                                                 " has " + Describe(expected)});
        }
        FindLineBreaks(text, inBase->second, base.id, found);
    }
    // This needs exact equality. The reference's own strings, and ids the reference lacks, have
    // nothing to equal and count as translated.
    bool same = hasReference && text == inBase->second;
    // --untranslated decides only whether equal text becomes a finding; the counter below rises
    // either way, also for text without letters.
    if (same && reportUntranslated && HasLetters(text)) {
        found.push_back({"untranslated", "is the same as " + base.id + "'s"});
    }
    if (same) {
        ++language.untranslated;
    } else {
        ++language.translated;
    }
    // A string counts once here, however many findings it has.
    if (!found.empty()) ++language.withFindings;
    for (const StringFinding& f : found) {
        findings.push_back({language.id, static_cast<long>(id), f.kind, f.message});
    }
}

std::string FindingLine(const Finding& finding) {
    if (finding.id < 0) return finding.language + ": " + finding.message;
    return finding.language + ": string " + std::to_string(finding.id) + " " + finding.message;
}

std::string StatsLine(const Language& language) {
    // The counters of a language that did not load are still zero and would read like a result.
    if (!language.loaded) return language.id + ": not read";
    return language.id + ": " + std::to_string(language.translated) + " translated, " +
           std::to_string(language.untranslated) + " untranslated, " +
           std::to_string(language.missing) + " missing; " +
           std::to_string(language.withFindings) + " with findings";
}

// Languages that did not load are listed too, with read false and zero counters, and the reason
// stands among the findings. The strings value is the number of distinct ids over the languages.
std::string CheckJson(const std::string& name, const std::vector<Language>& languages,
                      const Language& base, size_t strings, const std::vector<Finding>& findings) {
    std::string json = "{\"component\": " + JsonString(name) + ", \"reference\": " +
                       JsonString(base.id) + ", \"strings\": " + std::to_string(strings) +
                       ",\n \"languages\": [";
    bool first = true;
    for (const Language& l : languages) {
        json += std::string(first ? "\n" : ",\n") + "  {\"language\": " + JsonString(l.id) +
                ", \"read\": " + (l.loaded ? "true" : "false") +
                ", \"translated\": " + std::to_string(l.translated) +
                ", \"untranslated\": " + std::to_string(l.untranslated) +
                ", \"missing\": " + std::to_string(l.missing) +
                ", \"with_findings\": " + std::to_string(l.withFindings) + "}";
        first = false;
    }
    json += "],\n \"findings\": [";
    first = true;
    for (const Finding& f : findings) {
        json += std::string(first ? "\n" : ",\n") + "  {\"language\": " + JsonString(f.language) +
                ", \"id\": " + (f.id < 0 ? std::string("null") : std::to_string(f.id)) +
                ", \"kind\": " + JsonString(f.kind) + ", \"message\": " +
                JsonString(FindingLine(f)) + "}";
        first = false;
    }
    // When first is still true there were no findings, and the array closes on the same line as
    // [].
    return json + (first ? "]}\n" : "\n]}\n");
}

}  // namespace

// Empty items are dropped, so "de,,fr," gives de and fr. Blanks are kept as part of an item, and
// duplicates stay.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // Without a further comma the count is npos, which takes the rest of the list.
        std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

int Dump(const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    if (!ParseArguments(args, {"--json"}, {"--lang"}, arguments, error)) return UsageError(error);
    if (arguments.positional.size() != 1) return UsageError("dump takes one module FILE");
    const std::string& file = arguments.positional[0];
    // An int, while identifiers are 16 bits wide; kLoaderLanguage stands for no --lang given.
    int language = kLoaderLanguage;
    auto lang = arguments.values.find("--lang");
    if (lang != arguments.values.end()) {
        uint16_t id = 0;
        if (!ParseLanguage(lang->second, id)) {
            return UsageError("--lang takes a culture tag (zh-CN) or a language identifier "
                              "(0x0804): " + lang->second);
        }
        language = id;
    }
    ModuleTable table;
    DWORD code = 0;
    if (!ReadModuleFileTable(file, language, table, code)) {
        return Fail(kFailed, ModuleFileError(file, code));
    }
    // The file was read, but the language asked for is not in it; the message names those it does
    // hold. Without --lang an empty listing is no failure here.
    if (language != kLoaderLanguage && table.read.empty()) {
        return Fail(kFailed, file + " holds no strings in " +
                                 LanguageName(static_cast<uint16_t>(language)) +
                                 (table.held.empty() ? "" : "; it holds " + LanguageList(table.held)));
    }
    // A module with several tables: say which one this is, where the listing cannot.
    if (language == kLoaderLanguage && table.held.size() > 1) {
        std::vector<uint16_t> read(table.read.begin(), table.read.end());
        // Fail is used for its output to stderr: the listing on stdout stays unmixed, and the
        // ignored kDone leaves the command's result alone.
        Fail(kDone, file + " holds strings in " + LanguageList(table.held) + "; listed: " +
                        LanguageList(read) + ", as a host's loader takes them (--lang L for one)");
    }
    if (!arguments.flags.count("--json")) {
        for (const auto& entry : table.strings) {
            Print(std::to_string(entry.first) + "\t" + TsvField(ToUtf8(entry.second)) + "\n");
        }
        return kDone;
    }
    std::string json = "{\"file\": " + JsonString(file) + ", \"strings\": [";
    bool first = true;
    for (const auto& entry : table.strings) {
        json += std::string(first ? "\n" : ",\n") + "  {\"id\": " + std::to_string(entry.first) +
                ", \"text\": " + JsonString(ToUtf8(entry.second)) + "}";
        first = false;
    }
    json += first ? "]" : "\n]";
    // Writes identifiers as decimal numbers, 2052 for 0x0804, each beside its tag.
    auto list = [](const std::vector<uint16_t>& ids) {
        std::string out;
        for (uint16_t id : ids) {
            out += std::string(out.empty() ? "" : ", ") + "{\"langid\": " + std::to_string(id) +
                   ", \"tag\": " + JsonString(ml::formats::TagOfLangID(id)) + "}";
        }
        return "[" + out + "]";
    };
    std::vector<uint16_t> read(table.read.begin(), table.read.end());
    Print(json + ",\n \"languages\": " + list(table.held) + ", \"read\": " + list(read) + "}\n");
    return kDone;
}

int Check(const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    if (!ParseArguments(args, {"--untranslated", "--stats", "--json"},
                        {"--langs", "--ref", "--dir", "--format"}, arguments, error)) {
        return UsageError(error);
    }
    if (arguments.positional.size() != 1) {
        return UsageError("check takes one component NAME or one catalog FILE");
    }
    // --langs takes precedence: with it the argument is a component name, even one that ends like
    // a catalog file.
    auto list = arguments.values.find("--langs");
    // A catalog is checked as it stands, by its name or --format.
    if (list == arguments.values.end() &&
        (arguments.values.count("--format") ||
         CatalogFormatOfPath(arguments.positional[0]) != CatalogFormat::kUnknown)) {
        return CheckCatalog(arguments.positional[0], arguments);
    }
    if (list == arguments.values.end()) return UsageError("check needs --langs L1,L2,...");
    const std::string& name = arguments.positional[0];
    bool json = arguments.flags.count("--json") != 0;

    // The vector is filled completely before base refers into it; growing it later would
    // invalidate that reference and the address test in FindInLanguage.
    std::vector<Language> languages;
    for (const std::string& id : SplitList(list->second)) {
        languages.emplace_back();
        languages.back().id = id;
    }
    // A list of commas alone ends here, so languages[reference] below always exists.
    if (languages.empty()) return UsageError("--langs names no language");
    auto ref = arguments.values.find("--ref");
    // Without --ref the first language listed is the reference. With it the spelling must match
    // exactly, and the first of several equal entries is taken.
    size_t reference = 0;
    if (ref != arguments.values.end()) {
        while (reference < languages.size() && languages[reference].id != ref->second) ++reference;
        if (reference == languages.size()) return UsageError("--ref must be one of --langs");
    }

    std::vector<Finding> findings;
    // The sorted union of the ids: findings come out by id, and within one id in the order of
    // --langs.
    std::set<UINT> identifiers;
    for (Language& language : languages) {
        language.loaded = LoadLanguage(name, arguments, language);
        if (!language.loaded) {
            // A language that fails to load does not stop the run; the others are still compared,
            // and this finding makes the command fail at the end.
            findings.push_back({language.id, -1, "unreadable", language.error});
            if (!json) Fail(kFailed, language.id + ": " + language.error);
        }
        for (const auto& entry : language.strings) identifiers.insert(entry.first);
    }
    const Language& base = languages[reference];
    bool reportUntranslated = arguments.flags.count("--untranslated") != 0;
    for (UINT id : identifiers) {
        for (Language& language : languages) {
            if (!language.loaded) continue;
            // Marks where this call's findings start, so that text output prints just the new ones
            // as they arise. JSON waits until the totals are known.
            size_t before = findings.size();
            FindInLanguage(language, base, id, reportUntranslated, findings);
            if (json) continue;
            for (size_t i = before; i < findings.size(); ++i) Print(FindingLine(findings[i]) + "\n");
        }
    }
    if (json) {
        // The counters are always part of the JSON, so --stats matters for text output only.
        Print(CheckJson(name, languages, base, identifiers.size(), findings));
    } else if (arguments.flags.count("--stats")) {
        for (const Language& language : languages) Print(StatsLine(language) + "\n");
    }
    // Load failures are in findings too, so getting past this means that every language was read
    // and nothing was reported.
    if (!findings.empty()) {
        return Fail(kFailed, std::to_string(findings.size()) + " finding(s) in " + name);
    }
    // With --json the document is already complete, and a further line would break it for a
    // parser.
    if (!json) {
        Print(name + ": " + std::to_string(identifiers.size()) + " strings agree in " +
              std::to_string(languages.size()) + " languages\n");
    }
    return kDone;
}

}  // namespace mlang
