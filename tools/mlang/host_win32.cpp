// mlang's Win32 part: module files read by the library's PE reader, never mapped or run, and the
// copy of itself that answers as a host of another name.
#include "platform/win32/windows.h"

#include "mlang.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>

#include <algorithm>

namespace mlang {

namespace {

// A string resource stores its length in 16 bits, so at most 65535 characters; one more leaves
// room for the terminator LoadStringW writes, and no string is cut short.
const int kStringCapacity = 65536;
const UINT kStringsPerBlock = 16;

// Called once per string block; context is the vector that ListModuleStrings passes in. Returning
// TRUE keeps the enumeration going, also past a named block.
BOOL CALLBACK CollectBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context) {
    // Block n holds strings (n - 1) * 16 to n * 16 - 1; string tables have no named blocks.
    if (IS_INTRESOURCE(name)) {
        // For an integer resource the pointer value is itself the number and must not be
        // dereferenced.
        reinterpret_cast<std::vector<UINT>*>(context)->push_back(
            static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
    }
    return TRUE;
}

std::wstring Wide(const std::string& utf8) {
    WString text = FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument still needs its quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there each is doubled and one more escapes
        // the quote, so one backslash and a quote become three and a quote. Before other
        // characters they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        // A result that fills the buffer means the path was truncated, so the buffer doubles, from
        // 260 to 520 and on, until the length is below its size.
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

// Owns the directory and the copy in it. Each path is recorded only once its object has been
// created, so the destructor removes nothing that was there before. The file goes first, as
// RemoveDirectoryW takes only an empty directory.
class TemporaryCopy {
public:
    ~TemporaryCopy() {
        if (!file_.empty()) DeleteFileW(file_.c_str());
        if (!directory_.empty()) RemoveDirectoryW(directory_.c_str());
    }
    bool Make(const std::wstring& source, const std::wstring& name) {
        wchar_t base[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, base);
        // When the buffer is too small, GetTempPathW returns the size it needs, so a length over
        // MAX_PATH means base holds no path.
        if (length == 0 || length > MAX_PATH) return false;
        std::wstring directory = std::wstring(base) + L"mlang-host-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount());
        // Fails if the name is already taken, so an existing directory is never adopted.
        if (!CreateDirectoryW(directory.c_str(), nullptr)) return false;
        directory_ = directory;
        std::wstring file = directory + L"\\" + name;
        if (!CopyFileW(source.c_str(), file.c_str(), TRUE)) return false;
        file_ = file;
        return true;
    }
    const std::wstring& File() const { return file_; }

private:
    std::wstring directory_;
    std::wstring file_;
};

}  // namespace

void ListModuleStrings(HINSTANCE module, StringTable& out) {
    std::vector<UINT> blocks;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(6), CollectBlock,
                       reinterpret_cast<LONG_PTR>(&blocks));  // RT_STRING
    std::vector<wchar_t> buffer(kStringCapacity);
    for (UINT block : blocks) {
        // Block 5, for instance, covers identifiers 64 to 79.
        for (UINT id = (block - 1) * kStringsPerBlock; id < block * kStringsPerBlock; ++id) {
            int length = LoadStringW(module, id, buffer.data(), kStringCapacity);
            // Zero means an unused slot or an empty string; neither gets an entry.
            if (length > 0) out[id] = WString(buffer.data(), static_cast<size_t>(length));
        }
    }
}

bool ReadModuleFileStrings(const std::string& path, StringTable& out, DWORD& error) {
    ModuleTable table;
    if (!ReadModuleFileTable(path, kLoaderLanguage, table, error)) return false;
    out = std::move(table.strings);
    return true;
}

bool SyncToDisk(FILE* file) { return fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool ReadInputFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                   DWORD& error) {
    // Sharing for reading only keeps others from opening the file for writing while it is open
    // here, so the size taken below holds for the read.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    LARGE_INTEGER size;
    // Pipes and consoles are refused before any read. The size is set only when sized is true,
    // which is why the test below checks sized first.
    bool sized = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size);
    if (!sized || static_cast<ULONGLONG>(size.QuadPart) > limit) {
        error = sized ? kErrorFileTooLarge : ERROR_INVALID_DATA;
        CloseHandle(file);
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), 0);
    DWORD got = 0;
    // An empty file succeeds without a call to ReadFile.
    bool read = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                                           &got, nullptr) &&
                                  got == bytes.size());
    // The error is taken before CloseHandle, which could replace it.
    error = read ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return read;
}

// A module file is read whole and parsed by the PE reader, as on Linux: Wine's LoadStringW read
// past the section of a crafted module and crashed. Larger than the library takes, it is no
// module.
bool ReadModuleFileTable(const std::string& path, int language, ModuleTable& out, DWORD& error) {
    std::vector<uint8_t> image;
    if (!ReadInputFile(path, kLargestModule, image, error)) {
        if (error == kErrorFileTooLarge) error = ERROR_BAD_EXE_FORMAT;
        return false;
    }
    if (ImageModuleTable(image, language, out, error)) return true;
    // The code Windows gives a file that is no module, as the library's own load reports it.
    if (error == ERROR_BAD_FORMAT) error = ERROR_BAD_EXE_FORMAT;
    return false;
}

std::vector<std::pair<std::string, std::string>> PlatformLocations() {
    const std::vector<std::string>& given = LocationArguments();
    for (size_t i = 0; i + 1 < given.size(); i += 2) {
        if (given[i] == "--registry-store") {
            return {{"registry", given[i + 1] + ", standing for HKEY_LOCAL_MACHINE"}};
        }
    }
    return {{"registry", "HKEY_LOCAL_MACHINE, the system's own"}};
}

// Returns -1 with error set if the copy could not be made or started, otherwise the child's exit
// code.
int RunAsHost(const std::string& executable, const std::vector<std::string>& args,
              std::string& error) {
    TemporaryCopy copy;
    if (!copy.Make(ModulePath(), Wide(executable))) {
        error = SystemErrorText(GetLastError());
        return -1;
    }
    std::wstring commandLine = Quote(copy.File());
    for (const std::string& arg : args) commandLine += L" " + Quote(Wide(arg));
    // Parent and child write to the same output; flushing first keeps the parent's earlier text
    // ahead of the child's.
    fflush(stdout);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. Handle
    // inheritance must be TRUE for the standard handles above to reach the child.
    if (!CreateProcessW(copy.File().c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        error = SystemErrorText(GetLastError());
        return -1;
    }
    // The copy must outlive the child: Windows does not delete a running executable, so the
    // destructor can clean up only after this wait.
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stands as the result if the exit code cannot be read.
    DWORD code = kFailed;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace mlang

// Takes the arguments as UTF-16, so characters outside the active code page survive, and hands
// them on as UTF-8 without the program name.
int wmain(int argc, wchar_t** argv) {
    // Linked into the program, the library gets no DLL notifications: attach it by hand.
    if (!ml::OnLibraryEntry(1)) return mlang::Fail(mlang::kFailed, "the library did not start");
    _setmode(_fileno(stdout), _O_BINARY);  // UTF-8 and "\n" as written
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(mlang::ToUtf8(mlang::WString(argv[i], argv[i] + wcslen(argv[i]))));
    }
    int code = mlang::Run(args);
    fflush(stdout);
    ml::OnLibraryEntry(0);
    return code;
}
