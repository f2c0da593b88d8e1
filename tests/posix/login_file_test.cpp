// The login language file read with pugixml: what the XPath query selects, and every way a file
// yields no language.
#include "base/wide.h"
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
const long kSOk = 0;
const long kEFail = static_cast<long>(0x80004005u);
const long kEPointer = static_cast<long>(0x80004003u);

const char16_t kDP[] = u"z9login/languageid[@subid='DP']";
const char16_t kUntouched[] = u"untouched";

class LoginFile : public ::testing::Test {
protected:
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
    Write("secret.txt", "secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Read(Write("z9Login0.lng", c.content), c.query);
        EXPECT_EQ(kSOk, r.status);
        EXPECT_EQ(std::u16string(c.language), r.language);
    }
}

TEST_F(LoginFile, UnusableFilesGiveNoLanguage) {
    std::string big = Login("<languageid subid='DP' name='zh-CN'/><!--" +
                            std::string(1 << 20, 'x') + "-->");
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
        SCOPED_TRACE(testing::Message() << "query " << ml::WideLength(c.query));
        Result r = Read(path, c.query);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(std::u16string(kUntouched), r.language);
    }
}

TEST_F(LoginFile, CapacityBounds) {
    std::string path = Write("z9Login0.lng", Login("<languageid subid='DP' name='zh-CN'/>"));
    EXPECT_EQ(u"z", Read(path, kDP, 2).language);
    EXPECT_EQ(u"", Read(path, kDP, 1).language);
    std::u16string path16;
    ASSERT_TRUE(ml::formats::ToUtf16(path.data(), path.size(), path16));
    EXPECT_EQ(kSOk, ml::platform::ReadLoginLanguage(path16.c_str(), kDP, nullptr, 0));
    EXPECT_EQ(kEPointer, ml::platform::ReadLoginLanguage(nullptr, kDP, nullptr, 0));
}

}  // namespace
