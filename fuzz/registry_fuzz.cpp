// The registry store parser on a whole file taken from the input, and the store's own rules
// checked on what it gives: every key is found by its name in any letter case, and every key's
// parent exists.
#include "formats/registry_export.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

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
    ml::formats::RegistryStore store;
    if (!ml::formats::ParseRegistryStore(data, size, store)) {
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
