// The host's locations: SetMultiLangLocations puts a whole set in force for the process, refuses
// what names no location, and never lets a call mix two sets or an answer of the old set serve.
#include "MultiLangLocations.h"
#include "support/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace mltest;
namespace fs = std::filesystem;

namespace {

std::string Joined(const std::string& directory, const std::string& name) {
    return directory + Separator() + name;
}

// A registry of a host's own with the install path and the default language: a store file on
// POSIX, a key under HKEY_CURRENT_USER on Windows, named as SetMultiLangLocations takes it.
class HostRegistry {
public:
    // Both branches store the same two values: the install path as the default value of its key,
    // and DefaultLanguage. On Windows the process id in the key keeps test runs at the same time
    // apart, and the name keeps the sets of one test apart. m_key leaves out the hive, which the
    // registry calls take as a handle; m_location carries it for SetMultiLangLocations.
    HostRegistry(const TempDir& dir, const std::string& name, const std::string& installPath,
                 const std::string& language) {
#ifdef _WIN32
        m_key = "Software\\MultiLangTests\\" + std::to_string(GetCurrentProcessId()) + "-" + name;
        m_location = "HKEY_CURRENT_USER\\" + m_key;
        SetValue(kInstallPathKey, "", installPath);
        SetValue(kSetupKey, "DefaultLanguage", language);
#else
        m_location = dir / (name + ".reg");
        // The texts go in unescaped, and a backslash or quote is special inside a quoted .reg
        // value, so this form suits POSIX paths and language names only. "@" stands for the key's
        // default value.
        dir.Write(name + ".reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\" + std::string(kInstallPathKey) + "]\r\n"
                                 "@=\"" + installPath + "\"\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\" + std::string(kSetupKey) + "]\r\n"
                                 "\"DefaultLanguage\"=\"" + language + "\"\r\n");
#endif
        (void)dir;
    }
    // Deletes the key with its whole tree, so the registry must outlive each use of its location.
    // A copy would delete the key as well when it ends, which is why the tests hand sets on by
    // reference or pointer.
    ~HostRegistry() {
#ifdef _WIN32
        RegDeleteTreeW(HKEY_CURRENT_USER, W(m_key).c_str());
#endif
    }
    const std::string& Location() const { return m_location; }

private:
#ifdef _WIN32
    // A void function because ASSERT_EQ returns from the function it stands in, which a
    // constructor does not allow. A failed assertion therefore leaves only this call, and the
    // constructor goes on.
    void SetValue(const std::string& key, const std::string& name, const std::string& value) {
        HKEY handle;
        WString path = W(m_key + "\\" + key);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        WString text = W(value);
        // The size is in bytes and counts the terminating null: "de-DE" is (5 + 1) * 2 = 12 bytes.
        RegSetValueExW(handle, W(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(handle);
    }
    std::string m_key;
#endif
    std::string m_location;
};

// One whole set: a system directory and a registry whose default language differs from every
// other set's, so that a path tells which set each of its pieces came from.
struct HostSet {
    // For the name "mine" the set lies in "mine" and "mine-install" under the temporary directory.
    // Only the paths are made up here; a test that needs files in those folders creates them
    // itself.
    HostSet(const TempDir& dir, const std::string& name, const std::string& language)
        : systemDirectory(dir / name), install(dir / (name + "-install")),
          registry(dir, name, install, language), language(language) {}
    // The strings end with this function, while later calls are still expected to answer from the
    // set, so the setter must be done with the pointers when it returns.
    DWORD Apply() const {
        WString system = W(systemDirectory), store = W(registry.Location());
        // Only the size is given, so the other fields start as null, and the locale file stays the
        // built-in one.
        MultiLangLocations locations = {sizeof locations};
        locations.pszSystemDirectory = system.c_str();
        locations.pszRegistryStore = store.c_str();
        return SetMultiLangLocations(&locations);
    }
    // Web mode with the registry flag: the system directory's folder, the registry's language.
    std::string WebPath() const {
        // With the system directory /t/mine and de-DE this gives
        // /t/mine/TLCOMSQL/Resources/accde-DE. The "acc" matches the module name that Resolve asks
        // for.
        return Joined(Joined(Joined(systemDirectory, "TLCOMSQL"), "Resources"), "acc" + language);
    }
    // The answer to Resolve(0) while no web-client language is set: folder and language both come
    // from the registry.
    std::string InstallPath() const { return Joined(Joined(install, "Resources"), "acc" + language); }

    // Members are initialised in the order declared here, and the registry's initialiser reads
    // install, so install must stay above registry.
    std::string systemDirectory;
    std::string install;
    HostRegistry registry;
    std::string language;
};

// A failed call becomes "<0>", which equals no expected path, so the comparison fails and its
// message shows that there was no answer.
std::string Resolve(int registry) {
    WCHAR out[261];
    if (LoadResourcePath(ML_TEXT("acc"), out, 261, registry) != 1) return "<0>";
    return U8(out);
}

// The machine's own store plays the built-in registry. Its zh-CN is a language that no HostSet
// here uses, so an answer from the built-in locations can't pass for one from a host's set.
class HostLocations : public ::testing::Test {
protected:
    HostLocations() {
        machine.Store().Set(kSetupKey, "DefaultLanguage", "zh-CN");
        machine.Store().Set(kInstallPathKey, "", machine.Dir() / "machine-install");
    }
    // Locations and web-client language outlast a test object, so both are put back here, which
    // also happens when an ASSERT leaves the test early. The body runs before machine is
    // destroyed.
    ~HostLocations() override {
        SetMultiLangLocations(nullptr);
        SetWebClientLang(ML_TEXT(""));
    }
    std::string BuiltInWebPath() const {
        return Joined(Joined(Joined(SystemDirectory(), "TLCOMSQL"), "Resources"), "acczh-CN");
    }

    Machine machine;
};

TEST_F(HostLocations, TheHostsSetAnswersUntilTheBuiltInOneIsPutBack) {
    HostSet mine(machine.Dir(), "mine", "de-DE");
    ASSERT_EQ(mine.Apply(), 0u);
    EXPECT_EQ(Resolve(0), mine.InstallPath());
    // A web-client language turns web mode on. It differs from the set's de-DE on purpose: the
    // path must still end in accde-DE, which shows that flag 1 takes the registry's language over
    // this one.
    SetWebClientLang(ML_TEXT("fr-FR"));
    EXPECT_EQ(Resolve(1), mine.WebPath());

    // A null field is the built-in location, whatever was set before.
    WString store = W(mine.registry.Location());
    MultiLangLocations registryOnly = {sizeof registryOnly};
    registryOnly.pszRegistryStore = store.c_str();
    ASSERT_EQ(SetMultiLangLocations(&registryOnly), 0u);
    // The one expected path here with pieces of two origins: the null directory falls back to the
    // built-in one, while the language is still that of the host's registry.
    EXPECT_EQ(Resolve(1), Joined(Joined(Joined(SystemDirectory(), "TLCOMSQL"), "Resources"),
                                 "accde-DE"));

    EXPECT_EQ(SetMultiLangLocations(nullptr), 0u);
    EXPECT_EQ(Resolve(1), BuiltInWebPath());
}

TEST_F(HostLocations, ModulesLoadFromTheHostsFolders) {
    HostSet mine(machine.Dir(), "mine", "en-US");
    std::string resources = Joined(mine.install, "Resources");
    std::string web = Joined(Joined(mine.systemDirectory, "TLCOMSQL"), "Resources");
    // The same module goes into both folders, so that install mode and web mode can each load it.
    for (const std::string& folder : {resources, web}) {
        fs::create_directories(fs::u8path(folder));
        CopyFile(Joined(FixtureDirectory(), "accen-US.dll"), Joined(folder, "accen-US.dll"));
    }
    ASSERT_EQ(mine.Apply(), 0u);
    WCHAR text[16];
    CMultiLang installed(ML_TEXT("acc"));
    // The result is the length of "Hello" without its terminating null.
    EXPECT_EQ(installed.LoadResString(1, text, 16), 5);
    EXPECT_EQ(U8(text), "Hello");
    SetWebClientLang(ML_TEXT("en-US"));
    CMultiLang fromWeb(ML_TEXT("acc"));
    WCHAR path[261];
    // Both folders give the same text, so only this path shows that the web folder is in use. With
    // flag 0 the language is the web client's.
    ASSERT_EQ(fromWeb.LoadResourcePath(ML_TEXT("acc"), path, 261, 0), 1);
    EXPECT_EQ(U8(path), Joined(web, "accen-US"));
    EXPECT_EQ(fromWeb.LoadResString(1, text, 16), 5) << ErrorMessage();
}

TEST_F(HostLocations, RefusalsNameTheirCauseAndKeepTheSetInForce) {
    HostSet mine(machine.Dir(), "mine", "de-DE");
    ASSERT_EQ(mine.Apply(), 0u);
    SetWebClientLang(ML_TEXT("fr-FR"));
    // The leading slash makes this an absolute path on POSIX, so that its length is the only cause
    // for refusal there. The longest text below starts from a real directory and is brought to
    // exactly the limit.
    WString tooLong(MULTILANG_LOCATION_MAX + 1, 'a');
    tooLong[0] = '/';
    WString longest = W(mine.systemDirectory);
    longest.resize(MULTILANG_LOCATION_MAX, 'a');
    // An empty system or registry text stands for a null field. The status depends on the cause:
    // 87 for a wrong size, 161 for a text that names no location, 206 for one that is too long.
    struct Case {
        const char* what;
        DWORD cbSize;
        WString system, registry, locale;
        bool nullLocale;
        DWORD status;
    } cases[] = {
        {"no size", 0, W(mine.systemDirectory), WString(), WString(), true, 87},
        {"a size one short", sizeof(MultiLangLocations) - 1, WString(), WString(), WString(), true, 87},
        {"a size the library does not know", sizeof(MultiLangLocations) + sizeof(void*), WString(),
         WString(), WString(), true, 87},
        {"a relative system directory", sizeof(MultiLangLocations), W("system"), WString(),
         WString(), true, 161},
        {"an empty system directory", sizeof(MultiLangLocations), WString(1, 0), WString(),
         WString(), true, 161},
        {"one character too long", sizeof(MultiLangLocations), tooLong, WString(), WString(), true,
         206},
#ifdef _WIN32
        {"a directory of the current drive", sizeof(MultiLangLocations), W("\\system"), WString(),
         WString(), true, 161},
        {"a drive's current directory", sizeof(MultiLangLocations), W("C:system"), WString(),
         WString(), true, 161},
        {"a hive's short name", sizeof(MultiLangLocations), WString(), W("HKLM\\Software\\x"),
         WString(), true, 161},
        {"another hive", sizeof(MultiLangLocations), WString(), W("HKEY_CLASSES_ROOT\\x"),
         WString(), true, 161},
        {"a prefix of a hive's name", sizeof(MultiLangLocations), WString(),
         W("HKEY_CURRENT_USERS\\x"), WString(), true, 161},
        {"a locale file", sizeof(MultiLangLocations), WString(), WString(), W("C:\\locale"), false,
         50},
#else
        {"a relative store", sizeof(MultiLangLocations), WString(), W("registry.reg"), WString(),
         true, 161},
        {"a store named the Windows way", sizeof(MultiLangLocations), WString(),
         W("C:\\registry.reg"), WString(), true, 161},
        {"an unpaired surrogate", sizeof(MultiLangLocations), WString(), WString(),
         WString{'/', 'l', 0xD800}, false, 1113},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MultiLangLocations locations = {c.cbSize};
        // WString(1, 0) holds one null character, so empty() is false and the setter gets a
        // pointer to an empty text. A plain WString() would arrive as null, which asks for the
        // built-in location and is no error.
        locations.pszSystemDirectory = c.system.empty() ? nullptr : c.system.c_str();
        locations.pszRegistryStore = c.registry.empty() ? nullptr : c.registry.c_str();
        locations.pszLocaleFile = c.nullLocale ? nullptr : c.locale.c_str();
        EXPECT_EQ(SetMultiLangLocations(&locations), c.status);
        EXPECT_FALSE(ErrorMessage().empty()) << "the thread's message says why";
#ifdef _WIN32
        EXPECT_EQ(GetLastError(), c.status);
#endif
        // Checked after each case, so a refusal that changed the set is reported under its own
        // name. The web language set above makes WebPath() the right answer.
        EXPECT_EQ(Resolve(1), mine.WebPath()) << "the set in force stays";
    }
    MultiLangLocations atTheLimit = {sizeof atTheLimit};
    atTheLimit.pszSystemDirectory = longest.c_str();
    // The other side of the limit: MULTILANG_LOCATION_MAX characters are accepted, one more is
    // refused with 206.
    EXPECT_EQ(SetMultiLangLocations(&atTheLimit), 0u) << MULTILANG_LOCATION_MAX << " characters";
}

TEST_F(HostLocations, NoAnswerOfTheOldSetServesTheNewOne) {
    HostSet first(machine.Dir(), "first", "de-DE");
    HostSet second(machine.Dir(), "second", "fr-FR");
    // From the second round on, each set comes back after others have been in force, so an answer
    // kept from its earlier turn or from another set would have a chance to show.
    for (int round = 0; round < 3; ++round) {
        // Each resolution warms what the library keeps of the store before the next change.
        ASSERT_EQ(first.Apply(), 0u);
        EXPECT_EQ(Resolve(0), first.InstallPath());
        EXPECT_EQ(Resolve(0), first.InstallPath());
        ASSERT_EQ(second.Apply(), 0u);
        EXPECT_EQ(Resolve(0), second.InstallPath());
        SetMultiLangLocations(nullptr);
        EXPECT_EQ(Resolve(0), Joined(Joined(machine.Dir() / "machine-install", "Resources"),
                                     "acczh-CN"));
    }
}

#ifndef _WIN32
// The system language that a failed load falls back to, and a known host's login file, each
// come from the set in force at once, however warm the old set's answers are.
TEST_F(HostLocations, TheLocaleAndTheLoginFileFollowTheSet) {
    HostSet taiwan(machine.Dir(), "taiwan", "de-DE");
    HostSet china(machine.Dir(), "china", "fr-FR");
    machine.Dir().Write("zh_TW", "LANG=zh_TW.UTF-8\n");
    machine.Dir().Write("zh_CN", "LANG=zh_CN.UTF-8\n");
    // These languages differ from the registries' de-DE and fr-FR, so the paths below show that
    // the login file wins over DefaultLanguage.
    const std::pair<HostSet*, const char*> logins[] = {{&taiwan, "ja-JP"}, {&china, "ko-KR"}};
    for (const auto& login : logins) {
        std::string folder = Joined(login.first->systemDirectory, "TLCOMSQL");
        fs::create_directories(folder);
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before a set is applied.
        std::ofstream(Joined(folder, "z9Login0.lng"))
            << "<z9login><languageid subid='DP' name='" << login.second << "'/></z9login>";
    }
    auto apply = [](const HostSet& set, const std::string& locale) {
        WString system = W(set.systemDirectory), store = W(set.registry.Location()), file = W(locale);
        // Filled by position, so this relies on the field order: size, system directory, registry
        // store, locale file.
        MultiLangLocations locations = {sizeof locations, system.c_str(), store.c_str(), file.c_str()};
        return SetMultiLangLocations(&locations);
    };
    // No module has this name, so the load fails and the object reports the system language. Six
    // characters hold "zh-TW" and its null.
    auto fallback = [] {
        CMultiLang lang(ML_TEXT("nowhere"));
        WCHAR language[6];
        lang.GetCurrentLangID(language, 6);
        return U8(language);
    };
    // Makes the process pass for a host whose login file is consulted. The fixture does not undo
    // this, so the test sets it back to null at its end.
    MultiLangSeamSetHostExecutable("/opt/talvor/PORTAL.EXE");
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(apply(taiwan, machine.Dir() / "zh_TW"), 0u);
        EXPECT_EQ(fallback(), "zh-TW");
        EXPECT_EQ(Resolve(0), Joined(Joined(taiwan.install, "Resources"), "accja-JP"));
        ASSERT_EQ(apply(china, machine.Dir() / "zh_CN"), 0u);
        EXPECT_EQ(fallback(), "zh-CN");
        EXPECT_EQ(Resolve(0), Joined(Joined(china.install, "Resources"), "accko-KR"));
    }
    MultiLangSeamSetHostExecutable(nullptr);
}
#endif

// Calls under way while the set changes: every path comes whole from one set (the directory from
// its system directory, the language from its registry), and a call that starts after the setter
// returned takes the new set.
TEST_F(HostLocations, CallsUnderWayKeepTheSetTheyStartedWith) {
    HostSet first(machine.Dir(), "first", "de-DE");
    HostSet second(machine.Dir(), "second", "fr-FR");
    // Turns web mode on with a language of no set, so a path that took its language from here
    // would count as mixed too.
    SetWebClientLang(ML_TEXT("it-IT"));
    const std::string builtIn = BuiltInWebPath();
    std::atomic<bool> done{false};
    std::atomic<long> mixed{0}, calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!done.load()) {
                std::string path = Resolve(1);
                // Any of the three whole paths is right, since the set may change at any moment.
                // The first set's directory with accfr-FR, for example, matches none of them and
                // is counted.
                if (path != first.WebPath() && path != second.WebPath() && path != builtIn) {
                    ++mixed;
                    ADD_FAILURE() << "a path of no one set: " << path;
                }
                ++calls;
            }
        });
    }
    const HostSet* sets[] = {&first, &second};
#ifdef _WIN32
    const int kChanges = 60;  // each resolution opens registry keys through Wine's server
#else
    const int kChanges = 600;
#endif
    for (int change = 0; change < kChanges; ++change) {
        // The remainder picks the set: 0 the first, 1 the second, 2 the built-in one, so 600
        // changes put each in force 200 times.
        if (change % 3 == 2) {
            ASSERT_EQ(SetMultiLangLocations(nullptr), 0u);
            EXPECT_EQ(Resolve(1), builtIn);
        } else {
            const HostSet& set = *sets[change % 3];
            ASSERT_EQ(set.Apply(), 0u);
            // No other thread changes the set, so this thread must see exactly the one it has just
            // applied, although the others are still resolving.
            EXPECT_EQ(Resolve(1), set.WebPath());
        }
    }
    // Must come before the joins, as the threads loop until they see it.
    done = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mixed.load(), 0);
    // Without a single call from the threads, a count of zero mixed paths would prove nothing.
    EXPECT_GT(calls.load(), 0);
}

}  // namespace
