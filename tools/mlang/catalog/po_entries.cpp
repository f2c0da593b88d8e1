// The .po side that needs no reader: the header, the strings a module shows, and merging by
// string id. Shared by every build, with or without libgettextpo.
#include "catalog.h"

namespace mlang {

namespace {

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Turns a culture tag into gettext's form, "pt-BR" into "pt_BR". PoCatalog::Language does the
// reverse.
std::string PoLanguage(const std::string& tag) {
    std::string out = tag;
    for (char& c : out) c = c == '-' ? '_' : c;
    return out;
}

}  // namespace

// Returns the trimmed value of the first line that starts with the field name, matched with case.
// A missing field and a blank one both give an empty string.
std::string PoHeaderField(const std::string& header, const char* field) {
    // The colon belongs to the key so that "Language" does not match a "Language-Team:" line.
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

std::string PoHeader(const std::string& language) {
    return "Project-Id-Version: \n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n"
           "Language: " + PoLanguage(language) + "\n"
           "X-Generator: mlang\n";
}

bool PoStrings(const std::string& file, const PoCatalog& catalog, bool useFuzzy,
               StringTable& out, InputError& error) {
    out.clear();
    for (const PoEntry& entry : catalog.entries) {
        if (entry.obsolete) continue;
        // Anything not counted as translated falls back to its msgid: an empty msgstr always, a
        // fuzzy one unless useFuzzy is set. An id therefore gets a string even without a
        // translation.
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

// Takes ids, msgids and extracted comments from the template, and msgstr and translator comments
// from the translation. Template entries come first, in template order, followed by what the
// template no longer has.
PoCatalog MergePoCatalogs(const PoCatalog& translation, const PoCatalog& templ,
                          MergeSummary& summary) {
    summary = MergeSummary();
    // The pointers lead into translation.entries, which stays unchanged throughout the merge.
    std::map<UINT, const PoEntry*> active, obsolete;
    for (const PoEntry& entry : translation.entries) {
        if (!entry.obsolete) {
            active[entry.id] = &entry;
        } else {
            UINT id = 0;
            // An obsolete entry can have a context that is no string id; it cannot be revived
            // then, but the last loop still carries it over.
            if (ParseStringId(entry.context, id)) obsolete.emplace(id, &entry);
        }
    }
    PoCatalog merged;
    merged.header = translation.header.empty() ? templ.header : translation.header;
    std::map<UINT, bool> inTemplate;
    for (const PoEntry& base : templ.entries) {
        if (base.obsolete) continue;
        inTemplate[base.id] = true;
        PoEntry entry = base;
        entry.msgstr.clear();
        entry.fuzzy = false;
        entry.previousMsgid.clear();
        entry.comments.clear();
        entry.context = std::to_string(base.id);
        auto own = active.find(base.id);
        const PoEntry* old = own != active.end() ? own->second : nullptr;
        bool revived = false;
        if (!old) {
            // An id that is back in the template gets its old text from the obsolete entry, but
            // only if no active entry has that id.
            auto gone = obsolete.find(base.id);
            if (gone != obsolete.end()) old = gone->second, revived = true;
        }
        if (!old) {
            ++summary.added;
        } else {
            entry.msgstr = old->msgstr;
            entry.comments = old->comments;
            bool changed = old->msgid != base.msgid;
            if (!changed && !revived) {
                entry.fuzzy = old->fuzzy;
                entry.previousMsgid = old->previousMsgid;
            } else {
                // A changed msgid or a revived entry needs another look by the translator, unless
                // there is no text to look at.
                entry.fuzzy = !old->msgstr.empty();
                if (changed) entry.previousMsgid = old->msgid;
            }
            // Counts only entries that became fuzzy in this merge. One that was fuzzy before
            // counts as kept, even if its msgid changed again.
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
        bool numbered = !entry.obsolete || ParseStringId(entry.context, id);
        // The template loop has dealt with this id already. An obsolete entry whose id is in the
        // template is dropped here, whether it was revived or an active entry took precedence.
        if (numbered && inTemplate.count(id)) continue;
        PoEntry gone = entry;
        // Entries that were obsolete before are carried over without being counted again.
        if (!gone.obsolete) ++summary.obsolete;
        gone.obsolete = true;
        merged.entries.push_back(std::move(gone));
    }
    return merged;
}

}  // namespace mlang
