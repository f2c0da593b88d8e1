// The resource-only DLL mlang writes: headers, one .rsrc section, and in it the three-level
// resource tree (type, name, language) over the string table blocks and the version resource.
// The layout follows what MinGW's windres and ld produce for the same strings, without their
// empty export and import tables.
#include "catalog.h"

#include "formats/pe_string_table.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>

namespace mlang {

namespace {

// A string id splits into block id / 16 and slot id % 16: id 35 is slot 3 of block 2.
const uint32_t kStringsPerBlock = 16;
const uint32_t kRtString = 6;
const uint32_t kRtVersion = 16;
const uint32_t kFileAlignment = 0x200;
const uint32_t kSectionAlignment = 0x1000;
const uint32_t kResourceRva = kSectionAlignment;
const uint32_t kPeHeaderOffset = 0x40;
const uint32_t kOptionalHeaderSize = 224;
// The headers fill exactly one file alignment, so the section's raw data starts at file offset
// 0x200. What Headers writes, up to and including the one section header, takes 0x160 bytes and
// fits.
const uint32_t kHeadersSize = kFileAlignment;
const uint32_t kDirectoryHeaderSize = 16;
const uint32_t kDirectoryEntrySize = 8;
const uint32_t kDataEntrySize = 16;
// Set in a directory entry's offset, this bit says that another directory follows; without it the
// offset leads to a data entry.
const uint32_t kSubdirectory = 0x80000000u;
const uint16_t kCodePageUtf16 = 1200;

// Rounds up to a multiple of alignment: 0x201 becomes 0x400 for 0x200, and 0 stays 0.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Appends little-endian values to a vector it borrows, which must outlive it. Offsets and padding
// count from that vector's start, so a structure with its own alignment needs a vector of its own.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    size_t Size() const { return bytes_.size(); }
    void U16(uint16_t value) {
        bytes_.push_back(static_cast<uint8_t>(value));
        bytes_.push_back(static_cast<uint8_t>(value >> 8));
    }
    void U32(uint32_t value) {
        U16(static_cast<uint16_t>(value));
        U16(static_cast<uint16_t>(value >> 16));
    }
    void Bytes(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    // Writes the bare UTF-16 units; the caller adds the length prefix or the terminator its format
    // wants.
    void Units(const WString& text) {
        size_t at = bytes_.size();
        bytes_.resize(at + text.size() * 2);
        for (WCHAR c : text) {
            Put16(at, static_cast<uint16_t>(c));
            at += 2;
        }
    }
    void ZeroTo(size_t size) {
        if (bytes_.size() < size) bytes_.resize(size, 0);
    }
    void PadTo(size_t alignment) {
        while (bytes_.size() % alignment) bytes_.push_back(0);
    }
    // Overwrites bytes already written, for values known only later; at + 1 must lie within the
    // vector, as nothing is checked.
    void Put16(size_t at, uint16_t value) {
        bytes_[at] = static_cast<uint8_t>(value);
        bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    void Put32(size_t at, uint32_t value) {
        Put16(at, static_cast<uint16_t>(value));
        Put16(at + 2, static_cast<uint16_t>(value >> 16));
    }

private:
    std::vector<uint8_t>& bytes_;
};

// One leaf of the resource tree: a type and name id, and the bytes of its data.
struct Resource {
    uint32_t type;
    uint32_t name;
    std::vector<uint8_t> data;
};

// Groups the strings into blocks in one pass, relying on the table to iterate in ascending id
// order. Ids 5, 7 and 40 give two resources: name 1 with slots 5 and 7 filled, and name 3 with
// slot 8 filled.
std::vector<Resource> StringBlocks(const StringTable& strings) {
    std::vector<Resource> blocks;
    for (auto it = strings.begin(); it != strings.end();) {
        uint32_t block = it->first / kStringsPerBlock;
        static const WString kAbsent;
        const WString* texts[kStringsPerBlock];
        // A slot without a string points at the shared empty one and is written as length 0, so in
        // the module an absent id and an empty text look the same.
        std::fill(std::begin(texts), std::end(texts), &kAbsent);
        bool any = false;
        // Advances the outer loop's own iterator, which is why that loop has no step; the string
        // that chose the block matches at once, so each round makes progress.
        for (; it != strings.end() && it->first / kStringsPerBlock == block; ++it) {
            texts[it->first % kStringsPerBlock] = &it->second;
            any = any || !it->second.empty();
        }
        // A block with nothing but empty texts is left out altogether.
        if (!any) continue;
        // Windows numbers string blocks from 1, hence block + 1.
        Resource resource{kRtString, block + 1, {}};
        Writer out(resource.data);
        for (const WString* text : texts) {
            // The prefix counts UTF-16 units, not bytes, and no terminator follows.
            // WriteResourceModule has refused longer strings beforehand, so the cast loses
            // nothing.
            out.U16(static_cast<uint16_t>(text->size()));
            out.Units(*text);
        }
        blocks.push_back(std::move(resource));
    }
    return blocks;
}

// Widens char by char, which is right for ASCII only; the callers pass fixed keys, hex digits and
// dotted numbers.
WString Ascii(const std::string& text) { return WString(text.begin(), text.end()); }

// A VS_VERSIONINFO node: length, value length, type, key, padding, value, padding, children.
// The length is filled in once the children are written.
class VersionNode {
public:
    // valueLength counts UTF-16 units for a text value and bytes for a binary one. The key's
    // terminator and the padding put the value on a 4-byte boundary: for "VS_VERSION_INFO", 6 + 30
    // + 2 = 38 bytes are padded to 40.
    VersionNode(Writer& out, const std::string& key, uint16_t valueLength, bool text)
        : out_(out), start_(out.Size()) {
        out_.U16(0);
        out_.U16(valueLength);
        out_.U16(text ? 1 : 0);
        out_.Units(Ascii(key));
        out_.U16(0);
        out_.PadTo(4);
    }
    // Scope is what nests the nodes: a child declared after its parent is destroyed first, so the
    // parent's length covers it. The length takes in everything written up to this moment, padding
    // included.
    ~VersionNode() { out_.Put16(start_, static_cast<uint16_t>(out_.Size() - start_)); }
    // A copy would patch the same length field again when it died, with whatever size the output
    // had by then.
    VersionNode(const VersionNode&) = delete;
    VersionNode& operator=(const VersionNode&) = delete;

private:
    Writer& out_;
    size_t start_;
};

void VersionString(Writer& out, const std::string& key, const std::string& value) {
    VersionNode node(out, key, static_cast<uint16_t>(value.size() + 1), true);
    out.Units(Ascii(value));
    out.U16(0);
    out.PadTo(4);
}

void VersionTree(Writer& out, const FileVersion& version, uint16_t languageId) {
    const uint16_t* v = version.parts;
    std::string dotted = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." +
                         std::to_string(v[2]) + "." + std::to_string(v[3]);
    const uint16_t kFixedFileInfoSize = 52;
    VersionNode root(out, "VS_VERSION_INFO", kFixedFileInfoSize, false);
    uint32_t high = (uint32_t(v[0]) << 16) | v[1], low = (uint32_t(v[2]) << 16) | v[3];
    const uint32_t kFileOsNtWindows32 = 0x00040004u, kFileTypeDll = 2;
    // Thirteen 4-byte words, which must add up to the 52 bytes announced as the root's value
    // length. The high and low pair appears twice because file and product version are the same.
    const uint32_t fixed[] = {0xFEEF04BDu, 0x00010000u, high, low, high, low, 0x3Fu, 0,
                              kFileOsNtWindows32, kFileTypeDll, 0, 0, 0};
    for (uint32_t word : fixed) out.U32(word);
    {
        VersionNode strings(out, "StringFileInfo", 0, true);
        char key[9];
        // Language, then code page, as eight hex digits: 0x0409 with 1200 gives "040904B0". The
        // Translation value below must name the same pair.
        snprintf(key, sizeof key, "%04X%04X", languageId, kCodePageUtf16);
        VersionNode table(out, key, 0, true);
        VersionString(out, "FileVersion", dotted);
        VersionString(out, "ProductVersion", dotted);
    }
    // The block above has closed StringFileInfo by now; were it still open, this node would be
    // counted as its child instead of its sibling.
    VersionNode variables(out, "VarFileInfo", 0, true);
    VersionNode translation(out, "Translation", 4, false);
    out.U16(languageId);
    out.U16(kCodePageUtf16);
}

Resource VersionResource(const FileVersion& version, uint16_t languageId) {
    Resource resource{kRtVersion, 1, {}};
    Writer out(resource.data);
    VersionTree(out, version, languageId);
    return resource;
}

// The .rsrc section: every directory first, then the data entries, then the data, so that
// each part lands at an offset known before it is written. Resources come sorted by type and
// name, as the loader's binary search needs them.
std::vector<uint8_t> ResourceSection(const std::vector<Resource>& resources, uint16_t languageId) {
    // Collects one type per run of equal types, so resources of one type must stand together or
    // the type would get two root entries.
    std::vector<uint32_t> types;
    for (const Resource& r : resources) {
        if (types.empty() || types.back() != r.type) types.push_back(r.type);
    }
    // Sums the root, the name directories and the language directories. Two string blocks and a
    // version resource (2 types, 3 resources) take 32 + 56 + 72 = 160 bytes; the data entries then
    // start at 160 and the data at 160 + 48 = 208.
    uint32_t directories = kDirectoryHeaderSize + kDirectoryEntrySize * types.size();
    directories += (kDirectoryHeaderSize) * types.size() + kDirectoryEntrySize * resources.size();
    directories += (kDirectoryHeaderSize + kDirectoryEntrySize) * resources.size();
    uint32_t dataEntries = directories;
    uint32_t data = dataEntries + kDataEntrySize * resources.size();

    std::vector<uint8_t> section;
    Writer out(section);
    auto header = [&out](size_t entries) {
        out.U32(0);  // characteristics
        out.U32(0);  // time stamp
        out.U32(0);  // version
        out.U16(0);  // named entries
        out.U16(static_cast<uint16_t>(entries));
    };
    // Root: one entry per type, each leading to its name directory.
    header(types.size());
    // Directory offsets count from the section's start. In the same example the name directories
    // lie at 32 and 64, and the loop ends at 88, where the language directories begin.
    uint32_t nameDirectory = kDirectoryHeaderSize + kDirectoryEntrySize * types.size();
    for (uint32_t type : types) {
        size_t names = 0;
        for (const Resource& r : resources) names += r.type == type;
        out.U32(type);
        out.U32(kSubdirectory | nameDirectory);
        nameDirectory += kDirectoryHeaderSize + kDirectoryEntrySize * names;
    }
    // Name directories: one entry per resource, each leading to its language directory.
    uint32_t languageDirectory = nameDirectory;
    size_t index = 0;
    for (uint32_t type : types) {
        size_t first = index;
        while (index < resources.size() && resources[index].type == type) ++index;
        header(index - first);
        for (size_t i = first; i < index; ++i) {
            out.U32(resources[i].name);
            out.U32(kSubdirectory | languageDirectory);
            // Each language directory has a single entry, so they lie 24 bytes apart, in resource
            // order; the loop that writes them must keep that order.
            languageDirectory += kDirectoryHeaderSize + kDirectoryEntrySize;
        }
    }
    // Language directories: the one language, leading to the resource's data entry.
    for (size_t i = 0; i < resources.size(); ++i) {
        header(1);
        out.U32(languageId);
        // No kSubdirectory bit here: this offset ends the walk at the data entry with the same
        // index as the resource.
        out.U32(dataEntries + kDataEntrySize * static_cast<uint32_t>(i));
    }
    uint32_t at = data;
    for (const Resource& r : resources) {
        // Unlike the directory offsets, a data entry holds an address relative to the image base:
        // data at section offset 208 is given as 0x10D0.
        out.U32(kResourceRva + at);
        out.U32(static_cast<uint32_t>(r.data.size()));
        out.U32(0);  // code page
        out.U32(0);
        // Must advance just as Bytes and PadTo(4) do in the loop below, or later entries would
        // point beside their data. The size stored above leaves the padding out.
        at = AlignUp(at + static_cast<uint32_t>(r.data.size()), 4);
    }
    for (const Resource& r : resources) {
        out.Bytes(r.data.data(), r.data.size());
        out.PadTo(4);
    }
    return section;
}

// The image checksum the PE format defines: 16-bit one's-complement sum plus the file's size.
uint32_t ImageChecksum(const std::vector<uint8_t>& image, size_t checksumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2) {
        // The field itself is left out of the sum, so its current content does not matter.
        if (i == checksumOffset || i == checksumOffset + 2) continue;
        sum += image[i] | (image[i + 1] << 8);
        // Folds the carry back in: 0x1F000 becomes 0xF001.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + image.size());
}

// Expects an empty Writer, since ZeroTo and the header offsets count from the start of the file.
// Hands back the place of the checksum, which can be computed only once the section follows.
void Headers(Writer& out, uint32_t resourceSize, uint32_t rawSize, size_t& checksumOffset) {
    const uint8_t kDosHeader[] = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0, 0,
                                  0xB8, 0, 0, 0, 0, 0, 0, 0, 0x40};
    out.Bytes(kDosHeader, sizeof kDosHeader);
    out.ZeroTo(0x3C);
    out.U32(kPeHeaderOffset);
    out.Bytes("PE\0\0", 4);
    out.U16(0x014C);  // i386
    out.U16(1);       // sections
    out.U32(0);       // time stamp: builds of the same input are identical
    out.U32(0);
    out.U32(0);
    // 224 is 96 bytes of fixed fields plus 16 directories of 8 bytes; a field added or dropped
    // below would break it.
    out.U16(kOptionalHeaderSize);
    // Executable, line numbers, local symbols and debug data stripped, 32-bit, DLL.
    out.U16(0x230E);

    // In memory the section begins one page in and takes whole pages: 0x1234 bytes of resources
    // give 0x1000 + 0x2000 = 0x3000.
    uint32_t imageSize = kResourceRva + AlignUp(resourceSize, kSectionAlignment);
    out.U16(0x010B);  // PE32
    out.U16(0);       // linker version
    out.U32(0);       // code
    out.U32(rawSize);
    out.U32(0);
    out.U32(0);  // no entry point: nothing in the module runs
    out.U32(kResourceRva);
    out.U32(kResourceRva);
    out.U32(0x10000000);  // image base
    out.U32(kSectionAlignment);
    out.U32(kFileAlignment);
    out.U16(4), out.U16(0);  // operating system version
    out.U16(0), out.U16(0);  // image version
    out.U16(4), out.U16(0);  // subsystem version
    out.U32(0);
    out.U32(imageSize);
    out.U32(kHeadersSize);
    checksumOffset = out.Size();
    out.U32(0);
    out.U16(2);       // Windows GUI
    out.U16(0x0140);  // dynamic base, NX compatible: there is nothing to relocate
    out.U32(0x100000), out.U32(0x1000);  // stack
    out.U32(0x100000), out.U32(0x1000);  // heap
    out.U32(0);
    const uint32_t kDirectories = 16, kResourceDirectory = 2;
    out.U32(kDirectories);
    for (uint32_t i = 0; i < kDirectories; ++i) {
        bool resources = i == kResourceDirectory;
        out.U32(resources ? kResourceRva : 0);
        out.U32(resources ? resourceSize : 0);
    }

    const char kName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    out.Bytes(kName, sizeof kName);
    // The size in memory is the exact one, while the raw size below is rounded up to the file
    // alignment.
    out.U32(resourceSize);
    out.U32(kResourceRva);
    out.U32(rawSize);
    out.U32(kHeadersSize);
    out.U32(0), out.U32(0), out.U16(0), out.U16(0);
    out.U32(0x40000040);  // initialised data, readable
    out.ZeroTo(kHeadersSize);
}

}  // namespace

// Takes one to four decimal parts of at most 65535 each; parts not given keep FileVersion's
// initial values. out is assigned only on success.
bool ParseFileVersion(const std::string& text, FileVersion& out) {
    FileVersion version;
    size_t part = 0, i = 0;
    while (part < 4) {
        size_t start = i;
        uint32_t value = 0;
        // Six digits at most keep value far from overflow; a seventh digit is then refused, as it
        // is no dot.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 6) {
            value = value * 10 + static_cast<uint32_t>(text[i++] - '0');
        }
        if (i == start || value > 0xFFFF) return false;
        version.parts[part++] = static_cast<uint16_t>(value);
        if (i == text.size()) break;
        if (text[i++] != '.') return false;
        // Refuses a trailing dot, as in "1.2."; an empty part, as in "1..2", fails the digit check
        // above.
        if (i == text.size()) return false;
    }
    // Text left after the fourth part, as in "1.2.3.4.5", ends up here.
    if (i != text.size()) return false;
    version.present = true;
    out = version;
    return true;
}

// Makes every check before touching image, so a refused table leaves it as it was, with the reason
// in why.
bool WriteResourceModule(const StringTable& strings, uint16_t languageId,
                         const FileVersion& version, std::vector<uint8_t>& image,
                         std::string& why) {
    for (const auto& entry : strings) {
        if (entry.first > kLastStringId) {
            why = "string id " + std::to_string(entry.first) + " is outside 0..65535";
            return false;
        }
        if (entry.second.size() > kLongestString) {
            why = "string " + std::to_string(entry.first) + " has " +
                  std::to_string(entry.second.size()) +
                  " UTF-16 units; a string table entry holds at most 65535";
            return false;
        }
    }
    // Counted strings in whole blocks, far beyond any real table: the section's offsets are 32-bit.
    const uint64_t kLargestTable = 0x40000000;
    uint64_t bytes = 0;
    // An upper estimate: each string is charged the 32 bytes of a whole block's length prefixes,
    // even when it shares the block. Ten units count as 20 + 32 = 52 bytes.
    for (const auto& entry : strings) bytes += 2 * entry.second.size() + 2 * kStringsPerBlock;
    if (bytes > kLargestTable) {
        why = "the string table needs " + std::to_string(bytes) +
              " bytes; a module holds at most 1 GiB";
        return false;
    }
    std::vector<Resource> resources = StringBlocks(strings);
    // Appended last because type 16 sorts after type 6, the order ResourceSection relies on.
    if (version.present) resources.push_back(VersionResource(version, languageId));
    // Built before the headers, which need its size. With no strings and no version it is just an
    // empty root directory of 16 bytes.
    std::vector<uint8_t> section = ResourceSection(resources, languageId);
    uint32_t resourceSize = static_cast<uint32_t>(section.size());
    uint32_t rawSize = AlignUp(resourceSize, kFileAlignment);

    image.clear();
    image.reserve(kHeadersSize + rawSize);
    Writer out(image);
    size_t checksumOffset = 0;
    Headers(out, resourceSize, rawSize, checksumOffset);
    out.Bytes(section.data(), section.size());
    out.PadTo(kFileAlignment);
    // Comes last, as the sum covers headers, section and padding; the padding also makes the size
    // even, so no odd byte is missed.
    out.Put32(checksumOffset, ImageChecksum(image, checksumOffset));
    return true;
}

// The way back from a module to a table: asks for every possible id and keeps those that Find
// reports.
StringTable TableStrings(const ml::formats::PeStringTable& table) {
    StringTable strings;
    for (UINT id = 0; id <= kLastStringId; ++id) {
        const uint8_t* units = nullptr;
        uint32_t length = 0;
        if (!table.Find(id, units, length)) continue;
        WString text(length, 0);
        for (uint32_t i = 0; i < length; ++i) {
            // Joins the low byte and then the high byte, so units needs no 16-bit alignment: 0x41,
            // 0x04 gives 0x0441.
            text[i] = static_cast<WCHAR>(units[2 * i] | (units[2 * i + 1] << 8));
        }
        strings[id] = text;
    }
    return strings;
}

}  // namespace mlang
