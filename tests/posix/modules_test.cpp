// The POSIX resource-module seam's own cases: finding, sharing, watching and releasing module
// files on the fixture modules that MULTILANG_FIXTURE_DIR names.
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"
#include "support/readers.h"
#include "support/temp_dir.h"
#include "testing/injection.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ml::platform;

std::string Fixture(const std::string& name) {
    return std::string(MULTILANG_FIXTURE_DIR) + "/" + name;
}

// UTF-16 form of a UTF-8 path or name, since ModuleLoad takes UTF-16.
std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    ml::formats::ToUtf16(utf8.data(), utf8.size(), out);
    return out;
}

// The handle returned carries one reference, which the caller must give back through ModuleFree or
// a Module wrapper. The temporary UTF-16 string lives until the call has returned.
HINSTANCE Load(const std::string& path) { return ModuleLoad(Wide(path).c_str()); }

std::u16string String(HINSTANCE module, UINT id, int capacity = 512) {
    std::u16string buffer(capacity, u'#');
    int length = ModuleLoadString(module, id, &buffer[0], capacity);
    if (length == 0) return u"<none>";
    EXPECT_EQ(buffer[length], u'\0');
    return buffer.substr(0, length);
}

using mltest::TempDir;

// Owns one reference to a module and frees it at the end of the scope, so build one wrapper per
// successful Load. A null handle is allowed and is not freed, which lets a test wrap a load that
// is expected to fail.
class Module {
public:
    explicit Module(HINSTANCE handle) : handle_(handle) {}
    ~Module() {
        if (handle_) ModuleFree(handle_);
    }
    HINSTANCE get() const { return handle_; }

private:
    HINSTANCE handle_;
};

// The contract both backends keep is tested once, in tests/platform/modules_contract_test.cpp;
// these are POSIX's own cases.

TEST(Modules, TheHostExecutableHoldsNoStrings) {
    WCHAR buffer[8] = {u'x'};
    SetLastError(0);
    EXPECT_EQ(ModuleLoadString(nullptr, 1, buffer, 8), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(LastError(), kErrorResourceDataNotFound) << "the ELF host has no resources";
}

TEST(Modules, RefusesWhatIsNoModuleFile) {
    TempDir dir;
    fs::create_directory(dir / "folder.dll");
    ASSERT_EQ(mkfifo((dir / "fifo.dll").c_str(), 0600), 0);  // opening it for reading would wait
    const std::string cases[] = {
        dir / "folder.dll", dir / "fifo.dll", dir / "FIFO.DLL", "/dev/zero", dir.Path() + "/",
    };
    for (const std::string& path : cases) {
        SetLastError(0);
        EXPECT_EQ(Load(path), nullptr) << path;
        EXPECT_EQ(LastError(), kErrorModNotFound) << path;
    }
    SetLastError(0);
    EXPECT_EQ(ModuleLoad(nullptr), nullptr);
    EXPECT_EQ(LastError(), kErrorInvalidParameter);
}

// Links, and a path written with Windows' separator, name the same file.
TEST(Modules, EveryNameOfAFileIsTheSameModule) {
    TempDir dir;
    fs::copy_file(Fixture("acczh-CN.dll"), dir / "acczh-CN.dll");
    fs::create_hard_link(dir / "acczh-CN.dll", dir / "hardlink.dll");
    fs::create_symlink(dir / "acczh-CN.dll", dir / "symlink.dll");

    HINSTANCE first = Load(dir / "acczh-CN.dll");
    ASSERT_NE(first, nullptr);
    const std::string sameFile[] = {dir / "hardlink.dll", dir / "symlink.dll",
                                    dir.Path() + "\\acczh-CN.dll"};
    for (const std::string& path : sameFile) EXPECT_EQ(Load(path), first) << path;
    for (size_t i = 0; i < sizeof sameFile / sizeof sameFile[0]; ++i) {
        EXPECT_TRUE(ModuleFree(first));
        EXPECT_EQ(String(first, 1), u"你好");  // one reference is still held
    }
    EXPECT_TRUE(ModuleFree(first));
    SetLastError(0);
    EXPECT_FALSE(ModuleFree(first)) << "a handle freed to the end is no module";
    EXPECT_EQ(LastError(), kErrorModNotFound);
}

TEST(Modules, MatchesTheFileNameWithoutRegardToCase) {
    TempDir dir;
    fs::create_directory(dir / "模块");
    fs::copy_file(Fixture("acczh-TW.dll"), dir / "模块/acczh-TW.dll");
    Module upper(Load(dir / "模块/ACCZH-tw.dll"));
    // The name lacks both the right case and the extension, yet finds the same file.
    Module bare(Load(dir / "模块/acczh-tw"));
    ASSERT_NE(upper.get(), nullptr);
    EXPECT_EQ(bare.get(), upper.get());
    EXPECT_EQ(String(upper.get(), 1), u"您好");
    // Directories are taken as given.
    EXPECT_EQ(Load(dir.Path() + "/模块/../模块/ACCZH-TW.DLL"), upper.get());
    ModuleFree(upper.get());
}

// Only ASCII letters fold, whatever the C library's locale: under tr_TR "I" folds to a dotless
// "ı" there, and "INVOICE" would no longer find "invoice".
TEST(Modules, FileNamesFoldAsciiLettersOnlyInEveryLocale) {
    TempDir dir;
    fs::copy_file(Fixture("acczh-CN.dll"), dir / "invoicezh-CN.dll");
    fs::copy_file(Fixture("acczh-TW.dll"), dir / "Ä±nvoicezh-TW.dll");  // "ınvoice"
    // setlocale returns storage that a later call may overwrite, so the name is copied before the
    // locale changes.
    std::string previous = setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "tr_TR.UTF-8"}) {
        // A null result means that the locale is not installed and the current one stays in force,
        // so the round is skipped rather than run under the wrong locale.
        if (!setlocale(LC_ALL, locale)) {
            std::cout << "[ skipped  ] locale " << locale << " is not installed\n";
            continue;
        }
        SCOPED_TRACE(locale);
        Module invoice(Load(dir / "INVOICEzh-CN.dll"));
        EXPECT_EQ(String(invoice.get(), 1), u"你好");
        // ASCII folding turns the name into "invoicezh-TW.dll", and no such file stands in the
        // directory.
        SetLastError(0);
        EXPECT_EQ(Load(dir / "INVOICEzh-TW.dll"), nullptr) << "the dotless i is no I";
        EXPECT_EQ(LastError(), kErrorModNotFound);
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    setlocale(LC_ALL, previous.c_str());
}

// Names one file beside the running executable and removes it at the end of the scope. It does not
// create the file; the test copies a fixture to path().
class ExecutableDirectory {
public:
    explicit ExecutableDirectory(const std::string& name) {
        char path[PATH_MAX];
        // readlink writes no terminator, so the string is built from the length it returns. A
        // failure returns -1, which becomes an empty string.
        ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        path_ = fs::path(std::string(path, length > 0 ? length : 0)).parent_path() / name;
    }
    ~ExecutableDirectory() { fs::remove(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A bare name is looked for beside the executable, then in the system directory, never in the
// current directory.
TEST(Modules, SearchesABareNameBesideTheExecutableThenTheSystemDirectory) {
    TempDir system, current;
    // The process id keeps test processes that run at the same time from using the same file
    // beside the executable.
    std::string unique = "mlsearch" + std::to_string(getpid());
    ExecutableDirectory besideExe(unique + "both.dll");
    // The two files named "both" differ in content: English beside the executable, Chinese in the
    // system directory. The string read later therefore tells which place was searched first.
    fs::copy_file(Fixture("accen-US.dll"), besideExe.path());
    fs::copy_file(Fixture("acczh-CN.dll"), system / (unique + "both.dll"));
    fs::copy_file(Fixture("acczh-CN.dll"), system / (unique + "system.dll"));
    fs::copy_file(Fixture("acczh-TW.dll"), current / (unique + "current.dll"));

    std::string previousSystem = ml::posix::SystemDirectoryPath();
    // The system directory and the current directory are settings of the whole process. Both are
    // restored before the first expectation, and the modules loaded meanwhile stay held by their
    // wrappers.
    ml::testing::SetLocations(system.Path(), "", "");
    fs::path previousCurrent = fs::current_path();
    fs::current_path(current.Path());

    Module both(Load(unique + "both"));
    Module inSystem(Load(unique + "system.dll"));
    SetLastError(0);
    Module inCurrent(Load(unique + "current.dll"));
    // Read at once, before the calls that restore the directories can change the last error.
    DWORD currentError = LastError();

    fs::current_path(previousCurrent);
    ml::testing::SetLocations(previousSystem, "", "");

    EXPECT_EQ(String(both.get(), 1), u"Hello");
    EXPECT_EQ(String(inSystem.get(), 1), u"你好");
    EXPECT_EQ(inCurrent.get(), nullptr);
    EXPECT_EQ(currentError, kErrorModNotFound);
}

// A held module found again by its path is its file as it is now: with the watch on the path,
// and where no watch can be had, by the file's identity.
class HeldModulePath : public ::testing::TestWithParam<bool> {
protected:
    // The parameter says whether path watches may be used. TearDown turns them on again whatever
    // the parameter was, since the switch outlives the fixture object.
    void SetUp() override { ml::testing::EnablePathWatches(GetParam()); }
    void TearDown() override { ml::testing::EnablePathWatches(true); }
};

INSTANTIATE_TEST_SUITE_P(Watched, HeldModulePath, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives each instance a readable suffix in the test name instead of
                             // an index.
                             return info.param ? "Watched" : "ByIdentity";
                         });

TEST_P(HeldModulePath, SeesTheFileOrADirectoryOnTheWayReplaced) {
    enum class How { kRenameOver, kDirectoryReplaced, kAfterTheQueueOverflowed };
    struct Case {
        const char* what;
        How how;
    } cases[] = {
        {"the file renamed over", How::kRenameOver},
        {"a directory on the way renamed away, another in its place", How::kDirectoryReplaced},
        {"renamed over once the event queue is full", How::kAfterTheQueueOverflowed},
    };
    // The default stays in force when the file under /proc cannot be opened, because a stream that
    // failed to open leaves the variable untouched.
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir / "Resources");
        const std::string path = dir / "Resources/acczh-CN.dll";
        fs::copy_file(Fixture("acczh-CN.dll"), path);
        // Stays held until the end of the round, so the old module must live on beside its
        // replacement. The second load shows that an unchanged path gives the same handle.
        Module held(Load(path));
        ASSERT_NE(held.get(), nullptr);
        Module again(Load(path));
        EXPECT_EQ(again.get(), held.get());

        if (c.how == How::kDirectoryReplaced) {
            fs::create_directory(dir / "next");
            fs::copy_file(Fixture("acczh-TW.dll"), dir / "next/acczh-CN.dll");
            // Nothing inside the old directory changes here; only its parent's entries do. A check
            // limited to the module's own directory entry would miss the swap.
            fs::rename(dir / "Resources", dir / ("old" + std::to_string(round++)));
            fs::rename(dir / "next", dir / "Resources");
        } else {
            if (c.how == How::kAfterTheQueueOverflowed) {
                // Two other names in turn: the kernel folds an event that repeats the last.
                const std::string others[] = {dir / "Resources/a", dir / "Resources/b"};
                for (const std::string& other : others) std::ofstream(other) << "x";
                // Runs 16 past the limit, 16400 touches for the default of 16384, so that the
                // queue is full before the rename. The rename's own event is then dropped, and
                // only the overflow can tell that something changed.
                for (long i = 0; i < queued + 16; ++i) {
                    ASSERT_EQ(0, utimensat(AT_FDCWD, others[i % 2].c_str(), nullptr, 0));
                }
            }
            // The new content goes to a file of its own and is then renamed over the path. Copying
            // straight onto the path would rewrite the very file that is held.
            fs::copy_file(Fixture("acczh-TW.dll"), path + ".new");
            fs::rename(path + ".new", path);
        }
        Module replaced(Load(path));
        ASSERT_NE(replaced.get(), nullptr);
        // The path now gives another handle with the new string, while the old handle still reads
        // the old one.
        EXPECT_NE(replaced.get(), held.get());
        EXPECT_EQ(String(replaced.get(), 1), u"您好");
        EXPECT_EQ(String(held.get(), 1), u"你好");
    }
}

// Overwrites path with the bytes of source, of the same size, and puts its times back.
void RewriteInPlaceKeepingTheTimes(const std::string& path, const std::string& source) {
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(static_cast<off_t>(bytes.size()), before.st_size);
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), 0));
    close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// A held module rewritten in place with the same size, its times put back, is another module;
// a change of its mode or links alone keeps the one handle, its bytes being the same.
TEST_P(HeldModulePath, TellsAFileRewrittenInPlaceByItsBytesOrItsChangeTime) {
    enum class How { kRewrittenAtOnce, kRewrittenOnceSettled, kModeAndLinkChanged };
    struct Case {
        const char* what;
        How how;
    } cases[] = {
        // Read within the change time's granularity: the bytes decide.
        {"rewritten just after it was read", How::kRewrittenAtOnce},
        {"rewritten once its change time had settled", How::kRewrittenOnceSettled},
        {"its mode changed and a link made", How::kModeAndLinkChanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One wait for the change time to settle is enough: watched or not, the same check.
        if (c.how == How::kRewrittenOnceSettled && !GetParam()) continue;
        TempDir dir;
        const std::string path = dir / "acczh-CN.dll";
        fs::copy_file(Fixture("acczh-CN.dll"), path);
        if (c.how == How::kRewrittenOnceSettled) sleep(4);
        Module held(Load(path));
        ASSERT_NE(held.get(), nullptr);
        if (c.how == How::kModeAndLinkChanged) {
            ASSERT_EQ(0, chmod(path.c_str(), 0644 ^ 0004));
            fs::create_hard_link(path, dir / "link.dll");
            Module again(Load(path));
            EXPECT_EQ(again.get(), held.get());
            continue;
        }
        RewriteInPlaceKeepingTheTimes(path, Fixture("acczh-TW.dll"));
        Module rewritten(Load(path));
        ASSERT_NE(rewritten.get(), nullptr);
        EXPECT_NE(rewritten.get(), held.get());
        EXPECT_EQ(String(rewritten.get(), 1), u"您好");
        EXPECT_EQ(String(held.get(), 1), u"你好");
        Module again(Load(path));
        EXPECT_EQ(again.get(), rewritten.get());
    }
}

// A held module of several languages answers in the system language of the moment, as a fresh
// process reads it.
TEST_P(HeldModulePath, AModuleOfSeveralLanguagesFollowsTheLocaleFile) {
    TempDir dir;
    const std::string locale = dir / "locale";
    const std::string path = dir / "langs.dll";
    fs::copy_file(Fixture("langs.dll"), path);
    fs::copy_file(Fixture("acczh-CN.dll"), dir / "acczh-CN.dll");
    std::string previousLocale = ml::posix::LocaleFilePath();
    ml::testing::SetLocations("", "", locale);
    const struct {
        const char* locale;
        const char16_t* block2;  // id 16 is held in zh-CN, en-US and zh-TW
    } rounds[] = {{"zh_CN.UTF-8", u"zh-CN"}, {"en_US.UTF-8", u"en-US"}, {"zh_TW.UTF-8", u"zh-TW"}};
    std::vector<std::unique_ptr<Module>> held;
    Module single(Load(dir / "acczh-CN.dll"));
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.locale);
        std::ofstream(locale, std::ios::trunc) << "LANG=" << round.locale << "\n";
        held.emplace_back(new Module(Load(path)));
        EXPECT_EQ(String(held.back()->get(), 16), round.block2);
        Module again(Load(path));
        EXPECT_EQ(again.get(), held.back()->get());
        // One language only: the same module whatever the system's.
        Module same(Load(dir / "acczh-CN.dll"));
        EXPECT_EQ(same.get(), single.get());
    }
    EXPECT_EQ(String(held.front()->get(), 16), u"zh-CN");  // its holders keep what they had
    ml::testing::SetLocations("", "", previousLocale);
}

// A forked child shares its parent's open files: what it reads must not take the parent's news.
TEST_P(HeldModulePath, AForkedChildLeavesTheParentItsChanges) {
    TempDir dir;
    const std::string path = dir / "acczh-CN.dll";
    fs::copy_file(Fixture("acczh-CN.dll"), path);
    Module held(Load(path));
    ASSERT_NE(held.get(), nullptr);
    fs::copy_file(Fixture("acczh-TW.dll"), path + ".new");
    fs::rename(path + ".new", path);
    // The fork comes after the rename and before any load in the parent, so news of the change is
    // still waiting when the child starts. The child loads first, and the parent must see the
    // change afterwards all the same.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        HINSTANCE module = Load(path);
        // The child reports through its exit status: 0 only for a module other than the held one.
        // _exit runs no destructors, so the temporary directory and the held module are left to
        // the parent.
        _exit(module && module != held.get() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child ended by a signal fails here too, not just one with a non-zero status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Module replaced(Load(path));
    EXPECT_NE(replaced.get(), held.get());
    EXPECT_EQ(String(replaced.get(), 1), u"您好");
}

// Threads load and free the module of one path while it is replaced: each load is one of the
// files that stood there, and a module freed by one thread is never handed to another.
TEST_P(HeldModulePath, ThreadsLoadAndFreeWhileTheFileIsReplaced) {
    TempDir dir;
    const std::string path = dir / "acczh-CN.dll";
    const std::string fixtures[] = {Fixture("acczh-CN.dll"), Fixture("acczh-TW.dll")};
    fs::copy_file(fixtures[0], path);
    int wrong = mltest::FailedReadsWhile(
        4,
        [&] {
            // Each pass loads, reads and frees with its own reference. The string is read before
            // the free, because the handle may be gone afterwards.
            HINSTANCE module = Load(path);
            if (!module) return true;  // between the rename's two names
            std::u16string hello = String(module, 1);
            ModuleFree(module);
            return hello == u"你好" || hello == u"您好";
        },
        [&] {
            // The fixtures alternate: i = 0 puts the zh-TW file in place, and i = 199 picks index
            // 200 % 2 = 0, the zh-CN file. That is why the last load expects "你好".
            for (int i = 0; i < 200; ++i) {
                fs::copy_file(fixtures[(i + 1) % 2], path + ".new",
                              fs::copy_options::overwrite_existing);
                fs::rename(path + ".new", path);
            }
        });
    EXPECT_EQ(0, wrong);
    Module last(Load(path));
    EXPECT_EQ(String(last.get(), 1), u"你好");
}

// A load by name and language reads the install path, then loads: the module replaced before
// the call is the one it gives, though the store did not change.
TEST_P(HeldModulePath, ALoadByLanguageSeesTheModuleReplacedBeforeTheCall) {
    TempDir dir;
    fs::create_directories(dir / "install/Resources");
    const std::string store = dir / "registry.reg";
    // The store gives the install path as the key's default value. The stream is a temporary, so
    // the file is complete and closed at the end of the statement, before it is read.
    std::ofstream(store, std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath]\r\n"
           "@=\"" << dir.Path() << "/install\"\r\n";
    std::string previousStore = ml::posix::RegistryFilePath();
    ml::testing::SetLocations("", store, "");
    const std::string path = dir / "install/Resources/acczh-CN.dll";
    const std::string fixtures[] = {Fixture("acczh-CN.dll"), Fixture("acczh-TW.dll")};
    fs::copy_file(fixtures[0], path);
    const std::u16string expected[] = {u"你好", u"您好"};
    // One object serves all rounds, so anything it keeps from an earlier call must not hide a
    // replaced file.
    CMultiLang object;
    // Each round starts with the file the last one left: round 0 reads zh-CN and puts zh-TW in
    // place, round 1 starts from zh-TW and puts zh-CN back.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        HINSTANCE first = object.LoadResource(u"acc", u"zh-CN");
        ASSERT_NE(first, nullptr);
        // Without a change in between, the second call must give the same handle.
        EXPECT_EQ(object.LoadResource(u"acc", u"zh-CN"), first);
        EXPECT_EQ(String(first, 1), expected[round % 2]);
        fs::copy_file(fixtures[(round + 1) % 2], path + ".new");
        fs::rename(path + ".new", path);
        HINSTANCE next = object.LoadResource(u"acc", u"zh-CN");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(String(next, 1), expected[(round + 1) % 2]);
    }
    ml::testing::SetLocations("", previousStore, "");
}

// Descriptors the host reuses: a daemon closes every descriptor (close_range after fork) and
// opens its own files, which take the numbers the library kept.

// The process's descriptors whose /proc link begins with target.
std::vector<int> DescriptorsTo(const std::string& target) {
    std::vector<int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        char link[PATH_MAX];
        std::string name = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t length = readlink(name.c_str(), link, sizeof link - 1);
        if (length > 0 && std::string(link, length).compare(0, target.size(), target) == 0) {
            found.push_back(atoi(entry->d_name));
        }
    }
    closedir(dir);
    return found;
}

// Runs body in a child that gives up after 10 s, so a call that blocks fails the test; true
// when body returned true.
bool InAChild(const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A record the kernel never writes: a name of 4,080 bytes and no terminator, filling a read.
std::string InotifyShapedBytes() {
    struct inotify_event event = {1, IN_MODIFY, 0, 4096 - sizeof event};
    std::string bytes(reinterpret_cast<const char*>(&event), sizeof event);
    return bytes + std::string(event.len, 'x');
}

TEST(KeptDescriptors, TheWatchNeverReadsBlocksOnOrClosesAFileTheHostPutAtItsNumber) {
    enum class Host { kEmptyPipe, kPipeOfRecords, kFileOfRecords };
    struct Case {
        const char* what;
        Host host;
    } cases[] = {
        {"a pipe with nothing in it and its writer open", Host::kEmptyPipe},
        {"a pipe holding bytes shaped as inotify records", Host::kPipeOfRecords},
        {"a file holding bytes shaped as inotify records", Host::kFileOfRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "acczh-CN.dll";
        fs::copy_file(Fixture("acczh-CN.dll"), path);
        const std::string records = InotifyShapedBytes();
        dir.Write("host.bin", records);
        EXPECT_TRUE(InAChild([&] {
            HINSTANCE held = Load(path);
            if (!held || Load(path) != held) return false;  // the path is watched now
            std::vector<int> watch = DescriptorsTo("anon_inode:inotify");
            if (watch.size() != 1) return false;
            int pipeEnds[2];
            if (pipe(pipeEnds) != 0) return false;
            if (c.host == Host::kPipeOfRecords) {
                if (write(pipeEnds[1], records.data(), records.size()) != (ssize_t)records.size()) {
                    return false;
                }
                close(pipeEnds[1]);
            }
            int host = c.host == Host::kFileOfRecords ? open((dir / "host.bin").c_str(), O_RDONLY)
                                                      : pipeEnds[0];
            if (dup2(host, watch[0]) != watch[0]) return false;
            struct stat before;
            fstat(watch[0], &before);

            fs::copy_file(Fixture("acczh-TW.dll"), path + ".new");
            fs::rename(path + ".new", path);
            HINSTANCE replaced = Load(path);  // the change is still seen
            struct stat after;
            int queued = -1;
            bool same = fstat(watch[0], &after) == 0 && after.st_ino == before.st_ino &&
                        after.st_dev == before.st_dev;
            bool unread = c.host == Host::kFileOfRecords
                              ? lseek(watch[0], 0, SEEK_CUR) == 0
                              : ioctl(watch[0], FIONREAD, &queued) == 0 &&
                                    queued == (c.host == Host::kEmptyPipe ? 0 : 4096);
            return replaced && replaced != held && String(replaced, 1) == u"您好" && same && unread;
        }));
    }
}

// A child that closed everything, opened its own file at a held module's number and then
// releases the module it inherited: its own file stays open, and the path still loads.
TEST(KeptDescriptors, AHeldModuleNeverClosesAFileTheHostPutAtItsNumber) {
    TempDir dir;
    const std::string path = dir / "acczh-CN.dll";
    fs::copy_file(Fixture("acczh-CN.dll"), path);
    Module held(Load(path));
    ASSERT_NE(held.get(), nullptr);
    std::vector<int> kept = DescriptorsTo(path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(InAChild([&] {
        HINSTANCE inherited = held.get();
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // The same file: only the open file, not its inode, tells the two apart.
        int mine = open(path.c_str(), O_RDONLY);
        if (mine < 0 || (mine != kept[0] && dup2(mine, kept[0]) != kept[0])) return false;
        HINSTANCE again = Load(path);
        bool loaded = again && String(again, 1) == u"你好";
        ModuleFree(again);
        ModuleFree(inherited);
        return loaded && fcntl(kept[0], F_GETFD) != -1;
    }));
    EXPECT_EQ(String(held.get(), 1), u"你好");
}

// After a chroot the same absolute path names another file: no kept answer of the old root
// serves. Needs root, and runs in a child, which keeps the new root.
TEST(ChangedRoot, AHeldModulePathIsLookedUpUnderTheNewRoot) {
    if (geteuid() != 0) {
        std::cout << "[ skipped  ] chroot needs root\n";
        return;
    }
    TempDir dir;
    fs::create_directory(dir / "Resources");
    const std::string path = dir / "Resources/acczh-CN.dll";
    fs::copy_file(Fixture("acczh-CN.dll"), path);
    const std::string root = dir / "root";
    fs::create_directories(root + path.substr(0, path.rfind('/')));
    fs::copy_file(Fixture("acczh-TW.dll"), root + path);
    EXPECT_TRUE(InAChild([&] {
        HINSTANCE held = Load(path);
        if (!held || Load(path) != held) return false;  // watched and kept
        if (chroot(root.c_str()) != 0 || chdir("/") != 0) return false;
        HINSTANCE moved = Load(path);
        return moved && moved != held && String(moved, 1) == u"您好";
    }));
}

}  // namespace
