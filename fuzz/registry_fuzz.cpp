// The registry store parser on a whole file taken from the input, and the store's own rules
// checked on what it gives: every key is found by its name in any letter case, and every key's
// parent exists. The diagnosing parse must give the same verdict and store, each refused line
// numbered within the file.
#include "formats/registry_export.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::u16string Lowered(const std::u16string& text) {
    std::u16string lowered = text;
    for (char16_t& c : lowered) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return lowered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ml::formats::RegistryStore store, told;
    std::vector<ml::formats::RefusedLine> refused;
    bool parsed = ml::formats::ParseRegistryStore(data, size, store);
    Check(ml::formats::ParseRegistryStore(data, size, told, refused) == parsed);
    Check(told.keys == store.keys);
    size_t lines = 1 + static_cast<size_t>(std::count(data, data + size, '\n'));
    for (const ml::formats::RefusedLine& line : refused) {
        Check(line.line >= 1 && line.line <= lines && !line.why.empty());
    }
    Check(parsed || refused.size() == 1);
    if (!parsed) {
        Check(store.keys.empty());
        return 0;
    }
    for (const auto& key : store.keys) {
        // FindKey takes a terminated name, as the registry API does: a key with a zero unit in
        // its name cannot be asked for.
        if (key.first.find(u'\0') == std::u16string::npos) {
            Check(store.FindKey(Lowered(key.first).c_str()) == &key.second);
        }
        size_t slash = key.first.rfind(u'\\');
        if (!key.first.empty()) {
            std::u16string parent =
                slash == std::u16string::npos ? std::u16string() : key.first.substr(0, slash);
            if (parent.find(u'\0') == std::u16string::npos) {
                Check(store.FindKey(Lowered(parent).c_str()) != nullptr);
            }
        }
        for (const auto& value : key.second) {
            Check(ml::formats::FoldRegistryName(value.first.data(), value.first.size()) ==
                  value.first);
        }
    }
    store.FindKey(u"SOFTWARE\\Talvor\\WF\\V8.610\\Setup");
    store.FindKey(nullptr);
    return 0;
}
