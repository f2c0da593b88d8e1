// Loading a component's resource module: the resolved language first, then the system
// language's zh-TW, zh-CN or en-US module under the install path and by bare name.
#include "support/acc_texts.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <memory>
#include <vector>

using namespace mltest;

namespace {

// Returns a copy, so the result outlasts the object's next request. An object without a module
// gives "".
std::string Text(CMultiLang& object, UINT id) { return U8(object.LoadResString(id)); }

// Six characters hold a five-letter name and its end, so a longer language reads back cut:
// "zh-TW-x" gives "zh-TW".
std::string LangID(CMultiLang& object) {
    WCHAR id[6];
    object.GetCurrentLangID(id, 6);
    return U8(id);
}

// Bare hexadecimal digits in lower case, as the trace lines print them after "0x". A 64-bit handle
// needs at most 16 digits, well within the buffer.
std::string HandleText(HINSTANCE handle) {
    char text[32];
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

class Loading : public ::testing::Test {
protected:
    // Each file name is the component, the language and ".dll", so "acc" in zh-CN is acczh-CN.dll.
    // A test that changes nothing resolves zh-CN; the others overwrite the stored value before
    // they load.
    Loading() {
        install = machine.InstallWith({"acczh-CN.dll", "acczh-TW.dll", "accen-US.dll"});
        machine.Store().Set(kInstallPathKey, "", install);
        machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN");
    }
    // Ends in a separator, so a file name can be appended directly.
    std::string Resources() const { return install + Separator() + "Resources" + Separator(); }

    Machine machine;
    std::string install;
};

TEST_F(Loading, ConstructorLoadsTheResolvedLanguage) {
    // Made before the object, because the constructor itself writes the lines checked here.
    TraceRecorder trace;
    CMultiLang object(ML_TEXT("acc.dll"));
    ASSERT_NE(object.GetResourceHandle(), nullptr);
    EXPECT_EQ(LangID(object), "zh-CN");
    EXPECT_EQ(Text(object, 1), U8(kAccZhCn.hello));
    // Fatal, because front and back may not be called on an empty list.
    ASSERT_GE(trace.Lines().size(), 2u);
    EXPECT_EQ(trace.Lines().front(), "Resource parameter:acc.dll Registry parameter:0\n");
    EXPECT_EQ(trace.Lines().back(), "Load resource handle:0x" + HandleText(object.GetResourceHandle()) + "\n");
}

TEST_F(Loading, NameWithoutExtensionLoadsThePathWithDll) {
    CMultiLang object(ML_TEXT("acc"));
    ASSERT_NE(object.GetResourceHandle(), nullptr);
    EXPECT_EQ(Text(object, 1), U8(kAccZhCn.hello));
}

TEST_F(Loading, LanguageNamedInAnyCaseFindsTheModule) {
    // The stored name differs in case from acczh-TW.dll, the file on disk.
    machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-tw");
    CMultiLang object(ML_TEXT("acc.dll"));
    EXPECT_EQ(Text(object, 1), U8(kAccZhTw.hello)) << "file names match without regard to letter case";
}

TEST_F(Loading, MissingModuleFallsBackToTheSystemLanguage) {
    // No module exists for fr-FR, so the resolved language fails and the system language decides.
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    TraceRecorder trace;
    CMultiLang object(ML_TEXT("acc"));
    EXPECT_EQ(LangID(object), "en-US");
    EXPECT_EQ(Text(object, 1), U8(kAccEnUs.hello));
    // The two trace lines tell the attempts apart: the first shows that the install path was
    // tried, and the absence of the second that the bare name was not needed.
    EXPECT_TRUE(trace.Contains("Get Z9 default resource path:" + Resources() + "accen-US.dll\n"));
    EXPECT_FALSE(trace.Contains("Get system default resource path:accen-US.dll\n"))
        << "the install-path attempt loaded";
}

// The system's locale and the module it picks when the resolved language has none.
struct SystemLocaleCase {
    const char* locale;
    const char* language;
};

// Takes the installed modules from the fixture and one locale row from the parameter.
class SystemLanguageMapping : public Loading,
                              public ::testing::WithParamInterface<SystemLocaleCase> {};

TEST_P(SystemLanguageMapping, PicksTheModule) {
    const SystemLocaleCase& c = GetParam();
    // The locale must be in place before the object is built, since the constructor does the load.
    // Where it cannot be changed, the row is skipped and not failed.
    if (!machine.SetSystemLocale(c.locale)) {
        GTEST_SKIP() << "Windows takes the system language from the Wine prefix, which stays "
                        "en-US; this row needs the system locale " << c.locale;
    }
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    CMultiLang object(ML_TEXT("acc.dll"));
    EXPECT_EQ(LangID(object), c.language) << c.locale;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SystemLanguageMapping,
    ::testing::Values(SystemLocaleCase{"zh_TW", "zh-TW"}, SystemLocaleCase{"zh_HK", "zh-TW"},
                      SystemLocaleCase{"zh_CN", "zh-CN"}, SystemLocaleCase{"zh_SG", "zh-CN"},
                      SystemLocaleCase{"zh_MO", "zh-CN"}, SystemLocaleCase{"en_US", "en-US"},
                      SystemLocaleCase{"ja_JP", "en-US"}),
    [](const ::testing::TestParamInfo<SystemLocaleCase>& info) {
        // Google Test allows only letters, digits and underscores in a parameter's name, so the
        // row is named by its locale and not by a language with a hyphen.
        return std::string(info.param.locale);
    });

TEST_F(Loading, BareNameAttemptAfterTheInstallPath) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    // Placed beside the program and not under the install path, so the first attempt must miss and
    // the second must find it.
    std::string bare = ProgramDirectory() + Separator() + "bareen-US.dll";
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", bare);
    TraceRecorder trace;
    {
        CMultiLang object(ML_TEXT("bare.dll"));
        EXPECT_EQ(Text(object, 1), U8(kAccEnUs.hello)) << "found beside the host executable";
        std::vector<std::string> attempts;
        for (const std::string& line : trace.Lines()) {
            // Matches both "Get Z9 default resource path" and "Get system default resource path",
            // so the list holds the two attempts in the order they were made.
            if (line.find("default resource path") != std::string::npos) attempts.push_back(line);
        }
        EXPECT_EQ(attempts, (std::vector<std::string>{
                                "Get Z9 default resource path:" + Resources() + "bareen-US.dll\n",
                                "Get system default resource path:bareen-US.dll\n"}));
    }
    // The inner block has destroyed the object by now. Windows would refuse to delete the file
    // while its module is held.
    std::filesystem::remove(bare);
}

// Changes the current directory while it lives.
class CurrentDirectory {
public:
    // The old directory is stored by the initializer, before the body changes it. The current
    // directory belongs to the whole process, so two of these must end in the reverse order of
    // their making.
    explicit CurrentDirectory(const std::string& path) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

TEST_F(Loading, BareNameIsNeverTakenFromTheCurrentDirectory) {
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    std::string planted = machine.Dir().File("cwd");
    // Named for en-US, the language the fallback reaches from fr-FR. A load that looked in the
    // current directory would therefore find it.
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", planted + Separator() + "planteden-US.dll");
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll",
             planted + Separator() + "sub" + Separator() + "planteden-US.dll");
    // Made after the files are in place, and gone before the fixture, so the old directory is back
    // when the machine is torn down.
    CurrentDirectory current(planted);
    // A name with relative folders is looked for where a bare name is, too.
    for (std::string name : {"planted.dll", "sub/planted.dll", "./planted", "./sub/planted"}) {
        for (char& c : name) c = c == '/' ? Separator() : c;
        CMultiLang object(W(name).c_str());
        EXPECT_EQ(object.GetResourceHandle(), nullptr) << name;
    }
}

// An install path that is not absolute counts as none: a planted folder of that name below the
// current directory is never read.
TEST_F(Loading, RelativeInstallPathNeverReachesTheCurrentDirectory) {
    std::string planted = machine.Dir().File("cwd");
    std::string resources = planted + Separator() + "inst" + Separator() + "Resources" + Separator();
    // Both languages are planted: zh-CN is what the store resolves and en-US what the fallback
    // tries. Reading either one would give a handle and fail the test.
    CopyFile(FixtureDirectory() + Separator() + "acczh-CN.dll", resources + "plantzh-CN.dll");
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", resources + "planten-US.dll");
    machine.Store().Set(kInstallPathKey, "", "inst");
    CurrentDirectory current(planted);
    TraceRecorder trace;
    CMultiLang object(ML_TEXT("plant.dll"));
    EXPECT_EQ(object.GetResourceHandle(), nullptr);
    // The file name stands with no folder before it, which shows that "inst" was dropped and not
    // joined to the path.
    EXPECT_TRUE(trace.Contains("Get Z9 default resource path:planten-US.dll\n"));
    EXPECT_TRUE(trace.Contains("Install path is not absolute, not used:inst\n"));
}

// On POSIX a lone surrogate in the install path would become U+FFFD in the folder's name, so a
// folder named with U+FFFD would serve it; the path counts as none instead.
TEST_F(Loading, InstallPathWithUnpairedSurrogateNeverReachesAFolder) {
    const std::string planted = machine.Dir().File("inst\xEF\xBF\xBD");  // U+FFFD
    const std::string resources = planted + Separator() + "Resources" + Separator();
    CopyFile(FixtureDirectory() + Separator() + "acczh-CN.dll", resources + "plantzh-CN.dll");
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", resources + "planten-US.dll");
    std::string bytes;
    // Builds the value as UTF-16 with the low byte first, so the lone surrogate 0xD800 is written
    // as 00 D8. Raw bytes are used because valid UTF-8 cannot carry an unpaired surrogate.
    for (WCHAR c : W(machine.Dir().File("inst")) + WString{0xD800}) {
        bytes += std::string{char(c & 0xFF), char(c >> 8)};
    }
    // The two zero bytes added are the UTF-16 terminator.
    machine.Store().SetTyped(kInstallPathKey, "", 2, bytes + std::string(2, '\0'));  // REG_EXPAND_SZ
    TraceRecorder trace;
    CMultiLang object(ML_TEXT("plant.dll"));
    EXPECT_EQ(object.GetResourceHandle(), nullptr);
    EXPECT_TRUE(trace.Contains("Get Z9 default resource path:planten-US.dll\n"));
}

// A string block that runs past the end of its section and of the file, in its only language or
// in one a thread of another language would read: the module is refused on either build, so no
// string of it is read from beyond the file.
TEST_F(Loading, StringBlockPastItsSectionReadsNothingBeyondIt) {
    for (const char* fixture : {"pastsection.dll", "secondlanguagepast.dll"}) {
        SCOPED_TRACE(fixture);
        // Both fixtures go to the same name in turn, and the store's zh-CN makes "past.dll"
        // resolve to it.
        CopyFile(FixtureDirectory() + Separator() + fixture, Resources() + "pastzh-CN.dll");
        CMultiLang object(ML_TEXT("past.dll"));
        EXPECT_EQ(object.GetResourceHandle(), nullptr) << "the PE reader refuses it as no module";
        // With no module held, a string request gives empty text.
        EXPECT_EQ(Text(object, 1), "");
        // The same file through the call that names its language, so the refusal does not depend
        // on how the language was found.
        CMultiLang byName;
        EXPECT_EQ(byName.LoadResource(ML_TEXT("past"), ML_TEXT("zh-CN")), nullptr);
    }
}

// A module that carries code is data to the library: its entry point, which creates a file
// beside the module when it runs, never runs, and its string table serves as any module's.
TEST_F(Loading, CodeInAModuleNeverRuns) {
    const std::string fixture = FixtureDirectory() + Separator() + "planted.dll";
    if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "planted.dll needs MinGW-w64's gcc for the target";
    const std::string module = Resources() + "plantedzh-CN.dll";
    CopyFile(fixture, module);
    CMultiLang object(ML_TEXT("planted.dll"));
    ASSERT_NE(object.GetResourceHandle(), nullptr);
    EXPECT_EQ(Text(object, 1), "Planted");
    EXPECT_FALSE(std::filesystem::exists(module + ".ran")) << "the module's entry point ran";
#ifdef _WIN32
    // A host's own resource calls still take the handle; the loader's module calls do not.
    HMODULE handle = object.GetResourceHandle();
    // Windows keeps strings in blocks of 16, and string 1 is in block 1 / 16 + 1 = 1. Type 6 is
    // RT_STRING.
    HRSRC block = FindResourceW(handle, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(6));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(LockResource(::LoadResource(handle, block)), nullptr);
    EXPECT_GT(SizeofResource(handle, block), 0u);
    WCHAR text[16];
    // Returns the length of "Planted" without its end.
    EXPECT_EQ(LoadStringW(handle, 1, text, 16), 7);
    EXPECT_EQ(GetProcAddress(handle, "PlantedExport"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"plantedzh-CN.dll"), nullptr);

    // The fixture is sound: loaded as a library, the same code does run.
    const std::string control = machine.Dir().File("control.dll");
    CopyFile(fixture, control);
    HMODULE library = LoadLibraryW(W(control).c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(std::filesystem::exists(control + ".ran"));
    FreeLibrary(library);
#endif
}

// A held module is its file, not its name or inode number: a file that took the held one's
// place is another module with its own strings, and the held one keeps serving its own.
TEST_F(Loading, FileThatReplacedAHeldOneIsAnotherModule) {
    namespace fs = std::filesystem;
    const std::string path = Resources() + "swapxx-XX.dll";
    CopyFile(FixtureDirectory() + Separator() + "accen-US.dll", path);
    // Every object stays here until the test ends, so each new file is loaded while all the
    // earlier modules are still held.
    std::vector<std::unique_ptr<CMultiLang>> held;
    held.emplace_back(new CMultiLang);
    ASSERT_NE(held.back()->LoadResource(ML_TEXT("swap"), ML_TEXT("xx-XX")), nullptr);
    // Runs in step with held: hello[i] is the text that held[i] must go on giving.
    std::vector<std::string> hello = {U8(kAccEnUs.hello)};

    enum class How { kDeleteAndCreate, kRenameOver, kRenameAwayAndCreate, kRewriteInPlace };
    struct Case {
        const char* what;
        How how;
        const char* fixture;
        const WCHAR* hello;
        bool heldOnWindows;  // Windows keeps a mapped image from being deleted or written
    } cases[] = {
        {"deleted and created anew", How::kDeleteAndCreate, "acczh-CN.dll", kAccZhCn.hello, true},
        {"renamed over", How::kRenameOver, "acczh-TW.dll", kAccZhTw.hello, true},
        {"renamed away, a new file in its place", How::kRenameAwayAndCreate, "acczh-CN.dll",
         kAccZhCn.hello, false},
        {"rewritten in place", How::kRewriteInPlace, "langs.dll", ML_TEXT("neutral"), true},
    };
    // Numbers the files moved aside, so that a further row of this kind would not overwrite an
    // earlier one.
    int renamed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = FixtureDirectory() + Separator() + c.fixture;
        // Takes the failure as a value and not an exception, because on Windows some of these
        // steps are expected to be refused.
        std::error_code error;
        if (c.how == How::kDeleteAndCreate) {
            // A file created right after a deletion may get the same inode number, so the number
            // alone cannot tell the two apart.
            fs::remove(path, error);
            if (!error) fs::copy_file(from, path, error);
        } else if (c.how == How::kRenameOver) {
            // Written in full under another name first, so the rename puts a complete file over
            // the held one.
            CopyFile(from, path + ".new");
            fs::rename(path + ".new", path, error);
        } else if (c.how == How::kRenameAwayAndCreate) {
            fs::rename(path, path + ".old" + std::to_string(renamed++), error);
            if (!error) fs::copy_file(from, path, error);
        } else {
            // Keeps the file and its inode and changes the contents alone, so neither the name nor
            // the number shows the change.
            fs::copy_file(from, path, fs::copy_options::overwrite_existing, error);
        }
#ifdef _WIN32
        // Excuses only the rows marked as refused by Windows. An error in any other row, or on
        // another system, reaches the assertion below.
        if (error && c.heldOnWindows) {
            std::cout << "[ skipped  ] " << c.what << ": " << error.message() << "\n";
            continue;
        }
#endif
        ASSERT_FALSE(error) << error.message();
        held.emplace_back(new CMultiLang);
        ASSERT_NE(held.back()->LoadResource(ML_TEXT("swap"), ML_TEXT("xx-XX")), nullptr);
        hello.push_back(U8(c.hello));
        // The text alone would not prove this: two rows install the same acczh-CN.dll, and their
        // modules must still have different handles.
        for (size_t i = 0; i + 1 < held.size(); ++i) {
            EXPECT_NE(held.back()->GetResourceHandle(), held[i]->GetResourceHandle());
        }
        // Asks every object again, the oldest included, since the new load must not have changed
        // what the held ones serve.
        for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(Text(*held[i], 1), hello[i]) << i;
    }
}

TEST_F(Loading, MissingEverywhereKeepsTheOldModule) {
    CMultiLang object(ML_TEXT("acc.dll"));
    HINSTANCE held = object.GetResourceHandle();
    ASSERT_NE(held, nullptr);
    // Changed after the object has its zh-CN module, so the next load goes through fr-FR, then
    // en-US under the install path and by bare name, and misses each time.
    machine.Store().Set(kSetupKey, "DefaultLanguage", "fr-FR");
    EXPECT_EQ(object.LoadResource(ML_TEXT("missing.dll"), 0), nullptr);
    EXPECT_EQ(object.GetResourceHandle(), held);
    EXPECT_EQ(Text(object, 1), U8(kAccZhCn.hello)) << "the old module still serves";
    // The language is set even though no module was swapped in, so after a failed load it may
    // differ from that of the strings still served.
    EXPECT_EQ(LangID(object), "en-US") << "the fallback language stays";
    std::string message = ErrorMessage();
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n') << "the system's text for the bare-name load: " << message;
}

TEST_F(Loading, ReloadingTheHeldModule) {
    CMultiLang object(ML_TEXT("acc.dll"));
    HINSTANCE held = object.GetResourceHandle();
    TraceRecorder trace;
    // The free and the load are both traced although the module is the same one, so equal handles
    // do not mean that nothing was done.
    EXPECT_EQ(object.LoadResource(ML_TEXT("acc.dll"), 0), held) << "the same handle comes back";
    std::string handle = HandleText(held);
    EXPECT_TRUE(trace.Contains("Free resource handle:0x" + handle + "\n"));
    EXPECT_EQ(trace.Lines().back(), "Load resource handle:0x" + handle + "\n");
    EXPECT_EQ(Text(object, 1), U8(kAccZhCn.hello));
}

TEST_F(Loading, SecondObjectKeepsTheModuleAlive) {
    // On the heap, so that it can be destroyed while the second object still uses the shared
    // module.
    auto* first = new CMultiLang(ML_TEXT("acc.dll"));
    CMultiLang second(ML_TEXT("acc.dll"));
    EXPECT_EQ(first->GetResourceHandle(), second.GetResourceHandle());
    // Started after both constructors, so the one line counted below comes from the delete.
    TraceRecorder trace;
    delete first;
    EXPECT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(Text(second, 1), U8(kAccZhCn.hello));
}

TEST_F(Loading, NamedLanguage) {
    CMultiLang object;
    TraceRecorder trace;
    EXPECT_NE(object.LoadResource(ML_TEXT("acc"), ML_TEXT("zh-TW")), nullptr);
    EXPECT_EQ(Text(object, 1), U8(kAccZhTw.hello));
    EXPECT_EQ(trace.Lines().size(), 1u) << "only the swap is traced";

    CopyFile(FixtureDirectory() + Separator() + "acczh-TW.dll", Resources() + "acczh-TW-x.dll");
    // The whole name picks acczh-TW-x.dll, while the language reported below is its first five
    // characters.
    EXPECT_NE(object.LoadResource(ML_TEXT("acc.dll"), ML_TEXT("zh-TW-x")), nullptr)
        << "the file name carries the whole language";
    EXPECT_EQ(LangID(object), "zh-TW");

    HINSTANCE held = object.GetResourceHandle();
    // A named language is tried alone: en-US is installed, yet ja-JP gives null. The held module
    // stays, but the current language becomes the one asked for.
    EXPECT_EQ(object.LoadResource(ML_TEXT("acc"), ML_TEXT("ja-JP")), nullptr) << "no fallback";
    EXPECT_EQ(object.GetResourceHandle(), held);
    EXPECT_EQ(LangID(object), "ja-JP");
    EXPECT_EQ(object.LoadResource(ML_TEXT("acc"), ML_TEXT("../acczh-CN")), nullptr)
        << "a language that may not enter a path loads nothing";
}

TEST_F(Loading, NameLimit) {
    CMultiLang object;
    TraceRecorder trace;
    // One character over the limit: refused before any line is traced, as a null name is.
    WString tooLong(261, 'n');
    EXPECT_EQ(object.LoadResource(tooLong.c_str(), 0), nullptr);
    EXPECT_EQ(object.LoadResource(static_cast<LPCWSTR>(nullptr), 0), nullptr);
    EXPECT_TRUE(trace.Lines().empty());
    // This load gives null as well, because no such file exists. Only the trace shows that the
    // name was accepted and searched for.
    WString limit(260, 'n');
    EXPECT_EQ(object.LoadResource(limit.c_str(), 0), nullptr);
    EXPECT_FALSE(trace.Lines().empty()) << "260 characters are accepted";
}

// A file above the 16 MiB cap is no module, however little of it is on disk; on POSIX a FIFO
// where the module should be is refused at once rather than waited on.
TEST_F(Loading, FilesThatAreNoModulesAreRefused) {
    namespace fs = std::filesystem;
    const std::string oversized = Resources() + "bigzh-CN.dll";
    CopyFile(FixtureDirectory() + Separator() + "acczh-CN.dll", oversized);
    // The copy starts as a good module and is grown to 16777217 bytes, one over the cap, so its
    // size is the one reason to refuse it.
    fs::resize_file(oversized, (16u << 20) + 1);
    std::vector<const WCHAR*> names = {ML_TEXT("big")};
#ifndef _WIN32
    // Opening a FIFO for reading normally waits for a writer, and none comes here: a loader that
    // waited would hang the test.
    ASSERT_EQ(mkfifo((Resources() + "fifozh-CN.dll").c_str(), 0600), 0);
    names.push_back(ML_TEXT("fifo"));
#endif
    for (const WCHAR* name : names) {
        CMultiLang object;
        EXPECT_EQ(object.LoadResource(name, ML_TEXT("zh-CN")), nullptr) << U8(name);
    }
    // Cutting off one byte brings the same file to exactly 16777216 bytes, which shows that the
    // cap itself is allowed and that the padding does no harm.
    fs::resize_file(oversized, 16u << 20);
    CMultiLang atCap;
    EXPECT_NE(atCap.LoadResource(ML_TEXT("big"), ML_TEXT("zh-CN")), nullptr)
        << "16 MiB is still a module";
}

TEST_F(Loading, BrokenModuleIsRefused) {
    // The file is where the load looks for it, so the null below comes from its contents and not
    // from a missing module.
    CopyFile(FixtureDirectory() + Separator() + "broken.dll", Resources() + "badzh-CN.dll");
    machine.SetSystemLocale("zh_CN");
    CMultiLang object;
    EXPECT_EQ(object.LoadResource(ML_TEXT("bad"), ML_TEXT("zh-CN")), nullptr);
}

}  // namespace
