// One table of login files, read by the platform's login-file reader on each build (natively
// with expat, under Wine with the XML component): every file gets the same verdict on both.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each case becomes bytes on disk, goes through ml::platform::ReadLoginLanguage and comes back as
// a short ASCII string to compare with the table. The fixture gives a test its own directory, and
// Read writes to one fixed file name in it, so each case replaces the one before. Login, Utf16 and
// Bomb only build inputs. A rejected file is not a failed call: the reader must still return
// status 0 and leave the language empty, which Read reports as "-".
typedef std::basic_string<WCHAR> WString;

// Spelled out unit by unit because no one literal prefix gives WCHAR on both builds. The closing 0
// is needed, as an array filled this way gets no terminator. The query matches languageid elements
// directly under z9login whose subid is exactly DP, so every language the table expects sits in
// such an element.
const WCHAR kQueryDP[] = {'z', '9', 'l', 'o', 'g', 'i', 'n', '/', 'l', 'a', 'n', 'g', 'u', 'a',
                          'g', 'e', 'i', 'd', '[', '@', 's', 'u', 'b', 'i', 'd', '=', '\'', 'D',
                          'P', '\'', ']', 0};

// Each branch must yield a string of WCHAR: wchar_t units on Windows, char16_t units elsewhere,
// where the path's own c_str() would be plain char.
WString PathText(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return path.u16string();
#endif
}

// Works on single code units and checks nothing, so a lone surrogate reaches the file as it
// stands. It adds no byte-order mark either: a case that wants one starts its text with U+FEFF,
// which becomes FF FE in little-endian order and FE FF in big-endian order.
std::string Utf16(const std::u16string& text, bool littleEndian) {
    std::string bytes;
    for (char16_t unit : text) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        // The braces make a string of these two bytes, zero bytes included; parentheses would mean
        // a count and a fill character.
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

const char kElement[] = "<languageid subid='DP' name='zh-CN'/>";

// Adds no declaration or byte-order mark, so a case can put its own in front and still have one
// document element.
std::string Login(const std::string& inside) { return "<z9login>" + inside + "</z9login>"; }

// A file the size of a login file that an XML reader expanding entities would take for 200 MB.
std::string Bomb() {
    // 2,000 references to 100,000 characters make 200,000,000, yet the file is only about 106 KB.
    // That is well under 1 MiB, so the size limit cannot be what rejects it. The language element
    // comes before the references, so a reader that stopped at the first match would wrongly give
    // zh-CN.
    std::string uses;
    for (int i = 0; i < 2000; ++i) uses += "&e;";
    return "<!DOCTYPE z9login [<!ENTITY e '" + std::string(100000, 'x') + "'>]>" +
           Login("<languageid subid='DP' name='zh-CN'/>" + std::string("<x>") + uses + "</x>");
}

class LoginFileVerdicts : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // directories.
        m_dir = fs::temp_directory_path() / ("ml-login-" + std::to_string(std::random_device()()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // With an error code remove_all does not throw for a file system error, so a failed
        // clean-up does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // The language read from a file of these bytes, "-" for none; the read must not fail.
    std::string Read(const std::string& bytes) {
        fs::path file = m_dir / "z9Login0.lng";
        // The temporary stream is closed at the end of this statement, before the reader opens the
        // file. Binary mode matters on Windows: the "\n" that cuts a UTF-16 unit in half would
        // otherwise be written as two bytes and make the length even again.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // Zeroed first, so a reader that writes nothing counts as having found no language.
        WCHAR language[12] = {0};
        long status =
            ml::platform::ReadLoginLanguage(PathText(file).c_str(), kQueryDP, language, 12);
        // This has to be EXPECT, since ASSERT returns without a value and Read returns a string.
        EXPECT_EQ(status, 0) << std::hex << status;
        if (!language[0]) return "-";
        std::string ascii;
        // Units outside ASCII become '?', so the table can stay in plain chars: the bytes C2 85
        // are U+0085, and "zh" followed by them is expected as "zh?".
        for (const WCHAR* c = language; *c; ++c) ascii += *c < 0x80 ? static_cast<char>(*c) : '?';
        return ascii;
    }

    fs::path m_dir;
};

TEST_F(LoginFileVerdicts, SameOnEveryPlatform) {
    const std::string padding(1 << 20, ' ');
    // Login(kElement) is 56 bytes, so 1,048,520 of the 1,048,576 spaces follow it and the file is
    // exactly 1 MiB. The case "over 1 MiB" adds a single space to this.
    const std::string atLimit = Login(kElement) + padding.substr(Login(kElement).size());
    // When adding a row, split a literal after a hex escape if the next character is also a hex
    // digit, as before "CN" in the overlong case; otherwise the escape swallows it.
    struct Case {
        const char* what;
        std::string bytes;
        const char* language;  // "-" for none
    } cases[] = {
        // Well-formed: the element's language.
        {"plain", Login(kElement), "zh-CN"},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Login(kElement), "zh-CN"},
        {"declaration in lower case", "<?xml version='1.0' encoding='utf-8'?>" + Login(kElement),
         "zh-CN"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + Login(kElement), "zh-CN"},
        {"UTF-16LE", Utf16(u"\uFEFF<?xml version='1.0' encoding='UTF-16'?><z9login>"
                           u"<languageid subid='DP' name='zh-TW'/></z9login>", true),
         "zh-TW"},
        {"UTF-16BE",
         Utf16(u"\uFEFF<z9login><languageid subid='DP' name='en-US'/></z9login>", false),
         "en-US"},
        {"comments, instructions, CDATA",
         "<!-- <!DOCTYPE x> --><?pi <!x?>" + Login("<![CDATA[<!DOCTYPE]]>" + std::string(kElement)),
         "zh-CN"},
        {"'>' and '<!' in no markup", Login("<languageid note='a>b' subid='DP' name='zh-CN'/>x>y"),
         "zh-CN"},
        {"references", Login("<languageid subid='DP' name='&#x7A;h&#45;C&#78;'/>"), "zh-CN"},
        {"exactly 1 MiB", atLimit, "zh-CN"},
        {"whitespace before the document", "\n  " + Login(kElement), "zh-CN"},

        // Not well-formed: no language.
        {"undefined entity", Login("<languageid subid='DP' name='&x;'/>"), "-"},
        {"bare &", Login("<languageid subid='DP' name='zh&CN'/>"), "-"},
        {"bare < in a value", Login("<languageid subid='DP' name='zh<CN'/>"), "-"},
        {"duplicate attribute", Login("<languageid subid='DP' name='zh-CN' name='zh-TW'/>"), "-"},
        {"two document elements", Login(kElement) + "<z9login/>", "-"},
        {"text after the document", Login(kElement) + "zh", "-"},
        {"declaration not first", "<!-- c --><?xml version='1.0'?>" + Login(kElement), "-"},
        {"declaration after whitespace", " <?xml version='1.0'?>" + Login(kElement), "-"},
        {"declaration in capitals", "<?XML version='1.0'?>" + Login(kElement), "-"},
        {"-- in a comment", "<!-- a -- b -->" + Login(kElement), "-"},
        {"U+0001", Login(std::string(kElement) + "\x01"), "-"},
        {"&#0;", Login("<languageid subid='DP' name='zh-CN&#0;'/>"), "-"},
        {"&#1;", Login("<languageid subid='DP' name='zh-CN&#1;'/>"), "-"},
        {"unclosed element", "<z9login>" + std::string(kElement), "-"},
        {"internal DTD", "<!DOCTYPE z9login [<!ENTITY l 'zh-CN'>]>"
                         "<z9login><languageid subid='DP' name='&l;'/></z9login>", "-"},
        {"external DTD", "<!DOCTYPE z9login SYSTEM 'x.dtd'>" + Login(kElement), "-"},
        {"DTD after a declaration", "<?xml version='1.0'?><!DOCTYPE z9login>" + Login(kElement),
         "-"},
        {"an entity of 100 KB used 2,000 times", Bomb(), "-"},
        {"declaration outside the DTD", "<!ENTITY l 'zh-CN'>" + Login(kElement), "-"},
        {"over 1 MiB", atLimit + " ", "-"},
        {"invalid UTF-8: stray continuation", Login(std::string(kElement) + "\x80"), "-"},
        {"invalid UTF-8: overlong", Login("<languageid subid='DP' name='zh\xC0\xAD" "CN'/>"), "-"},
        {"invalid UTF-8: surrogate", Login("<languageid subid='DP' name='\xED\xA0\x80'/>"), "-"},
        {"invalid UTF-8: cut sequence", Login(kElement) + "\xE4\xB8", "-"},
        {"UTF-16 without a byte-order mark",
         Utf16(u"<?xml version='1.0'?><z9login><languageid subid='DP' name='zh-TW'/></z9login>",
               true),
         "-"},
        {"UTF-16 with a lone surrogate",
         Utf16(u"\uFEFF<z9login><languageid subid='DP' name='zh\xD800'/></z9login>", true), "-"},
        {"UTF-16 cut in a unit",
         Utf16(u"\uFEFF<z9login><languageid subid='DP' name='zh-TW'/></z9login>", true) + "\n",
         "-"},
        {"UTF-16 declared in an 8-bit file",
         "<?xml version='1.0' encoding='UTF-16'?>" + Login(kElement), "-"},
        {"another encoding declared",
         "<?xml version='1.0' encoding='ISO-8859-1'?>" + Login(kElement), "-"},
        {"UTF-8 declared in a UTF-16 file",
         Utf16(u"\uFEFF<?xml version='1.0' encoding='UTF-8'?><z9login>"
               u"<languageid subid='DP' name='zh-TW'/></z9login>",
               true),
         "-"},
        {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" + Login(kElement), "-"},
        {"empty file", "", "-"},
        {"no version", "<?xml encoding='UTF-8'?>" + Login(kElement), "-"},
        {"version 2.0", "<?xml version='2.0'?>" + Login(kElement), "-"},
        {"bad standalone", "<?xml version='1.0' standalone='maybe'?>" + Login(kElement), "-"},
        {"]]> in text", Login(std::string(kElement) + "]]>"), "-"},
        {"instruction without a target", "<? x?>" + Login(kElement), "-"},
        {"U+FFFE", Login(std::string(kElement) + "\xEF\xBF\xBE"), "-"},
        {"one attribute twice through two prefixes",
         "<z9login xmlns:a='urn:a' xmlns:b='urn:a'><x a:y='1' b:y='2'/>" + std::string(kElement) +
             "</z9login>",
         "-"},

        // Well-formed corners, read alike.
        {"version 1.1", "<?xml version='1.1' standalone='yes'?>" + Login(kElement), "zh-CN"},
        {"white space in a value becomes spaces",
         Login("<languageid subid='DP' name='zh\tC\r\nN'/>"), "zh C N"},
        {"a referenced tab stays", Login("<languageid subid='DP' name='zh&#9;CN'/>"), "zh\tCN"},
        {"C1 controls are characters", Login("<languageid subid='DP' name='zh\xC2\x85'/>"), "zh?"},
        {"a default namespace", "<z9login xmlns='urn:x'>" + std::string(kElement) + "</z9login>",
         "zh-CN"},
        {"an undeclared prefix elsewhere", Login("<a:b c:d='1'/>" + std::string(kElement)),
         "zh-CN"},
        {"a prefixed document element",
         "<a:z9login xmlns:a='urn:a'>" + std::string(kElement) + "</a:z9login>", "-"},
    };
    // A failed row does not stop the loop, so one run shows each row that differs, named by its
    // description.
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.language) << c.what;
}

}  // namespace
