// Whole string tables: dump lists one module's, check compares a component's languages.
#include "mlang.h"

#include <stdio.h>

namespace mlang {

namespace {

// One string a line: backslash, tab and line breaks are escaped so that each line is one string.
std::string EscapeLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof(escaped), "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!item.empty()) items.push_back(item);
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

// The placeholders of one string as a translator must keep them: each argument number with the
// class of value its conversions read. valid is false when the formatter refuses the pattern.
struct Signature {
    bool valid = true;
    std::map<int, std::set<std::string>> classes;
};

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

struct Language {
    std::string id;
    bool loaded = false;
    StringTable strings;
};

bool LoadLanguage(const std::string& name, const Arguments& arguments, Language& language) {
    auto dir = arguments.values.find("--dir");
    DWORD error = 0;
    if (dir != arguments.values.end()) {
        std::string path = dir->second + "/" + name + language.id + ".dll";
        if (ReadModuleFileStrings(path, language.strings, error)) return true;
        Fail(kFailed, language.id + ": " + path + ": " + SystemErrorText(error));
        return false;
    }
    CMultiLang lang;
    if (!lang.LoadResource(FromUtf8(name).c_str(), FromUtf8(language.id).c_str())) {
        Fail(kFailed, language.id + ": no module of " + name + " loads: " + LibraryErrorMessage());
        return false;
    }
    ListModuleStrings(lang.GetResourceHandle(), language.strings);
    return true;
}

}  // namespace

int Dump(const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    if (!ParseArguments(args, {"--json"}, {}, arguments, error)) return UsageError(error);
    if (arguments.positional.size() != 1) return UsageError("dump takes one module FILE");
    const std::string& file = arguments.positional[0];
    StringTable strings;
    DWORD code = 0;
    if (!ReadModuleFileStrings(file, strings, code)) {
        return Fail(kFailed, file + ": " + SystemErrorText(code));
    }
    if (!arguments.flags.count("--json")) {
        for (const auto& entry : strings) {
            Print(std::to_string(entry.first) + "\t" + EscapeLine(ToUtf8(entry.second)) + "\n");
        }
        return kDone;
    }
    std::string json = "{\"file\": " + JsonString(file) + ", \"strings\": [";
    bool first = true;
    for (const auto& entry : strings) {
        json += std::string(first ? "\n" : ",\n") + "  {\"id\": " + std::to_string(entry.first) +
                ", \"text\": " + JsonString(ToUtf8(entry.second)) + "}";
        first = false;
    }
    Print(json + (first ? "]}\n" : "\n]}\n"));
    return kDone;
}

int Check(const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    if (!ParseArguments(args, {}, {"--langs", "--ref", "--dir"}, arguments, error)) {
        return UsageError(error);
    }
    if (arguments.positional.size() != 1) return UsageError("check takes one component NAME");
    auto list = arguments.values.find("--langs");
    if (list == arguments.values.end()) return UsageError("check needs --langs L1,L2,...");
    const std::string& name = arguments.positional[0];

    std::vector<Language> languages;
    for (const std::string& id : SplitList(list->second)) {
        languages.emplace_back();
        languages.back().id = id;
    }
    if (languages.empty()) return UsageError("--langs names no language");
    auto ref = arguments.values.find("--ref");
    size_t reference = 0;
    if (ref != arguments.values.end()) {
        while (reference < languages.size() && languages[reference].id != ref->second) ++reference;
        if (reference == languages.size()) return UsageError("--ref must be one of --langs");
    }

    int findings = 0;
    std::set<UINT> identifiers;
    for (Language& language : languages) {
        language.loaded = LoadLanguage(name, arguments, language);
        if (!language.loaded) ++findings;
        for (const auto& entry : language.strings) identifiers.insert(entry.first);
    }
    const Language& base = languages[reference];
    for (UINT id : identifiers) {
        auto inBase = base.strings.find(id);
        for (const Language& language : languages) {
            if (!language.loaded) continue;
            auto own = language.strings.find(id);
            if (own == language.strings.end()) {
                Print(language.id + ": string " + std::to_string(id) + " is missing\n");
                ++findings;
                continue;
            }
            if (&language == &base || inBase == base.strings.end()) continue;
            Signature expected = SignatureOf(inBase->second);
            Signature found = SignatureOf(own->second);
            if (expected.valid == found.valid && expected.classes == found.classes) continue;
            Print(language.id + ": string " + std::to_string(id) + " has " + Describe(found) +
                  " where " + base.id + " has " + Describe(expected) + "\n");
            ++findings;
        }
    }
    if (findings) {
        return Fail(kFailed, std::to_string(findings) + " finding(s) in " + name);
    }
    Print(name + ": " + std::to_string(identifiers.size()) + " strings agree in " +
          std::to_string(languages.size()) + " languages\n");
    return kDone;
}

}  // namespace mlang
