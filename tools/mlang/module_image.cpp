// A module file's string table read from its bytes by the library's PE reader, on both builds:
// no loader maps the file, and every offset in it is checked before it is read.
#include "mlang.h"

#include "formats/pe_string_table.h"
#include "platform/platform.h"

#include <algorithm>

namespace mlang {

bool ImageModuleTable(const std::vector<uint8_t>& image, int language, ModuleTable& out,
                      DWORD& error) {
    const UINT kLastIdentifier = 0xFFFF;
    uint16_t system = ml::platform::SystemDefaultLangID();
    std::vector<ml::formats::StringBlockLanguages> blocks;
    error = ml::formats::ReadStringBlockLanguages(image.data(), image.size(), system, blocks);
    if (error != ml::platform::kErrorSuccess) return false;
    for (const ml::formats::StringBlockLanguages& block : blocks) {
        for (size_t i = 0; i < block.languages.size(); ++i) {
            uint16_t id = block.languages[i];
            if (std::find(out.held.begin(), out.held.end(), id) == out.held.end()) {
                out.held.push_back(id);
            }
            bool taken = language == kLoaderLanguage ? static_cast<int>(i) == block.chosen
                                                     : id == language;
            if (taken) out.read.insert(id);
        }
    }
    ml::formats::PeStringTable table;
    bool loaderOrder = language == kLoaderLanguage;
    error = table.Parse(image.data(), image.size(),
                        loaderOrder ? system : static_cast<uint16_t>(language),
                        loaderOrder ? ml::formats::LanguageRule::kLoaderOrder
                                    : ml::formats::LanguageRule::kExactly);
    if (error != ml::platform::kErrorSuccess) return false;
    for (UINT id = 0; id <= kLastIdentifier; ++id) {
        const uint8_t* units = nullptr;
        uint32_t length = 0;
        if (!table.Find(id, units, length)) continue;
        WString text(length, 0);
        for (uint32_t i = 0; i < length; ++i) {
            text[i] = static_cast<WCHAR>(units[2 * i] | (units[2 * i + 1] << 8));
        }
        out.strings[id] = text;
    }
    return true;
}


}  // namespace mlang
