// The PE string-table reader on an image taken whole from the input: every string it finds must
// lie inside the image, and every block's chosen language must be one it holds.
#include "formats/pe_string_table.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The system language follows the image size, so that every language choice is reached.
const uint16_t kSystemLanguages[] = {0x0409, 0x0804, 0x0404, 0x0C04, 0x0411, 0x0000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ml::formats::PeStringTable table;
    uint16_t language = kSystemLanguages[size % (sizeof kSystemLanguages / sizeof(uint16_t))];
    DWORD status = table.Parse(data, size, language);
    DWORD missing = table.MissingStringError();
    Check(missing >= ml::errors::kErrorResourceDataNotFound &&
          missing <= ml::errors::kErrorResourceNameNotFound);
    if (status != ml::errors::kErrorSuccess) {
        Check(status == ml::errors::kErrorBadFormat ||
              status == ml::errors::kErrorNotEnoughMemory);
        Check(missing == ml::errors::kErrorResourceDataNotFound);
    }
    // Every id of the first 32 blocks, one of each later block, and one beyond 16 bits.
    static char16_t copy[0x10000];
    for (UINT probe = 0; probe < 512 + 4096 + 1; ++probe) {
        UINT block = probe - 512;
        UINT id = probe < 512 ? probe : block < 4096 ? block * 16 + block % 16 : 0x10001;
        const uint8_t* units;
        uint32_t length;
        if (!table.Find(id, units, length)) continue;
        Check(status == ml::errors::kErrorSuccess && length > 0 && length <= 0xFFFF);
        Check(units >= data + 2 && units + uint64_t(length) * 2 <= data + size);
        memcpy(copy, units, length * 2);
    }
    // The languages of each block, as tools read them: the chosen one is one of them.
    std::vector<ml::formats::StringBlockLanguages> blocks;
    if (ml::formats::ReadStringBlockLanguages(data, size, language, blocks) ==
        ml::errors::kErrorSuccess) {
        for (const ml::formats::StringBlockLanguages& block : blocks) {
            Check(block.chosen < static_cast<int>(block.languages.size()));
        }
    }
    return 0;
}
