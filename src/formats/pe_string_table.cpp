// The walk from a PE image's headers to its RT_STRING blocks. All arithmetic on values read from
// the image is done in 64 bits, and every range is checked against the image before it is read.
#include "formats/pe_string_table.h"

#include <string.h>

#include <algorithm>
#include <new>

namespace ml {
namespace formats {

namespace {

const uint32_t kRtString = 6;
const uint32_t kHighBit = 0x80000000u;  // a named entry, or an entry that leads to a directory
const uint32_t kStringsPerBlock = 16;
const uint32_t kLastBlock = 0x10000 / kStringsPerBlock;  // (0xFFFF >> 4) + 1
// The PE format's own limit, which the Windows loader enforces.
const uint32_t kMaxSections = 96;

const uint64_t kDosHeaderSize = 64;
const uint64_t kFileHeaderSize = 20;
const uint64_t kSectionHeaderSize = 40;
const uint64_t kDirectoryHeaderSize = 16;
const uint64_t kDirectoryEntrySize = 8;
const uint64_t kDataEntrySize = 16;
const uint32_t kResourceDirectoryIndex = 2;

// Bounds-checked little-endian reads; the host is little-endian. Where the image has runs,
// a range must lie in one of them, and one that does not marks the image unreadable.
class Bytes {
public:
    Bytes(const uint8_t* data, uint64_t size, const ReadableRun* runs, size_t runCount)
        : data_(data), size_(size), runs_(runs), runCount_(runCount) {}

    uint64_t Size() const { return size_; }
    bool Has(uint64_t offset, uint64_t length) const {
        if (offset > size_ || length > size_ - offset) return false;
        if (!runs_) return true;
        for (size_t i = 0; i < runCount_; ++i) {
            if (offset >= runs_[i].start && offset < runs_[i].end) {
                if (length <= runs_[i].end - offset) return true;
                break;
            }
        }
        unreadable_ = true;
        return false;
    }
    bool TouchedUnreadable() const { return unreadable_; }
    // Callers check Has first.
    uint16_t U16(uint64_t offset) const {
        uint16_t value;
        memcpy(&value, data_ + offset, sizeof value);
        return value;
    }
    uint32_t U32(uint64_t offset) const {
        uint32_t value;
        memcpy(&value, data_ + offset, sizeof value);
        return value;
    }

private:
    const uint8_t* data_;
    uint64_t size_;
    const ReadableRun* runs_;
    size_t runCount_;
    mutable bool unreadable_ = false;  // a walk's memory, not the image's state
};

struct Section {
    uint64_t virtualAddress;
    uint64_t rawSize;
    uint64_t rawOffset;
};

// Relative virtual addresses to file offsets, through the section table.
class SectionMap {
public:
    SectionMap(const Bytes& image, uint64_t table, uint32_t count, PeLayout layout)
        : image_(image), layout_(layout) {
        for (uint32_t i = 0; i < count; ++i) {
            uint64_t header = table + i * kSectionHeaderSize;
            sections_[i] = {image.U32(header + 12), image.U32(header + 16),
                            image.U32(header + 20)};
        }
        count_ = count;
        disjoint_ = count > 0 && NoneOverlap();
    }

    // The file offset of rva and the bytes that follow it in its section and in the file.
    bool Locate(uint64_t rva, uint64_t& offset, uint64_t& available) const {
        // A loader's mapping puts every address where its RVA says, as the loader reads it.
        if (layout_ == PeLayout::kMapped) {
            if (rva >= image_.Size()) return false;
            offset = rva;
            available = image_.Size() - rva;
            return true;
        }
        // Resource data lies in one section, so a module's walk asks the same one again and
        // again; where sections overlap, the first that holds rva is the one, as before.
        if (disjoint_ && Holds(sections_[lastFound_], rva)) {
            return Place(sections_[lastFound_], rva, offset, available);
        }
        for (uint32_t i = 0; i < count_; ++i) {
            if (!Holds(sections_[i], rva)) continue;
            lastFound_ = i;
            return Place(sections_[i], rva, offset, available);
        }
        return false;
    }

    bool Range(uint64_t rva, uint64_t length, uint64_t& offset) const {
        uint64_t available;
        return Locate(rva, offset, available) && length <= available &&
               image_.Has(offset, length);
    }

private:
    static bool Holds(const Section& s, uint64_t rva) {
        return rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize;
    }
    bool Place(const Section& s, uint64_t rva, uint64_t& offset, uint64_t& available) const {
        uint64_t delta = rva - s.virtualAddress;
        offset = s.rawOffset + delta;
        if (offset >= image_.Size()) return false;
        available = std::min(s.rawSize - delta, image_.Size() - offset);
        return true;
    }
    bool NoneOverlap() const {
        for (uint32_t i = 0; i < count_; ++i) {
            const Section& a = sections_[i];
            for (uint32_t j = i + 1; j < count_; ++j) {
                const Section& b = sections_[j];
                if (a.rawSize && b.rawSize && a.virtualAddress < b.virtualAddress + b.rawSize &&
                    b.virtualAddress < a.virtualAddress + a.rawSize) {
                    return false;
                }
            }
        }
        return true;
    }

    const Bytes& image_;
    PeLayout layout_;
    Section sections_[kMaxSections];
    uint32_t count_;
    bool disjoint_;
    mutable uint32_t lastFound_ = 0;  // a search's memory, not the map's state
};

// One resource directory table: its entries, checked to lie inside the resource view.
struct Directory {
    uint64_t relative;  // from the start of the resource directory
    uint64_t entries;   // file offset of the first entry
    uint32_t count;
    uint32_t named;  // the entries the header counts as named, which come first
};

class ResourceView {
public:
    ResourceView(const Bytes& image, uint64_t start, uint64_t size)
        : image_(image), start_(start), size_(size) {}

    uint64_t Size() const { return size_; }
    // The end of the furthest directory or data entry read, from the view's start.
    uint64_t Reach() const { return reach_; }

    bool ReadDirectory(uint64_t relative, Directory& out) const {
        if (relative > size_ || size_ - relative < kDirectoryHeaderSize) return false;
        uint64_t header = start_ + relative;
        if (!image_.Has(header, kDirectoryHeaderSize)) return false;
        uint64_t count = uint64_t(image_.U16(header + 12)) + image_.U16(header + 14);
        uint64_t bytes = count * kDirectoryEntrySize;
        if (bytes > size_ - relative - kDirectoryHeaderSize) return false;
        if (!image_.Has(header + kDirectoryHeaderSize, bytes)) return false;
        out = {relative, header + kDirectoryHeaderSize, static_cast<uint32_t>(count),
               image_.U16(header + 12)};
        reach_ = std::max(reach_, relative + kDirectoryHeaderSize + bytes);
        return true;
    }
    // A directory ReadDirectory took already, read again without its checks.
    Directory DirectoryAt(uint64_t relative) const {
        uint64_t header = start_ + relative;
        uint32_t named = image_.U16(header + 12);
        return {relative, header + kDirectoryHeaderSize, named + image_.U16(header + 14), named};
    }
    // As the loader searches a directory by id: named entries first, then ids of 16 bits in
    // strictly rising order. Otherwise its binary search and a walk may find different entries.
    bool OrderedForSearch(const Directory& d) const {
        uint32_t previous = 0;
        for (uint32_t i = 0; i < d.count; ++i) {
            uint32_t name = EntryName(d, i);
            if (i < d.named) {
                if (!(name & kHighBit)) return false;
                continue;
            }
            if (name > 0xFFFF || (i > d.named && name <= previous)) return false;
            previous = name;
        }
        return true;
    }
    uint32_t EntryName(const Directory& d, uint32_t i) const {
        return image_.U32(d.entries + i * kDirectoryEntrySize);
    }
    uint32_t EntryTarget(const Directory& d, uint32_t i) const {
        return image_.U32(d.entries + i * kDirectoryEntrySize + 4);
    }
    // The data entry's RVA and size.
    bool ReadDataEntry(uint64_t relative, uint32_t& rva, uint32_t& size) const {
        if (relative > size_ || size_ - relative < kDataEntrySize) return false;
        if (!image_.Has(start_ + relative, kDataEntrySize)) return false;
        rva = image_.U32(start_ + relative);
        size = image_.U32(start_ + relative + 4);
        reach_ = std::max(reach_, relative + kDataEntrySize);
        return true;
    }

private:
    const Bytes& image_;
    uint64_t start_;
    uint64_t size_;
    mutable uint64_t reach_ = 0;  // a walk's memory, not the view's state
};

enum class Choice { kFound, kNone, kMalformed };

// The language entry the loader takes for a neutral request, in Wine's order: neutral, the
// system's language, its primary language with the neutral sub-language, en-US, the first. The
// tree has exactly three levels, so a language entry that leads to a directory is malformed.
// With kExactly, only the system language's entry counts.
Choice ChooseLanguage(const ResourceView& view, const Directory& languages, uint16_t system,
                      LanguageRule rule, uint32_t& dataEntry) {
    bool exactly = rule == LanguageRule::kExactly;
    // One entry, as per-language modules hold: the loader takes it whatever its preference.
    if (languages.count == 1) {
        uint32_t name = view.EntryName(languages, 0);
        uint32_t target = view.EntryTarget(languages, 0);
        if (target & kHighBit) return Choice::kMalformed;
        if (name & kHighBit || (exactly && name != system)) return Choice::kNone;
        dataEntry = target;
        return Choice::kFound;
    }
    const uint32_t kAbsent = UINT32_MAX;
    uint32_t preferred[] = {kLangNeutral, system, system & 0x3FFu, kLangEnglishUs};
    if (exactly) preferred[0] = preferred[2] = preferred[3] = system;
    const size_t kFirst = sizeof preferred / sizeof preferred[0];
    uint32_t ranked[kFirst + 1] = {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
    for (uint32_t i = 0; i < languages.count; ++i) {
        uint32_t name = view.EntryName(languages, i);
        uint32_t target = view.EntryTarget(languages, i);
        if (target & kHighBit) return Choice::kMalformed;
        if (name & kHighBit) continue;
        for (size_t rank = 0; rank < kFirst; ++rank) {
            if (name == preferred[rank] && ranked[rank] == kAbsent) ranked[rank] = target;
        }
        if (ranked[kFirst] == kAbsent && !exactly) ranked[kFirst] = target;
    }
    for (uint32_t candidate : ranked) {
        if (candidate != kAbsent) {
            dataEntry = candidate;
            return Choice::kFound;
        }
    }
    return Choice::kNone;
}

// Offsets and lengths of the block's counted strings; a block may end early, after its last one.
// complete tells whether all 16 lie inside the block, as the loader's walk takes for granted.
// The block's range is checked to lie inside the image. Every load walks every string of the
// module, so each step is kept to what a string needs.
bool ReadBlock(const Bytes& image, uint64_t offset, uint64_t size, uint32_t* strings,
               uint16_t* lengths, bool& complete) {
    uint64_t at = offset;
    const uint64_t end = offset + size;
    uint32_t count = kStringsPerBlock;
    // Unrolled whole: 16 steps of a few instructions, where counting them was a fifth.
#pragma GCC unroll 16
    for (uint32_t i = 0; i < kStringsPerBlock; ++i) {
        if (end - at < 2) {
            count = i;
            break;
        }
        uint32_t length = image.U16(at);
        uint64_t next = at + 2 + uint64_t(length) * 2;
        if (next > end) return false;
        // Within the image, whose size fits 32 bits. An empty string's is never read.
        strings[i] = static_cast<uint32_t>(at) + 2;
        lengths[i] = static_cast<uint16_t>(length);
        at = next;
    }
    complete = count == kStringsPerBlock;
    for (uint32_t i = count; i < kStringsPerBlock; ++i) {
        strings[i] = 0;
        lengths[i] = 0;
    }
    return true;
}

struct BlockRef {
    uint32_t id;
    uint32_t languages;  // relative offset of its language directory
};

struct Headers {
    uint64_t sectionTable;
    uint32_t sectionCount;
    uint64_t resourceRva;  // 0 when the image has no resources
    uint64_t resourceSize;  // as the data directory declares it
};

DWORD ReadHeaders(const Bytes& image, Headers& out) {
    using errors::kErrorBadFormat;
    if (!image.Has(0, kDosHeaderSize) || image.U16(0) != 0x5A4D) return kErrorBadFormat;
    uint64_t pe = image.U32(0x3C);
    if (!image.Has(pe, 4 + kFileHeaderSize) || image.U32(pe) != 0x00004550) return kErrorBadFormat;
    uint64_t fileHeader = pe + 4;
    uint32_t sectionCount = image.U16(fileHeader + 2);
    uint64_t optionalSize = image.U16(fileHeader + 16);
    uint64_t optional = fileHeader + kFileHeaderSize;
    if (sectionCount > kMaxSections || !image.Has(optional, optionalSize) || optionalSize < 2) {
        return kErrorBadFormat;
    }
    uint64_t countField, directories;
    switch (image.U16(optional)) {
    case 0x10B: countField = 92, directories = 96; break;    // PE32
    case 0x20B: countField = 108, directories = 112; break;  // PE32+
    default: return kErrorBadFormat;
    }
    if (optionalSize < directories) return kErrorBadFormat;
    out.sectionTable = optional + optionalSize;
    out.sectionCount = sectionCount;
    if (!image.Has(out.sectionTable, sectionCount * kSectionHeaderSize)) return kErrorBadFormat;

    uint64_t directoryCount =
        std::min<uint64_t>(image.U32(optional + countField), (optionalSize - directories) / 8);
    out.resourceRva = 0;
    out.resourceSize = 0;
    if (directoryCount > kResourceDirectoryIndex) {
        out.resourceRva = image.U32(optional + directories + kResourceDirectoryIndex * 8);
        out.resourceSize = image.U32(optional + directories + kResourceDirectoryIndex * 8 + 4);
    }
    // The loader finds no resources where the directory declares less than its own header.
    if (out.resourceSize < kDirectoryHeaderSize) out.resourceRva = 0;
    return errors::kErrorSuccess;
}

// The blocks of the RT_STRING directory; hasStrings tells whether there is one. ordered clears
// when a directory on the way is not laid out for the loader's search.
DWORD ReadBlockRefs(const ResourceView& view, bool& hasStrings, PlainArray<BlockRef>& blocks,
                    uint32_t& blockCount, bool& ordered) {
    using errors::kErrorBadFormat;
    Directory types;
    if (!view.ReadDirectory(0, types)) return kErrorBadFormat;
    hasStrings = false;
    blockCount = 0;
    ordered = view.OrderedForSearch(types);
    uint32_t stringType = 0;
    for (uint32_t i = 0; i < types.count && !hasStrings; ++i) {
        if (view.EntryName(types, i) != kRtString) continue;
        stringType = view.EntryTarget(types, i);
        hasStrings = true;
    }
    if (!hasStrings) return errors::kErrorSuccess;

    Directory names;
    if (!(stringType & kHighBit) || !view.ReadDirectory(stringType & ~kHighBit, names)) {
        return kErrorBadFormat;
    }
    ordered = ordered && view.OrderedForSearch(names);
    if (!blocks.Assign(names.count)) return errors::kErrorNotEnoughMemory;
    for (uint32_t i = 0; i < names.count; ++i) {
        uint32_t name = view.EntryName(names, i);
        uint32_t target = view.EntryTarget(names, i);
        if (!(target & kHighBit)) return kErrorBadFormat;
        // Named blocks and ids beyond 16 bits are out of LoadStringW's reach.
        if (name & kHighBit || name == 0 || name > kLastBlock) continue;
        blocks[blockCount++] = {name, target & ~kHighBit};
    }

    // A language directory may serve several blocks, as the loader reads it for each (the
    // entry budget bounds that work); one that is the type or name directory is a cycle.
    if (types.relative == names.relative) return kErrorBadFormat;
    for (uint32_t i = 0; i < blockCount; ++i) {
        if (blocks[i].languages == types.relative || blocks[i].languages == names.relative) {
            return kErrorBadFormat;
        }
    }
    return errors::kErrorSuccess;
}

// Every language entry of every block, chosen or not, must lead to data inside its section and
// the file: a thread that prefers another language has the loader walk that entry's data.
DWORD CheckLanguageData(const ResourceView& view, const SectionMap& sections, uint64_t viewSize,
                        const BlockRef* blocks, uint32_t blockCount) {
    using errors::kErrorBadFormat;
    uint64_t entryBudget = viewSize / kDirectoryEntrySize;
    for (uint32_t b = 0; b < blockCount; ++b) {
        Directory languages;
        if (!view.ReadDirectory(blocks[b].languages, languages) ||
            languages.count > entryBudget) {
            return kErrorBadFormat;
        }
        entryBudget -= languages.count;
        for (uint32_t i = 0; i < languages.count; ++i) {
            uint32_t target = view.EntryTarget(languages, i);
            uint32_t rva, length;
            uint64_t offset;
            if (target & kHighBit || !view.ReadDataEntry(target, rva, length) ||
                !sections.Range(rva, length, offset)) {
                return kErrorBadFormat;
            }
        }
    }
    return errors::kErrorSuccess;
}

// The string blocks of an image, every language entry of each checked.
struct StringBlocks {
    bool hasStrings = false;
    bool ordered = false;  // every directory on the way is laid out for the loader's search
    PlainArray<BlockRef> refs;
    uint32_t count = 0;
};

// Both readers start alike: the headers, the resource view and the checked string blocks, then
// read(image, sections, view, blocks). An image without resources succeeds unread.
template <typename Read>
DWORD ReadStringBlocksIn(const Bytes& image, PeLayout layout, Read read) {
    using errors::kErrorBadFormat;
    using errors::kErrorSuccess;
    Headers headers;
    DWORD status = ReadHeaders(image, headers);
    if (status != kErrorSuccess || headers.resourceRva == 0) return status;
    SectionMap sections(image, headers.sectionTable, headers.sectionCount, layout);
    uint64_t resourceStart, resourceSize;
    if (!sections.Locate(headers.resourceRva, resourceStart, resourceSize)) {
        return kErrorBadFormat;
    }
    ResourceView view(image, resourceStart, resourceSize);
    StringBlocks blocks;
    status = ReadBlockRefs(view, blocks.hasStrings, blocks.refs, blocks.count, blocks.ordered);
    if (status == kErrorSuccess) {
        status = CheckLanguageData(view, sections, resourceSize, blocks.refs.data(), blocks.count);
    }
    if (status != kErrorSuccess) return status;
    return read(image, sections, view, blocks, headers.resourceSize);
}

// A walk that failed where it needed bytes outside the readable runs says so.
template <typename Read>
DWORD ReadStringBlocks(const uint8_t* data, size_t size, PeLayout layout, Read read,
                       const ReadableRun* runs = nullptr, size_t runCount = 0) {
    // Strings are kept as 32-bit offsets; PE images cannot be larger anyway.
    if (!data || size > UINT32_MAX) return errors::kErrorBadFormat;
    Bytes image(data, size, runs, runCount);
    const DWORD status = ReadStringBlocksIn(image, layout, read);
    if (status != errors::kErrorSuccess && image.TouchedUnreadable()) return errors::kErrorNoAccess;
    return status;
}

}  // namespace

struct PeStringTable::Source {
    const Bytes& image;
    const SectionMap& sections;
    const ResourceView& view;
    const StringBlocks& blocks;
};

DWORD PeStringTable::Parse(const uint8_t* image, size_t size, uint16_t systemLanguage,
                           LanguageRule rule, PeLayout layout, const ReadableRun* runs,
                           size_t runCount) {
    *this = PeStringTable();
    image_ = image;
    DWORD status = ReadStringBlocks(
        image, size, layout,
        [&](const Bytes& bytes, const SectionMap& sections, const ResourceView& view,
            const StringBlocks& blocks, uint64_t declaredSize) {
            DWORD indexed = Index(Source{bytes, sections, view, blocks}, systemLanguage, rule);
            // The loader is not held to the declared size; the index keeps within it.
            if (view.Reach() > declaredSize) matchesLoader_ = false;
            return indexed;
        },
        runs, runCount);
    if (status != errors::kErrorSuccess) *this = PeStringTable();
    return status;
}

DWORD PeStringTable::Index(const Source& source, uint16_t systemLanguage, LanguageRule rule) {
    using errors::kErrorBadFormat;
    using errors::kErrorSuccess;
    const Bytes& image = source.image;
    const SectionMap& sections = source.sections;
    const ResourceView& view = source.view;
    const StringBlocks& found = source.blocks;
    content_ = found.hasStrings ? Content::kStrings : Content::kNoStringTable;
    matchesLoader_ = found.ordered;
    severalLanguages_ = false;
    uint32_t blockCount = found.count;
    if (blockCount == 0) return kErrorSuccess;
    const BlockRef* blocks = found.refs.data();
    const BlockRef* blocksEnd = blocks + blockCount;

    auto byId = [](const BlockRef& a, const BlockRef& b) { return a.id < b.id; };
    uint32_t firstBlock = std::min_element(blocks, blocksEnd, byId)->id;
    uint32_t lastBlock = std::max_element(blocks, blocksEnd, byId)->id;
    uint32_t range = lastBlock - firstBlock + 1;
    firstId_ = (firstBlock - 1) * kStringsPerBlock;
    // A table over the whole id range when that at most doubles it (or costs no more than
    // kSmallRange blocks): a lookup then skips the slot read.
    const uint32_t kSmallRange = 16;
    dense_ = range <= 2 * blockCount || range <= kSmallRange;
    size_t entries = static_cast<size_t>(dense_ ? range : std::min(blockCount, range)) *
                     kStringsPerBlock;
    // Not zeroed: ReadBlock writes all 16 entries of each block taken, and the gaps of a dense
    // table are zeroed below.
    if (!blockSlots_.Assign(range) || !strings_.AssignUnset(entries) ||
        !lengths_.AssignUnset(entries)) {
        return errors::kErrorNotEnoughMemory;
    }
    size_t used = 0;  // entries filled so far, when not dense

    // CheckLanguageData read and checked every block's language directory and data entries.
    for (const BlockRef* b = blocks; b != blocksEnd; ++b) {
        uint16_t& slot = blockSlots_[b->id - firstBlock];
        // The first of two entries with one id wins.
        if (slot != 0) continue;
        Directory languages = view.DirectoryAt(b->languages);
        // One language: whatever the loader's order of preference, it takes that one.
        if (languages.count != 1 || languages.named != 0) matchesLoader_ = false;
        if (languages.count > 1) severalLanguages_ = true;
        uint32_t dataEntry;
        Choice choice = ChooseLanguage(view, languages, systemLanguage, rule, dataEntry);
        if (choice == Choice::kMalformed) return kErrorBadFormat;
        if (choice == Choice::kNone) continue;

        uint32_t rva, length;
        uint64_t offset;
        if (!view.ReadDataEntry(dataEntry, rva, length) || !sections.Range(rva, length, offset)) {
            return kErrorBadFormat;
        }
        size_t first = dense_ ? (b->id - firstBlock) * kStringsPerBlock : used;
        if (!dense_) used += kStringsPerBlock;
        bool complete;
        if (!ReadBlock(image, offset, length, &strings_[first], &lengths_[first], complete)) {
            return kErrorBadFormat;
        }
        if (!complete) matchesLoader_ = false;
        slot = static_cast<uint16_t>(first / kStringsPerBlock + 1);
    }
    if (dense_) {
        for (uint32_t block = 0; block < range; ++block) {
            if (blockSlots_[block] != 0) continue;
            memset(&strings_[block * kStringsPerBlock], 0, kStringsPerBlock * sizeof(uint32_t));
            memset(&lengths_[block * kStringsPerBlock], 0, kStringsPerBlock * sizeof(uint16_t));
        }
        blockSlots_.Clear();
        limit_ = range * kStringsPerBlock;
    } else {
        limit_ = range;
    }
    return kErrorSuccess;
}

#if defined(__cpp_exceptions)
namespace {

DWORD ListBlockLanguages(const ResourceView& view, const StringBlocks& found,
                         uint16_t systemLanguage, std::vector<StringBlockLanguages>& out) {
    std::vector<BlockRef> blocks(found.refs.data(), found.refs.data() + found.count);
    // The first of two entries with one id wins, as a lookup takes it.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockRef& a, const BlockRef& b) { return a.id < b.id; });
    blocks.erase(std::unique(blocks.begin(), blocks.end(),
                             [](const BlockRef& a, const BlockRef& b) { return a.id == b.id; }),
                 blocks.end());
    for (const BlockRef& b : blocks) {
        Directory languages;
        if (!view.ReadDirectory(b.languages, languages)) return errors::kErrorBadFormat;
        uint32_t dataEntry = 0;
        Choice choice = ChooseLanguage(view, languages, systemLanguage,
                                       LanguageRule::kLoaderOrder, dataEntry);
        if (choice == Choice::kMalformed) return errors::kErrorBadFormat;
        StringBlockLanguages block{b.id, {}, -1};
        for (uint32_t i = 0; i < languages.count; ++i) {
            uint32_t name = view.EntryName(languages, i);
            if (name & kHighBit) continue;
            if (choice == Choice::kFound && block.chosen < 0 &&
                view.EntryTarget(languages, i) == dataEntry) {
                block.chosen = static_cast<int>(block.languages.size());
            }
            block.languages.push_back(static_cast<uint16_t>(name));
        }
        out.push_back(std::move(block));
    }
    return errors::kErrorSuccess;
}

}  // namespace

DWORD ReadStringBlockLanguages(const uint8_t* data, size_t size, uint16_t systemLanguage,
                               std::vector<StringBlockLanguages>& out) {
    out.clear();
    try {
        return ReadStringBlocks(data, size, PeLayout::kFile,
                                [&](const Bytes&, const SectionMap&, const ResourceView& view,
                                    const StringBlocks& found, uint64_t) {
                                    return ListBlockLanguages(view, found, systemLanguage, out);
                                });
    } catch (const std::bad_alloc&) {
        out.clear();
        return errors::kErrorNotEnoughMemory;
    }
}
#endif

DWORD PeStringTable::MissingStringError() const {
    switch (content_) {
    case Content::kNoResources: return errors::kErrorResourceDataNotFound;
    case Content::kNoStringTable: return errors::kErrorResourceTypeNotFound;
    case Content::kStrings: break;
    }
    return errors::kErrorResourceNameNotFound;
}

}  // namespace formats
}  // namespace ml
