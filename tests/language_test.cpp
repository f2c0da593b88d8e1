// Which language applies and where its resource module lives: the registry, the web-client
// language, and the composed path.
#include "support/environment.h"

#include <gtest/gtest.h>

using namespace mltest;

namespace {

// Each test starts from its own machine, with zh-CN as the registry's default language and no
// install path. Unless a test sets more, a name therefore resolves to a bare file name: "acc"
// gives "acczh-CN".
class Resolution : public ::testing::Test {
protected:
    Resolution() { machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN"); }

    // The path the exported function composes, "<0>" when it returns 0.
    std::string Resolve(const WString& name, int registry = 0, UINT outLen = 261) {
        // The buffer is filled with '#' and closed at its last element, so a call that returned 1
        // without writing would show up as a long run of '#' in the comparison instead of a read
        // of uninitialised memory. The default outLen of 261 is 260 characters plus the
        // terminator.
        WCHAR out[600];
        for (WCHAR& c : out) c = '#';
        out[599] = 0;
        if (LoadResourcePath(name.c_str(), out, outLen, registry) != 1) return "<0>";
        return U8(out);
    }

    // Puts a separator before each piece and one at the end, so a file name can be appended
    // directly: base "b" with {"Resources"} gives "b", separator, "Resources", separator.
    std::string Dir(const std::string& base, const std::initializer_list<const char*>& pieces) {
        std::string path = base;
        for (const char* piece : pieces) path += Separator() + std::string(piece);
        return path + Separator();
    }

    Machine machine;
};

TEST_F(Resolution, NameLimitAndNullLeaveOutUntouched) {
    TraceRecorder trace;
    // 250 letters, five for zh-CN and four for .dll make 259 characters, which still fits the
    // limit of 260.
    WString longest(250, 'n');
    EXPECT_EQ(Resolve(longest + W(".dll")), U8(longest) + "zh-CN.dll");
    // With zh-CN added this comes to 265 characters. The name itself is accepted, so the failure
    // comes only after tracing has begun, which is what the non-empty trace shows.
    WString limit(260, 'n');
    EXPECT_EQ(Resolve(limit), "<0>") << "260 characters pass, but the path would not fit";
    EXPECT_FALSE(trace.Lines().empty());
    trace.Clear();
    WCHAR out[8] = {'#', 0};
    WString tooLong(261, 'n');
    EXPECT_EQ(LoadResourcePath(tooLong.c_str(), out, 8, 1), 0);
    EXPECT_EQ(LoadResourcePath(nullptr, out, 8, 1), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_TRUE(trace.Lines().empty()) << "refused before anything is traced";
}

// When ".dll" is found in any case beyond position 0, the last four characters of the name are
// dropped, whatever they are, and the language plus a lower-case ".dll" is appended. "acc.dll.bak"
// thus loses ".bak" and keeps its own ".dll" in front of the language. Without a match the
// language simply follows the whole name.
TEST_F(Resolution, ExtensionDetection) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"acc.dll", "acczh-CN.dll"},
        {"acc.DlL", "acczh-CN.dll"},
        {"acc", "acczh-CN"},
        {"acc.dll.bak", "acc.dllzh-CN.dll"},  // ".dll" in the middle still counts: last four go
        {"a..dll", "a.zh-CN.dll"},
        {".dll", ".dllzh-CN"},                // a leading dot starts no extension
        {"acc.dl", "acc.dlzh-CN"},
        {"x.dl.dll", "x.dlzh-CN.dll"},
    };
    for (const Case& c : cases) EXPECT_EQ(Resolve(W(c.name)), c.path) << c.name;
}

TEST_F(Resolution, InstallPathGivesTheResourcesFolder) {
    std::string install = machine.Dir().File("inst");
    machine.Store().Set(kInstallPathKey, "", install);
    EXPECT_EQ(Resolve(W("acc.dll")), Dir(install, {"Resources"}) + "acczh-CN.dll");
    machine.Store().Set(kInstallPathKey, "", install + Separator());
    EXPECT_EQ(Resolve(W("acc")), install + Separator() + Separator() + "Resources" + Separator() +
                                     "acczh-CN")
        << "a trailing separator is kept: nothing is inserted or removed";
}

// A relative install path would be resolved against the current directory: it counts as none.
TEST_F(Resolution, RelativeInstallPathIsNoInstallPath) {
    // These forms depend on the process's current directory: a plain name, the directory itself
    // and a step to its parent. Windows adds two forms that look rooted but lack either the drive
    // or the root.
    std::string up = std::string("..") + Separator() + "inst";
    std::vector<std::string> relative = {"inst", ".", up};
#ifdef _WIN32
    relative.push_back("\\inst");  // the current drive's root
    relative.push_back("C:inst");  // the current directory of drive C
#endif
    for (const std::string& install : relative) {
        SCOPED_TRACE(install);
        machine.Store().Set(kInstallPathKey, "", install);
        TraceRecorder trace;
        // Having no usable install path is not an error: the folder part is left empty and the
        // call still succeeds with the file name alone.
        EXPECT_EQ(Resolve(W("acc.dll")), "acczh-CN.dll");
        EXPECT_EQ(trace.Lines().at(0), "Install path is not absolute, not used:" + install + "\n");
        // Nothing follows the colon because the folder is empty. The refusal is traced before this
        // line, so the order of the two is part of the check.
        EXPECT_EQ(trace.Lines().at(1), "Get Z9 resources path:\n");
    }
}

// A lone surrogate in the install path would name a U+FFFD folder on POSIX: the path counts
// as none, on both builds, as a relative one does.
TEST_F(Resolution, InstallPathWithUnpairedSurrogateIsNoInstallPath) {
    // Writes each unit low byte first and ends with a two-byte terminator. The value is stored as
    // raw bytes because valid UTF-8 text cannot carry a lone surrogate.
    auto utf16 = [](const WString& text) {
        std::string bytes;
        for (WCHAR c : text) bytes += std::string{char(c & 0xFF), char(c >> 8)};
        return bytes + std::string(2, '\0');
    };
    const WString base = W(machine.Dir().File("inst"));
    // Three ways to be unpaired: a high half at the very end, a low half with no high half before
    // it, and both halves in reversed order.
    const WString lone[] = {base + WString{0xD800}, base + WString{0xDC00, 'x'},
                            base + WString{0xDC00, 0xD800}};
    for (const WString& install : lone) {
        machine.Store().SetTyped(kInstallPathKey, "", 2, utf16(install));  // REG_EXPAND_SZ
        TraceRecorder trace;
        EXPECT_EQ(Resolve(W("acc.dll")), "acczh-CN.dll") << U8(install);
        // rfind with position 0 tests only whether the line starts with this text, so the
        // rendering of the broken path after it is not pinned down.
        EXPECT_EQ(trace.Lines().at(0).rfind("Install path holds an unpaired surrogate, not used:", 0), 0u)
            << trace.Lines().at(0);
        EXPECT_EQ(trace.Lines().at(1), "Get Z9 resources path:\n");
    }
    const WString paired = base + WString{0xD83D, 0xDE00};
    machine.Store().SetTyped(kInstallPathKey, "", 2, utf16(paired));
    EXPECT_EQ(Resolve(W("acc.dll")), U8(paired) + Separator() + "Resources" + Separator() + "acczh-CN.dll")
        << "a whole pair passes";
}

TEST_F(Resolution, SourcesInTheirOrder) {
    std::string install = machine.Dir().File("inst");
    machine.Store().Set(kInstallPathKey, "", install);
    // The web-client folder lies under the system directory and does not depend on the install
    // path set above.
    std::string web = Dir(SystemDirectory(), {"TLCOMSQL", "Resources"});

    EXPECT_EQ(Resolve(W("acc.dll")), Dir(install, {"Resources"}) + "acczh-CN.dll")
        << "a host of no kind takes the registry's default language";
    ASSERT_EQ(SetWebClientLang(ML_TEXT("zh-TW")), 1);
    EXPECT_EQ(Resolve(W("acc.dll")), web + "acczh-TW.dll") << "web mode: both directory and language";
    // The flag changes only where the language comes from. The folder stays the web one for as
    // long as a web-client language is set.
    EXPECT_EQ(Resolve(W("acc.dll"), 1), web + "acczh-CN.dll") << "the flag takes the registry's";
    SetWebClientLang(ML_TEXT(""));
    EXPECT_EQ(Resolve(W("acc.dll")), Dir(install, {"Resources"}) + "acczh-CN.dll")
        << "clearing the web-client language leaves web mode";
}

TEST_F(Resolution, TraceLines) {
    std::string install = machine.Dir().File("inst");
    machine.Store().Set(kInstallPathKey, "", install);
    TraceRecorder trace;
    Resolve(W("acc.dll"), 1);
    std::string path = Dir(install, {"Resources"}) + "acczh-CN.dll";
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{
                                 "Get Z9 resources path:" + Dir(install, {"Resources"}) + "\n",
                                 "Get LangID from registry:zh-CN\n",
                                 "Get first resource path:" + path + "\n"}));
    trace.Clear();
    SetWebClientLang(ML_TEXT("en-US"));
    // Setting the language may trace lines of its own. Clearing again leaves only those of the
    // Resolve call below.
    trace.Clear();
    Resolve(W("acc"));
    std::string web = Dir(SystemDirectory(), {"TLCOMSQL", "Resources"});
    // In web mode the line about the web-client language takes the place of the one naming the
    // install folder. The lines are compared whole, spelling included.
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{
                                 "Web client lang id:en-US\n",
                                 "Get LangID from globle variable:en-US\n",
                                 "Get first resource path:" + web + "accen-US\n"}));
}

TEST_F(Resolution, NoLanguageFailsAndKeepsTheThreadsMessage) {
    machine.Store().Remove(kSetupKey, "DefaultLanguage");
    CMultiLang object;
    WCHAR id[6];
    // A length of 5 is one short of the five characters plus terminator that are required, so this
    // call fails and sets the message checked below.
    object.GetCurrentLangID(id, 5);  // leaves a message to keep
    TraceRecorder trace;
    WCHAR out[32] = {'#', 0};
    EXPECT_EQ(object.LoadResourcePath(ML_TEXT("acc"), out, 32, 0), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(ErrorMessage(), "The buffer size less than minimum.");
    // With flag 0 a missing language fails without the registry line being traced. With flag 1,
    // further down, the line appears with nothing after its colon.
    for (const std::string& line : trace.Lines()) {
        EXPECT_EQ(line.find("Get LangID from registry"), std::string::npos) << line;
    }
    EXPECT_EQ(object.LoadResourcePath(ML_TEXT("acc"), out, 32, 1), 0);
    EXPECT_TRUE(trace.Contains("Get LangID from registry:\n"));
    machine.Store().CreateKey(kSetupKey);
    EXPECT_EQ(object.LoadResourcePath(ML_TEXT("acc"), out, 32, 1), 0) << "key without the value";
}

// outLen counts the terminator: 1 leaves room for the terminator alone, 3 for "ac". The return
// value stays 1, so a caller cannot tell from it that the path was cut. This differs from a path
// over the 260-character limit, which fails outright.
TEST_F(Resolution, ShortOutputIsCutAndStillSucceeds) {
    WCHAR out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(LoadResourcePath(ML_TEXT("acc"), out, 0, 0), 1);
    EXPECT_EQ(out[0], '#') << "outLen 0 writes nothing";
    EXPECT_EQ(LoadResourcePath(ML_TEXT("acc"), out, 1, 0), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], '#');
    EXPECT_EQ(LoadResourcePath(ML_TEXT("acc"), out, 3, 0), 1);
    EXPECT_EQ(U8(out), "ac");
}

// The path is built from the full ten-character language, while the object stores just the first
// five, "zh-Ha". The stored id therefore cannot be used to rebuild the path.
TEST_F(Resolution, LongLanguageStandsWholeInThePathButObjectKeepsFive) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-Hant-TW");
    CMultiLang object;
    WCHAR out[64];
    ASSERT_EQ(object.LoadResourcePath(ML_TEXT("acc.dll"), out, 64, 0), 1);
    EXPECT_EQ(U8(out), "acczh-Hant-TW.dll");
    WCHAR id[6];
    object.GetCurrentLangID(id, 6);
    EXPECT_EQ(U8(id), "zh-Ha");
}

TEST_F(Resolution, LanguagesThatWouldLeaveTheFolderAreNoLanguage) {
    // The list covers both kinds of separator, the colon and control characters. "\xC2\x9B" stands
    // apart from "2J" because a hex escape takes in every hex digit that follows, and the 2 would
    // become part of it.
    const char* unsafe[] = {"..\\..\\x", "../x", "c:", "zh\x01", "a/b", "zh\x7F",
                            "zh\xC2\x85", "\xC2\x9B" "2J", "zh\xC2\x9F"};  // DEL and C1
    for (const char* language : unsafe) {
        machine.Store().Set(kSetupKey, "DefaultLanguage", language);
        EXPECT_EQ(Resolve(W("acc.dll")), "<0>") << "registry: " << language;
        SetWebClientLang(W(language).c_str());
        EXPECT_EQ(Resolve(W("acc.dll")), "<0>") << "web: " << language;
        // Without this the next round's registry check would be answered by the web-client
        // language left over from this one.
        SetWebClientLang(ML_TEXT(""));
    }
    machine.Store().Set(kSetupKey, "DefaultLanguage", " zh CN ");
    EXPECT_EQ(Resolve(W("acc")), "acc zh CN ") << "spaces pass";
}

// A lone surrogate would become U+FFFD in a POSIX file name, where two languages or two names
// would then share one file; both builds refuse it wherever a path is composed.
TEST_F(Resolution, UnpairedSurrogatesNeverReachAPath) {
    const WCHAR high = 0xD800, low = 0xDC00;
    const WString lone[] = {{'z', 'h', high}, {low, 'z', 'h'}, {'z', low, high, 'h'}};
    for (const WString& language : lone) {
        SetWebClientLang(language.c_str());
        EXPECT_EQ(Resolve(W("acc.dll")), "<0>") << "web-client language";
        // Cleared first so that the name check below runs with the valid zh-CN from the registry,
        // and only the name can cause its failure.
        SetWebClientLang(ML_TEXT(""));
        CMultiLang object;
        EXPECT_EQ(object.LoadResource(ML_TEXT("acc"), language.c_str()), nullptr);
        EXPECT_EQ(Resolve(language + W("x.dll")), "<0>") << "name";
    }
    // Halves of one pair split between name and language are two lone halves.
    SetWebClientLang(WString{low, 'z'}.c_str());
    // Joined, the name's last unit and the language's first would form a valid pair, so a check of
    // the finished path alone would accept them. Name and language have to be checked separately.
    EXPECT_EQ(Resolve(WString{'a', high}), "<0>");
    SetWebClientLang(ML_TEXT(""));
    const WString pair = {'a', 0xD83D, 0xDE00};
    EXPECT_EQ(Resolve(pair), U8(pair) + "zh-CN") << "a whole pair passes";
}

TEST_F(Resolution, PathBeyond260CharactersFails) {
    std::string install = machine.Dir().File("i");
    // The temporary path must not be longer than 240 characters, since the subtraction is
    // unsigned. The sum is 240 + 1 + 9 for Resources + 1 + 8 for acczh-CN = 259. The 70-letter
    // name below brings it to 326.
    install += std::string(240 - install.size(), 'i');  // with Resources and acczh-CN: 259
    machine.Store().Set(kInstallPathKey, "", install);
    WString name(70, 'n');
    EXPECT_EQ(Resolve(name), "<0>") << "never cut into another path";
    EXPECT_NE(Resolve(W("acc")), "<0>");
}

TEST_F(Resolution, OversizedRegistryValueCountsAsEmpty) {
    // With its terminator this takes 26 bytes, over the 24 allowed. It is not shortened but
    // treated as empty, and so there is no language. The value below takes exactly 24.
    machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN-abcdef");  // 12 characters, 24 bytes max
    EXPECT_EQ(Resolve(W("acc")), "<0>");
    machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN-abcde");  // 11 fit with the terminator
    EXPECT_EQ(Resolve(W("acc")), "acczh-CN-abcde");
}

// Whatever its type, a value's data is read as a wide string, as RegQueryValueExW hands it over:
// both builds read one machine the same way.
TEST_F(Resolution, ValuesOfEveryTypeAreReadAsTheirData) {
    // Adds no terminator, so each case spells out its own ending: two zero bytes close a string,
    // four close the last string and the whole list, and none leaves the data open.
    auto utf16 = [](const std::string& ascii) {
        std::string bytes;
        for (char c : ascii) bytes += std::string{c, '\0'};
        return bytes;
    };
    // The size limit applies to the whole value: the second list takes 40 bytes and is refused
    // although its first string would fit. The DWORD's bytes read as "A" and a terminator; its
    // length of 4 is given explicitly because the literal would otherwise end at its first zero. A
    // single byte is half a wide character and yields no language.
    struct Case {
        const char* what;
        unsigned type;
        std::string bytes;
        const char* path;
    } cases[] = {
        {"REG_EXPAND_SZ, not expanded", 2, utf16("%OS%") + std::string(2, '\0'), "acc%OS%"},
        {"REG_MULTI_SZ, the first string", 7, utf16("zh-TW") + std::string(2, '\0') +
                                                   utf16("en") + std::string(4, '\0'),
         "acczh-TW"},
        {"REG_MULTI_SZ beyond 24 bytes", 7, utf16("zh-TW") + std::string(2, '\0') +
                                                utf16("en-US-longer") + std::string(4, '\0'),
         "<0>"},
        {"REG_BINARY without a terminator", 3, utf16("ja-JP"), "accja-JP"},
        {"REG_DWORD", 4, std::string("A\0\0\0", 4), "accA"},
        {"REG_BINARY of one byte", 3, "z", "<0>"},
    };
    for (const Case& c : cases) {
        machine.Store().SetTyped(kSetupKey, "DefaultLanguage", c.type, c.bytes);
        EXPECT_EQ(Resolve(W("acc"), 1), c.path) << c.what;
    }
}

}  // namespace
