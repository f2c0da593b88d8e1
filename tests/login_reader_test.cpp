// One table of login files, read by the platform's login-file reader on each build (natively
// with expat, under Wine with the XML component): every file gets the same verdict on both.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdio.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// WCHAR is wchar_t on Windows and char16_t elsewhere, so strings for the reader are built on it
// directly; std::wstring would fit the Windows build only.
typedef std::basic_string<WCHAR> WString;

// Spelled as single characters because a literal would need the L prefix on one build and u on the
// other. The closing 0 ends the string for the reader. The path has to match both the element
// names and a subid of exactly DP.
const WCHAR kQueryDP[] = {'z', '9', 'l', 'o', 'g', 'i', 'n', '/', 'l', 'a', 'n', 'g', 'u', 'a',
                          'g', 'e', 'i', 'd', '[', '@', 's', 'u', 'b', 'i', 'd', '=', '\'', 'D',
                          'P', '\'', ']', 0};

// Returns the path in the reader's character type, by value. A caller that passes c_str() straight
// into a call is covered, since the temporary lives until that whole expression ends.
WString PathText(const fs::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return path.u16string();
#endif
}

// Writes each 16-bit unit as two bytes in the order asked for. Nothing is checked or added: a lone
// surrogate goes through as it stands, and the byte-order mark is there only if the text begins
// with U+FEFF, which becomes FF FE in little-endian order and FE FF in big-endian.
std::string Utf16(const std::u16string& text, bool littleEndian) {
    std::string bytes;
    for (char16_t unit : text) {
        char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        // The braces build a string of exactly two characters, so zero bytes are kept: 'z'
        // (U+007A) becomes 7A 00 or 00 7A. Going through a C string would lose them.
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// Complete and closed, with the subid that kQueryDP looks for. A row that wraps it and still
// expects "-" is therefore refused for what surrounds the element and not for the element itself.
const char kElement[] = "<languageid subid='DP' name='zh-CN'/>";

// Puts the text in unescaped, so broken markup reaches the reader byte for byte. No XML
// declaration is added, which leaves callers free to place one, or something else, in front.
std::string Login(const std::string& inside) { return "<z9login>" + inside + "</z9login>"; }

// A file the size of a login file that an XML reader expanding entities would take for 200 MB.
std::string Bomb() {
    std::string uses;
    // 2,000 uses of three bytes each add only 6,000 bytes to the file, yet stand for 2,000 x
    // 100,000 characters.
    for (int i = 0; i < 2000; ++i) uses += "&e;";
    // About 106 KB in all, well under the 1 MiB limit, so size alone cannot explain the refusal.
    // The languageid element comes before the uses and needs no entity, so a reader that merely
    // skipped the DTD would answer zh-CN and fail the row.
    return "<!DOCTYPE z9login [<!ENTITY e '" + std::string(100000, 'x') + "'>]>" +
           Login("<languageid subid='DP' name='zh-CN'/>" + std::string("<x>") + uses + "</x>");
}

// Each test runs on a fresh fixture object with a folder of its own. Within a test the rows share
// that folder and one file name, so they must run one after another.
class LoginFileVerdicts : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time from writing over each
        // other's login file.
        m_dir = fs::temp_directory_path() / ("ml-login-" + std::to_string(std::random_device()()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing, so a folder that
        // cannot be deleted does not change the test's outcome.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // The language read from a file of these bytes, "-" for none, with "\\u" and four hex digits
    // for a unit beyond ASCII; the read must not fail.
    std::string Read(const std::string& bytes) {
        fs::path file = m_dir / "z9Login0.lng";
        // Binary mode stops Windows from turning each \n into \r\n, which would shift UTF-16 units
        // and alter the sizes at the 1 MiB limit. Truncation drops the previous row's bytes. The
        // stream is a temporary, so the file is flushed and closed at the end of this statement,
        // before the reader opens it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // Zeroed so that a read which stores nothing leaves an empty string. Twelve units hold
        // eleven characters and the terminator; the count passed to the reader below must stay
        // equal to this size.
        WCHAR language[12] = {0};
        long status =
            ml::platform::ReadLoginLanguage(PathText(file).c_str(), kQueryDP, language, 12);
        // A refused file still has to give status 0: refusal shows as an empty language, not as an
        // error. EXPECT is used because the ASSERT macros return without a value and cannot stand
        // in a function that returns a string.
        EXPECT_EQ(status, 0) << std::hex << status;
        // An empty name attribute and a refused file both end up here, so "-" does not tell them
        // apart.
        if (!language[0]) return "-";
        std::string ascii;
        for (const WCHAR* c = language; *c; ++c) {
            // A backslash, the letter u, four hex digits and the terminator take seven bytes, and
            // a 16-bit unit never needs more than four digits.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
            ascii += *c < 0x80 ? std::string(1, static_cast<char>(*c)) : std::string(escaped);
        }
        return ascii;
    }

    // Set in SetUp and deleted with its contents in TearDown; Read needs it to exist.
    fs::path m_dir;
};

TEST_F(LoginFileVerdicts, SameOnEveryPlatform) {
    const std::string padding(1 << 20, ' ');
    // Pads the document with trailing spaces to exactly 1,048,576 bytes: Login(kElement) is 56
    // bytes long, so substr(56) leaves 1,048,520 spaces. One more space puts the file over the
    // limit.
    const std::string atLimit = Login(kElement) + padding.substr(Login(kElement).size());
    // A hex escape swallows every hex digit after it, so a literal must be split where text such
    // as "CN" follows one, as in the overlong row. Rows on UTF-16 also depend on length: the
    // little-endian mark on UTF-8 text has a trailing space so that 60 bytes, or 30 whole units,
    // follow the mark, and an odd size is not what refuses it.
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
        {"UTF-8 declared in a UTF-16 file",
         Utf16(u"\uFEFF<?xml version='1.0' encoding='UTF-8'?><z9login>"
               u"<languageid subid='DP' name='zh-TW'/></z9login>",
               true),
         "-"},
        {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" + Login(kElement), "-"},
        // Read by the byte-order mark, as the mark says; a parser that took the zero bytes or
        // EF BB BF after it for a mark of its own would read another text.
        {"a little-endian mark on big-endian text",
         "\xFF\xFE" + Utf16(u"<z9login><languageid subid='DP' name='en-US'/></z9login>", false),
         "-"},
        {"a little-endian mark on UTF-8 text", "\xFF\xFE\xEF\xBB\xBF" + Login(kElement) + " ", "-"},
        {"empty file", "", "-"},
        {"no version", "<?xml encoding='UTF-8'?>" + Login(kElement), "-"},
        {"version 2.0", "<?xml version='2.0'?>" + Login(kElement), "-"},
        {"bad standalone", "<?xml version='1.0' standalone='maybe'?>" + Login(kElement), "-"},
        {"]]> in text", Login(std::string(kElement) + "]]>"), "-"},
        {"instruction without a target", "<? x?>" + Login(kElement), "-"},
        {"U+FFFE", Login(std::string(kElement) + "\xEF\xBF\xBE"), "-"},

        // Well-formed corners, read alike.
        {"version 1.1", "<?xml version='1.1' standalone='yes'?>" + Login(kElement), "zh-CN"},
        {"white space in a value becomes spaces",
         Login("<languageid subid='DP' name='zh\tC\r\nN'/>"), "zh C N"},
        {"a referenced tab stays", Login("<languageid subid='DP' name='zh&#9;CN'/>"), "zh\tCN"},
        {"C1 controls are characters", Login("<languageid subid='DP' name='zh\xC2\x85'/>"),
         "zh\\u0085"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's description tells which
    // one failed.
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.language) << c.what;
}

// A declared encoding decides how the bytes are read, once, for both the check and the parser.
TEST_F(LoginFileVerdicts, EncodingsTheDeclarationNames) {
    // The comment holds E9 A4 followed by a space, which is not valid UTF-8, so a reader that
    // ignored the declaration would refuse the file. US-ASCII has no such bytes either, which is
    // why the rows that accept US-ASCII build their files without this helper.
    auto declared = [](const std::string& encoding, const std::string& name) {
        return "<?xml version='1.0' encoding='" + encoding + "'?>" +
               Login("<!-- \xE9\xA4 --><languageid subid='DP' name='" + name + "'/>");
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* language;
    } cases[] = {
        {"ISO-8859-1", declared("ISO-8859-1", "zh\xE9\x85"), "zh\\u00e9\\u0085"},
        {"iso-8859-1 in lower case", declared("iso-8859-1", "zh-CN"), "zh-CN"},
        {"ISO-8859-2", declared("ISO-8859-2", "\xE3"), "\\u0103"},
        {"ISO-8859-5", declared("ISO-8859-5", "\xE9"), "\\u0449"},
        {"ISO-8859-15", declared("ISO-8859-15", "\xA4"), "\\u20ac"},
        {"windows-1250", declared("windows-1250", "\x8A"), "\\u0160"},
        {"windows-1251", declared("Windows-1251", "\xE9"), "\\u0439"},
        {"windows-1252", declared("windows-1252", "\x80\xE9"), "\\u20ac\\u00e9"},
        {"windows-1258", declared("windows-1258", "zh-CN"), "zh-CN"},
        {"US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?>" + Login(kElement), "zh-CN"},
        {"ASCII", "<?xml version='1.0' encoding='ascii'?>" + Login(kElement), "zh-CN"},
        {"GB2312", declared("GB2312", "\xC4\xE3"), "\\u4f60"},
        {"GBK", declared("gbk", "\x81\x40"), "\\u4e02"},
        {"Shift_JIS", declared("Shift_JIS", "\x82\xA0"), "\\u3042"},
        {"Big5, a second byte that is a backslash", declared("Big5", "\xB3\x5C"), "\\u8a31"},
        {"EUC-KR", declared("EUC-KR", "\xB0\xA1"), "\\uac00"},
        {"a declaration that also says standalone",
         "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>" + Login(kElement), "zh-CN"},

        {"a byte above ASCII in US-ASCII", declared("US-ASCII", "zh\xE9"), "-"},
        {"a byte windows-1252 leaves undefined", declared("windows-1252", "zh\x81"), "-"},
        {"a byte ISO-8859-7 leaves undefined", declared("ISO-8859-7", "zh\xAE"), "-"},
        {"a byte the systems read as other characters", declared("ISO-8859-7", "zh\xA1"), "-"},
        {"a byte one system reads and the other does not", declared("ISO-8859-8", "zh\xFD"),
         "-"},
        {"a Shift_JIS character of the user's own", declared("Shift_JIS", "\xF0\x40"), "-"},
        {"a GB2312 character cut at the end",
         "<?xml version='1.0' encoding='GB2312'?>" + Login(kElement) + "\xC4", "-"},
        {"a control character in a code page", declared("windows-1252", "zh\x01"), "-"},
        {"a name the component does not know", declared("x-unknown", "zh-CN"), "-"},
        {"an empty name", declared("", "zh-CN"), "-"},
        {"latin1", declared("latin1", "zh-CN"), "-"},
        {"UTF-7", declared("UTF-7", "zh-CN"), "-"},
        {"ISO-8859-16, which no code page backs", declared("ISO-8859-16", "zh-CN"), "-"},
        {"a code page in a file with a UTF-8 byte-order mark",
         "\xEF\xBB\xBF" + declared("ISO-8859-1", "zh-CN"), "-"},
        {"a code page named in a UTF-16 file",
         Utf16(u"\uFEFF<?xml version='1.0' encoding='windows-1252'?><z9login>"
               u"<languageid subid='DP' name='zh-TW'/></z9login>",
               true),
         "-"},
        {"a second declaration after a code page's",
         "<?xml version='1.0' encoding='windows-1252'?><?xml version='1.0'?>" + Login(kElement),
         "-"},
    };
    // Each row checks two things: Read itself expects status 0, even for an encoding that is
    // refused, and the text is compared here.
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.language) << c.what;
}

// The XML component reads names as XML 1.0 does and matches the query on them: a prefix need
// not be declared, and no declaration of one is refused, save where two prefixes make one
// attribute twice.
TEST_F(LoginFileVerdicts, NamespacesAsTheXmlComponentReadsThem) {
    // A std::string, because the rows join it to literals with + and two character pointers cannot
    // be added.
    const std::string element = kElement;
    // The element has no prefix, so a default namespace on z9login covers it too; matching by
    // namespace would then miss the query's plain names, while matching by the written name finds
    // it. By the same rule a:z9login is not z9login and gives "-". In the last row a:y and b:y
    // both stand for y in urn:a, hence one attribute given twice.
    struct Case {
        const char* what;
        std::string bytes;
        const char* language;
    } cases[] = {
        {"a default namespace on z9login", "<z9login xmlns='urn:x'>" + element + "</z9login>",
         "zh-CN"},
        {"a default namespace on languageid",
         Login("<languageid xmlns='urn:x' subid='DP' name='zh-CN'/>"), "zh-CN"},
        {"a default namespace undeclared", "<z9login xmlns=''>" + element + "</z9login>", "zh-CN"},
        {"an undeclared prefix elsewhere", Login("<a:b c:d='1'/>" + element), "zh-CN"},
        {"an undeclared prefix on the document element", "<z9login p:x='1'>" + element +
         "</z9login>", "zh-CN"},
        {"an undeclared prefix on languageid",
         Login("<languageid p:x='1' subid='DP' name='zh-CN'/>"), "zh-CN"},
        {"a prefix bound to no name", "<z9login xmlns:p=''>" + element + "</z9login>", "zh-CN"},
        {"a prefix unbound inside", "<z9login xmlns:p='urn:a'><x xmlns:p='' p:y='1'/>" + element +
         "</z9login>", "zh-CN"},
        {"xml bound elsewhere", "<z9login xmlns:xml='urn:x'>" + element + "</z9login>", "zh-CN"},
        {"xml bound to its own name",
         "<z9login xmlns:xml='http://www.w3.org/XML/1998/namespace'>" + element + "</z9login>",
         "zh-CN"},
        {"xmlns declared", "<z9login xmlns:xmlns='urn:x'>" + element + "</z9login>", "zh-CN"},
        {"a prefix bound to the xml name",
         "<z9login xmlns:p='http://www.w3.org/XML/1998/namespace'>" + element + "</z9login>",
         "zh-CN"},
        {"the default bound to the xmlns name",
         "<z9login xmlns='http://www.w3.org/2000/xmlns/'>" + element + "</z9login>", "zh-CN"},
        {"xml:lang", "<z9login xml:lang='en'>" + element + "</z9login>", "zh-CN"},
        {"an empty prefix declared", "<z9login xmlns:=''>" + element + "</z9login>", "zh-CN"},
        {"two colons in a name", Login("<a:b:c/>" + element), "zh-CN"},
        {"a name that starts with a colon", Login("<x :y='1'/>" + element), "zh-CN"},
        {"a prefixed document element",
         "<a:z9login xmlns:a='urn:a'>" + element + "</a:z9login>", "-"},
        {"one attribute twice through two prefixes",
         "<z9login xmlns:a='urn:a' xmlns:b='urn:a'><x a:y='1' b:y='2'/>" + element + "</z9login>",
         "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.language) << c.what;
}

}  // namespace
