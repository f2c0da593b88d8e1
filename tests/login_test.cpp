// Hosts of a known kind take their language from the session's login file. Each case runs a
// copy of the probe program under the executable name that marks the kind.
#include "support/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdlib.h>

using namespace mltest;

namespace {

// Runs a probe program as if it were a real host and judges the library by the lines the probe
// prints. A test first writes or removes the login file; RunAs then copies the probe under the
// wanted name, runs it to its end and parses the output into a ProbeResult. The order matters,
// since the probe is a separate process that has finished when RunAs returns. The fixture's
// registry default, ja-JP, is there to show whether the registry was consulted.
struct ProbeResult {
    // Stays -1 if the probe prints no result line, so a silent probe matches neither the 1 nor the
    // 0 that tests expect.
    int result = -1;
    std::string path, error;
    std::vector<std::string> trace;
};

class LoginFile : public ::testing::Test {
protected:
    LoginFile() { machine.Store().Set(kSetupKey, "DefaultLanguage", "ja-JP"); }

    // Runs the probe as relativePath (directories allowed) inside the test's folder.
    ProbeResult RunAs(const std::string& relativePath) {
        std::string program = machine.Dir().File(relativePath);
        CopyFile(ProgramDirectory() + Separator() + kProbe, program);
#ifdef _WIN32
        std::string dir = std::filesystem::path(program).parent_path().string();
        // Windows looks for a program's libraries in the program's own directory first, so the
        // library has to travel with the copy, into a subdirectory too.
        CopyFile(ProgramDirectory() + "\\" + MULTILANG_TESTING_LIBRARY, dir + "\\" + MULTILANG_TESTING_LIBRARY);
        std::string arguments;
#else
        // The copy is started as a program, so it needs the execute permission.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        std::string arguments = "\"" + SystemDirectory() + "\" \"" + RegistryStoreFile() + "\"";
#endif
        int exitCode = 0;
        std::string output = RunProgram(program, arguments, &exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        ProbeResult probe;
        size_t start = 0;
        while (start < output.size()) {
            // A last line without a newline still counts: end becomes the output's size, and start
            // then passes it and ends the loop.
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            std::string line = output.substr(start, end - start);
            // Text output on Windows ends lines with "\r\n"; a "\r" left in place would spoil each
            // comparison of a path or error.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            start = end + 1;
            if (line.rfind("result=", 0) == 0) probe.result = atoi(line.c_str() + 7);
            if (line.rfind("path=", 0) == 0) probe.path = line.substr(5);
            // Trace lines add up, while for the other keys the last line wins. The newline lost in
            // splitting is put back because the expected trace text ends with one.
            if (line.rfind("trace=", 0) == 0) probe.trace.push_back(line.substr(6) + "\n");
            if (line.rfind("error=", 0) == 0) probe.error = line.substr(6);
        }
        return probe;
    }

    static constexpr const char* kProbe = MULTILANG_HOST_PROBE;
    Machine machine;
};

// The order of entries matters: two wrong candidates surround the DP entry that must win. The EA
// name has 14 characters, so cutting it to 11 gives "en-US-abcde".
const char kKinds[] = R"(<?xml version="1.0"?>
<z9login>
  <languageid subid="dp" name="xx-XX"/>
  <languageid subid="DP" name="zh-TW"/>
  <languageid subid="DP" name="ja-JP"/>
  <languageid subid="AA" name=" zh-CN "/>
  <languageid subid="EA" name="en-US-abcdefgh"/>
</z9login>
)";

TEST_F(LoginFile, EachHostKindReadsItsOwnLanguage) {
    WriteLoginFile(kKinds);
    struct Case {
        const char* program;
        const char* kind;
        const char* file;
    } cases[] = {
        {"PORTAL.EXE", "DP", "acczh-TW.dll"},       // the first DP wins, "dp" does not match
        {"portal.exe", "DP", "acczh-TW.dll"},       // the path is compared upper-cased
        {"ADMIN.EXE", "AA", "acc zh-CN .dll"},      // spaces are kept
        {"XADMIN.EXE", "AA", "acc zh-CN .dll"},     // a plain search anywhere in the path
        {"Z9EAI.EXE", "EA", "accen-US-abcde.dll"},  // cut to 11 characters
        {"Z9EAIRM.EXE", "EA", "accen-US-abcde.dll"},
        {"ADMIN.EXE.d/PORTAL.EXE", "DP", "acczh-TW.dll"},  // the table's first row decides
    };
    for (const Case& c : cases) {
        ProbeResult probe = RunAs(c.program);
        EXPECT_EQ(probe.result, 1) << c.program;
        EXPECT_EQ(probe.path, c.file) << c.program;
        // The trace is matched letter for letter, spelling included, so this text must change
        // together with the library's.
        EXPECT_NE(std::find(probe.trace.begin(), probe.trace.end(),
                            std::string("Cureent process:") + c.kind + "\n"),
                  probe.trace.end())
            << c.program;
    }
}

TEST_F(LoginFile, HostOfNoKindTakesTheRegistry) {
    WriteLoginFile(kKinds);
    ProbeResult probe = RunAs("other.exe");
    EXPECT_EQ(probe.path, "accja-JP.dll");
    ASSERT_FALSE(probe.trace.empty());
    // Without this flag the test would pass when no such trace line appears at all.
    bool traced = false;
    for (const std::string& line : probe.trace) {
        if (line.rfind("Cureent process:", 0) == 0) {
            traced = true;
            EXPECT_NE(line.find("OTHER.EXE"), std::string::npos) << "the upper-cased path: " << line;
        }
    }
    EXPECT_TRUE(traced);
}

TEST_F(LoginFile, NoLanguageFailsWithoutTheRegistry) {
    const char* files[] = {
        nullptr,  // missing
        "<z9login><languageid subid='DP'/></z9login>",
        "<z9login><languageid subid='DP' name=''/></z9login>",
        "<z9login><languageid subid='AA' name='zh-CN'/></z9login>",
        "<z9login><languageid subid='DP' name='zh-TW'>",  // not well-formed
        "<z9login><languageid subid='DP' name='..\\x'/></z9login>",  // may not enter a path
    };
    for (const char* xml : files) {
        // The file outlives a round, so the case for a missing file must remove it.
        if (xml) WriteLoginFile(xml); else RemoveLoginFile();
        ProbeResult probe = RunAs("PORTAL.EXE");
        // With ja-JP in the registry, a fall back to it would give a result of 1 here.
        EXPECT_EQ(probe.result, 0) << (xml ? xml : "missing");
        EXPECT_EQ(probe.error, "") << "the thread's message stays as it was";
    }
}

// Through the library as a host reads it: a file in the code page its declaration names, and
// names read as the XML component reads them.
TEST_F(LoginFile, ReadsWhatTheXmlComponentReads) {
    const char* files[] = {
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<z9login><!-- \xC4\xE3 -->"
        "<languageid subid=\"DP\" name=\"zh-CN\"/></z9login>",
        "<z9login xmlns=\"urn:x\"><languageid subid=\"DP\" name=\"zh-CN\"/></z9login>",
        "<z9login xmlns:xml=\"urn:x\" xmlns:p=\"\"><q:x/>"
        "<languageid subid=\"DP\" name=\"zh-CN\"/></z9login>",
    };
    for (const char* xml : files) {
        WriteLoginFile(xml);
        EXPECT_EQ(RunAs("PORTAL.EXE").path, "acczh-CN.dll") << xml;
    }
}

TEST_F(LoginFile, DoctypeAndEntitiesAreNeverExpanded) {
    std::string secret = machine.Dir().File("secret.txt");
    // The entity's target holds a usable language, so an expansion would show up as acczh-TW.dll.
    machine.Dir().Write("secret.txt", "zh-TW");
    WriteLoginFile("<?xml version='1.0'?>\n<!DOCTYPE z9login [<!ENTITY x SYSTEM 'file://" + secret +
                   "'>]>\n<z9login><languageid subid='DP' name='&x;'/></z9login>");
    ProbeResult probe = RunAs("PORTAL.EXE");
    EXPECT_NE(probe.path, "acczh-TW.dll");
}

// Run by the Windows build with the XML component switched off (MULTILANG_TEST_NO_XML set).
TEST_F(LoginFile, MissingXmlComponentIsAnInvalidPointer) {
    if (!getenv("MULTILANG_TEST_NO_XML")) GTEST_SKIP() << "runs only without the XML component";
    WriteLoginFile(kKinds);
    ProbeResult probe = RunAs("PORTAL.EXE");
    EXPECT_EQ(probe.result, 0);
    // Wine has no text for 0x80004003, so the fallback text stands.
    EXPECT_TRUE(probe.error == "Unknown error 0x80004003" || probe.error == "Invalid pointer")
        << probe.error;
}

}  // namespace
