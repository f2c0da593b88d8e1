// Culture tags to Windows language identifiers, for the language a module's string table is
// tagged with. The loader serves a single-language table whatever its tag, so the tag only has to
// be right for tools that read it (resource editors, `mlang dump`).
#include "catalog.h"

#include <ctype.h>

namespace mlang {

namespace {

struct TagLanguageId {
    const char* tag;  // lower case, "-" between subtags
    uint16_t languageId;
};

// A bare language is its primary language with the neutral sub-language, as Windows has it.
const TagLanguageId kTags[] = {
    {"ar", 0x0001}, {"ar-sa", 0x0401}, {"ar-eg", 0x0C01}, {"ar-ae", 0x3801},
    {"bg", 0x0002}, {"bg-bg", 0x0402}, {"ca", 0x0003}, {"ca-es", 0x0403},
    {"zh", 0x0004}, {"zh-hans", 0x0004}, {"zh-hant", 0x7C04},
    {"zh-tw", 0x0404}, {"zh-cn", 0x0804}, {"zh-hk", 0x0C04}, {"zh-sg", 0x1004}, {"zh-mo", 0x1404},
    {"cs", 0x0005}, {"cs-cz", 0x0405}, {"da", 0x0006}, {"da-dk", 0x0406},
    {"de", 0x0007}, {"de-de", 0x0407}, {"de-ch", 0x0807}, {"de-at", 0x0C07}, {"de-lu", 0x1007},
    {"de-li", 0x1407}, {"el", 0x0008}, {"el-gr", 0x0408},
    {"en", 0x0009}, {"en-us", 0x0409}, {"en-gb", 0x0809}, {"en-au", 0x0C09}, {"en-ca", 0x1009},
    {"en-nz", 0x1409}, {"en-ie", 0x1809}, {"en-za", 0x1C09}, {"en-ph", 0x3409},
    {"en-in", 0x4009}, {"en-sg", 0x4809}, {"en-hk", 0x3C09},
    {"es", 0x000A}, {"es-es", 0x0C0A}, {"es-mx", 0x080A}, {"es-co", 0x240A}, {"es-ar", 0x2C0A},
    {"es-cl", 0x340A}, {"es-us", 0x540A}, {"fi", 0x000B}, {"fi-fi", 0x040B},
    {"fr", 0x000C}, {"fr-fr", 0x040C}, {"fr-be", 0x080C}, {"fr-ca", 0x0C0C}, {"fr-ch", 0x100C},
    {"fr-lu", 0x140C}, {"he", 0x000D}, {"he-il", 0x040D}, {"hu", 0x000E}, {"hu-hu", 0x040E},
    {"is", 0x000F}, {"is-is", 0x040F}, {"it", 0x0010}, {"it-it", 0x0410}, {"it-ch", 0x0810},
    {"ja", 0x0011}, {"ja-jp", 0x0411}, {"ko", 0x0012}, {"ko-kr", 0x0412},
    {"nl", 0x0013}, {"nl-nl", 0x0413}, {"nl-be", 0x0813},
    {"no", 0x0014}, {"nb", 0x7C14}, {"nb-no", 0x0414}, {"nn", 0x7814}, {"nn-no", 0x0814},
    {"pl", 0x0015}, {"pl-pl", 0x0415}, {"pt", 0x0016}, {"pt-br", 0x0416}, {"pt-pt", 0x0816},
    {"ro", 0x0018}, {"ro-ro", 0x0418}, {"ru", 0x0019}, {"ru-ru", 0x0419},
    {"hr", 0x001A}, {"hr-hr", 0x041A}, {"sk", 0x001B}, {"sk-sk", 0x041B},
    {"sv", 0x001D}, {"sv-se", 0x041D}, {"sv-fi", 0x081D}, {"th", 0x001E}, {"th-th", 0x041E},
    {"tr", 0x001F}, {"tr-tr", 0x041F}, {"id", 0x0021}, {"id-id", 0x0421},
    {"uk", 0x0022}, {"uk-ua", 0x0422}, {"sl", 0x0024}, {"sl-si", 0x0424},
    {"et", 0x0025}, {"et-ee", 0x0425}, {"lv", 0x0026}, {"lv-lv", 0x0426},
    {"lt", 0x0027}, {"lt-lt", 0x0427}, {"fa", 0x0029}, {"fa-ir", 0x0429},
    {"vi", 0x002A}, {"vi-vn", 0x042A}, {"eu", 0x002D}, {"eu-es", 0x042D},
    {"hi", 0x0039}, {"hi-in", 0x0439}, {"ms", 0x003E}, {"ms-my", 0x043E},
    {"gl", 0x0056}, {"gl-es", 0x0456},
};

}  // namespace

bool LanguageIdOfTag(const std::string& tag, uint16_t& languageId) {
    std::string key;
    for (char c : tag) key += c == '_' ? '-' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const TagLanguageId& entry : kTags) {
        if (key == entry.tag) {
            languageId = entry.languageId;
            return true;
        }
    }
    return false;
}

std::string TagOfLanguageId(uint16_t languageId) {
    for (const TagLanguageId& entry : kTags) {
        if (entry.languageId != languageId) continue;
        // Subtags as they are usually written: the language in lower case, a region in capitals,
        // a script with a capital first.
        std::string tag = entry.tag;
        size_t dash = tag.find('-');
        if (dash != std::string::npos) {
            bool region = tag.size() - dash - 1 == 2;
            for (size_t i = dash + 1; i < tag.size(); ++i) {
                if (region || i == dash + 1) tag[i] = static_cast<char>(toupper(tag[i]));
            }
        }
        return tag;
    }
    return std::string();
}

}  // namespace mlang
