// The Win32 process and system seam: the system directory, the host executable's path and the
// session.
#include "platform/win32/windows.h"

#include "platform/platform.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

using namespace ml::platform;

TEST(Process, SystemDirectoryHasNoTrailingSeparatorAndAsksForRoom) {
    WCHAR directory[MAX_PATH];
    UINT length = SystemDirectory(directory, MAX_PATH);
    // A length above 3 keeps the index length - 1 in range and ensures that the capacity of 3 used
    // below is too small.
    ASSERT_GT(length, 3u);
    EXPECT_EQ(wcslen(directory), length);
    EXPECT_NE(L'\\', directory[length - 1]);
    // When the buffer is too small, the result counts the terminator too: a 19-character path
    // gives 19 on success and 20 here.
    EXPECT_EQ(length + 1, SystemDirectory(directory, 3));
#ifdef _WIN64
    WCHAR wow64[MAX_PATH];
    ASSERT_GT(::GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
    EXPECT_STREQ(wow64, directory) << "the 32-bit system directory, as the 32-bit DLL's";
#endif
}

TEST(Process, HostExecutablePathIsCutAndAlwaysTerminated) {
    WCHAR full[MAX_PATH];
    DWORD length = HostExecutablePath(full, MAX_PATH);
    // At least 6 characters need 7 units with the terminator, so the 6-unit buffer below must cut
    // the path.
    ASSERT_GT(length, 5u);
    EXPECT_EQ(wcslen(full), length);
    EXPECT_EQ(0, _wcsicmp(full + length - 4, L".exe"));

    WCHAR cut[6];
    // The filler is nonzero, so the comparison below finds a terminator only if the call wrote
    // one.
    wmemset(cut, L'#', 6);
    EXPECT_EQ(5u, HostExecutablePath(cut, 6));
    EXPECT_EQ(std::wstring(full, 5), cut);

    WCHAR one[1] = {L'#'};
    EXPECT_EQ(0u, HostExecutablePath(one, 1));
    EXPECT_EQ(L'\0', one[0]);
}

TEST(Process, SessionIdIsTheProcessSession) {
    DWORD expected = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(::GetCurrentProcessId(), &expected));
    // Starts unlike expected's 0, which is itself a valid session, so a call that succeeds without
    // writing is caught.
    DWORD session = 0xFFFFFFFF;
    EXPECT_TRUE(ProcessSessionId(&session));
    EXPECT_EQ(expected, session);
}

}  // namespace
