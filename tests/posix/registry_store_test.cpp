// The registry store file: its parser, and the registry seam reading it as it is now.
#include "platform/platform.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"
#include "formats/registry_export.h"
#include "testing/injection.h"
#include "support/readers.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using ml::formats::ParseRegistryStore;
using ml::formats::RegistryStore;

// Store and WriteLanguage put this line first in their output; a file without it is refused whole,
// as the "no header" cases expect.
const char kHeader[] = "Windows Registry Editor Version 5.00";

// UTF-16LE with a byte-order mark, as regedit writes; ASCII text only.
std::string Utf16Le(const std::string& ascii) {
    // The mark FF FE is what tells this encoding from UTF-8; the big-endian cases start with FE FF
    // instead and must fail.
    std::string bytes = "\xFF\xFE";
    // Each character gets a zero high byte, so 'A' becomes 41 00. That holds for ASCII only: a
    // byte of a multi-byte UTF-8 character would turn into a wrong unit of its own.
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string Store(const std::string& body) { return std::string(kHeader) + "\n\n" + body; }

// The value's data as the library reads it: UTF-16LE up to its first terminator.
std::optional<std::u16string> Value(const RegistryStore& store, const char16_t* key,
                                    const char16_t* name) {
    const ml::formats::RegistryValues* values = store.FindKey(key);
    // A missing key and a missing name both give nullopt. A value that is there but empty gives an
    // empty string, so the two outcomes stay apart.
    if (!values) return std::nullopt;
    size_t length = std::char_traits<char16_t>::length(name);
    // The map is keyed by folded names, so the name must be folded the same way before the search;
    // a raw mixed-case name could miss.
    auto it = values->find(ml::formats::FoldRegistryName(name, length));
    if (it == values->end()) return std::nullopt;
    std::u16string text;
    const std::string& bytes = it->second;
    // Stops before a lone last byte, so data of odd length is never read past its end.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: 2D 4E gives 0x4E2D. The casts to uint8_t keep a byte of 0x80 or more
        // from being sign-extended and filling the high bits.
        char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                              static_cast<uint8_t>(bytes[i + 1]) << 8);
        // Ending at the first zero unit is why a hex(7) list shows only its first string, and why
        // dword:2a, stored as 2A 00 00 00, reads as "*".
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

// One expectation about a parsed store: the key path, the value's name (empty for the default
// value, written @ in the file) and the text that Value should return.
struct Lookup {
    const char16_t* key;
    const char16_t* name;
    const char16_t* value;  // null: not readable
};

// One input file and what must come of it. The bytes are a std::string because some inputs hold
// zero bytes, so their length has to travel with them.
struct ParseCase {
    const char* what;
    std::string bytes;
    bool parsed;
    std::vector<Lookup> lookups;
};

// Key paths are given below the hive: the file spells out HKEY_LOCAL_MACHINE, while FindKey and
// RegistryOpen take the path without it.
const char16_t kSetup[] = u"SOFTWARE\\Talvor\\WF\\V8.610\\Setup";
const char16_t kInstall[] = u"SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath";

std::vector<ParseCase> ParseCases() {
    const std::string setup = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\n";
    std::string utf16Crlf =
        Utf16Le(std::string(kHeader) + "\r\n\r\n" +
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\r\n" +
                "\"DefaultLanguage\"=\"zh-CN\"\r\n" + "\"Other\"=\"x\"\r\n");
    // The text ends in x, a quote, CR and LF, two bytes each. Taking off 7 bytes removes LF, CR,
    // the quote and the high byte of x, so the input ends in half a unit and the string is never
    // closed. The line before it must still be read.
    std::string truncated = utf16Crlf.substr(0, utf16Crlf.size() - 7);
    return {
        {"UTF-16LE with BOM, CRLF", utf16Crlf, true,
         {{kSetup, u"DefaultLanguage", u"zh-CN"}, {kSetup, u"Other", u"x"}}},
        {"UTF-16LE cut inside the last line", truncated, true,
         {{kSetup, u"DefaultLanguage", u"zh-CN"}, {kSetup, u"Other", nullptr}}},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + Store(setup + "\"DefaultLanguage\"=\"zh-TW\"\n"), true,
         {{kSetup, u"DefaultLanguage", u"zh-TW"}}},
        {"UTF-8 without BOM, non-ASCII data",
         Store(setup + "\"DefaultLanguage\"=\"\xE4\xB8\xAD\xE6\x96\x87\"\r\n"), true,
         {{kSetup, u"DefaultLanguage", u"\u4E2D\u6587"}}},
        {"default value, escapes, empty string",
         Store("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath]\n"
               "@=\"C:\\\\Program Files\\\\\\\"Talvor\\\"\"\n\"Empty\"=\"\"\n"),
         true,
         {{kInstall, u"", u"C:\\Program Files\\\"Talvor\""}, {kInstall, u"Empty", u""}}},
        {"names without regard to case",
         Store("[hkey_local_machine\\software\\talvor\\wf\\v8.610\\SETUP]\n"
               "\"defaultlanguage\"=\"ja-JP\"\n"),
         true, {{kSetup, u"DEFAULTLANGUAGE", u"ja-JP"}}},
        {"bad lines between good ones",
         Store(setup + "\"A\"=\"1\"\n\"B\"=\"unterminated\ngarbage line\n\"C\"=\"bad \\q escape\"\n"
                       "\"D\"=\"trailing\" junk\n\"E\" \"no equals\"\n\"F\"=\"6\"\n"),
         true,
         {{kSetup, u"A", u"1"}, {kSetup, u"B", nullptr}, {kSetup, u"C", nullptr},
          {kSetup, u"D", nullptr}, {kSetup, u"F", u"6"}}},
        {"keys of other hives, and a malformed key line, take no values",
         Store(setup + "\"A\"=\"1\"\n[HKEY_CURRENT_USER\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\n"
                       "\"B\"=\"2\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Bad]\n\"C\"=\"3\"\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unclosed\n\"D\"=\"4\"\n"),
         true,
         {{kSetup, u"A", u"1"}, {kSetup, u"B", nullptr}, {kSetup, u"C", nullptr},
          {kSetup, u"D", nullptr}}},
        {"a value of another type replaces a string; a bad continuation drops its value",
         Store(setup + "\"S\"=\"string\"\n\"S\"=dword:00000041\n\"H\"=hex(2):41,00,\\\n"
                       "  \"Fake\"=\"continued\",\\\n  00,00\n\"After\"=\"yes\"\n"),
         true,
         {{kSetup, u"S", u"A"}, {kSetup, u"H", nullptr}, {kSetup, u"Fake", nullptr},
          {kSetup, u"After", u"yes"}}},
        {"every type's data as RegQueryValueExW gives it: not expanded, a list's first string",
         Store(setup + "\"E\"=hex(2):25,00,57,00,\\\n  49,00,4e,00,25,00,00,00\n"
                       "\"M\"=hex(7):7a,00,68,00,00,00,65,00,6e,00,00,00,00,00\n"
                       "\"B\"=hex:7A,00,68,00\n\"N\"=hex(0):\n\"Q\"=hex(b):31,00,00,00,00,00,00,00\n"
                       "\"D\"=dword:2a\n"),
         true,
         {{kSetup, u"E", u"%WIN%"}, {kSetup, u"M", u"zh"}, {kSetup, u"B", u"zh"},
          {kSetup, u"N", u""}, {kSetup, u"Q", u"1"}, {kSetup, u"D", u"*"}}},
        {"malformed data is a malformed line",
         Store(setup + "\"A\"=\"kept\"\n\"A\"=hex(2):4g,00\n\"B\"=hex(2):123\n"
                       "\"C\"=dword:123456789\n\"D\"=hex(x):41\n\"E\"=hex:41,\n"
                       "\"F\"=hex:41,\\\n\"G\"=\"after\"\n"),
         true,
         {{kSetup, u"A", u"kept"}, {kSetup, u"B", nullptr}, {kSetup, u"C", nullptr},
          {kSetup, u"D", nullptr}, {kSetup, u"E", nullptr}, {kSetup, u"F", nullptr},
          {kSetup, u"G", nullptr}}},
        {"deletions of values and key trees",
         Store(setup + "\"A\"=\"1\"\n\"B\"=\"2\"\n\"A\"=-\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Sub]\n\"X\"=\"1\"\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n\"Y\"=\"1\"\n"
                       "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n\"Z\"=\"orphan\"\n"),
         true,
         {{kSetup, u"A", nullptr}, {kSetup, u"B", u"2"}, {u"SOFTWARE\\Gone", u"Y", nullptr},
          {u"SOFTWARE\\Gone\\Sub", u"X", nullptr}}},
        {"a key seen twice keeps both sets, the later value wins",
         Store(setup + "\"A\"=\"1\"\n\"B\"=\"old\"\n" + setup + "\"B\"=\"new\"\n"), true,
         {{kSetup, u"A", u"1"}, {kSetup, u"B", u"new"}}},
        {"no header", setup + "\"A\"=\"1\"\n", false, {{kSetup, u"A", nullptr}}},
        {"UTF-16 big-endian is not a store", "\xFE\xFF" + std::string("\0W", 2), false, {}},
        {"empty file", "", false, {}},
        {"garbage bytes", std::string("\x00\xFF\x13\x80\xFE\xC3\x28\x0A\x5B", 9), false, {}},
    };
}

TEST(RegistryStoreParse, Cases) {
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.what);
        RegistryStore store;
        // Puts a key in beforehand, so that the check after a refused file shows the parser
        // emptied the store rather than left it untouched.
        store.keys[u"stale"];
        // Pointer and size are passed apart, so zero bytes inside the input and an input of length
        // 0 reach the parser as they are.
        EXPECT_EQ(c.parsed, ParseRegistryStore(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                               c.bytes.size(), store));
        if (!c.parsed) {
            EXPECT_TRUE(store.keys.empty());
        }
        // Runs for refused files too: the lookup in the "no header" case must find nothing,
        // although its value line is well formed.
        for (const Lookup& l : c.lookups) {
            std::optional<std::u16string> got = Value(store, l.key, l.name);
            if (l.value) {
                // Must stop the test here, because the next line dereferences the optional.
                ASSERT_TRUE(got);
                EXPECT_EQ(std::u16string(l.value), *got);
            } else {
                EXPECT_FALSE(got);
            }
        }
    }
}

// The diagnosing parse keeps what the plain one keeps, and names each line the plain one drops.
TEST(RegistryStoreParse, RefusedLinesAreNamedWithTheirNumbers) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool parsed;
        // Lines count from 1 and are listed in file order. Only a fragment of the reason is given,
        // so the rest of the wording may change without breaking the test.
        std::vector<std::pair<size_t, std::string>> refused;  // line, part of the reason
    };
    const Case cases[] = {
        {"a clean store", Store(key + "\"DefaultLanguage\"=\"zh-CN\"\n"), true, {}},
        {"a string with no closing quote", Store(key + "\"DefaultLanguage\"=\"zh-CN\n\"A\"=\"1\"\n"),
         true, {{4, "the string has no closing quote"}}},
        {"HKLM for the hive, and its values",
         Store("[HKLM\\SOFTWARE\\Talvor]\n\"A\"=\"1\"\n"), true,
         {{3, "write HKEY_LOCAL_MACHINE"}, {4, "key on line 3, which is not read"}}},
        {"another hive", Store("[HKEY_CURRENT_USER\\X]\n"), true,
         {{3, "only HKEY_LOCAL_MACHINE keys are read"}}},
        {"no header", key + "\"A\"=\"1\"\n", false, {{1, "the first line is not"}}},
        {"empty", "", false, {{1, "the file is empty"}}},
        {"big-endian", "\xFE\xFF" + std::string("\0W", 2), false, {{1, "UTF-16 big-endian"}}},
        {"UTF-16LE lines count as UTF-8 ones",
         Utf16Le(Store(key + "\"A\"=dword:123456789\r\n")), true, {{4, "1 to 8 hex digits"}}},
        {"a broken escape, a missing =, a stray line",
         Store(key + "\"A\"=\"a\\n\"\n\"B\" \"2\"\nLANG=x\n@=\"ok\"\n"), true,
         {{4, "escapes neither"}, {5, "no = after"}, {6, "neither a [key] line"}}},
        {"a broken hex continuation",
         Store(key + "\"A\"=hex:41,00,\\\n  4g,00\n"), true, {{5, "the value of line 4 is not read"}}},
        {"a value before any key", Store("\"A\"=\"1\"\n"), true, {{3, "before any key line"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        // Two stores, one for each form of the parse, so their results can be compared; asking for
        // reasons must not change what is kept.
        RegistryStore plain, told;
        std::vector<ml::formats::RefusedLine> refused;
        EXPECT_EQ(c.parsed, ParseRegistryStore(bytes, c.bytes.size(), plain));
        EXPECT_EQ(c.parsed, ParseRegistryStore(bytes, c.bytes.size(), told, refused));
        EXPECT_EQ(plain.keys, told.keys);
        // An assertion, not an expectation: the loop below indexes both lists by the same i, and
        // with unequal lengths it could run past the end of the expected one.
        ASSERT_EQ(c.refused.size(), refused.size());
        for (size_t i = 0; i < refused.size(); ++i) {
            EXPECT_EQ(c.refused[i].first, refused[i].line);
            EXPECT_NE(std::string::npos, refused[i].why.find(c.refused[i].second)) << refused[i].why;
        }
    }
}

TEST(RegistryStoreParse, KeysOfOtherHivesAndDeletedKeysDoNotExist) {
    // The deletion line comes last and names only Gone, yet it must take Gone\Sub, imported just
    // before it, along with it.
    std::string bytes = Store(
        "[HKEY_CURRENT_USER\\SOFTWARE\\User]\n\"A\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Sub]\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n");
    RegistryStore store;
    ASSERT_TRUE(ParseRegistryStore(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   store));
    EXPECT_EQ(nullptr, store.FindKey(u"SOFTWARE\\User"));
    EXPECT_EQ(nullptr, store.FindKey(u"SOFTWARE\\Gone"));
    EXPECT_EQ(nullptr, store.FindKey(u"SOFTWARE\\Gone\\Sub"));
    // Parents of an imported key exist, as they do in the registry.
    EXPECT_NE(nullptr, store.FindKey(u"software\\talvor"));
    // This key line has no values under it, and that is enough for the key to exist.
    EXPECT_NE(nullptr, store.FindKey(u"SOFTWARE\\Talvor\\WF"));
}

// Gives each test a store path in a temporary directory and points the library at it. The store
// file itself is not created here, so a test that writes nothing starts with no store.
class RegistrySeam : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = m_dir + "/registry.reg";
        ml::testing::SetLocations("", m_file, "");
    }

    // Rewrites the file in place, so it stays the same file; tests that need a different file
    // under the same name write elsewhere and rename. Binary mode keeps CR LF and zero bytes as
    // given, and the stream closes on return, so the bytes are written out before the next read.
    void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    void WriteLanguage(const std::string& language) { WriteLanguage(language, m_file); }
    // The size depends only on the length of the language, so zh-CN, zh-TW and en-US give files of
    // equal size and a reader can't tell them apart by size.
    void WriteLanguage(const std::string& language, const std::string& path) {
        Write(path, Utf16Le(std::string(kHeader) +
                            "\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Setup]\r\n"
                            "\"DefaultLanguage\"=\"" + language + "\"\r\n"));
    }
    // Makes a complete look at the store: open, query, close. Failures come back as marker strings
    // instead of assertions, so it can also run in reader threads and forked children.
    std::u16string ReadLanguage() {
        ml::platform::RegistryKey key = ml::platform::RegistryOpen(kSetup);
        if (!key) return u"<no key>";
        char16_t data[12] = {};
        // The size is in bytes, not characters: 24 for the 12 units. A five-letter language with
        // its terminator needs 12 of them.
        DWORD size = sizeof data;
        long status = ml::platform::RegistryQuery(key, u"DefaultLanguage", data, &size);
        ml::platform::RegistryClose(key);
        return status == ml::platform::kErrorSuccess ? std::u16string(data) : u"<no value>";
    }

    mltest::TempDir m_tempDir;
    // Initialised from m_tempDir, so it must stay declared after it; members are initialised in
    // the order of their declaration.
    const std::string m_dir = m_tempDir.Path();
    std::string m_file;
};

TEST_F(RegistrySeam, QueryCopiesTheValueWithItsTerminator) {
    WriteLanguage("zh-CN");
    // The key's case differs from the file's, as the value's name does below; both must match all
    // the same.
    ml::platform::RegistryKey key =
        ml::platform::RegistryOpen(u"software\\TALVOR\\wf\\V8.610\\setup");
    ASSERT_NE(nullptr, key);

    char16_t data[12];
    DWORD size = sizeof data;
    EXPECT_EQ(ml::platform::kErrorSuccess,
              ml::platform::RegistryQuery(key, u"defaultLANGUAGE", data, &size));
    // Five letters and a terminator make 6 units of 2 bytes, so 12. The call replaces the 24
    // passed in with the bytes used.
    EXPECT_EQ(12u, size);
    EXPECT_EQ(std::u16string(u"zh-CN"), std::u16string(data));

    // One byte short of the 12 needed. The call must fail and still report the full size, so that
    // a caller can retry with a larger buffer.
    size = 11;
    EXPECT_EQ(ml::platform::kErrorMoreData,
              ml::platform::RegistryQuery(key, u"DefaultLanguage", data, &size));
    EXPECT_EQ(12u, size);

    // With no buffer the call only asks for the size, and that counts as success even though 0 was
    // passed in.
    size = 0;
    EXPECT_EQ(ml::platform::kErrorSuccess,
              ml::platform::RegistryQuery(key, u"DefaultLanguage", nullptr, &size));
    EXPECT_EQ(12u, size);

    // The size is both input and output, so it is set again before a query with a real buffer.
    size = sizeof data;
    EXPECT_EQ(ml::platform::kErrorFileNotFound,
              ml::platform::RegistryQuery(key, u"Missing", data, &size));
    // The empty name means the key's default value, which this file doesn't set; it must not match
    // some other value.
    EXPECT_EQ(ml::platform::kErrorFileNotFound,
              ml::platform::RegistryQuery(key, u"", data, &size));
    ml::platform::RegistryClose(key);

    EXPECT_EQ(nullptr, ml::platform::RegistryOpen(u"SOFTWARE\\Talvor\\Missing"));
}

// Each change is seen by the next open, with the watch on the store and, where no watch can be
// had, by the file's own times.
class RegistryChanges : public RegistrySeam, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Chosen before the store's path is set and before any read, so the whole test runs in one
        // mode.
        ml::testing::EnablePathWatches(GetParam());
        RegistrySeam::SetUp();
    }
    void TearDown() override {
        RegistrySeam::TearDown();
        // The switch outlives the fixture. Left off, it would reach later tests that expect a
        // watch, such as the one that counts inotify descriptors.
        ml::testing::EnablePathWatches(true);
    }
    void Rename(const std::string& from, const std::string& to) {
        // A failed assertion here returns from this helper only; the calling test goes on.
        ASSERT_EQ(0, std::rename(from.c_str(), to.c_str())) << from << " -> " << to;
    }
};

// Runs every RegistryChanges test twice, with the watch and without it, and the suffix in the
// test's name tells which run failed.
INSTANTIATE_TEST_SUITE_P(Watched, RegistryChanges, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Watched" : "ByTimes";
                         });

TEST_P(RegistryChanges, MissingOrMalformedFileHasNoKeys) {
    EXPECT_EQ(nullptr, ml::platform::RegistryOpen(kSetup));
    // The key line is well formed, but the first line is not the header, so nothing below it
    // counts.
    Write(m_file, "not a registry export\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n");
    EXPECT_EQ(nullptr, ml::platform::RegistryOpen(u"SOFTWARE"));
    std::filesystem::create_directory(m_file + ".dir");
    // The store's path now names a directory, which exists but can't be read as a file. Not even
    // the root key, asked for by an empty path, may open.
    ml::testing::SetLocations("", m_file + ".dir", "");
    EXPECT_EQ(nullptr, ml::platform::RegistryOpen(u""));
}

TEST_P(RegistryChanges, SeesARewriteOfTheSameSizeAndTimes) {
    WriteLanguage("zh-CN");
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    struct stat before;
    ASSERT_EQ(0, stat(m_file.c_str(), &before));

    // Same size, and the modification time put back to the nanosecond: only the file's change
    // time tells.
    WriteLanguage("zh-TW");
    // utimensat takes the access time first, then the modification time. The call itself moves the
    // file's change time, which it has no way to set back.
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, m_file.c_str(), times, 0));
    EXPECT_EQ(u"zh-TW", ReadLanguage());

    WriteLanguage("en-US");
    EXPECT_EQ(u"en-US", ReadLanguage());
}

TEST_P(RegistryChanges, SeesAReplaceByRename) {
    WriteLanguage("zh-CN");
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    std::string next = m_dir + "/next.reg";
    WriteLanguage("zh-TW", next);
    // The path now names another file, with the old one gone from it, instead of the same file
    // with new content.
    ASSERT_EQ(0, std::rename(next.c_str(), m_file.c_str()));
    EXPECT_EQ(u"zh-TW", ReadLanguage());
    // With the file gone the answer must be no key, not the last content read.
    std::remove(m_file.c_str());
    EXPECT_EQ(u"<no key>", ReadLanguage());
}

TEST_P(RegistryChanges, AnOpenKeyKeepsItsSnapshot) {
    WriteLanguage("zh-CN");
    ml::platform::RegistryKey key = ml::platform::RegistryOpen(kSetup);
    ASSERT_NE(nullptr, key);
    // Rewritten while the key is open. A new open must see zh-TW, while the old handle still
    // answers from the content it was opened on.
    WriteLanguage("zh-TW");
    EXPECT_EQ(u"zh-TW", ReadLanguage());
    char16_t data[12];
    DWORD size = sizeof data;
    EXPECT_EQ(ml::platform::kErrorSuccess,
              ml::platform::RegistryQuery(key, u"DefaultLanguage", data, &size));
    EXPECT_EQ(std::u16string(u"zh-CN"), std::u16string(data));
    ml::platform::RegistryClose(key);
}

TEST_P(RegistryChanges, ThreadsOpenKeysWhileTheFileIsReplaced) {
    WriteLanguage("zh-CN");
    std::string next = m_dir + "/next.reg";
    int wrong = mltest::FailedReadsWhile(
        4,
        [&] {
            std::u16string language = ReadLanguage();
            // Either language is right, since the swap may fall on either side of the read. The
            // marker strings or a mixture of the two mean that a reader met a missing or
            // half-loaded store.
            return language == u"zh-CN" || language == u"zh-TW";
        },
        [&] {
            for (int i = 0; i < 50; ++i) {
                // Written under another name and then renamed over the store, so the store's path
                // names a complete file at every moment. Even rounds write zh-TW and odd ones
                // zh-CN, so each swap after the first changes the value.
                WriteLanguage(i % 2 ? "zh-CN" : "zh-TW", next);
                ASSERT_EQ(0, std::rename(next.c_str(), m_file.c_str()));
            }
        });
    EXPECT_EQ(0, wrong);
}

TEST_P(RegistryChanges, SeesTheStoreCreatedWhereThereWasNone) {
    EXPECT_EQ(u"<no key>", ReadLanguage());
    // Asked twice on purpose: the library may arm its watch at a second look, so the creation must
    // be noticed after that as well as after a first look.
    EXPECT_EQ(u"<no key>", ReadLanguage());
    WriteLanguage("zh-CN");
    EXPECT_EQ(u"zh-CN", ReadLanguage());
}

TEST_P(RegistryChanges, SeesADirectoryOnTheWayReplacedOrRemoved) {
    std::string conf = m_dir + "/conf";
    std::string next = m_dir + "/next";
    std::filesystem::create_directory(conf);
    std::filesystem::create_directory(next);
    ml::testing::SetLocations("", conf + "/registry.reg", "");
    WriteLanguage("zh-CN", conf + "/registry.reg");
    EXPECT_EQ(u"zh-CN", ReadLanguage());

    WriteLanguage("zh-TW", next + "/registry.reg");
    // Neither registry.reg is touched by these two renames. Only the directory holding it changes,
    // so looking at the file's own directory entry alone would not be enough.
    Rename(conf, m_dir + "/old");
    Rename(next, conf);
    EXPECT_EQ(u"zh-TW", ReadLanguage());

    std::filesystem::remove_all(conf);
    EXPECT_EQ(u"<no key>", ReadLanguage());
    // A new directory under the old name: whatever was tied to the removed one no longer applies,
    // and the path must be followed afresh.
    std::filesystem::create_directory(conf);
    WriteLanguage("en-US", conf + "/registry.reg");
    EXPECT_EQ(u"en-US", ReadLanguage());
}

// A link's target lies in a directory of its own: replacing or editing it there still counts.
TEST_P(RegistryChanges, SeesAStoreReachedThroughALink) {
    struct Case {
        const char* what;
        std::string link;   // made to point at the real directory or file
        std::string target;
        std::string store;  // the path the library is given
    };
    std::string real = m_dir + "/real";
    std::filesystem::create_directory(real);
    // In the first case the last part of the path is the link, in the second a directory in the
    // middle. Both lead to the same real/registry.reg, and each uses a link name of its own.
    const Case cases[] = {
        {"the file is a link", m_dir + "/link.reg", real + "/registry.reg", m_dir + "/link.reg"},
        {"a directory on the way is a link", m_dir + "/linked", real, m_dir + "/linked/registry.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_symlink(c.target, c.link);
        ml::testing::SetLocations("", c.store, "");
        // Changes are made through the real path, never through the link, so nothing happens in
        // the directory where the link lies.
        WriteLanguage("zh-CN", real + "/registry.reg");
        EXPECT_EQ(u"zh-CN", ReadLanguage());
        WriteLanguage("zh-TW", real + "/next.reg");
        Rename(real + "/next.reg", real + "/registry.reg");
        EXPECT_EQ(u"zh-TW", ReadLanguage());
        WriteLanguage("en-US", real + "/registry.reg");
        EXPECT_EQ(u"en-US", ReadLanguage());
        // Removes only the link. The real file is still there, but the library's path no longer
        // leads to it.
        std::filesystem::remove(c.link);
        EXPECT_EQ(u"<no key>", ReadLanguage());
    }
}

// The kernel drops events once its queue is full: the change that came then is still seen.
TEST_P(RegistryChanges, SeesAChangeAfterTheEventQueueOverflowed) {
    WriteLanguage("zh-CN");
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    // Used if the limit can't be opened: the extraction from a stream that failed to open leaves
    // the variable as it is.
    long queued = 16384;
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    limit >> queued;
    // Other names in the store's directory; two of them in turn, since the kernel folds an event
    // that repeats the one before it.
    std::string others[] = {m_dir + "/a", m_dir + "/b"};
    for (const std::string& other : others) Write(other, "x");
    // More touches than the limit, 16400 for a limit of 16384, with no read of the store in
    // between. A null times argument sets both times to now.
    for (long i = 0; i < queued + 16; ++i) {
        ASSERT_EQ(0, utimensat(AT_FDCWD, others[i % 2].c_str(), nullptr, 0));
    }
    WriteLanguage("zh-TW");
    EXPECT_EQ(u"zh-TW", ReadLanguage());
}

// A forked child shares its parent's open files: what it reads must not take the parent's news.
TEST_P(RegistryChanges, AForkedChildLeavesTheParentItsChanges) {
    WriteLanguage("zh-CN");
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    // Changed before the fork and not yet read, so parent and child both still have this change to
    // discover.
    WriteLanguage("zh-TW");
    pid_t child = fork();
    ASSERT_NE(-1, child);
    // The result travels in the exit code, since a failed expectation in the child would not reach
    // the parent's test run. _exit skips the exit handlers and the stream flushing that belong to
    // the parent.
    if (child == 0) _exit(ReadLanguage() == u"zh-TW" ? 0 : 1);
    int status = 0;
    // Waiting first makes sure the child has done its read before the parent does its own; in the
    // other order the test would prove nothing.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(u"zh-TW", ReadLanguage());
}

int InotifyDescriptors() {
    int count = 0;
    // Each entry is a link describing an open descriptor of this process, so the count covers all
    // inotify descriptors in it, not only the store's.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The comparison adds 0 or 1. If the link can't be read, the error overload returns an
        // empty path instead of throwing, and that doesn't match.
        count += std::filesystem::read_symlink(entry.path(), error) == "anon_inode:inotify";
    }
    return count;
}

// A store looked at once is not watched: closing a descriptor that holds watches makes the
// process wait at its exit. The second look arms it, and still sees a change made in between.
TEST_F(RegistrySeam, TheWatchIsArmedAtTheSecondLook) {
    WriteLanguage("zh-CN");
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {  // a child starts with no watch
        // && works from left to right, so the read happens before the descriptors are counted.
        bool once = ReadLanguage() == u"zh-CN" && InotifyDescriptors() == 0;
        // Made while no watch exists, so no event can report it; the second look has to find it by
        // itself. The change to en-US below is the first one made with the watch in place.
        WriteLanguage("zh-TW");
        bool twice = ReadLanguage() == u"zh-TW" && InotifyDescriptors() == 1;
        WriteLanguage("en-US");
        _exit(once && twice && ReadLanguage() == u"en-US" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Values read together come from one look at the store; the next look sees the change.
TEST_F(RegistrySeam, AHoldKeepsOneLookUntilItsRelease) {
    WriteLanguage("zh-CN");
    ml::platform::RegistryHold();
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    WriteLanguage("zh-TW");
    // Holds nest: this makes two. The inner one must not take a fresh look, although the file has
    // changed since the first.
    ml::platform::RegistryHold();
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    // One hold is left, so the old value stays; only the release that ends the last one lets the
    // next read see zh-TW.
    ml::platform::RegistryRelease();
    EXPECT_EQ(u"zh-CN", ReadLanguage());
    ml::platform::RegistryRelease();
    EXPECT_EQ(u"zh-TW", ReadLanguage());
    ml::platform::RegistryRelease();  // one too many changes nothing
    EXPECT_EQ(u"zh-TW", ReadLanguage());
}

}  // namespace
