// What the library leaves unsaid: why a load found no module, which file behind an answer is
// missing or refused, and the spelling of a language tag that would load. Each verdict is the
// library's own (its loader's report, its registry seam, its login reader), told in words.
#include "mlang.h"

#include "base/errors.h"
#include "formats/locale_names.h"
#include "formats/login_text.h"
#include "language/language.h"
#include "language/web_client_lang.h"
#include "platform/platform.h"
#include "resource/loading.h"

#include <string.h>

namespace mlang {

namespace {

// A module loaded to learn whether it loads, released as it goes.
struct ProbeSlot {
    // Handed with language to ml::LoadResource as the place for its result. The destructor frees a
    // non-null module, so a probe must not be copied: both copies would free the same one.
    HINSTANCE module = nullptr;
    WCHAR language[ml::kLangIDCapacity] = {0};
    ~ProbeSlot() {
        if (module) ml::platform::ModuleFree(module);
    }
};

// Only ASCII letters change, whatever the C locale is, so bytes of a UTF-8 sequence pass through
// untouched.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A tag as module names write it: language in lower case, a script in title case, a region in
// upper case, joined by hyphens ("zh_cn" -> "zh-CN").
std::string CanonicalTag(const std::string& tag) {
    std::string out;
    size_t begin = 0, index = 0;
    for (;;) {
        size_t end = tag.find_first_of("-_", begin);
        std::string part = tag.substr(begin, end == std::string::npos ? end : end - begin);
        for (size_t i = 0; i < part.size(); ++i) {
            // Length decides what a part is, and index 0 is always the language: in "ZH_hant_hk"
            // the first part becomes "zh", the four letters "Hant" and the last two "HK". Parts of
            // any other length are put in lower case.
            bool upper = (index > 0 && part.size() == 2) || (part.size() == 4 && i == 0 && index > 0);
            part[i] = upper ? Upper(part[i]) : Lower(part[i]);
        }
        // An empty part is kept, so "zh_" gives "zh-" and the malformed shape stays visible.
        out += (index++ ? "-" : "") + part;
        if (end == std::string::npos) return out;
        begin = end + 1;
    }
}

struct Spelling {
    // The spelling to try in place of the one given; why completes the hint that SpellingHint
    // builds.
    std::string tag;
    std::string why;
};

// The spellings a mistyped tag may have meant, each with what was wrong.
std::vector<Spelling> SpellingsOf(const std::string& language) {
    // One tag may yield two spellings: "zh_Hant_HK" gives "zh-Hant-HK" for the underscore and then
    // "zh-HK" for the script. The result is empty when neither mistake is present.
    std::vector<Spelling> out;
    std::string canonical = CanonicalTag(language);
    // Letter case is no mistake: the loader matches file names as Windows does, on both builds.
    if (language.find('_') != std::string::npos) {
        out.push_back({canonical, "module names write a culture tag with a hyphen, not \"_\""});
    }
    // Script subtags name no module: the Chinese modules are named by region.
    for (const char* script : {"zh-Hans", "zh-Hant"}) {
        // The comparison relies on CanonicalTag having written the script in title case, so
        // "ZH-HANS" matches too.
        if (canonical.compare(0, 7, script) != 0) continue;
        // The region begins at index 8, after the seven characters of the script tag and a hyphen.
        // A bare "zh-Hans" has none and falls to CN by its last letter, as "zh-Hant" falls to TW.
        std::string region = canonical.size() >= 10 ? canonical.substr(8, 2) : "";
        if (region.empty()) region = script[6] == 's' ? "CN" : "TW";
        out.push_back({"zh-" + region, std::string(script) + " is a script: modules are named by region"});
    }
    return out;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string TriedText(const ml::LoadReport& report) {
    std::string out;
    // Attempts are told in the order the loader made them, joined by "; ". With none in the report
    // the result is empty, which WhyNoModule takes as a sign to ask for the library's message.
    for (int i = 0; i < report.triedCount; ++i) {
        const ml::LoadReport::Tried& tried = report.tried[i];
        std::string path = ToUtf8(tried.path);
        // With no install path both attempts name the same bare file.
        if (i > 0 && path == ToUtf8(report.tried[i - 1].path)) continue;
        out += std::string(out.empty() ? "" : "; ") + "tried " +
               (path.empty() ? "a path longer than 260 characters" : path) + " (" +
               SystemErrorText(tried.error, "the file") + ")";
    }
    return out;
}

}  // namespace

// Notes keep their order and nothing is printed until Tell, so a caller can gather them first and
// then decide.
void Diagnosis::Note(const std::string& text) { notes.push_back(text); }

void Diagnosis::Tell() const {
    // Fail is used for its message alone; the code it returns is dropped, and the caller chooses
    // the exit code.
    for (const std::string& note : notes) Fail(kFailed, note);
}

// A spelling is offered only after it has really loaded, and the first that loads ends the search.
// For "zh_Hant" the loader is asked for "zh-Hant" and, if that fails, for "zh-TW". An empty string
// means there is no hint.
std::string SpellingHint(const std::string& name, const std::string& language) {
    for (const Spelling& spelling : SpellingsOf(language)) {
        if (spelling.tag == language) continue;
        WString wideName = FromUtf8(name);
        WString tag = FromUtf8(spelling.tag);
        // Declared inside the loop, so a probe's module is released before the next spelling is
        // tried and again before the hint is returned.
        ProbeSlot probe;
        ml::LoadReport report;
        if (!ml::LoadResource(wideName.c_str(), tag.c_str(), {probe.module, probe.language},
                              &report)) {
            continue;
        }
        return "hint: " + language + " is written " + spelling.tag + " (" + spelling.why +
               "): " + ToUtf8(report.path) + " loads";
    }
    return std::string();
}

// Repeats the load to get a report, so it describes the state at the time of this call and not
// that of the caller's earlier failure.
std::string WhyNoModule(const std::string& name, const std::string& language) {
    WString wideName = FromUtf8(name);
    WString tag = FromUtf8(language);
    // Checked before the load so that the answer names the bad character and not a missing file.
    if (!ml::IsPathSafeLanguage(tag.c_str())) {
        return Quoted(language) + " cannot be part of a file name (it holds a path separator, "
               "a colon or a control character)";
    }
    ProbeSlot probe;
    ml::LoadReport report;
    if (ml::LoadResource(wideName.c_str(), tag.c_str(), {probe.module, probe.language}, &report)) {
        return "it loads now: " + ToUtf8(report.path);
    }
    std::string why = TriedText(report);
    // Read before SpellingHint, which makes loads of its own.
    if (why.empty()) why = LibraryErrorMessage();
    std::string hint = SpellingHint(name, language);
    return hint.empty() ? why : why + "; " + hint;
}

// Words an existing report without loading anything again, and so gives no spelling hint.
std::string WhyNoModule(const ml::LoadReport& report) { return TriedText(report); }

void DiagnoseRegistry(Diagnosis& out) {
    std::string store;
    // Without a readable store the values below cannot be examined, and DiagnoseStoreFile has been
    // given out for its own notes.
    if (!DiagnoseStoreFile(out, store)) return;
    // One row for each value the library needs: where it is, the room in bytes that the library
    // gives it, how a note names it, and what follows from its absence.
    struct Value {
        const WCHAR* key;
        const WCHAR* name;
        DWORD bytes;
        const char* shown;
        const char* without;
    };
    const Value values[] = {
        {ml::kInstallPathKey, ML_TEXT(""), ml::kInstallPathBytes, "its default value (@=)",
         "no install path: modules are loaded by bare file name"},
        {ml::kSetupKey, ML_TEXT("DefaultLanguage"), ml::kLanguageBytes, "value \"DefaultLanguage\"",
         "no language for a host of no known kind, nor with --registry"},
    };
    for (const Value& value : values) {
        std::string key = "[HKEY_LOCAL_MACHINE\\" + ToUtf8(value.key) + "]";
        ml::platform::RegistryKey opened = ml::platform::RegistryOpen(value.key);
        if (!opened) {
            out.Note(store + " has no key " + key + ": " + value.without);
            continue;
        }
        // One element more than the query may fill, all zero, so the text is terminated even when
        // the stored value has no terminator.
        std::vector<WCHAR> data(value.bytes / sizeof(WCHAR) + 1, 0);
        DWORD size = value.bytes;
        long status = ml::platform::RegistryQuery(opened, value.name, data.data(), &size);
        // Closed before the status is judged, so each branch below leaves no open key.
        ml::platform::RegistryClose(opened);
        // The value does not fit in the room given for it. The limit shown leaves out one
        // character for the terminator.
        if (status == ml::errors::kErrorMoreData) {
            out.Note(store + ": " + value.shown + " of " + key + " is longer than " +
                     std::to_string(value.bytes / sizeof(WCHAR) - 1) +
                     " characters, so it reads as empty: " + value.without);
        } else if (status != 0 || data[0] == 0) {
            out.Note(store + ": key " + key + " has no " + value.shown + ": " + value.without);
        }
    }
    WCHAR installPath[ml::kPathCapacity] = {0};
    DWORD size = ml::kInstallPathBytes;
    // Read through the library's own reader, so the path tested is the one the library would get.
    // An empty path has been noted above and is passed over here.
    ml::ReadRegistryString(ml::kInstallPathKey, ML_TEXT(""), installPath, &size);
    if (installPath[0] && !ml::platform::IsAbsolutePath(installPath)) {
        out.Note(store + ": the install path " + Quoted(ToUtf8(installPath)) +
                 " is not absolute, so it is not used: write the folder's full path");
    }
}

// Follows the steps of reading the file and stops at the first that fails. It must be called only
// when the file gave no language: the last note says so without testing it.
void DiagnoseLoginFile(const ml::Resolution& resolution, Diagnosis& out) {
    std::string path = ToUtf8(resolution.loginFile);
    // The kind may be null, and a std::string must not be built from a null pointer.
    std::string kind = resolution.host.kind ? ToUtf8(resolution.host.kind) : "";
    if (path.empty()) {
        out.Note("the login file's path is longer than 260 characters: it is not read");
        return;
    }
    std::string wanted = "<languageid subid=\"" + kind + "\" name=\"...\"/>";
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    if (!ReadInputFile(path, ml::kMaxLoginFileBytes, bytes, error)) {
        if (error == kErrorFileTooLarge) {
            out.Note(path + " is larger than 1 MiB, more than a login file holds: it is not read");
        } else if (error == ml::errors::kErrorFileNotFound ||
                   error == ml::errors::kErrorPathNotFound) {
            out.Note(path + " does not exist: a host of kind " + kind +
                     " takes its language from it alone (write a z9login file with " + wanted + ")");
        } else {
            out.Note(path + " cannot be read: " + SystemErrorText(error, "the file"));
        }
        return;
    }
    ml::LoginText text;
    if (ml::DecodeLoginText(bytes.data(), bytes.size(), text) == ml::LoginTextCheck::kNotWellFormed) {
        out.Note(path + ": its bytes are refused: a login file is UTF-8, UTF-16 with a "
                 "byte-order mark or in the code page its XML declaration names, every byte "
                 "defined there, with no <!DOCTYPE>");
        return;
    }
    size_t line = 0;
    std::string why;
    XmlVerdict verdict = ReadLoginXml(text, line, why);
    if (verdict == XmlVerdict::kNotWellFormed) {
        out.Note(path + ":" + std::to_string(line) + ": not well-formed XML: " + why);
        return;
    }
    // A clear well-formed verdict leaves the missing entry as the cause. Any other verdict that
    // gets this far could not settle the XML, so the note names both possibilities.
    out.Note(path + (verdict == XmlVerdict::kWellFormed ? "" : " is not well-formed XML, or it") +
             " names no language for host kind " + kind + ": it needs " + wanted +
             " inside <z9login>");
}

// Returns true when a configuration file is at fault, and false when the notes only inform. It
// adds nothing when the path resolved and the first attempt loaded.
bool DiagnoseFallback(const std::string& name, const ml::Resolution& resolution, bool resolved,
                      const ml::LoadReport& report, Diagnosis& out) {
    if (resolved && report.attempt == ml::LoadAttempt::kFirstPath) return false;
    // Every fallback reads the install path, so the store is told; it is the cause when it gave
    // the language or, with no web-client language, the first attempt's folder.
    WCHAR web[ml::kWebClientLangCapacity] = {0};
    GetWebClientLang(web);
    bool storeDecided = resolution.source == ml::LanguageSource::kRegistryFlag ||
                        resolution.source == ml::LanguageSource::kNoKnownHost || !web[0];
    DiagnoseRegistry(out);
    // Asked straight after the registry notes and before those on the login file, the spelling and
    // the locale, so that these do not count against the store.
    bool broken = storeDecided && out.Broken();
    if (resolution.source == ml::LanguageSource::kLoginFile && !resolution.language[0]) {
        DiagnoseLoginFile(resolution, out);
        broken = true;
    }
    if (resolved && resolution.language[0]) {
        // The path resolved with a language, yet the first attempt did not load, so the tag itself
        // is suspected.
        std::string hint = SpellingHint(name, ToUtf8(resolution.language));
        if (!hint.empty()) out.Note(hint);
        // A misspelt language from the store or the login file is that file's fault.
        broken = broken || (!hint.empty() && resolution.source != ml::LanguageSource::kWebClient);
    }
    // The fallback's language is the system's: told, though it is no cause.
    DiagnoseLocaleFile(out);
    return broken;
}

// Resolves and loads with the same name and registry flag, so the two results describe one
// request: the first says where the language came from, the second which attempt succeeded. The
// return value covers configuration only; that nothing loaded shows in the notes.
bool ExplainHostLoad(const std::string& name, int registry, Diagnosis& out) {
    WString wideName = FromUtf8(name);
    WCHAR path[ml::kPathCapacity] = {0};
    WCHAR recorded[ml::kLangIDCapacity] = {0};
    ml::Resolution resolution;
    bool resolved = ml::ResolveResourcePath(wideName.c_str(), path, ml::kPathCapacity, registry,
                                            recorded, resolution) == 1;
    ProbeSlot probe;
    ml::LoadReport report;
    // The return value is not needed, as report.attempt tells which attempt loaded, if any.
    ml::LoadResource(wideName.c_str(), registry, {probe.module, probe.language}, &report);
    bool broken = DiagnoseFallback(name, resolution, resolved, report, out);
    // Added last, so the possible causes are told before the list of paths tried.
    if (report.attempt == ml::LoadAttempt::kNone) out.Note(WhyNoModule(report));
    return broken;
}

}  // namespace mlang
