// mlang's Win32 part: module files opened as data files, never run, and the copy of itself that
// answers as a host of another name.
#include "platform/win32/windows.h"

#include "mlang.h"

#include "frame/frame.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>

#include <algorithm>

namespace mlang {

namespace {

const int kStringCapacity = 65536;
const UINT kStringsPerBlock = 16;

BOOL CALLBACK CollectBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context) {
    // Block n holds strings (n - 1) * 16 to n * 16 - 1; string tables have no named blocks.
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<std::vector<UINT>*>(context)->push_back(
            static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
    }
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR context) {
    reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
    return TRUE;
}

// The counted strings of one block's entry, each one length unit and its text.
void ReadBlock(HMODULE module, HRSRC entry, UINT block, StringTable& out) {
    HGLOBAL data = LoadResource(module, entry);
    const WCHAR* units = data ? static_cast<const WCHAR*>(LockResource(data)) : nullptr;
    if (!units) return;
    size_t size = SizeofResource(module, entry) / sizeof(WCHAR);
    size_t position = 0;
    for (UINT i = 0; i < kStringsPerBlock && position < size; ++i) {
        size_t length = units[position++];
        if (length > size - position) return;
        if (length > 0) {
            out[(block - 1) * kStringsPerBlock + i] = WString(units + position, units + position + length);
        }
        position += length;
    }
}

std::wstring Wide(const std::string& utf8) {
    WString text = FromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

// One argument as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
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
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

class TemporaryCopy {
public:
    ~TemporaryCopy() {
        if (!file_.empty()) DeleteFileW(file_.c_str());
        if (!directory_.empty()) RemoveDirectoryW(directory_.c_str());
    }
    bool Make(const std::wstring& source, const std::wstring& name) {
        wchar_t base[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, base);
        if (length == 0 || length > MAX_PATH) return false;
        std::wstring directory = std::wstring(base) + L"mlang-host-" +
                                 std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount());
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
        for (UINT id = (block - 1) * kStringsPerBlock; id < block * kStringsPerBlock; ++id) {
            int length = LoadStringW(module, id, buffer.data(), kStringCapacity);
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

bool ReadModuleFileTable(const std::string& path, int language, ModuleTable& out, DWORD& error) {
    HMODULE module = LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        error = GetLastError();
        return false;
    }
    std::vector<UINT> blocks;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(6), CollectBlock,
                       reinterpret_cast<LONG_PTR>(&blocks));  // RT_STRING
    for (UINT block : blocks) {
        LPCWSTR name = MAKEINTRESOURCEW(block);
        std::vector<WORD> languages;
        EnumResourceLanguagesW(module, MAKEINTRESOURCEW(6), name, CollectLanguage,
                               reinterpret_cast<LONG_PTR>(&languages));
        // The entry FindResourceW takes is the one LoadStringW reads.
        HRSRC taken = FindResourceW(module, name, MAKEINTRESOURCEW(6));
        for (WORD id : languages) {
            if (std::find(out.held.begin(), out.held.end(), id) == out.held.end()) {
                out.held.push_back(id);
            }
            HRSRC entry = FindResourceExW(module, MAKEINTRESOURCEW(6), name, id);
            if (language == kLoaderLanguage ? entry == taken : id == language) {
                out.read.insert(id);
                if (language != kLoaderLanguage) ReadBlock(module, entry, block, out.strings);
            }
        }
    }
    if (language == kLoaderLanguage) ListModuleStrings(module, out.strings);
    FreeLibrary(module);
    return true;
}

std::vector<std::pair<std::string, std::string>> PlatformLocations() {
    return {{"registry", "HKEY_LOCAL_MACHINE, the system's own"}};
}

int RunAsHost(const std::string& executable, const std::vector<std::string>& args,
              std::string& error) {
    TemporaryCopy copy;
    if (!copy.Make(ModulePath(), Wide(executable))) {
        error = SystemErrorText(GetLastError());
        return -1;
    }
    std::wstring commandLine = Quote(copy.File());
    for (const std::string& arg : args) commandLine += L" " + Quote(Wide(arg));
    fflush(stdout);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(copy.File().c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        error = SystemErrorText(GetLastError());
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kFailed;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace mlang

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
