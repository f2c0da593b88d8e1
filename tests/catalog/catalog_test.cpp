// The catalogs translators hand in: what each format reads, and the file and line of what it
// refuses.
#include "catalog.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <fstream>

namespace mlang {
namespace {

// Tests the readers and writers of the JSON, TSV and .po catalogs and the merging of .po catalogs,
// largely through tables of cases run in a loop. A reader fills a StringTable or a PoCatalog, or
// an InputError whose text is mostly compared whole, so line numbers and wording are fixed here
// too. Tests that go through libgettextpo share the PoCatalogTest fixture, which skips them where
// the library is absent and deletes their files; the merge and export tests build their catalogs
// in memory.
WString Wide(const char* utf8) {
    WString out;
    size_t badAt = 0;
    EXPECT_TRUE(DecodeUtf8(utf8, out, badAt));
    return out;
}

// Each invalid sequence refused at its first byte; what came before it is kept.
TEST(Utf8, StrictDecodingNamesTheFirstBadByte) {
    // badAt counts input bytes, units counts the UTF-16 units that come out. In the valid row a, ü
    // and a character outside the BMP take 7 bytes and give 1 + 1 + 2 = 4 units.
    const struct {
        std::string input;
        size_t badAt;  // npos: valid
        size_t units;  // decoded before the refusal, or in all
    } cases[] = {
        {"a\xc3\xbc\xf0\x9d\x84\x9e", std::string::npos, 4},
        {"ab\xc0\x80", 2, 2},          // overlong
        {"a\xed\xa0\x80", 1, 1},       // a surrogate's code point
        {"\xf4\x90\x80\x80", 0, 0},    // beyond U+10FFFF
        {"ab\xe4\xb8", 2, 2},          // cut short
        {"a\xc3\x28", 1, 1},           // a bad continuation
        {"\x80", 0, 0},                // no lead byte
        {"\xf8\x88\x80\x80\x80", 0, 0},  // a five-byte form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        WString out;
        size_t badAt = std::string::npos;
        EXPECT_EQ(DecodeUtf8(c.input, out, badAt), c.badAt == std::string::npos);
        EXPECT_EQ(badAt, c.badAt);
        EXPECT_EQ(out.size(), c.units);
    }
    std::string utf8;
    size_t badAt = 0;
    // A low surrogate with no high one before it; the position counts WCHAR units, so it is 1,
    // after the a. The pair below stands for 0x10000 + 0x34 * 0x400 + 0x11E = U+1D11E, four bytes
    // in UTF-8.
    EXPECT_FALSE(EncodeUtf8(WString{WCHAR('a'), WCHAR(0xDC00), WCHAR('b')}, utf8, badAt));
    EXPECT_EQ(badAt, 1u);
    EXPECT_TRUE(EncodeUtf8(WString{WCHAR(0xD834), WCHAR(0xDD1E)}, utf8, badAt));
    EXPECT_EQ(utf8, "\xf0\x9d\x84\x9e");
}

// Each unpaired surrogate refused at its own unit, wherever its partner is missing.
TEST(Utf8, StrictEncodingNamesTheFirstUnpairedSurrogate) {
    // A high surrogate is judged by the unit right after it: in the third row the low one
    // completes the second high one, so index 0 is refused. In the fourth, the pair uses up units
    // 0 and 1 and leaves index 2 without a partner.
    const struct {
        WString input;
        size_t badAt;
    } cases[] = {
        {{WCHAR('a'), WCHAR(0xD834)}, 1},                 // a high one at the end
        {{WCHAR(0xD834), WCHAR('b')}, 0},                 // a high one before no low one
        {{WCHAR(0xD834), WCHAR(0xD834), WCHAR(0xDD1E)}, 0},  // two high ones, then a low one
        {{WCHAR(0xD834), WCHAR(0xDD1E), WCHAR(0xDD1E)}, 2},  // a pair, then a low one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badAt);
        std::string utf8;
        size_t badAt = std::string::npos;
        EXPECT_FALSE(EncodeUtf8(c.input, utf8, badAt));
        EXPECT_EQ(badAt, c.badAt);
    }
}

// One row of a refusal table: the input and the error it must give. The JSON and TSV tables hold
// the complete text with file and line; the .po table leaves out the path and counts lines from
// the end of the header. Both are bare pointers, so what they point to must outlive the loop.
struct Refusal {
    const char* input;
    const char* error;  // InputError::Text()
};

TEST(JsonCatalog, Reads) {
    StringTable strings;
    InputError error;
    // The keys stand out of numeric order, one text is empty and one holds an escaped NUL. An
    // empty text has to arrive as an entry, not as a gap, and the two surrogate escapes have to
    // join into one character.
    ASSERT_TRUE(ReadJsonCatalog("a.json",
                                "{\"2\": \"zwei \\\"{0:%d}\\\"\",\n \"0\": \"\\u00fc\\ud834\\udd1e\","
                                " \"65535\": \"\", \"7\": \"a\\u0000b\"}",
                                strings, error))
        << error.Text();
    StringTable expected = {{0, Wide("ü𝄞")}, {2, Wide("zwei \"{0:%d}\"")}, {65535, WString()},
                            {7, WString(ML_TEXT("a\0b"), 3)}};
    EXPECT_EQ(strings, expected);
}

TEST(JsonCatalog, RefusesWithFileAndLine) {
    const Refusal cases[] = {
        {"{\n\"1\": \"a\",\n\"70000\": \"b\"}", "a.json:3: \"70000\" is no string id in 0..65535"},
        {"{\"-1\": \"a\"}", "a.json:1: \"-1\" is no string id in 0..65535"},
        {"{\"one\": \"a\"}", "a.json:1: \"one\" is no string id in 0..65535"},
        {"{\n\"1\": \"a\",\n\n\"01\": \"b\"}",
         "a.json:4: string id 1 is given twice (first on line 2)"},
        {"{\n\"1\": \"a\xff\"}",
         "a.json:2: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
         "last read: '\"a\xff'"},
        {"{\"1\": \"a\n\"}",
         "a.json:2: syntax error while parsing value - invalid string: control character U+000A "
         "(LF) must be escaped to \\u000A or \\n; last read: '\"a<U+000A>'"},
        {"{\n\"1\": \"unterminated}",
         "a.json:2: syntax error while parsing value - invalid string: missing closing quote; "
         "last read: '\"unterminated}'"},
        {"{\"1\": 5}", "a.json:1: string 1 is a number, not text"},
        {"{\"1\": {\"2\": \"x\"}}", "a.json:1: string 1 is an object, not text"},
        {"[\"x\"]", "a.json:1: a catalog is one JSON object of \"id\": \"text\", not an array"},
        {"", "a.json:1: syntax error while parsing value - unexpected end of input; expected '[', "
             "'{', or a literal"},
    };
    for (const Refusal& c : cases) {
        StringTable strings;
        InputError error;
        EXPECT_FALSE(ReadJsonCatalog("a.json", c.input, strings, error)) << c.input;
        EXPECT_EQ(error.Text(), c.error) << c.input;
    }
}

TEST(TsvCatalog, Reads) {
    StringTable strings;
    InputError error;
    // Packs in what the reader must step over: a byte order mark, the heading, a comment, an empty
    // line, a CRLF ending and a last line without an ending. Entry 2 is quoted, so a tab and a
    // line break may stand in it and a doubled quote means one; entry 3 has nothing after its tab
    // and is an empty string.
    const char* tsv =
        "\xEF\xBB\xBFid\ttext\n"
        "# a comment\n"
        "1\tone\\ttab\\\\ and \\n break\r\n"
        "\n"
        "2\t\"quoted \"\"text\"\"\twith a tab\n"
        "and a line\"\n"
        "3\t\n"
        "4\tesc \\u001b[1m csi \\u009B nul \\u0000 \\u00e9\n"
        "000007\tpadded id\n"
        "65535\tlast";
    ASSERT_TRUE(ReadTsvCatalog("a.tsv", tsv, strings, error)) << error.Text();
    // The length 22 counts the NUL, at which the expected text would otherwise end after 19
    // characters. The id 000007 is 7: leading zeros add nothing to the value.
    StringTable expected = {{1, Wide("one\ttab\\ and \n break")},
                            {2, Wide("quoted \"text\"\twith a tab\nand a line")},
                            {3, WString()},
                            {4, WString(ML_TEXT("esc \x1b[1m csi \x9b nul \0 \xe9"), 22)},
                            {7, Wide("padded id")},
                            {65535, Wide("last")}};
    EXPECT_EQ(strings, expected);
}

TEST(TsvCatalog, RefusesWithFileAndLine) {
    const Refusal cases[] = {
        {"1\ta\n65536\tb\n", "a.tsv:2: \"65536\" is no string id in 0..65535"},
        {"0065536\tb\n", "a.tsv:1: \"0065536\" is no string id in 0..65535"},
        {"x\ta\n", "a.tsv:1: \"x\" is no string id in 0..65535"},
        {"1\ta\n\n2\tb\n1\tc\n", "a.tsv:4: string id 1 is given twice (first on line 1)"},
        {"1\ta\n2\t\xc3\x28\n", "a.tsv:2: invalid UTF-8"},
        {"1\ta\n2\t\"open\nstill open\n", "a.tsv:2: unterminated quote"},
        {"1\t\"closed\" then text\n", "a.tsv:1: text after the closing quote"},
        {"1 a\n", "a.tsv:1: no tab between id and text"},
        {"1\ta\tb\n", "a.tsv:1: a tab in the text; write it as \\t"},
        {"1\ta\\q\n", "a.tsv:1: unknown escape \\q (\\\\, \\t, \\n, \\r and \\uXXXX are known)"},
        {"1\ta\\u12\n", "a.tsv:1: \\u takes four hex digits of a character (no surrogate)"},
        {"1\ta\\u12g4\n", "a.tsv:1: \\u takes four hex digits of a character (no surrogate)"},
        {"1\ta\\ud800\\udc00\n", "a.tsv:1: \\u takes four hex digits of a character (no surrogate)"},
    };
    for (const Refusal& c : cases) {
        StringTable strings;
        InputError error;
        EXPECT_FALSE(ReadTsvCatalog("a.tsv", c.input, strings, error)) << c.input;
        EXPECT_EQ(error.Text(), c.error) << c.input;
    }
}

// What either format writes, it reads back unchanged.
TEST(Catalogs, WriteThenReadGivesTheSameStrings) {
    // Between the plain first and last texts stand those that need care: a tab, a backslash and
    // line breaks; a leading quote, which TSV reads as the start of a quoted field; characters of
    // two, four and three UTF-8 bytes; a NUL; and control characters next to U+00A0, the first
    // code point past them.
    StringTable strings = {{0, Wide("zero")},
                           {1, Wide("tab\there, \\ backslash\r\nbreak")},
                           {2, Wide("\"starts with a quote\"")},
                           {3, Wide("ü𝄞简")},
                           {4, WString(ML_TEXT("nul\0inside"), 10)},
                           {5, WString(ML_TEXT("\x1b[2J \x7f \x85 \x9b \x9f \xa0"), 14)},
                           {65535, Wide("last")}};
    std::string json, tsv;
    UINT badId = 0;
    ASSERT_TRUE(WriteJsonCatalog(strings, json, badId));
    ASSERT_TRUE(WriteTsvCatalog(strings, tsv, badId));
    StringTable fromJson, fromTsv;
    InputError error;
    ASSERT_TRUE(ReadJsonCatalog("a.json", json, fromJson, error)) << error.Text();
    ASSERT_TRUE(ReadTsvCatalog("a.tsv", tsv, fromTsv, error)) << error.Text() << "\n" << tsv;
    EXPECT_EQ(fromJson, strings);
    EXPECT_EQ(fromTsv, strings);
    EXPECT_LT(json.find("\"2\""), json.find("\"65535\"")) << "ids in numeric order";
    EXPECT_NE(tsv.find("5\t\\u001b[2J \\u007f \\u0085 \\u009b \\u009f \xc2\xa0\n"), std::string::npos)
        << "control characters as escapes, U+00A0 as itself:\n" << tsv;
}

TEST(Catalogs, AnUnpairedSurrogateIsNotWritten) {
    // 0xD800 alone has no UTF-8 form. The good string 1 before it shows that badId names the
    // offender and not simply the first entry.
    StringTable strings = {{1, Wide("fine")}, {9, WString(1, static_cast<WCHAR>(0xD800))}};
    std::string out;
    UINT badId = 0;
    EXPECT_FALSE(WriteJsonCatalog(strings, out, badId));
    EXPECT_EQ(badId, 9u);
    // Reset, so the 9 below must come from the TSV writer and cannot be left over from the JSON
    // one.
    badId = 0;
    EXPECT_FALSE(WriteTsvCatalog(strings, out, badId));
    EXPECT_EQ(badId, 9u);
}

// --- .po ------------------------------------------------------------------------------------

class PoCatalogTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no test needs a check of its own.
    // TearDown still runs, with nothing to delete.
    void SetUp() override {
        if (!PoSupported()) GTEST_SKIP() << "this build has no libgettextpo";
    }
    // Writes a file into the temporary directory, notes it for TearDown and returns its path.
    // Binary mode keeps every byte and line end as given. The stream is a temporary, destroyed at
    // the end of its statement, so the file is closed before a reader opens it. A name used again
    // is overwritten.
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = ::testing::TempDir() + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        written_.push_back(path);
        return path;
    }
    void TearDown() override {
        for (const std::string& path : written_) remove(path.c_str());
    }
    std::vector<std::string> written_;
};

// Five lines, counting the empty one at the end. RefusesWithFileAndLine adds that number to its
// expected lines and ReadsEntriesByMsgctxt expects a line that depends on it, so a line added here
// has to be carried into both.
const char kHeader[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Language: de_DE\\n\"\n"
    "\n";

TEST_F(PoCatalogTest, ReadsEntriesByMsgctxt) {
    std::string path = Write("read.po", std::string(kHeader) +
                                            "msgctxt \"1\"\n"
                                            "msgid \"Hello\"\n"
                                            "msgstr \"Hallo\"\n"
                                            "\n"
                                            "#, fuzzy\n"
                                            "#| msgid \"Bye\"\n"
                                            "msgctxt \"2\"\n"
                                            "msgid \"Goodbye\"\n"
                                            "msgstr \"Tschüss\"\n"
                                            "\n"
                                            "msgctxt \"3\"\n"
                                            "msgid \"{0:%d} pages\"\n"
                                            "msgstr \"\"\n"
                                            "\n"
                                            "#~ msgctxt \"4\"\n"
                                            "#~ msgid \"Old\"\n"
                                            "#~ msgstr \"Alt\"\n");
    PoCatalog catalog;
    InputError error;
    ASSERT_TRUE(ReadPoCatalog(path, catalog, error)) << error.Text();
    EXPECT_EQ(catalog.Language(), "de-DE");
    ASSERT_EQ(catalog.entries.size(), 4u);
    // The line of the msgctxt, not of the comments above it: five for the header, three for the
    // first entry, an empty one, the flag on 10 and the previous msgid on 11.
    EXPECT_EQ(catalog.entries[1].line, 12u);
    EXPECT_TRUE(catalog.entries[1].fuzzy);
    EXPECT_EQ(catalog.entries[1].previousMsgid, "Bye");
    EXPECT_TRUE(catalog.entries[3].obsolete);

    // As gettext shows them: untranslated and fuzzy entries show the base text.
    StringTable strings;
    ASSERT_TRUE(PoStrings(path, catalog, false, strings, error));
    StringTable expected = {{1, Wide("Hallo")}, {2, Wide("Goodbye")}, {3, Wide("{0:%d} pages")}};
    EXPECT_EQ(strings, expected);
    // The flag decides about fuzzy entries: with true, string 2 gives its translation instead of
    // its msgid. Obsolete entries such as 4 gave no string above.
    ASSERT_TRUE(PoStrings(path, catalog, true, strings, error));
    EXPECT_EQ(strings[2], Wide("Tschüss"));
}

TEST_F(PoCatalogTest, RefusesWithFileAndLine) {
    // A named string, because the table keeps only its c_str() pointer, which must stay valid
    // until the loop is done.
    const std::string plural = std::string(":1: ") + kPluralAdvice;
    const Refusal cases[] = {
        {"msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\n", ":3: end-of-line within string"},
        {"msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"70000\"\nmsgid \"c\"\nmsgstr \"\"\n",
         ":5: msgctxt \"70000\" is no string id in 0..65535"},
        {"msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgctxt \"1\"\nmsgid \"c\"\nmsgstr \"d\"\n",
         ":5: string id 1 is given twice (first on line 6)"},
        {"\nmsgid \"a\"\nmsgstr \"b\"\n", ":2: entry has no msgctxt; msgctxt holds the string id"},
        {"msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\xc3\x28\"\n", ":3: invalid multibyte sequence"},
        {"msgctxt \"2\"\nmsgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n",
         plural.c_str()},
        // libgettextpo would hand over "b" alone: a NUL escape is refused, not cut.
        {"# \\0 in a comment\nmsgctxt \"1\"\nmsgid \"a\\\\000\\012\"\nmsgstr \"b\\000c\"\n",
         ":4: a string holds a NUL character, which .po cannot carry; use JSON or TSV"},
        {"msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\\x00\"\n",
         ":3: a string holds a NUL character, which .po cannot carry; use JSON or TSV"},
    };
    for (const Refusal& c : cases) {
        std::string path = Write("refused.po", std::string(kHeader) + c.input);
        size_t headerLines = 5;
        PoCatalog catalog;
        InputError error;
        EXPECT_FALSE(ReadPoCatalog(path, catalog, error)) << c.input;
        // Lines in the table count from the end of the header.
        std::string expected = c.error;
        // For ":5: string id 1", stoul reads 5 and stops at the colon, and 5 + 5 gives 10. The
        // search from index 1 finds the second colon, so the path and :10 are followed by the
        // message unchanged.
        size_t line = std::stoul(expected.substr(1)) + headerLines;
        expected = path + ":" + std::to_string(line) + expected.substr(expected.find(':', 1));
        EXPECT_EQ(error.Text(), expected) << c.input;
    }
    PoCatalog catalog;
    InputError error;
    std::string latin = Write("latin.po", "msgid \"\"\nmsgstr \"\"\n"
                                          "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n");
    EXPECT_FALSE(ReadPoCatalog(latin, catalog, error));
    EXPECT_EQ(error.Text(), latin + ":1: charset iso-8859-1: only UTF-8 catalogs are read");
    // Without a header's charset, libgettextpo lets any byte through: the UTF-8 check is ours.
    std::string bare = Write("bare.po", "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"\xff\"\n");
    EXPECT_FALSE(ReadPoCatalog(bare, catalog, error));
    EXPECT_EQ(error.Text(), bare + ":1: invalid UTF-8");
}

// libgettextpo keeps an escape's value modulo 256: the NUL check reads escapes as it does, passes
// every other one (a zero digit after another among them) and moves on.
TEST_F(PoCatalogTest, EscapesReadAsLibgettextpoReadsThem) {
    // In turn: \x41 is A; \x410 leaves 0x10 modulo 256; \101 is A in octal; \1010 is A and a plain
    // 0, as an octal escape takes three digits at most; \x01 and \001 are both 1; \x100c takes all
    // four hex digits and leaves 0x0c.
    std::string path = Write("escapes.po", std::string(kHeader) +
                                               "msgctxt \"1\"\nmsgid \"a\"\n"
                                               "msgstr \"\\x41\\x410\\101\\1010\\x01\\001\\x100c\"\n");
    PoCatalog catalog;
    InputError error;
    ASSERT_TRUE(ReadPoCatalog(path, catalog, error)) << error.Text();
    ASSERT_EQ(catalog.entries.size(), 1u);
    // Split in two, because \x10 directly followed by AA0 would be one long hex escape in C++.
    EXPECT_EQ(catalog.entries[0].msgstr, std::string("A\x10" "AA0\x01\x01\x0c"));
    // 0x100 and octal 400 are both 256, which is 0 modulo 256; the other two are zero outright.
    // The z put after them is no digit, so it ends the escape.
    for (const char* nul : {"\\x100", "\\x0000", "\\400", "\\00"}) {
        path = Write("nul.po", std::string(kHeader) + "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b" +
                                   nul + "z\"\n");
        EXPECT_FALSE(ReadPoCatalog(path, catalog, error)) << nul;
        EXPECT_NE(error.what.find("NUL character"), std::string::npos) << nul;
    }
}

TEST_F(PoCatalogTest, WriteThenReadKeepsEveryField) {
    PoCatalog catalog;
    catalog.header = PoHeader("zh-TW");
    PoEntry entry;
    // The context stays unset: the id 7 read back below shows that a live entry's msgctxt is
    // written from its id.
    entry.id = 7;
    entry.msgid = "Line one\nline \"two\"\t\\";
    entry.msgstr = "第一行\n第二行";
    entry.fuzzy = true;
    entry.previousMsgid = "Line one";
    entry.comments = "checked by Ann\n";
    catalog.entries.push_back(entry);
    PoEntry gone;
    gone.id = 9;
    gone.msgid = "Removed";
    gone.msgstr = "已刪除";
    gone.obsolete = true;
    catalog.entries.push_back(gone);
    std::string path = ::testing::TempDir() + "written.po";
    written_.push_back(path);
    std::string why, text;
    ASSERT_TRUE(WritePoCatalog(catalog, text, why)) << why;
    std::ofstream(path, std::ios::binary) << text;

    PoCatalog read;
    InputError error;
    ASSERT_TRUE(ReadPoCatalog(path, read, error)) << error.Text();
    EXPECT_EQ(read.Language(), "zh-TW");
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].id, 7u);
    EXPECT_EQ(read.entries[0].msgid, entry.msgid);
    EXPECT_EQ(read.entries[0].msgstr, entry.msgstr);
    EXPECT_TRUE(read.entries[0].fuzzy);
    EXPECT_EQ(read.entries[0].previousMsgid, entry.previousMsgid);
    EXPECT_EQ(read.entries[0].comments, entry.comments);
    EXPECT_TRUE(read.entries[1].obsolete);
    EXPECT_EQ(read.entries[1].msgstr, gone.msgstr);
}

TEST_F(PoCatalogTest, ANulCharacterIsNotWritten) {
    PoCatalog catalog;
    catalog.header = PoHeader("de-DE");
    PoEntry entry;
    entry.id = 4;
    entry.msgid = "a";
    // The length 3 brings in the NUL and the c; without it msgstr would be just b and there would
    // be nothing to refuse.
    entry.msgstr = std::string("b\0c", 3);
    catalog.entries.push_back(entry);
    std::string why, text;
    EXPECT_FALSE(WritePoCatalog(catalog, text, why));
    EXPECT_EQ(why, "string 4 holds a NUL character, which .po cannot carry; export it as JSON or TSV");
}

// Shorthand for catalogs built in memory. The context is filled with the id in decimal because an
// obsolete entry whose context is empty is written without a msgctxt. Previous msgid and comments
// stay unset for the test to fill in.
PoEntry Entry(UINT id, const char* msgid, const char* msgstr, bool fuzzy = false,
              bool obsolete = false) {
    PoEntry entry;
    entry.id = id;
    entry.context = std::to_string(id);
    entry.msgid = msgid;
    entry.msgstr = msgstr;
    entry.fuzzy = fuzzy;
    entry.obsolete = obsolete;
    return entry;
}

// A header the reader takes without a usable charset is written as UTF-8, its other fields kept:
// libgettextpo would render it as ASCII and refuse the first other byte.
TEST_F(PoCatalogTest, WritesUtf8WhateverCharsetTheHeaderGave) {
    // Whatever the row, the same Content-Type must come out. The rows lack the field or its
    // charset, name a charset other than UTF-8, write the parameter in capitals or misspell the
    // field. The third has no final line break, so an added field must not run into its last line.
    const char* const headers[] = {
        "",
        "Project-Id-Version: x\n",
        "Project-Id-Version: x",
        "Project-Id-Version: x\nContent-Type: text/plain; charset=CHARSET\nLanguage: de_DE\n",
        "Content-Type: text/plain; charset=ASCII\n",
        "Content-Type: text/plain\n",
        "Content-Type: text/plain; CHARSET=UTF-8\n",
        // libgettextpo takes the first "charset=" wherever it stands.
        "Contnt-Type: text/plain; charset=CHARSET\nLanguage: dcharset=ASCII\n",
    };
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        PoCatalog catalog;
        catalog.header = header;
        PoEntry entry;
        entry.id = 1;
        entry.msgid = "Hello";
        entry.msgstr = "Grüß dich";
        catalog.entries.push_back(entry);
        std::string why, text;
        ASSERT_TRUE(WritePoCatalog(catalog, text, why)) << why;
        std::string path = Write("charset.po", text);
        PoCatalog read;
        InputError error;
        ASSERT_TRUE(ReadPoCatalog(path, read, error)) << error.Text();
        EXPECT_EQ(PoHeaderField(read.header, "Content-Type"), "text/plain; charset=UTF-8");
        if (strstr(header, "Project-Id-Version")) {
            EXPECT_EQ(PoHeaderField(read.header, "Project-Id-Version"), "x");
        }
        if (strstr(header, "Language: de_DE")) EXPECT_EQ(read.Language(), "de-DE");
        // The value only looks like a charset and belongs to Language, so it must come through
        // unchanged while the Content-Type is put right.
        if (strstr(header, "dcharset")) EXPECT_EQ(read.Language(), "dcharset=ASCII");
        ASSERT_EQ(read.entries.size(), 1u);
        EXPECT_EQ(read.entries[0].msgstr, entry.msgstr);
    }
}

// An obsolete entry without a msgctxt gains none through a merge, so a template's string 0 never
// takes its translation.
TEST_F(PoCatalogTest, AnObsoleteEntryWithoutMsgctxtStaysWithout) {
    std::string path = Write("obsolete.po", std::string(kHeader) +
                                                "msgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n\n"
                                                "#~ msgid \"Gone\"\n#~ msgstr \"Weg\"\n");
    PoCatalog translation, templ;
    InputError error;
    ASSERT_TRUE(ReadPoCatalog(path, translation, error)) << error.Text();
    // String 0 has the very msgid of the obsolete entry. If the missing msgctxt were taken for id
    // 0, the merge would revive "Weg" as its translation; the empty msgstr at index 0 below rules
    // that out.
    templ.entries = {Entry(0, "Gone", ""), Entry(1, "a", "")};
    MergeSummary summary;
    PoCatalog merged = MergePoCatalogs(translation, templ, summary);
    std::string text, why;
    ASSERT_TRUE(WritePoCatalog(merged, text, why)) << why;
    EXPECT_EQ(text.find("#~ msgctxt"), std::string::npos) << text;
    PoCatalog read;
    ASSERT_TRUE(ReadPoCatalog(Write("merged.po", text), read, error)) << error.Text();
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[0].msgstr, "");
    EXPECT_TRUE(read.entries[2].obsolete);
    EXPECT_EQ(read.entries[2].context, "");
}

// Bytes that are not UTF-8 where the reader does not look are refused by name before libgettextpo
// sees them, which would say only "invalid multibyte sequence".
TEST_F(PoCatalogTest, TextThatIsNotUtf8IsNotWritten) {
    struct Case {
        const char* header;
        PoEntry entry;
        const char* why;
    };
    PoEntry commented = Entry(3, "a", "b");
    commented.comments = "by \xff\n";
    PoEntry obsolete = Entry(4, "Gone\xc3", "Weg", false, true);
    // An empty header is accepted, as the writer supplies the charset, so the last two rows can be
    // refused only for their entries. A live entry is named by its id, an obsolete one only as
    // obsolete.
    const Case cases[] = {
        {"Content-\xff: text/plain; charset=UTF-8\n", Entry(1, "a", "b"),
         "the header holds invalid UTF-8"},
        {"", commented, "string 3's comments holds invalid UTF-8"},
        {"", obsolete, "an obsolete entry's msgid holds invalid UTF-8"},
    };
    for (const Case& c : cases) {
        PoCatalog catalog;
        catalog.header = c.header;
        catalog.entries.push_back(c.entry);
        std::string text, why;
        EXPECT_FALSE(WritePoCatalog(catalog, text, why));
        EXPECT_EQ(why, c.why);
    }
}

// libgettextpo writes no fuzzy flag for an empty translation; mlang puts it back, beside the
// previous msgid, and the written file reads back to itself.
TEST_F(PoCatalogTest, AFuzzyEntryWithoutTranslationKeepsItsMark) {
    PoCatalog catalog;
    catalog.header = PoHeader("de-DE");
    catalog.entries = {Entry(1, "First", ""), Entry(2, "Second", ""), Entry(3, "Third", "Dritte"),
                       Entry(4, "Fourth", "")};
    // Strings 1 to 3 become fuzzy and 4 does not. As 3 has a translation and 4 has none, a writer
    // that marked every empty entry, or dropped the mark of a translated one, would be caught.
    for (PoEntry& entry : catalog.entries) entry.fuzzy = entry.id != 4;
    catalog.entries[1].previousMsgid = "Second one";
    catalog.entries[1].comments = "ask Ann\n";
    std::string why, text;
    ASSERT_TRUE(WritePoCatalog(catalog, text, why)) << why;
    EXPECT_NE(text.find("#, fuzzy\n#| msgid \"Second one\"\nmsgctxt \"2\"\n"), std::string::npos)
        << text;
    PoCatalog read;
    InputError error;
    ASSERT_TRUE(ReadPoCatalog(Write("fuzzy.po", text), read, error)) << error.Text();
    ASSERT_EQ(read.entries.size(), 4u);
    for (const PoEntry& entry : read.entries) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(entry.fuzzy, entry.id != 4);
        EXPECT_EQ(entry.msgstr, entry.id == 3 ? "Dritte" : "");
    }
    EXPECT_EQ(read.entries[1].previousMsgid, "Second one");
    EXPECT_EQ(read.entries[1].comments, "ask Ann\n");
    std::string again;
    ASSERT_TRUE(WritePoCatalog(read, again, why)) << why;
    EXPECT_EQ(again, text);
}

TEST(PoMerge, AsMsgmergeDoesByStringId) {
    PoCatalog translation;
    translation.header = WithHeaderField(PoHeader("de"), "Last-Translator", "Ann <ann@example.org>");
    translation.headerComments = "German translation.\n";
    translation.entries = {Entry(1, "Hello", "Hallo"), Entry(2, "Bye", "Tschüss"),
                           Entry(3, "Gone", "Weg"), Entry(4, "Back", "Zurück", false, true),
                           Entry(5, "Open", ""), Entry(7, "Save", "Speichern", true)};
    translation.entries[0].extracted = "On the start page.\n";
    // String 7 has three base texts: "Save file" when it was translated, "Save" now and "Save all"
    // in the template. The first has to survive the merge as the previous one.
    translation.entries[5].previousMsgid = "Save file";
    PoCatalog templ;
    templ.header = WithHeaderField(PoHeader(""), "POT-Creation-Date", "2027-01-02 10:00+0000");
    templ.entries = {Entry(1, "Hello", ""), Entry(2, "Goodbye", ""), Entry(4, "Back", ""),
                     Entry(5, "Open", ""), Entry(6, "New", ""), Entry(7, "Save all", "")};
    MergeSummary summary;
    PoCatalog merged = MergePoCatalogs(translation, templ, summary);
    // The translation's header and comments, with the template's date.
    EXPECT_EQ(merged.headerComments, translation.headerComments);
    EXPECT_EQ(PoHeaderField(merged.header, "Last-Translator"), "Ann <ann@example.org>");
    EXPECT_EQ(PoHeaderField(merged.header, "Language"), "de");
    EXPECT_EQ(PoHeaderField(merged.header, "POT-Creation-Date"), "2027-01-02 10:00+0000");
    // A note the template does not have is kept.
    EXPECT_EQ(merged.entries[0].extracted, "On the start page.\n");
    ASSERT_EQ(merged.entries.size(), 7u);
    struct Expected {
        UINT id;
        const char* msgid;
        const char* msgstr;
        bool fuzzy, obsolete;
        const char* previous;
    };
    // The result follows the template's order, and string 3, which the template lacks, comes last.
    // String 4 has no previous text because its msgid did not change; it is fuzzy only for having
    // been obsolete.
    const Expected expected[] = {
        {1, "Hello", "Hallo", false, false, ""},     // unchanged
        {2, "Goodbye", "Tschüss", true, false, "Bye"},  // base text changed
        {4, "Back", "Zurück", true, false, ""},        // revived from obsolete: to be checked
        {5, "Open", "", false, false, ""},             // still untranslated
        {6, "New", "", false, false, ""},              // new id
        // Fuzzy already: the previous text is the one it was translated from.
        {7, "Save all", "Speichern", true, false, "Save file"},
        {3, "Gone", "Weg", false, true, ""},           // no longer in the base
    };
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const PoEntry& e = merged.entries[i];
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.msgid, expected[i].msgid);
        EXPECT_EQ(e.msgstr, expected[i].msgstr);
        EXPECT_EQ(e.fuzzy, expected[i].fuzzy);
        EXPECT_EQ(e.obsolete, expected[i].obsolete);
        EXPECT_EQ(e.previousMsgid, expected[i].previous);
    }
    // Added, fuzzy and kept make up the template's six entries, 1 + 2 + 3, and the obsolete one is
    // the seventh. The fuzzy count is not the number of marks: three merged entries carry one.
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(summary.fuzzy, 2u);
    EXPECT_EQ(summary.obsolete, 1u);
    EXPECT_EQ(summary.kept, 3u);
}

// An export into the translators' catalog keeps what the module cannot hold (fuzzy marks,
// previous texts, comments, obsolete entries) and takes what the module says anew.
TEST(PoExportInto, KeepsTheCatalogsStateAndTakesNewTranslations) {
    PoCatalog given;
    given.header = PoHeader("de");
    given.headerComments = "German translation.\n";
    given.entries = {Entry(1, "Hello", "Hallo"), Entry(2, "Bye", "Tschüss", true),
                     Entry(3, "Open", ""), Entry(4, "Save", "Sichern"), Entry(5, "Gone", "Weg"),
                     Entry(9, "Old", "Alt", false, true)};
    given.entries[1].previousMsgid = "Goodbye";
    given.entries[3].comments = "ask Ann\n";
    // The module built from it, but string 4 translated anew and string 5 gone; string 6 new.
    PoCatalog fresh;
    fresh.header = PoHeader("de");
    // For strings 2 and 3 the module shows the base text, so msgstr equals msgid. That must not be
    // taken for a new translation, or the export would overwrite "Tschüss" and fill in the open
    // string 3.
    fresh.entries = {Entry(1, "Hello", "Hallo"), Entry(2, "Bye", "Bye"), Entry(3, "Open", "Open"),
                     Entry(4, "Save", "Speichern"), Entry(6, "New", "Neu")};
    MergeSummary summary;
    size_t updated = 0;
    PoCatalog out = ExportIntoPoCatalog(given, fresh, summary, updated);
    EXPECT_EQ(out.headerComments, given.headerComments);
    struct Expected {
        UINT id;
        const char* msgstr;
        bool fuzzy, obsolete;
        const char* previous;
        const char* comments;
    };
    // The module's strings come first in its order, 6 included, then those it lacks. String 5
    // keeps its translation on becoming obsolete, and string 4 keeps its comment while its text
    // changes.
    const Expected expected[] = {
        {1, "Hallo", false, false, "", ""},
        {2, "Tschüss", true, false, "Goodbye", ""},  // the module shows the base text
        {3, "", false, false, "", ""},              // the same: still untranslated
        {4, "Speichern", false, false, "", "ask Ann\n"},
        {6, "Neu", false, false, "", ""},
        {5, "Weg", false, true, "", ""},
        {9, "Alt", false, true, "", ""},
    };
    ASSERT_EQ(out.entries.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const PoEntry& e = out.entries[i];
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.msgstr, expected[i].msgstr);
        EXPECT_EQ(e.fuzzy, expected[i].fuzzy);
        EXPECT_EQ(e.obsolete, expected[i].obsolete);
        EXPECT_EQ(e.previousMsgid, expected[i].previous);
        EXPECT_EQ(e.comments, expected[i].comments);
    }
    // Only string 4 is updated, from "Sichern" to "Speichern"; the new string 6 counts as added.
    // String 9 was obsolete before, so the obsolete count covers string 5 alone.
    EXPECT_EQ(updated, 1u);
    EXPECT_EQ(summary.added, 1u);
    EXPECT_EQ(summary.obsolete, 1u);
}

}  // namespace
}  // namespace mlang
