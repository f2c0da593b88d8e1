// The system's default language from the locale file.
#include "platform/platform.h"
#include "platform/posix/locations.h"
#include "testing/injection.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Writes the text of a locale file into a temporary folder and compares the language identifier
// that SystemDefaultLangID derives from it. SetUp points the backend at the path without creating
// the file, so a test that has written nothing runs against a missing file. The table tests
// rewrite that one file for each row, which works only because each call reads it again.
class LocaleFile : public ::testing::Test {
protected:
    void SetUp() override {
        m_file = m_dir + "/locale";
        ml::testing::SetLocations("", "", m_file);
    }

    uint16_t LangIDOf(const std::string& content) {
        // The stream is a temporary, closed at the end of this statement, so the content is on the
        // file before the next line asks for the language.
        std::ofstream(m_file, std::ios::trunc) << content;
        return ml::platform::SystemDefaultLangID();
    }

    // Declared before m_dir, whose initializer calls Path(): members are built in declaration
    // order.
    mltest::TempDir m_tempDir;
    const std::string m_dir = m_tempDir.Path();
    std::string m_file;
};

// An identifier is the sublanguage shifted left by 10 bits plus the primary language: zh_HK is 3
// << 10 | 4 = 0x0C04. An unknown region falls back to its language (zh_XX gives 0x0804), an
// unknown language to 0x0409.
TEST_F(LocaleFile, MapsLocalesToLanguageIdentifiers) {
    struct Case {
        const char* locale;
        uint16_t langID;
    } cases[] = {
        {"zh_TW.UTF-8", 0x0404}, {"zh_HK.UTF-8", 0x0C04}, {"zh_CN.UTF-8", 0x0804},
        {"zh_SG.UTF-8", 0x1004}, {"zh_MO.UTF-8", 0x1404}, {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8", 0x0809}, {"ja_JP.UTF-8", 0x0411}, {"ko_KR.UTF-8", 0x0412},
        {"de_DE.UTF-8", 0x0407}, {"fr_FR.UTF-8", 0x040C}, {"es_ES.UTF-8", 0x0C0A},
        {"it_IT.UTF-8", 0x0410}, {"ru_RU.UTF-8", 0x0419}, {"pt_BR.UTF-8", 0x0416},
        {"pt_PT", 0x0816},       {"zh_CN.GB18030", 0x0804}, {"de_DE@euro", 0x0407},
        {"zh_tw.utf8", 0x0404},  {"zh", 0x0804},          {"de", 0x0407},
        {"zh_XX", 0x0804},       {"sr_RS@latin", 0x0409}, {"C", 0x0409},
        {"C.UTF-8", 0x0409},     {"POSIX", 0x0409},       {"", 0x0409},
        {"ca_ES.UTF-8", 0x0403}, {"ca", 0x0403},          {"ar_AE", 0x3801},
        {"zh_Hant", 0x0804},     {"no_NO", 0x0409},       {"nb", 0x0414},
        {"nn_NO", 0x0814},       {"english", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(c.langID, LangIDOf(std::string("LANG=") + c.locale + "\n"));
    }
}

// Rank decides before line order: LC_ALL wins although LANG and LC_MESSAGES follow it. Order
// counts only between lines for the same variable.
TEST_F(LocaleFile, ReadsTheFileForm) {
    struct Case {
        const char* what;
        const char* content;
        uint16_t langID;
    } cases[] = {
        {"double quotes", "LANG=\"zh_TW.UTF-8\"\n", 0x0404},
        {"single quotes, CRLF, blanks", "  LANG = 'ja_JP.UTF-8'\r\n", 0x0411},
        {"comments and other variables",
         "# LANG=zh_TW.UTF-8\nLANGUAGE=ko_KR:en\nLC_TIME=de_DE.UTF-8\nLANG=zh_CN.UTF-8\n", 0x0804},
        {"LC_MESSAGES over LANG", "LANG=zh_CN.UTF-8\nLC_MESSAGES=ja_JP.UTF-8\n", 0x0411},
        {"LC_ALL over both", "LC_ALL=ko_KR.UTF-8\nLANG=zh_CN.UTF-8\nLC_MESSAGES=ja_JP.UTF-8\n",
         0x0412},
        {"an empty LC_ALL does not count", "LC_ALL=\nLANG=zh_TW.UTF-8\n", 0x0404},
        {"the last line for a variable wins", "LANG=zh_CN.UTF-8\nLANG=zh_HK.UTF-8", 0x0C04},
        {"lines without a value", "LANG\n=zh_TW\n", 0x0409},
        {"empty file", "", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.langID, LangIDOf(c.content));
    }
}

TEST_F(LocaleFile, MissingFileIsEnglishAndEachCallReadsAfresh) {
    EXPECT_EQ(0x0409, ml::platform::SystemDefaultLangID());
    EXPECT_EQ(0x0404, LangIDOf("LANG=zh_TW.UTF-8\n"));
    EXPECT_EQ(0x0804, LangIDOf("LANG=zh_CN.UTF-8\n"));
    // The last answer was 0x0804, so English here shows that nothing was kept from the deleted
    // file.
    std::remove(m_file.c_str());
    EXPECT_EQ(0x0409, ml::platform::SystemDefaultLangID());
}

}  // namespace
