#include "support/environment.h"

#include <filesystem>
#include <fstream>
#include <stdio.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace mltest {

const char kInstallPathKey[] = "SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath";
const char kSetupKey[] = "SOFTWARE\\Talvor\\WF\\V8.610\\Setup";

namespace {

std::string ProcessPath() {
#ifdef _WIN32
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
#else
    // Needs a mounted /proc; read_symlink throws when the link cannot be read.
    return fs::read_symlink("/proc/self/exe").string();
#endif
}

#ifdef _WIN32
// Goes through W, so invalid UTF-8 throws std::invalid_argument before it can reach the registry.
std::wstring Wide(const std::string& utf8) {
    WString w = W(utf8);
    return std::wstring(w.begin(), w.end());
}

// The library reads the 32-bit view, from either DLL: the values go there only.
const REGSAM kView = KEY_WOW64_32KEY;

void DeleteTree(const std::string& key) {
    const size_t last = key.rfind('\\');
    HKEY parent;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key.substr(0, last)).c_str(), 0,
                      KEY_ALL_ACCESS | kView, &parent) != ERROR_SUCCESS) {
        return;
    }
    RegDeleteTreeW(parent, Wide(key.substr(last + 1)).c_str());
    RegCloseKey(parent);
}
#else
// The store the library reads on POSIX: one file per test process.
const std::string& StoreFile() {
    static TempDir dir;
    static std::string file = dir.File("registry.reg");
    return file;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The text a\b is written as a\\b, so that the closing quote and the backslashes of a path
        // read back as meant.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A value's data as regedit exports it: a quoted string, or hex(type) bytes wrapped over lines.
std::string Data(unsigned type, const std::string& text) {
    if (type == 1) return "\"" + Escape(text) + "\"";
    char number[12];
    // The type is written in hexadecimal without a prefix: type 7 gives hex(7): and type 11 gives
    // hex(b):.
    snprintf(number, sizeof number, "%x", type);
    std::string out = std::string("hex(") + number + "):";
    char byte[4];
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the cast a byte such as 0x80 would be widened as a negative number where char is
        // signed, giving ffffff80 cut to fff by the small buffer.
        snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(text[i]));
        out += byte;
        // The line is wrapped after the bytes at i = 15, 31 and so on, and the last byte gets no
        // comma. Seventeen bytes make two lines, while sixteen stay on one.
        if (i + 1 < text.size()) out += (i % 16 == 15) ? ",\\\r\n  " : ",";
    }
    return out;
}
#endif

}  // namespace

// Publishing the empty map wipes what an earlier test left behind.
Registry::Registry() { Publish(); }

Registry::~Registry() {
    Clear();
}

void Registry::Set(const std::string& key, const std::string& name, const std::string& value) {
    m_values[key][name] = Value{1, value};
    Publish();
}

void Registry::SetTyped(const std::string& key, const std::string& name, unsigned type,
                        const std::string& bytes) {
    m_values[key][name] = Value{type, bytes};
    Publish();
}

void Registry::Remove(const std::string& key, const std::string& name) {
    // Indexing makes the key when it is absent, so the key is published even when no value is left
    // in it.
    m_values[key].erase(name);
    Publish();
}

void Registry::CreateKey(const std::string& key) {
    // Indexing is enough to insert an empty entry; a key that is already there keeps its values.
    m_values[key];
    Publish();
}

void Registry::Clear() {
#ifdef _WIN32
    // Publish deletes just the two known keys, so the other keys a test has set must go here,
    // while the map still names them.
    for (auto& entry : m_values) DeleteTree(entry.first);
#endif
    m_values.clear();
    Publish();
}

void Registry::Publish() {
#ifdef _WIN32
    DeleteTree(kInstallPathKey);
    DeleteTree(kSetupKey);
    for (auto& key : m_values) {
        HKEY handle;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key.first).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | kView, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
            continue;
        }
        for (auto& value : key.second) {
            const Value& v = value.second;
            // Only a REG_SZ value is text; the others are their bytes as they stand.
            std::wstring text = v.type == REG_SZ ? Wide(v.text) : std::wstring();
            const BYTE* data = reinterpret_cast<const BYTE*>(v.text.data());
            DWORD size = static_cast<DWORD>(v.text.size());
            if (v.type == REG_SZ) {
                data = reinterpret_cast<const BYTE*>(text.c_str());
                size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
            }
            RegSetValueExW(handle, Wide(value.first).c_str(), 0, v.type, data, size);
        }
        RegCloseKey(handle);
    }
#else
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (auto& key : m_values) {
        text += "[HKEY_LOCAL_MACHINE\\" + key.first + "]\r\n";
        for (auto& value : key.second) {
            text += (value.first.empty() ? std::string("@") : "\"" + Escape(value.first) + "\"") +
                    "=" + Data(value.second.type, value.second.text) + "\r\n";
        }
        text += "\r\n";
    }
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << text;
    MultiLangSeamSetLocations(nullptr, StoreFile().c_str(), nullptr);
#endif
}

std::string RegistryStoreFile() {
#ifdef _WIN32
    return "";
#else
    return StoreFile();
#endif
}

char Separator() {
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string SystemDirectory() {
#ifdef _WIN32
    char path[MAX_PATH];
#ifdef _WIN64
    GetSystemWow64DirectoryA(path, MAX_PATH);  // the library's, from either DLL
#else
    GetSystemDirectoryA(path, MAX_PATH);
#endif
    return path;
#else
    static TempDir dir;
    static bool placed = (MultiLangSeamSetLocations(dir.Path().c_str(), nullptr, nullptr), true);
    (void)placed;
    return dir.Path();
#endif
}

std::string LoginFilePath() {
#ifdef _WIN32
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
#else
    unsigned session = 0;
#endif
    // Session 0 gives TLCOMSQL/z9Login0.lng below the system directory.
    return SystemDirectory() + Separator() + "TLCOMSQL" + Separator() + "z9Login" +
           std::to_string(session) + ".lng";
}

void WriteLoginFile(const std::string& xml) {
    // The stream does not create folders, so TLCOMSQL has to exist first.
    fs::create_directories(fs::path(LoginFilePath()).parent_path());
    std::ofstream(LoginFilePath(), std::ios::binary | std::ios::trunc) << xml;
}

void RemoveLoginFile() {
    std::error_code ignored;
    // This form reports a failed delete through the error code. ~Machine calls it, and an
    // exception leaving a destructor would end the program.
    fs::remove(LoginFilePath(), ignored);
}

std::string ProgramDirectory() { return fs::path(ProcessPath()).parent_path().string(); }

std::string FixtureDirectory() { return ProgramDirectory() + Separator() + "fixtures"; }

void CopyFile(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::string RunProgram(const std::string& program, const std::string& arguments, int* exitCode) {
    std::string command = "\"" + program + "\" " + arguments;
#ifdef _WIN32
    // _popen hands the line to cmd.exe, which strips the first and last quote of such a line. The
    // extra pair is the one it takes, leaving the quotes around the program.
    command = "\"" + command + "\"";
    FILE* pipe = _popen(command.c_str(), "r");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    std::string output;
    if (!pipe) {
        *exitCode = -1;
        return output;
    }
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, n);
#ifdef _WIN32
    *exitCode = _pclose(pipe);
#else
    // pclose gives a wait status, not an exit code. A program ended by a signal has no exit code
    // and is reported as -1.
    int status = pclose(pipe);
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return output;
}

Machine::Machine() {
    // Called for its effect: on POSIX the first call points the library at the temporary system
    // directory.
    SystemDirectory();
    SetSystemLocale("en_US");
    RemoveLoginFile();
    SetWebClientLang(ML_TEXT(""));
}

// After this body the members go in reverse order, so m_registry is cleared before m_dir removes
// its files.
Machine::~Machine() {
    RemoveLoginFile();
    SetWebClientLang(ML_TEXT(""));
}

bool Machine::SetSystemLocale(const std::string& locale) {
#ifdef _WIN32
    return locale == "en_US";
#else
    // "zh_TW" becomes the line LANG=zh_TW.UTF-8.
    m_dir.Write("locale", "LANG=" + locale + ".UTF-8\n");
    MultiLangSeamSetLocations(nullptr, nullptr, m_dir.File("locale").c_str());
    return true;
#endif
}

std::string Machine::InstallWith(const std::initializer_list<const char*>& modules) {
    std::string install = m_dir.File("install");
    for (const char* module : modules) {
        CopyFile(FixtureDirectory() + Separator() + module,
                 install + Separator() + "Resources" + Separator() + module);
    }
    // The copies have already made this folder unless modules is empty; then the caller gets an
    // install folder without Resources.
    fs::create_directories(install);
    return install;
}

}  // namespace mltest
