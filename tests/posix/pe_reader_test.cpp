// The PE string-table reader on the fixture modules built by windres, and on images that are
// truncated, damaged or crafted to mislead it. MULTILANG_FIXTURE_DIR names the built fixtures.
#include "formats/pe_string_table.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ml::formats::LanguageRule;
using ml::formats::PeStringTable;
using ml::formats::ReadStringBlockLanguages;
using ml::formats::StringBlockLanguages;
using ml::errors::kErrorBadFormat;
using ml::errors::kErrorSuccess;
using Image = std::vector<uint8_t>;

// A fixture that cannot be opened records a failure but does not stop the test: the caller gets an
// empty image, which Parse then refuses.
Image ReadFixture(const std::string& name) {
    std::ifstream in(std::string(MULTILANG_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The string as the table gives it; "<missing>" when Find fails.
std::u16string Lookup(const PeStringTable& table, UINT id) {
    const uint8_t* units;
    uint32_t length;
    // Find's outputs are read only after it returns true. On failure units and length are never
    // touched here, because they start uninitialized.
    if (!table.Find(id, units, length)) return u"<missing>";
    std::u16string text(length, u'\0');
    // Length counts UTF-16 units while units is a byte pointer, hence length * 2. Copying the
    // bytes also avoids reading 16-bit values through a pointer that may not be aligned for them.
    memcpy(&text[0], units, length * 2);
    return text;
}

// Builds a long text that can be predicted from its length and tag: the tag, a space, then digits
// from 0 upwards until the text has length units. Filled(10, u"en-US") gives "en-US 0123". A
// length shorter than the tag and its space does not cut the text. The result has to agree with
// the fixture's string unit for unit.
std::u16string Filled(size_t length, const std::u16string& tag) {
    std::u16string text = tag + u" ";
    for (size_t i = 0; text.size() < length; ++i) text += static_cast<char16_t>(u'0' + i % 10);
    return text;
}

// One expected string: file is relative to the fixture directory, and id is passed to Find
// unmasked, so it may exceed 16 bits.
struct FixtureString {
    const char* file;
    UINT id;
    std::u16string text;
};

TEST(PeReader, ReadsFixtureStrings) {
    const FixtureString cases[] = {
        {"accen-US.dll", 1, u"Hello"},
        {"accen-US.dll", 2, u"{1:%s} owes {0:%d}"},
        {"accen-US.dll", 3, Filled(126, u"en-US")},
        {"accen-US.dll", 4, Filled(127, u"en-US")},
        {"accen-US.dll", 5, Filled(300, u"en-US")},
        {"accen-US.dll", 7, u"\U0001D11E en-US"},  // a surrogate pair
        {"accen-US.dll", 8, u"The ledger entry has already been posted"},
        {"accen-US.dll", 1000, u"Block sixty-three"},
        {"accen-US.dll", 0x10000 + 1, u"Hello"},  // LoadStringW reads the low 16 bits only
        {"acczh-CN.dll", 1, u"你好"},
        {"acczh-CN.dll", 2, u"{1:%s}欠{0:%d}元"},
        {"acczh-CN.dll", 6, u"会计科目余额不足，请检查凭证"},
        {"acczh-CN.dll", 8, u"该分录已经过账，不能再次修改或删除。请联系财务主管处理此问题，非常感谢您的合作！"},
        {"acczh-TW.dll", 2, u"{1:%s}積欠{0:%d}元"},
        {"acczh-TW.dll", 1000, u"第六十三塊"},
        {"acczh-TW.dll", 7, u"\U0001D11E zh-TW"},
    };
    for (const FixtureString& c : cases) {
        // The image must outlive the lookups, since Find returns pointers into these bytes and not
        // a copy.
        Image image = ReadFixture(c.file);
        PeStringTable table;
        ASSERT_EQ(table.Parse(image.data(), image.size(), 0x0409), kErrorSuccess) << c.file;
        // Sixteen strings share a block, numbered from 1, so id 1000 is slot 8 of block 1000 / 16
        // + 1 = 63.
        EXPECT_EQ(Lookup(table, c.id), c.text) << c.file << " id " << c.id;
    }
    // These two check the helper itself: a wrong length here would mean the long cases above
    // compare against the wrong text.
    EXPECT_EQ(Filled(126, u"en-US").size(), 126u);
    EXPECT_EQ(Filled(300, u"en-US").size(), 300u);
}

TEST(PeReader, MissingStringsAndTheirErrors) {
    Image acc = ReadFixture("accen-US.dll");
    PeStringTable table;
    ASSERT_EQ(table.Parse(acc.data(), acc.size(), 0x0409), kErrorSuccess);
    EXPECT_EQ(Lookup(table, 0), u"<missing>");     // empty slot of a present block
    EXPECT_EQ(Lookup(table, 1001), u"<missing>");  // likewise, in block 63
    // 2000 / 16 + 1 = 126, a block the module does not have. An empty slot and an absent block
    // look alike to the caller: Find fails for both.
    EXPECT_EQ(Lookup(table, 2000), u"<missing>");  // no such block
    EXPECT_EQ(Lookup(table, 0xFFFF), u"<missing>");
    EXPECT_EQ(table.MissingStringError(), ml::errors::kErrorResourceNameNotFound);

    Image none = ReadFixture("nostrings.dll");
    // The same table object is parsed again, and the new result must replace the old one: string 1
    // exists in accen-US.dll but must not be found any more.
    ASSERT_EQ(table.Parse(none.data(), none.size(), 0x0409), kErrorSuccess);
    EXPECT_EQ(Lookup(table, 1), u"<missing>");
    // This error tells a module whose resources lack string tables from one that has them but not
    // this string. A module with no resource directory at all gives a third code, 1812 in
    // CraftedImages.
    EXPECT_EQ(table.MissingStringError(), ml::errors::kErrorResourceTypeNotFound);

    Image broken = ReadFixture("broken.dll");
    EXPECT_EQ(table.Parse(broken.data(), broken.size(), 0x0409), kErrorBadFormat);
    EXPECT_EQ(Lookup(table, 1), u"<missing>");
}

// Block 1: neutral, zh-CN, en-US. Block 2 (id 16): zh-CN, en-US, zh-TW. Block 3 (id 32): zh-CN,
// ja-JP. Block 4 (id 48): Chinese with the neutral sub-language, en-US. Wine chooses the same.
TEST(PeReader, ChoosesLanguageAsTheLoader) {
    // Together the cases pin the order of preference: a neutral block beats even an exact match,
    // then comes the exact language, then its primary language with the neutral sub-language, then
    // en-US, and last the first entry. For 0x0C04, block 4 offers 0x0004 and gives "zh", while
    // block 2 has only 0x0404 for Chinese and so falls through to en-US.
    struct Case {
        uint16_t system;
        UINT id;
        std::u16string text;
    } cases[] = {
        {0x0409, 1, u"neutral"}, {0x0804, 1, u"neutral"},
        {0x0404, 16, u"zh-TW"},  {0x0804, 16, u"zh-CN"},
        {0x0409, 16, u"en-US"},  {0x0411, 16, u"en-US"},
        {0x0C04, 16, u"en-US"},  // no sub-language fallback to zh-TW
        {0x0804, 32, u"zh-CN"},  {0x0409, 32, u"ja-JP"},  // the first entry: 0x0411 < 0x0804
        {0x0C04, 48, u"zh"},     {0x0804, 48, u"zh"},     {0x0411, 48, u"en-US"},
    };
    Image image = ReadFixture("langs.dll");
    for (const Case& c : cases) {
        // The language is fixed when the image is parsed, not when a string is looked up, so each
        // case needs its own Parse.
        PeStringTable table;
        ASSERT_EQ(table.Parse(image.data(), image.size(), c.system), kErrorSuccess);
        EXPECT_EQ(Lookup(table, c.id), c.text) << std::hex << c.system << " id " << c.id;
    }
}

// Tools list one language's table, and tell which languages each block holds.
TEST(PeReader, ExactlyOneLanguageAndEachBlocksLanguages) {
    struct Case {
        uint16_t language;
        UINT id;
        std::u16string text;
    } cases[] = {
        {0x0804, 1, u"zh-CN"},   {0x0804, 48, u"<missing>"},  // no neutral, no first entry
        {0x0004, 48, u"zh"},     {0x0004, 1, u"<missing>"},   // nor a wider sub-language
        {0x0411, 32, u"ja-JP"},  {0x0411, 16, u"<missing>"},
        {0x0000, 1, u"neutral"}, {0x0000, 16, u"<missing>"},
    };
    Image image = ReadFixture("langs.dll");
    for (const Case& c : cases) {
        PeStringTable table;
        // Under kExactly a block without the wanted language is no error: Parse still succeeds and
        // only the lookup fails.
        ASSERT_EQ(table.Parse(image.data(), image.size(), c.language, LanguageRule::kExactly),
                  kErrorSuccess);
        EXPECT_EQ(Lookup(table, c.id), c.text) << std::hex << c.language << " id " << c.id;
    }

    std::vector<StringBlockLanguages> blocks;
    ASSERT_EQ(ReadStringBlockLanguages(image.data(), image.size(), 0x0409, blocks), kErrorSuccess);
    // Fatal on purpose, because the loop below uses the index of blocks to read the four-element
    // expected array.
    ASSERT_EQ(blocks.size(), 4u);
    const struct {
        uint32_t block;
        std::vector<uint16_t> languages;
        uint16_t chosen;  // as ChoosesLanguageAsTheLoader finds for en-US
    } expected[] = {
        {1, {0x0000, 0x0409, 0x0804}, 0x0000},
        {2, {0x0404, 0x0409, 0x0804}, 0x0409},
        {3, {0x0411, 0x0804}, 0x0411},
        {4, {0x0004, 0x0409}, 0x0409},
    };
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].block, expected[i].block);
        EXPECT_EQ(blocks[i].languages, expected[i].languages) << "block " << blocks[i].block;
        // The field chosen is a signed index into languages, not a language id, so it is checked
        // before it serves as a subscript. For block 2 it must be 1, which selects 0x0409.
        ASSERT_GE(blocks[i].chosen, 0);
        EXPECT_EQ(blocks[i].languages[blocks[i].chosen], expected[i].chosen);
    }
}

// Parses the first size bytes of source and reads every string found; the exact-size copy lets
// AddressSanitizer see a read past the image. Returns the end of the last string (0 when the
// parse failed).
size_t ParseAndReadAll(const Image& source, size_t size) {
    Image image(source.begin(), source.begin() + size);
    PeStringTable table;
    if (table.Parse(image.data(), image.size(), 0x0409) != kErrorSuccess) return 0;
    // Starts at 1 so that an image that parses but yields no string can be told from a failed
    // parse, which returns 0.
    size_t end = 1;
    // A string's length is stored in 16 bits, so it is at most 65535 units and fits this buffer.
    char16_t copy[0x10000];
    // Tries every id up to 1100, which covers the fixtures' strings, then one id in sixteen to
    // save time. As 1100 is 68 * 16 + 12, the later probes touch slot 12 of each block.
    for (UINT id = 0; id < 0x10000; id += id < 1100 ? 1 : 16) {
        const uint8_t* units;
        uint32_t length;
        if (!table.Find(id, units, length)) continue;
        // These checks do not stop the function, so a pointer outside the image still reaches the
        // memcpy, where AddressSanitizer can report it.
        EXPECT_GE(units, image.data());
        EXPECT_LE(units + length * 2, image.data() + image.size());
        memcpy(copy, units, length * 2);
        // Keeps the furthest end, as an offset from the start of the image, so that results from
        // copies at different addresses can be compared. Blocks need not lie in the file in id
        // order.
        end = std::max(end, static_cast<size_t>(units + length * 2 - image.data()));
    }
    return end;
}

TEST(PeReader, RefusesEveryTruncationThatCutsAString) {
    Image image = ReadFixture("accen-US.dll");
    size_t stringsEnd = ParseAndReadAll(image, image.size());
    // Proves that the whole fixture parses and holds at least one string. With a value of 0 or 1
    // the loop below would check next to nothing.
    ASSERT_GT(stringsEnd, 1u);
    // Cuts fail up to the end of the string data (which runs on past the last string with the
    // block's empty slots) and succeed once only padding is lost.
    bool parsed = false;
    for (size_t size = 0; size < image.size(); ++size) {
        size_t end = ParseAndReadAll(image, size);
        if (size < stringsEnd) {
            EXPECT_EQ(end, 0u) << "cut at " << size;
        }
        // Here parsed still describes the cut one byte shorter. Once a cut has parsed, every
        // longer one must parse too and reach the same last string.
        if (parsed) {
            EXPECT_EQ(end, stringsEnd) << "cut at " << size;
        }
        parsed = end != 0;
    }
    // After the loop parsed belongs to the cut that lost just the last byte, so the fixture must
    // end with at least one byte of padding.
    EXPECT_TRUE(parsed);
}

TEST(PeReader, SurvivesEveryFlippedByte) {
    Image image = ReadFixture("langs.dll");
    // The masks invert the whole byte, its top bit, or its lowest bit. A byte 0x04 thus becomes
    // 0xFB, 0x84 or 0x05, which gives both large jumps and off-by-one values in counts and
    // offsets.
    for (uint8_t mask : {0xFF, 0x80, 0x01}) {
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] ^= mask;
            // The result is ignored, because a flipped byte may fall in text or padding and leave
            // a valid image. What counts is that the pointer checks inside hold and nothing reads
            // out of bounds.
            ParseAndReadAll(image, image.size());
            std::vector<StringBlockLanguages> blocks;
            if (ReadStringBlockLanguages(image.data(), image.size(), 0x0409, blocks) ==
                kErrorSuccess) {
                for (const StringBlockLanguages& b : blocks) {
                    // Only the upper bound is checked. The cast keeps the comparison signed, so a
                    // negative chosen does not turn into a huge unsigned number.
                    EXPECT_LT(b.chosen, static_cast<int>(b.languages.size()));
                }
            }
            // A second XOR with the same mask restores the byte, so that exactly one byte is
            // damaged at a time.
            image[i] ^= mask;
        }
    }
}

// A minimal image with one ".rsrc" section at RVA 0x1000, file offset 0x200, holding a tree
// that crafted cases then damage: root -> RT_STRING -> block 1 -> en-US -> "Hi" as string 1.
class CraftedImage {
public:
    static const uint32_t kSection = 0x200;
    static const uint32_t kSectionRva = 0x1000;
    static const uint32_t kPe = 0x40;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    static const uint32_t kOptional = kPe + 24;
    // Offsets in the section: the root directory is at 0.
    static const uint32_t kNames = 0x20;
    // A table with one entry takes 16 + 8 = 24 bytes, so this one ends at 0x58, exactly where the
    // data entry starts. A second language entry here would overwrite it, whereas the directory at
    // kNames has room for one more entry before 0x40.
    static const uint32_t kLanguages = 0x40;
    static const uint32_t kData = 0x58;
    static const uint32_t kBlock = 0x70;

    // The file is 0x400 bytes: 0x200 for headers and 0x200 for the section. Fields not written
    // below stay zero, and some of them matter, such as the length of string 0.
    explicit CraftedImage(bool pe32Plus = false) : bytes_(kSection + 0x200, 0) {
        uint32_t optionalSize = pe32Plus ? 240 : 224;
        uint32_t directories = pe32Plus ? 112 : 96;
        Put16(0, 0x5A4D);
        Put32(0x3C, kPe);
        Put32(kPe, 0x00004550);
        Put16(kPe + 4, pe32Plus ? 0x8664 : 0x14C);
        Put16(kPe + 6, 1);
        Put16(kPe + 20, static_cast<uint16_t>(optionalSize));
        Put16(kOptional, pe32Plus ? 0x20B : 0x10B);
        // The count of data directories sits in the four bytes just before the first of them, at
        // offset 92 of a PE32 optional header.
        Put32(kOptional + directories - 4, 16);
        // Each data directory takes 8 bytes and the resource one has index 2. For PE32 this comes
        // to 0x58 + 96 + 16 = 0xC8, for PE32+ to 0xD8.
        resourceDirectory = kOptional + directories + 2 * 8;
        Put32(resourceDirectory, kSectionRva);
        Put32(resourceDirectory + 4, 0x100);
        section = kOptional + optionalSize;
        memcpy(&bytes_[section], ".rsrc", 5);
        Put32(section + 8, 0x200);          // VirtualSize
        Put32(section + 12, kSectionRva);   // VirtualAddress
        Put32(section + 16, 0x200);         // SizeOfRawData
        Put32(section + 20, kSection);      // PointerToRawData

        // The top bit of a target marks another directory. Without it, as in the language entry,
        // the target is a data entry. Both are offsets from the start of the resource section.
        Directory(0x00, 6, 0x80000000u | kNames);
        Directory(kNames, 1, 0x80000000u | kLanguages);
        Directory(kLanguages, 0x0409, kData);
        // Unlike the directory offsets, the data entry holds an RVA, here 0x1000 + 0x70 = 0x1070.
        Put32(kSection + kData, kSectionRva + kBlock);  // data entry: RVA, size
        // The size covers two length words and the two units of "Hi", 8 bytes in all. The block
        // thus stops after two of its sixteen strings, and the reader must accept that.
        Put32(kSection + kData + 4, 2 + 2 + 4);
        Put16(kSection + kBlock + 2, 2);                // string 0 empty, string 1 "Hi"
        Put16(kSection + kBlock + 4, u'H');
        Put16(kSection + kBlock + 6, u'i');
    }

    // A directory table at offset (in the section) with one id entry.
    void Directory(uint32_t offset, uint32_t name, uint32_t target) {
        // Offset 14 holds the number of id entries; the number of named entries, at 12, is left
        // alone. Calling this again on the same offset resets the count to one.
        Put16(kSection + offset + 14, 1);
        Put32(kSection + offset + 16, name);
        Put32(kSection + offset + 20, target);
    }
    // Neither writer checks bounds, so the caller must keep the whole value within the 0x400
    // bytes. The value is stored in the host's byte order, which matches PE only on a
    // little-endian host. Using memcpy permits odd offsets.
    void Put16(size_t offset, uint16_t value) { memcpy(&bytes_[offset], &value, 2); }
    void Put32(size_t offset, uint32_t value) { memcpy(&bytes_[offset], &value, 4); }
    Image& Bytes() { return bytes_; }

    // File offsets, kept as fields because they depend on the width of the optional header and so
    // differ between PE32 and PE32+.
    uint32_t resourceDirectory;
    uint32_t section;

private:
    Image bytes_;
};

TEST(PeReader, CraftedImages) {
    using Craft = std::function<void(CraftedImage&)>;
    const uint32_t kSection = CraftedImage::kSection;
    // These locals are file offsets, while the class constants of the same name are offsets in the
    // section. Put16 and Put32 need the former, directory targets the latter.
    const uint32_t kNames = kSection + CraftedImage::kNames;
    const uint32_t kLanguages = kSection + CraftedImage::kLanguages;
    const uint32_t kData = kSection + CraftedImage::kData;
    const uint32_t kBlock = kSection + CraftedImage::kBlock;
    struct Case {
        const char* what;
        Craft craft;
        DWORD status;
        DWORD missingError;  // when the parse succeeds
    } cases[] = {
        {"intact", [](CraftedImage&) {}, kErrorSuccess, 1814},
        {"no resource directory", [](CraftedImage& c) { c.Put32(c.resourceDirectory, 0); },
         kErrorSuccess, 1812},
        {"two data directories only",
         [](CraftedImage& c) { c.Put32(CraftedImage::kOptional + 92, 2); }, kErrorSuccess, 1812},
        {"no RT_STRING", [=](CraftedImage& c) { c.Put32(kSection + 16, 3); }, kErrorSuccess, 1813},
        {"e_lfanew past the end", [](CraftedImage& c) { c.Put32(0x3C, 0xFFFFFFF0u); },
         kErrorBadFormat, 0},
        {"unknown optional header",
         [](CraftedImage& c) { c.Put16(CraftedImage::kOptional, 0x10A); },
         kErrorBadFormat, 0},
        {"too many sections", [](CraftedImage& c) { c.Put16(CraftedImage::kPe + 6, 0xFFFF); },
         kErrorBadFormat, 0},
        {"resource RVA in no section",
         [](CraftedImage& c) { c.Put32(c.resourceDirectory, 0x9000); },
         kErrorBadFormat, 0},
        {"raw data offset wraps at 32 bits",
         [](CraftedImage& c) { c.Put32(c.section + 20, 0xFFFFFF00u); }, kErrorBadFormat, 0},
        // Only the bytes actually read need lie in the file.
        {"raw size runs past the file",
         [](CraftedImage& c) { c.Put32(c.section + 16, 0xFFFFFFFFu); }, kErrorSuccess, 1814},
        {"block runs past the file",
         [=](CraftedImage& c) { c.Put32(kData + 4, 0x200); }, kErrorBadFormat, 0},
        {"string directory points back to the root",
         [=](CraftedImage& c) { c.Put32(kSection + 20, 0x80000000u); }, kErrorBadFormat, 0},
        {"block points to the string directory",
         [=](CraftedImage& c) { c.Put32(kNames + 20, 0x80000000u | CraftedImage::kNames); },
         kErrorBadFormat, 0},
        {"language entry leads to a fourth level",
         [=](CraftedImage& c) { c.Put32(kLanguages + 20, 0x80000000u | CraftedImage::kLanguages); },
         kErrorBadFormat, 0},
        // As LoadStringW serves it: each block reads the one directory.
        {"two blocks share a language directory",
         [=](CraftedImage& c) {
             // Entries follow the 16-byte table header, 8 bytes each, so the second one is at 24
             // (id) and 28 (target).
             c.Put16(kNames + 14, 2);
             c.Put32(kNames + 24, 2);
             c.Put32(kNames + 28, 0x80000000u | CraftedImage::kLanguages);
         },
         kErrorSuccess, 1814},
        {"entry count beyond the section",
         [=](CraftedImage& c) { c.Put16(kLanguages + 12, 0xFFFF); }, kErrorBadFormat, 0},
        {"data RVA wraps at 32 bits",
         [=](CraftedImage& c) { c.Put32(kData, 0xFFFFFFF0u); }, kErrorBadFormat, 0},
        {"data size wraps at 32 bits",
         [=](CraftedImage& c) { c.Put32(kData + 4, 0xFFFFFFFFu); }, kErrorBadFormat, 0},
        {"string runs past its block",
         [=](CraftedImage& c) { c.Put16(kBlock + 2, 3); }, kErrorBadFormat, 0},
        {"data entry past the section",
         [=](CraftedImage& c) { c.Put32(kLanguages + 20, 0x1F8); }, kErrorBadFormat, 0},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh intact image, so damage does not carry over to the next.
        CraftedImage image;
        c.craft(image);
        PeStringTable table;
        DWORD status = table.Parse(image.Bytes().data(), image.Bytes().size(), 0x0409);
        EXPECT_EQ(status, c.status) << c.what;
        // After a failed parse there is no missing-string error to compare; the 0 in those rows is
        // only a filler.
        if (status != kErrorSuccess) continue;
        EXPECT_EQ(Lookup(table, 0), u"<missing>") << c.what;
        // Only with 1814 did the reader reach a string table, so only then must "Hi" still be
        // readable.
        if (c.missingError == 1814) {
            EXPECT_EQ(Lookup(table, 1), u"Hi") << c.what;
        }
        EXPECT_EQ(table.MissingStringError(), c.missingError) << c.what;
    }
}

TEST(PeReader, ReadsPe32Plus) {
    CraftedImage image(true);
    PeStringTable table;
    ASSERT_EQ(table.Parse(image.Bytes().data(), image.Bytes().size(), 0x0409), kErrorSuccess);
    EXPECT_EQ(Lookup(table, 1), u"Hi");
}

}  // namespace

namespace {

// Whether the table may stand in for LoadStringW: only where the loader, whatever the thread's
// languages and however it searches a directory, takes the same block.
TEST(PeReader, MatchesTheLoaderOnlyWhereNothingIsChosen) {
    for (const char* file : {"accen-US.dll", "acczh-CN.dll", "catalog.dll", "langs.dll"}) {
        Image image = ReadFixture(file);
        PeStringTable table;
        ASSERT_EQ(table.Parse(image.data(), image.size(), 0x0409), kErrorSuccess) << file;
        // In langs.dll the blocks hold several languages, so which one is taken depends on the
        // thread; there alone the expected answer is false.
        EXPECT_EQ(table.MatchesLoader(), strcmp(file, "langs.dll") != 0) << file;
    }
    using Craft = std::function<void(CraftedImage&)>;
    const uint32_t kSection = CraftedImage::kSection;
    const uint32_t kNames = kSection + CraftedImage::kNames;
    const uint32_t kLanguages = kSection + CraftedImage::kLanguages;
    const uint32_t kData = kSection + CraftedImage::kData;
    // The block is enlarged to 36 bytes below and then ends at 0x70 + 0x24 = 0x94, so a directory
    // at 0xA0 does not overlap it.
    const uint32_t kOtherLanguages = 0xA0;  // in the section, past the block
    // Gives block 2 a language directory of its own that leads to the same data entry as block 1.
    // Sharing the data is no obstacle to a match.
    const Craft secondBlock = [=](CraftedImage& c) {
        c.Directory(kOtherLanguages, 0x0409, CraftedImage::kData);
        c.Put16(kNames + 14, 2);
        c.Put32(kNames + 24, 2);
        c.Put32(kNames + 28, 0x80000000u | kOtherLanguages);
    };
    struct Case {
        const char* what;
        Craft craft;
        bool matches;
    } cases[] = {
        {"one language, all 16 strings", [](CraftedImage&) {}, true},
        {"two blocks in rising order", secondBlock, true},
        {"block ends before its 16th string", [=](CraftedImage& c) { c.Put32(kData + 4, 8); },
         false},
        {"two languages",
         [=](CraftedImage& c) {
             c.Directory(kOtherLanguages, 0x0804, CraftedImage::kData);
             // Directory has just set the count to one, so it must be raised after that call and
             // not before.
             c.Put16(kSection + kOtherLanguages + 14, 2);
             c.Put32(kSection + kOtherLanguages + 24, 0x0409);
             c.Put32(kSection + kOtherLanguages + 28, CraftedImage::kData);
             c.Put32(kNames + 20, 0x80000000u | kOtherLanguages);
         },
         false},
        {"blocks out of order",
         [=](CraftedImage& c) {
             // Adds the second entry first, then swaps the two ids, so that the directory lists
             // block 2 before block 1.
             secondBlock(c);
             c.Put32(kNames + 16, 2);
             c.Put32(kNames + 24, 1);
         },
         false},
        {"a named language only",
         [=](CraftedImage& c) {
             // Turns the single id entry into a named one: one name, no ids, and the top bit of
             // the name field marks an offset to a string. Parse must still succeed; only the
             // match is denied.
             c.Put16(kLanguages + 12, 1);
             c.Put16(kLanguages + 14, 0);
             c.Put32(kLanguages + 16, 0x80000000u | 0x100);
         },
         false},
    };
    for (const Case& c : cases) {
        CraftedImage image;
        // 4 bytes for the two length words, 4 for "Hi" and 28 for fourteen zero lengths make 36.
        // This is done before the craft runs, so that a case can shorten the block again.
        image.Put32(kData + 4, 4 + 4 + 14 * 2);  // "Hi" and fourteen empty strings after it
        c.craft(image);
        PeStringTable table;
        ASSERT_EQ(table.Parse(image.Bytes().data(), image.Bytes().size(), 0x0409), kErrorSuccess)
            << c.what;
        EXPECT_EQ(table.MatchesLoader(), c.matches) << c.what;
    }
}

// As a loader maps it: the section at its RVA, not at its raw offset.
TEST(PeReader, ReadsAMappedImage) {
    CraftedImage file;
    // Large enough for the section at its RVA: 0x1000 + 0x200 bytes, with zeros between the
    // headers and the section.
    Image mapped(CraftedImage::kSectionRva + 0x200, 0);
    std::copy(file.Bytes().begin(), file.Bytes().begin() + CraftedImage::kSection, mapped.begin());
    std::copy(file.Bytes().begin() + CraftedImage::kSection, file.Bytes().end(),
              mapped.begin() + CraftedImage::kSectionRva);
    PeStringTable table;
    ASSERT_EQ(table.Parse(mapped.data(), mapped.size(), 0x0409,
                          ml::formats::LanguageRule::kLoaderOrder, ml::formats::PeLayout::kMapped),
              kErrorSuccess);
    EXPECT_EQ(Lookup(table, 1), u"Hi");
    // The same bytes under the default layout: at offset 0x200 the root directory reads as zeros,
    // that is, as having no entries. Parse therefore succeeds but finds no strings, which shows
    // that the layout argument really decides where the section is read.
    ASSERT_EQ(table.Parse(mapped.data(), mapped.size(), 0x0409), kErrorSuccess);
    EXPECT_EQ(Lookup(table, 1), u"<missing>") << "read as a file, the raw offset holds nothing";
}

}  // namespace
