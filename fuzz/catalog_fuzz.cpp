// The catalog readers and the module writer on text taken from the input: the first byte picks
// JSON or TSV. A catalog that reads must build a module whose string table the PE reader finds
// exactly, and must come back unchanged through the format's own writer.
#include "catalog.h"
#include "formats/pe_string_table.h"

#include <stddef.h>
#include <stdint.h>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

mlang::StringTable ModuleStrings(const std::vector<uint8_t>& image) {
    ml::formats::PeStringTable table;
    Check(table.Parse(image.data(), image.size(), 0x0409) == ml::errors::kErrorSuccess);
    mlang::StringTable strings;
    for (UINT id = 0; id <= mlang::kLastStringId; ++id) {
        const uint8_t* units;
        uint32_t length;
        if (!table.Find(id, units, length)) continue;
        mlang::WString text(length, 0);
        for (uint32_t i = 0; i < length; ++i) {
            text[i] = static_cast<WCHAR>(units[2 * i] | (units[2 * i + 1] << 8));
        }
        strings[id] = text;
    }
    return strings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool json = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    mlang::StringTable strings;
    mlang::InputError error;
    bool read = json ? mlang::ReadJsonCatalog("in", text, strings, error)
                     : mlang::ReadTsvCatalog("in", text, strings, error);
    if (!read) {
        Check(!error.what.empty());
        return 0;
    }

    std::vector<uint8_t> image;
    std::string why;
    mlang::FileVersion version;
    version.present = data[0] & 2;
    if (mlang::WriteResourceModule(strings, 0x0409, version, image, why)) {
        mlang::StringTable present;
        for (const auto& entry : strings) {
            if (!entry.second.empty()) present.insert(entry);
        }
        Check(ModuleStrings(image) == present);
    }

    std::string written;
    UINT badId = 0;
    // What was read as UTF-8 has no unpaired surrogate, so it can always be written.
    Check(json ? mlang::WriteJsonCatalog(strings, written, badId)
               : mlang::WriteTsvCatalog(strings, written, badId));
    mlang::StringTable again;
    Check(json ? mlang::ReadJsonCatalog("out", written, again, error)
               : mlang::ReadTsvCatalog("out", written, again, error));
    Check(again == strings);
    return 0;
}
