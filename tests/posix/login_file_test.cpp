// The login language file read with pugixml: what the XPath query selects, every way a file
// yields no language, and each change to the file seen by the very next call.
#include "base/wide.h"
#include "formats/utf.h"
#include "language/language.h"
#include "platform/platform.h"
#include "platform/posix/locations.h"
#include "support/readers.h"
#include "support/temp_dir.h"
#include "testing/injection.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
// Checks the login language at two levels. LoginFile hands ReadLoginLanguage a file and an XPath
// query and looks at the status and the caller's buffer. LoginHost arranges a store, a system
// directory and a host executable, so that LoadResourcePath goes through the login file to a
// module name, while Ask reads the same file directly. LoginChanges repeats that with path watches
// on and off. The watch switch, locations and read counter are set through ml::testing and outlive
// a single call, so the order of arranging, resolving and changing matters in each test.
const long kSOk = 0;
// Where long has 64 bits the unsigned literal stays positive, 2147500037, so a status compares
// equal only if it was widened without its sign.
const long kEFail = static_cast<long>(0x80004005u);
const long kEPointer = static_cast<long>(0x80004003u);

const char16_t kDP[] = u"z9login/languageid[@subid='DP']";
// Put in the buffer before each read. Getting it back means that the reader wrote nothing, which
// an empty string could not tell from a written empty value.
const char16_t kUntouched[] = u"untouched";

class LoginFile : public ::testing::Test {
protected:
    // Returns the path so that a case table can create its files while it is being initialized.
    // Binary mode keeps the bytes as given, which the UTF-16 case needs.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    struct Result {
        long status;
        std::u16string language;
    };
    Result Read(const std::string& path, const char16_t* query, size_t capacity = 12) {
        std::u16string path16;
        EXPECT_TRUE(ml::formats::ToUtf16(path.data(), path.size(), path16));
        // The 16 spare units let the ten units of kUntouched fit even at capacity 1. They also
        // show a missing terminator: at capacity 2 a lone "z" without one would come back as
        // "zntouched".
        std::vector<char16_t> language(capacity + 16, u'#');
        std::char_traits<char16_t>::copy(language.data(), kUntouched, sizeof kUntouched / 2);
        long status = ml::platform::ReadLoginLanguage(path16.c_str(), query, language.data(),
                                                      capacity);
        return {status, std::u16string(language.data())};
    }

    mltest::TempDir m_tempDir;
    const std::string m_dir = m_tempDir.Path();
};

std::string Login(const std::string& elements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<z9login>" + elements + "</z9login>\n";
}

// Finding no language is no error: each row expects kSOk, and the buffer tells the outcome. The
// first node selected decides alone, so an empty name does not pass on to the next match, whose
// name is 'x'.
TEST_F(LoginFile, WhatTheQuerySelects) {
    struct Case {
        const char* what;
        std::string content;
        const char16_t* query;
        const char16_t* language;
    } cases[] = {
        {"first match in document order wins",
         Login("<languageid subid='AA' name='ja-JP'/><languageid subid='DP' name='zh-CN'/>"
               "<languageid subid='DP' name='zh-TW'/>"),
         kDP, u"zh-CN"},
        {"subid compares with case", Login("<languageid subid='dp' name='zh-CN'/>"), kDP,
         kUntouched},
        {"attribute names compare with case", Login("<languageid subid='DP' NAME='zh-CN'/>"), kDP,
         kUntouched},
        {"spaces around the value are kept", Login("<languageid subid='DP' name=' zh-CN '/>"), kDP,
         u" zh-CN "},
        {"a long value is cut to 11 characters",
         Login("<languageid subid='DP' name='abcdefghijklmnop'/>"), kDP, u"abcdefghijk"},
        {"no name attribute", Login("<languageid subid='DP'/>"), kDP, kUntouched},
        {"an empty name",
         Login("<languageid subid='DP' name=''/><languageid subid='DP' name='x'/>"), kDP,
         kUntouched},
        {"the query is relative to the document",
         "<root><z9login><languageid subid='DP' name='zh-CN'/></z9login></root>", kDP, kUntouched},
        {"non-ASCII value", Login("<languageid subid='DP' name='\xE4\xB8\xAD\xE6\x96\x87'/>"), kDP,
         u"\u4E2D\u6587"},
        {"a DOCTYPE makes the file not well-formed: nothing is expanded or fetched",
         "<!DOCTYPE z9login [<!ENTITY inner 'zh-CN'><!ENTITY outer SYSTEM 'secret.txt'>]>" +
             Login("<languageid subid='DP' name='&inner;'/>"
                   "<languageid subid='AA' name='&outer;'/>"),
         u"z9login/languageid[@subid='DP' or @subid='AA'][2]", kUntouched},
        {"an internal entity is a DOCTYPE too",
         "<!DOCTYPE z9login [<!ENTITY inner 'zh-CN'>]>" +
             Login("<languageid subid='DP' name='&inner;'/>"),
         kDP, kUntouched},
        {"character references and predefined entities",
         Login("<languageid subid='DP' name='&#x7A;h&#45;&lt;&amp;'/>"), kDP, u"zh-<&"},
    };
    // The target of the external entity exists beside the login file, so an untouched buffer in
    // that case cannot be put down to a target that was not there.
    Write("secret.txt", "secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows overwrite one path, so an answer carried over from the row before would show up
        // as a wrong language.
        Result r = Read(Write("z9Login0.lng", c.content), c.query);
        EXPECT_EQ(kSOk, r.status);
        EXPECT_EQ(std::u16string(c.language), r.language);
    }
}

TEST_F(LoginFile, UnusableFilesGiveNoLanguage) {
    // The element is valid and stands before the padding, so only the size can rule the file out:
    // the comment alone holds 1,048,576 characters, and the markup takes the file past 1 MiB.
    std::string big = Login("<languageid subid='DP' name='zh-CN'/><!--" +
                            std::string(1 << 20, 'x') + "-->");
    // The units are written in the machine's own byte order, and the leading U+FEFF tells the
    // parser which order that is.
    std::u16string utf16Text = u"\uFEFF<z9login><languageid subid='DP' name='zh-TW'/></z9login>";
    std::string utf16(reinterpret_cast<const char*>(utf16Text.data()), utf16Text.size() * 2);
    std::filesystem::create_directory(m_dir + "/directory.lng");
    struct Case {
        const char* what;
        std::string path;
        const char16_t* language;
    } cases[] = {
        {"missing file", m_dir + "/z9Login7.lng", kUntouched},
        {"not well-formed", Write("broken.lng", "<z9login><languageid subid='DP' name='zh-CN'>"),
         kUntouched},
        {"empty file", Write("empty.lng", ""), kUntouched},
        {"not XML", Write("text.lng", "zh-CN"), kUntouched},
        {"larger than 1 MiB", Write("big.lng", big), kUntouched},
        {"a directory", m_dir + "/directory.lng", kUntouched},
        {"UTF-16 with a byte-order mark still reads", Write("utf16.lng", utf16), u"zh-TW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Read(c.path, kDP);
        EXPECT_EQ(kSOk, r.status);
        EXPECT_EQ(std::u16string(c.language), r.language);
    }
}

// The file holds a matching language, so each outcome comes from the query. An expression that
// does not parse, or that gives a number as count() does, is kEFail; selecting an attribute
// instead of an element is kEPointer. The text() query is valid and merely finds nothing, the
// element being empty, hence kSOk.
TEST_F(LoginFile, QueriesTheReaderRefuses) {
    std::string path = Write("z9Login0.lng", Login("<languageid subid='DP' name='zh-CN'/>"));
    struct Case {
        const char16_t* query;
        long status;
    } cases[] = {
        {u"z9login/languageid[@subid='DP'", kEFail},
        {u"", kEFail},
        {u"count(z9login/languageid)", kEFail},
        {u"z9login/languageid/@name", kEPointer},
        {u"z9login/languageid/text()", kSOk},
    };
    for (const Case& c : cases) {
        // The trace gives the query's length because a char16_t string does not print as text on a
        // narrow stream.
        SCOPED_TRACE(testing::Message() << "query " << ml::WideLength(c.query));
        Result r = Read(path, c.query);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(std::u16string(kUntouched), r.language);
    }
}

// Capacity includes the terminator: 2 leaves room for "z", and 1 for the terminator alone, which
// still replaces the "untouched" put there before.
TEST_F(LoginFile, CapacityBounds) {
    std::string path = Write("z9Login0.lng", Login("<languageid subid='DP' name='zh-CN'/>"));
    EXPECT_EQ(u"z", Read(path, kDP, 2).language);
    EXPECT_EQ(u"", Read(path, kDP, 1).language);
    std::u16string path16;
    ASSERT_TRUE(ml::formats::ToUtf16(path.data(), path.size(), path16));
    // With no capacity a null buffer is accepted. The next call differs only in its null path, so
    // the path alone accounts for kEPointer.
    EXPECT_EQ(kSOk, ml::platform::ReadLoginLanguage(path16.c_str(), kDP, nullptr, 0));
    EXPECT_EQ(kEPointer, ml::platform::ReadLoginLanguage(nullptr, kDP, nullptr, 0));
}

// A host of kind DP resolving in this process: the store names the installation, the login file
// the language.
class LoginHost : public ::testing::Test {
protected:
    void SetUp() override { Arrange(true); }
    // Takes the watch mode as a parameter so that LoginChanges can build the same installation
    // either way. The store is on disk before SetLocations names it.
    void Arrange(bool watched) {
        ml::testing::EnablePathWatches(watched);
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_dir + "/registry.reg", std::ios::binary | std::ios::trunc)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath]\r\n"
               "@=\"/opt/talvor\"\r\n";
        ml::testing::SetLocations(m_dir + "/system", m_dir + "/registry.reg", "");
        // No file is created at this path; the tests need only its name.
        ml::testing::SetHostExecutable((m_dir + "/PORTAL.EXE").c_str());
    }
    // Both settings would otherwise carry over into the next test of this process.
    void TearDown() override {
        ml::testing::SetHostExecutable(nullptr);
        ml::testing::EnablePathWatches(true);
    }

    // The same number of bytes for each language of five characters.
    void WriteLanguage(const std::string& language, const std::string& path) {
        // Truncates in place, so an existing file keeps its inode; the cases that rename a file
        // over it change the inode instead.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << Login("<languageid subid='DP' name='" + language + "'/>");
    }
    void WriteLanguage(const std::string& language) { WriteLanguage(language, m_file); }

    // The module name the resolution composes, or "<none>".
    std::string Resolve() {
        // Narrowing unit by unit is lossless only because the module names here are ASCII. A path
        // without a slash would come back whole, since npos + 1 wraps to 0.
        WCHAR out[261] = {0};
        if (LoadResourcePath(u"acc", out, 261, 0) != 1) return "<none>";
        std::u16string path(out);
        std::u16string name = path.substr(path.rfind(u'/') + 1);
        return std::string(name.begin(), name.end());
    }
    // The login file asked directly, outside a resolution.
    std::string Ask() {
        // Starts zeroed, so a successful call that writes no language gives "". That keeps a
        // missing file apart from a call that fails, "<failed>".
        WCHAR language[12] = {0};
        if (!ml::GetLangIDFromLoginFile(kDP, language)) return "<failed>";
        std::u16string text(language);
        return std::string(text.begin(), text.end());
    }

    // m_dir, m_folder and m_file are each initialized from the members above them, so this order
    // must stay.
    mltest::TempDir m_tempDir;
    const std::string m_dir = m_tempDir.Path();
    const std::string m_folder = m_dir + "/system/TLCOMSQL";
    const std::string m_file = m_folder + "/z9Login0.lng";
};

// The executable's path is read again by each call until a read succeeds: a host whose path could
// not be read once (no /proc yet) is of its kind from the next call on.
TEST_F(LoginHost, ExecutablePathReadAgainAfterAFailure) {
    WriteLanguage("zh-CN");
    // Withdraws the path Arrange set, so the host's path has to come from the link below, which
    // does not exist yet.
    ml::testing::SetHostExecutable(nullptr);
    const std::string link = m_dir + "/exe";
    ml::testing::SetExecutableLink(link.c_str());
    EXPECT_EQ("<none>", Resolve()) << "no path: a host of no known kind, and the store has no language";
    // The link dangles, as PORTAL.EXE is not created; its text is all that is needed.
    std::filesystem::create_symlink(m_dir + "/PORTAL.EXE", link);
    EXPECT_EQ("acczh-CN", Resolve());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(m_dir + "/OTHER.EXE", link);
    EXPECT_EQ("acczh-CN", Resolve()) << "a path read is kept, as a module's file name on Windows";
    ml::testing::SetExecutableLink(nullptr);
}

// Each change is seen by the very next call, with the watch and, where no watch can be had, by
// reading the file at each call.
class LoginChanges : public LoginHost, public ::testing::WithParamInterface<bool> {
protected:
    // Replaces the base SetUp instead of adding to it, so Arrange runs once, in the mode of the
    // parameter.
    void SetUp() override { Arrange(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Watched, LoginChanges, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Watched" : "ReadEachTime";
                         });

TEST_P(LoginChanges, EachChangeIsSeenByTheNextCall) {
    // The fallback stands when the file cannot be opened, because a failed open leaves the
    // variable as it was.
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    struct Case {
        const char* what;
        // Returns void because the ASSERT macros in the lambdas need it. A failed one leaves the
        // lambda, not the test.
        std::function<void()> change;
        const char* resolved;
        const char* asked;
    } cases[] = {
        {"rewritten in place, same size, times put back",
         [&] {
             struct stat before;
             ASSERT_EQ(0, stat(m_file.c_str(), &before));
             WriteLanguage("zh-CN");
             // Size, access time and modification time now match the old file, so comparing those
             // would miss the change.
             timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(0, utimensat(AT_FDCWD, m_file.c_str(), times, 0));
         },
         "acczh-CN", "zh-CN"},
        {"replaced by rename",
         [&] {
             // Written beside the target, so the rename stays within one file system and puts a
             // complete file there in one step.
             WriteLanguage("en-US", m_file + ".new");
             ASSERT_EQ(0, std::rename((m_file + ".new").c_str(), m_file.c_str()));
         },
         "accen-US", "en-US"},
        {"removed", [&] { ASSERT_EQ(0, std::remove(m_file.c_str())); }, "<none>", ""},
        {"its folder renamed away, another in its place",
         [&] {
             std::filesystem::create_directory(m_folder + ".new");
             WriteLanguage("ja-JP", m_folder + ".new/z9Login0.lng");
             // A watch follows the directory itself, not its name: one set on the old folder says
             // nothing of a file in the new one.
             std::filesystem::rename(m_folder, m_folder + ".old");
             std::filesystem::rename(m_folder + ".new", m_folder);
             std::filesystem::remove_all(m_folder + ".old");
         },
         "accja-JP", "ja-JP"},
        {"its folder removed", [&] { std::filesystem::remove_all(m_folder); }, "<none>", ""},
        {"rewritten once the event queue is full",
         [&] {
             // Two other names in turn: the kernel folds an event that repeats the last.
             const std::string others[] = {m_folder + "/a", m_folder + "/b"};
             for (const std::string& other : others) std::ofstream(other) << "x";
             // With a limit of 16384 this makes 16400 touches before the login file is written, so
             // the event of that write may find no room in the queue. The new language must be
             // seen all the same.
             for (long i = 0; i < queued + 16; ++i) {
                 ASSERT_EQ(0, utimensat(AT_FDCWD, others[i % 2].c_str(), nullptr, 0));
             }
             WriteLanguage("zh-CN");
         },
         "acczh-CN", "zh-CN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier case may have removed the folder. Starting each case from zh-TW also makes
        // them independent, as none of them changes to that language.
        std::filesystem::create_directories(m_folder);
        WriteLanguage("zh-TW");
        EXPECT_EQ("acczh-TW", Resolve());
        EXPECT_EQ("zh-TW", Ask());
        // The repeat matters: the watch is armed at the second resolution, so the change below
        // meets an armed one.
        EXPECT_EQ("acczh-TW", Resolve());
        c.change();
        EXPECT_EQ(c.resolved, Resolve());
        EXPECT_EQ(c.asked, Ask());
    }
}

// The file appears in two steps, first its folder and then itself. Resolving twice beforehand
// gives the watch a chance to be armed while even the folder is absent, and the empty folder must
// not be taken for a language.
TEST_P(LoginChanges, SeesTheFileAppearWhereThereWasNone) {
    std::filesystem::remove_all(m_folder);
    EXPECT_EQ("<none>", Resolve());
    EXPECT_EQ("<none>", Resolve());
    std::filesystem::create_directories(m_folder);
    EXPECT_EQ("<none>", Resolve());
    WriteLanguage("zh-TW");
    EXPECT_EQ("acczh-TW", Resolve());
}

// Another session's file, or another system directory, is another file.
TEST_P(LoginChanges, AnotherPathIsReadAsItIs) {
    WriteLanguage("zh-TW");
    EXPECT_EQ("acczh-TW", Resolve());
    std::filesystem::create_directories(m_dir + "/other/TLCOMSQL");
    WriteLanguage("en-US", m_dir + "/other/TLCOMSQL/z9Login0.lng");
    ml::testing::SetLocations(m_dir + "/other", "", "");
    EXPECT_EQ("accen-US", Resolve());
    // Neither file changed in between, so an answer kept without regard to its path would still be
    // en-US.
    ml::testing::SetLocations(m_dir + "/system", "", "");
    EXPECT_EQ("acczh-TW", Resolve());
}

// With the watch, a resolution that finds nothing changed reads neither the store nor the login
// file; a change to one of them has only that one read again. The watch is armed at the second.
TEST_F(LoginHost, ReadsOnlyWhatChanged) {
    WriteLanguage("zh-TW");
    EXPECT_EQ("acczh-TW", Resolve());
    EXPECT_EQ("acczh-TW", Resolve());
    // Makes no read fail; it starts the count that FileReads returns afresh, so the reads of the
    // two resolutions above are left out.
    ml::testing::FailFileReads(0, false);
    EXPECT_EQ("acczh-TW", Resolve());
    EXPECT_EQ("zh-TW", Ask());
    EXPECT_EQ(0, ml::testing::FileReads());

    WriteLanguage("zh-CN");
    ml::testing::FailFileReads(0, false);
    EXPECT_EQ("acczh-CN", Resolve());
    EXPECT_EQ(1, ml::testing::FileReads()) << "the login file, not the store";

    // A blank line changes the file but none of its values: the answer stays the same, and only
    // the count shows that the store was read again.
    std::ofstream(m_dir + "/registry.reg", std::ios::binary | std::ios::app) << "\r\n";
    ml::testing::FailFileReads(0, false);
    EXPECT_EQ("acczh-CN", Resolve());
    EXPECT_EQ(1, ml::testing::FileReads()) << "the store, not the login file";
}

// A read that failed gives no language that time, and is not kept.
TEST_F(LoginHost, AFailedReadIsNotKept) {
    WriteLanguage("zh-TW");
    // Makes just the next read fail. Ask then succeeds with no language, and the second call would
    // also give "" if that outcome were kept.
    ml::testing::FailFileReads(1, false);
    EXPECT_EQ("", Ask());
    EXPECT_EQ("zh-TW", Ask());
    ml::testing::FailFileReads(0, false);
}

TEST_P(LoginChanges, ThreadsResolveWhileTheFileIsReplaced) {
    WriteLanguage("zh-TW");
    int wrong = mltest::FailedReadsWhile(
        4,
        [&] {
            std::string name = Resolve();
            return name == "acczh-TW" || name == "acczh-CN";
        },
        [&] {
            for (int i = 0; i < 50; ++i) {
                // Written under another name first; rewriting in place would let a thread read a
                // truncated file. The last round, i = 49, is odd and leaves zh-TW, which the final
                // check expects.
                WriteLanguage(i % 2 ? "zh-TW" : "zh-CN", m_file + ".new");
                ASSERT_EQ(0, std::rename((m_file + ".new").c_str(), m_file.c_str()));
            }
        });
    EXPECT_EQ(0, wrong);
    EXPECT_EQ("acczh-TW", Resolve());
}

}  // namespace
