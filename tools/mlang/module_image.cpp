// A module file's string table read from its bytes by the library's PE reader, on both builds:
// no loader maps the file, and every offset in it is checked before it is read.
#include "mlang.h"

#include "catalog/catalog.h"
#include "formats/pe_string_table.h"
#include "platform/platform.h"

#include <algorithm>

namespace mlang {

bool ImageModuleTable(const std::vector<uint8_t>& image, int language, ModuleTable& out,
                      DWORD& error) {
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
    out.strings = TableStrings(table);
    return true;
}


}  // namespace mlang
