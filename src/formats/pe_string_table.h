// The string table of a PE resource module, read from the file's bytes without the Windows loader.
// Every offset and size in the image is untrusted; nothing here does I/O.
#ifndef MULTILANG_FORMATS_PE_STRING_TABLE_H
#define MULTILANG_FORMATS_PE_STRING_TABLE_H

#include "base/errors.h"
#include "base/plain_array.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace ml {
namespace formats {

const uint16_t kLangNeutral = 0x0000;
const uint16_t kLangEnglishUs = 0x0409;

// Which language entry of a block a lookup takes: the loader's order, or only the one named.
enum class LanguageRule { kLoaderOrder, kExactly };

// How the image lies in memory: as the file's bytes, or mapped by a loader with each section at
// its relative virtual address.
enum class PeLayout { kFile, kMapped };

// A run of a mapped image that may be read, as offsets from its start.
struct ReadableRun {
    size_t start;
    size_t end;
};

// One RT_STRING block of an image: the languages it is held in, in the directory's order, and
// the index of the one the loader takes (-1 for none).
struct StringBlockLanguages {
    uint32_t block;  // strings (block - 1) * 16 to block * 16 - 1
    std::vector<uint16_t> languages;
    int chosen;
};
// The blocks of image's string table in id order, for tools that tell which table they read.
// Returns kErrorSuccess, kErrorBadFormat or kErrorNotEnoughMemory. Not in the Windows DLL, which
// is built without exceptions and has no use for it.
#if defined(__cpp_exceptions)
DWORD ReadStringBlockLanguages(const uint8_t* image, size_t size, uint16_t systemLanguage,
                               std::vector<StringBlockLanguages>& out);
#endif

// RT_STRING blocks of one image, indexed when it is parsed: Find costs one table read, or
// two when the block ids are too sparse for a table over their whole range.
class PeStringTable {
public:
    PeStringTable() = default;
    PeStringTable(PeStringTable&&) = default;
    PeStringTable& operator=(PeStringTable&&) = default;
    PeStringTable(const PeStringTable&) = delete;
    PeStringTable& operator=(const PeStringTable&) = delete;

    // Indexes image, which must stay mapped and unchanged while the table is used. A block held
    // in several languages is taken in the loader's order: neutral, systemLanguage, its primary
    // language alone, en-US, the first; with kExactly only systemLanguage's. Where runs are
    // given (rising and apart), only their bytes are read: a walk that needs any other byte of
    // the image gives kErrorNoAccess. Returns kErrorSuccess, kErrorBadFormat,
    // kErrorNotEnoughMemory or kErrorNoAccess.
    DWORD Parse(const uint8_t* image, size_t size, uint16_t systemLanguage,
                LanguageRule rule = LanguageRule::kLoaderOrder, PeLayout layout = PeLayout::kFile,
                const ReadableRun* runs = nullptr, size_t runCount = 0);

    // True when every string Find gives is the one the Windows loader's LoadStringW gives from
    // the same image whatever the thread's languages: each block is held in exactly one
    // language, covers its 16 strings, every directory is laid out in the order the loader's
    // binary search takes for granted, and every directory and data entry lies within the size
    // the image declares for its resource directory.
    bool MatchesLoader() const { return matchesLoader_; }

    // True when a block is held in several languages, so that the system language chose it.
    bool HeldInSeveralLanguages() const { return severalLanguages_; }

    // The error a lookup of a missing string reports: kErrorResourceDataNotFound (no resources),
    // kErrorResourceTypeNotFound (no string table) or kErrorResourceNameNotFound.
    DWORD MissingStringError() const;

    // String id as LoadStringW reads it: only the low 16 bits count, and an empty string is
    // missing. units points into the image, unaligned, little-endian UTF-16. Inline: it is the
    // whole of a string lookup.
    bool Find(UINT id, const uint8_t*& units, uint32_t& length) const {
        return Entry(id, units, length) && length != 0;
    }

    // Find without the test for a string: false only for an id outside the table, and a length
    // of 0 for an entry that holds no string (units then point at no string), so that a caller
    // which tests the length anyway tests it once.
    bool Entry(UINT id, const uint8_t*& units, uint32_t& length) const {
        // Ids below the first block wrap around to large values.
        uint32_t index = (id & 0xFFFF) - firstId_;
        if (!dense_) {
            uint32_t block = index / kStringsPerBlock;
            if (block >= limit_) return false;
            uint16_t slot = blockSlots_.data()[block];
            if (slot == 0) return false;
            index = (slot - 1u) * kStringsPerBlock + index % kStringsPerBlock;
        } else if (index >= limit_) {
            return false;
        }
        // Offset and length are read side by side, so the copy need not wait on the image.
        units = image_ + strings_.data()[index];
        length = lengths_.data()[index];
        return true;
    }

private:
    static constexpr uint32_t kStringsPerBlock = 16;
    enum class Content { kNoResources, kNoStringTable, kStrings };
    struct Source;  // the image's checked directories, as the reader's walk found them
    DWORD Index(const Source& source, uint16_t systemLanguage, LanguageRule rule);

    const uint8_t* image_ = nullptr;
    Content content_ = Content::kNoResources;
    // Dense: strings_ and lengths_ hold 16 entries for every block id from the first to the
    // last, so a lookup is one read; limit_ counts entries. Otherwise blockSlots_ names each
    // block's 16 in strings_ and limit_ counts blocks.
    bool dense_ = false;
    uint32_t firstId_ = 0;
    uint32_t limit_ = 0;
    bool matchesLoader_ = false;
    bool severalLanguages_ = false;
    PlainArray<uint16_t> blockSlots_;  // per block id from the first: slot + 1, 0 when absent
    PlainArray<uint32_t> strings_;     // image offset of each string's units, unread for none
    PlainArray<uint16_t> lengths_;     // and its length in units
};

}  // namespace formats
}  // namespace ml

#endif
