// The .po side that needs no reader: the header, the strings a module shows, and merging by
// string id. Shared by every build, with or without libgettextpo.
#include "catalog.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <set>

namespace mlang {

// Builds and edits .po headers as plain "Field: value" lines, turns a catalog into the string
// table a module shows, and merges catalogs by numeric string id. PoHeaderField and
// WithHeaderField are the reader and writer that the other header code goes through.
// MergePoCatalogs takes the entry list and source text from the template and the translations from
// the older catalog; ExportIntoPoCatalog runs that merge first, then overlays the text a module
// really shows. Inputs are left untouched, and results come back as new values or through out
// parameters.
const char kPluralAdvice[] =
    "plural entries are not supported: a string table has no plural selection. Give each form "
    "a string id of its own, one entry each, and have the host load the form's id for its count";

namespace {

// Strips a carriage return only at the end, so a value from a CRLF header such as " de\r" comes
// out as "de".
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // UTF-8 text can be where char is signed.
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Converts a tag to the underscore form .po headers use: "pt-BR" becomes "pt_BR".
// PoCatalog::Language does the reverse.
std::string PoLanguage(const std::string& tag) {
    std::string out = tag;
    for (char& c : out) c = c == '-' ? '_' : c;
    return out;
}

}  // namespace

// Matches the field name case-sensitively at the start of a line, and the first match wins. A
// missing field and a blank one both give "", so callers cannot tell them apart here; EditorHeader
// does its own presence test for that reason.
std::string PoHeaderField(const std::string& header, const char* field) {
    // The colon is part of the key so that "Language" does not match a "Language-Team:" line.
    std::string key = std::string(field) + ":";
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(at, end - at);
        if (line.compare(0, key.size(), key) == 0) return Trim(line.substr(key.size()));
        at = end + 1;
    }
    return "";
}

std::string PoCatalog::Language() const {
    std::string language = PoHeaderField(header, "Language");
    for (char& c : language) c = c == '_' ? '-' : c;
    return language;
}

std::string PoDateNow() {
    time_t now = time(nullptr);
    // A build that sets it writes the same catalog twice.
    if (const char* epoch = getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        long long seconds = strtoll(epoch, &end, 10);
        // An empty value, trailing characters or a negative number leave the clock's time in
        // place. A value of "86400" gives "1970-01-02 00:00+0000".
        if (*epoch && !*end && seconds >= 0) now = static_cast<time_t>(seconds);
    }
    // gmtime's one buffer is safe here: mlang writes catalogs on one thread.
    const struct tm* utc = gmtime(&now);
    char text[32];
    if (!utc || !strftime(text, sizeof text, "%Y-%m-%d %H:%M+0000", utc)) return "";
    return text;
}

// Accepts either separator, since the tag is normalized first: "de-AT" and "de_AT" are both looked
// up as "de". An unknown or empty language gives "", which callers take as leaving Plural-Forms
// out.
std::string PluralFormsOf(const std::string& language) {
    std::string tag = PoLanguage(language);
    std::string primary = tag.substr(0, tag.find('_'));
    for (char& c : primary) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The forms gettext's manual gives for each language family.
    static const struct {
        const char* languages;
        const char* forms;
    } kForms[] = {
        {" ja ko vi th zh ", "nplurals=1; plural=0;"},
        {" en de nl sv da nb nn no fo fi et it es pt gl ca el bg hu he id tr eo ",
         "nplurals=2; plural=(n != 1);"},
        {" fr ", "nplurals=2; plural=(n > 1);"},
        {" ru uk be sr hr bs ",
         "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
         "(n%100<10 || n%100>=20) ? 1 : 2);"},
        {" pl ", "nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && "
                 "(n%100<10 || n%100>=20) ? 1 : 2);"},
        {" cs sk ", "nplurals=3; plural=(n==1) ? 0 : (n>=2 && n<=4) ? 1 : 2;"},
    };
    if (primary.empty()) return "";
    // Must come before the table, where plain "pt" is listed with n != 1. For a count of 0 that
    // rule picks form 1, while the Brazilian one picks form 0.
    if (Lower(tag) == "pt_br") return "nplurals=2; plural=(n > 1);";
    for (const auto& family : kForms) {
        // The spaces around the code, matched by those in each list, make this a whole-word
        // search, so a code cannot match part of another or straddle two.
        if (strstr(family.languages, (" " + primary + " ").c_str())) return family.forms;
    }
    return "";
}

// Replaces the field where it stands, or appends it when absent. Only the first matching line is
// rewritten; later duplicates pass through. The value must be a single line, as it is written
// without escaping.
std::string WithHeaderField(const std::string& header, const char* field,
                            const std::string& value) {
    const std::string key = std::string(field) + ":";
    std::string out;
    bool set = false;
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(at, end - at);
        if (!set && line.compare(0, key.size(), key) == 0) {
            line = key + " " + value;
            set = true;
        }
        // Each line is written back with a newline even if the last one lacked it, so an appended
        // field starts on a line of its own.
        out += line + "\n";
        at = end + 1;
    }
    if (!set) out += key + " " + value + "\n";
    return out;
}

// Adds only the fields that are absent. A field present with a blank value counts as there and
// keeps its blank, and existing values are not overwritten.
std::string EditorHeader(const std::string& header) {
    std::string out = header;
    // Captures the header by reference, so each test sees the fields added before it.
    auto has = [&](const char* field) {
        const std::string key = std::string(field) + ":";
        return out.compare(0, key.size(), key) == 0 || out.find("\n" + key) != std::string::npos;
    };
    const std::pair<const char*, const char*> kFields[] = {
        {"Project-Id-Version", ""}, {"PO-Revision-Date", ""}, {"Last-Translator", ""},
        {"Language-Team", ""},      {"Language", ""},        {"MIME-Version", "1.0"},
        {"Content-Transfer-Encoding", "8bit"}};
    for (const auto& field : kFields) {
        if (!has(field.first)) out = WithHeaderField(out, field.first, field.second);
    }
    // Read after the loop from the finished header. If Language was just added blank, the lookup
    // gives "" and no Plural-Forms line is written.
    std::string forms = PluralFormsOf(PoHeaderField(out, "Language"));
    if (!forms.empty() && !has("Plural-Forms")) out = WithHeaderField(out, "Plural-Forms", forms);
    return out;
}

// An empty language means a template: it gets a creation date, a blank revision date and no
// Plural-Forms.
std::string PoHeader(const std::string& language) {
    std::string header = "Project-Id-Version: \n";
    // A template is created; a translation is revised.
    header += language.empty() ? "POT-Creation-Date: " + PoDateNow() + "\nPO-Revision-Date: \n"
                               : "PO-Revision-Date: " + PoDateNow() + "\n";
    header += "Last-Translator: \n"
              "Language-Team: \n"
              "Language: " + PoLanguage(language) + "\n"
              "MIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=UTF-8\n"
              "Content-Transfer-Encoding: 8bit\n";
    std::string forms = PluralFormsOf(language);
    if (!forms.empty()) header += "Plural-Forms: " + forms + "\n";
    return header + "X-Generator: mlang\n";
}

// Untranslated entries fall back to the msgid, as do fuzzy ones unless useFuzzy is set. The first
// invalid UTF-8 stops the run with that entry's line in the error, and out then holds just the
// entries before it. If an id repeats, the last entry wins.
bool PoStrings(const std::string& file, const PoCatalog& catalog, bool useFuzzy,
               StringTable& out, InputError& error) {
    out.clear();
    for (const PoEntry& entry : catalog.entries) {
        if (entry.obsolete) continue;
        bool translated = !entry.msgstr.empty() && (!entry.fuzzy || useFuzzy);
        WString text;
        size_t badAt = 0;
        if (!DecodeUtf8(translated ? entry.msgstr : entry.msgid, text, badAt)) {
            error = InputError{file, entry.line, "invalid UTF-8"};
            return false;
        }
        out[entry.id] = std::move(text);
    }
    return true;
}

// The result lists the template's live entries in template order, then whatever the translation
// has left over, marked obsolete.
PoCatalog MergePoCatalogs(const PoCatalog& translation, const PoCatalog& templ,
                          MergeSummary& summary) {
    summary = MergeSummary();
    // These point into translation.entries, which stays unchanged for the whole merge. For
    // repeated ids, the last active entry wins but the first obsolete one does, because emplace
    // does not overwrite.
    std::map<UINT, const PoEntry*> active, obsolete;
    for (const PoEntry& entry : translation.entries) {
        if (!entry.obsolete) {
            active[entry.id] = &entry;
        } else {
            // An obsolete entry's id is taken from its context. One whose context does not parse
            // cannot be revived, but is still carried over at the end.
            UINT id = 0;
            if (ParseStringId(entry.context, id)) obsolete.emplace(id, &entry);
        }
    }
    // The translation's header and leading comments, as msgmerge keeps them, with the
    // template's creation date.
    PoCatalog merged;
    merged.header = translation.header.empty() ? templ.header : translation.header;
    merged.headerComments = translation.header.empty() && translation.headerComments.empty()
                                ? templ.headerComments
                                : translation.headerComments;
    merged.headerFuzzy = translation.header.empty() ? templ.headerFuzzy : translation.headerFuzzy;
    std::string created = PoHeaderField(templ.header, "POT-Creation-Date");
    if (!created.empty() && !translation.header.empty()) {
        merged.header = WithHeaderField(merged.header, "POT-Creation-Date", created);
    }
    std::map<UINT, bool> inTemplate;
    for (const PoEntry& base : templ.entries) {
        if (base.obsolete) continue;
        inTemplate[base.id] = true;
        // Starts from the template's entry for its msgid and notes, then drops any translation
        // state, so that only the older catalog can supply it.
        PoEntry entry = base;
        entry.msgstr.clear();
        entry.fuzzy = false;
        entry.previousMsgid.clear();
        entry.previousContext.clear();
        entry.comments.clear();
        entry.context = std::to_string(base.id);
        auto own = active.find(base.id);
        // An active entry takes precedence; the obsolete one is consulted only when there is none.
        const PoEntry* old = own != active.end() ? own->second : nullptr;
        bool revived = false;
        if (!old) {
            auto gone = obsolete.find(base.id);
            if (gone != obsolete.end()) old = gone->second, revived = true;
        }
        if (!old) {
            ++summary.added;
        } else {
            entry.msgstr = old->msgstr;
            entry.comments = old->comments;
            // The template's notes for translators and source references where it has any;
            // ours otherwise (a template mlang exported has none).
            if (entry.extracted.empty()) entry.extracted = old->extracted;
            if (entry.references.empty()) entry.references = old->references;
            bool changed = old->msgid != base.msgid;
            if (!changed && !revived) {
                entry.fuzzy = old->fuzzy;
                entry.previousMsgid = old->previousMsgid;
                entry.previousContext = old->previousContext;
            } else {
                // Changed source text or a revived entry needs a translator's look, so a
                // translation is kept but marked fuzzy. An empty msgstr has nothing to check and
                // stays plain untranslated.
                entry.fuzzy = !old->msgstr.empty();
                // A fuzzy translation was made from its previous text, not from its msgid.
                if (changed) {
                    // If "Open" was translated and the source became "Open file", the previous
                    // text is "Open". Should it then become "Open a file" while still fuzzy,
                    // "Open" is kept, as that is what the msgstr translates.
                    entry.previousMsgid = old->fuzzy && !old->previousMsgid.empty()
                                              ? old->previousMsgid
                                              : old->msgid;
                }
            }
            // Counts only entries that turned fuzzy in this merge; those already fuzzy count as
            // kept.
            if (entry.fuzzy && !old->fuzzy) {
                ++summary.fuzzy;
            } else {
                ++summary.kept;
            }
        }
        merged.entries.push_back(std::move(entry));
    }
    for (const PoEntry& entry : translation.entries) {
        UINT id = entry.id;
        // For an obsolete entry ParseStringId overwrites id from the context. If that fails, the
        // entry is not compared with the template and is carried over as it is.
        bool numbered = !entry.obsolete || ParseStringId(entry.context, id);
        if (numbered && inTemplate.count(id)) continue;
        PoEntry gone = entry;
        // Entries that were obsolete beforehand are not counted again.
        if (!gone.obsolete) ++summary.obsolete;
        gone.obsolete = true;
        merged.entries.push_back(std::move(gone));
    }
    return merged;
}

// Treats the fresh export as the template, then copies in the module's text where it differs from
// the merged translation. On return, updated counts the changed entries that given already knew;
// new ones are in summary.added.
PoCatalog ExportIntoPoCatalog(const PoCatalog& given, const PoCatalog& fresh,
                              MergeSummary& summary, size_t& updated) {
    updated = 0;
    PoCatalog merged = MergePoCatalogs(given, fresh, summary);
    // Includes ids of obsolete entries, so a revived string is not taken for a new one.
    std::set<UINT> known;
    for (const PoEntry& entry : given.entries) {
        UINT id = entry.id;
        if (!entry.obsolete || ParseStringId(entry.context, id)) known.insert(id);
    }
    std::map<UINT, const PoEntry*> module;
    for (const PoEntry& entry : fresh.entries) module[entry.id] = &entry;
    for (PoEntry& entry : merged.entries) {
        auto found = module.find(entry.id);
        if (entry.obsolete || found == module.end()) continue;
        const std::string& shown = found->second->msgstr;
        bool isNew = !known.count(entry.id);
        // A module built from the catalog shows each entry's msgstr, or its msgid where the
        // entry is untranslated or fuzzy: neither is news from the module.
        if (shown == entry.msgstr || (!isNew && shown == entry.msgid)) continue;
        entry.msgstr = shown;
        entry.fuzzy = false;
        entry.previousMsgid.clear();
        entry.previousContext.clear();
        if (!isNew) ++updated;
    }
    // An entry can be in both updated and summary.fuzzy, so the sum serves only as a test for
    // zero. When all four are zero, the revision date stays as it was.
    if (updated + summary.added + summary.obsolete + summary.fuzzy > 0) {
        merged.header = WithHeaderField(merged.header, "PO-Revision-Date", PoDateNow());
    }
    return merged;
}

}  // namespace mlang
