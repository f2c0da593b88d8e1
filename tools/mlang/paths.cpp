// paths and --version: where this build of the library looks, and which build it is.
#include "mlang.h"

#include "catalog/catalog.h"
#include "formats/locale_names.h"

#include "language/language.h"
#include "platform/platform.h"

#include <stdio.h>

namespace mlang {

namespace {

// A registry value as the library reads it, or "" when it is missing, empty or too large.
std::string RegistryValue(const WCHAR* key, const WCHAR* name, DWORD bytes) {
    // RegistryOpen gives a false handle when the key cannot be opened, and then there is nothing
    // to close.
    ml::platform::RegistryKey opened = ml::platform::RegistryOpen(key);
    if (!opened) return std::string();
    // One WCHAR more than bytes holds, so a value that fills all of them still leaves room for the
    // terminator written below. The query is told bytes, not the size of the buffer, so a value
    // over the library's limit is not taken.
    std::vector<WCHAR> data(bytes / sizeof(WCHAR) + 1, 0);
    DWORD size = bytes;
    long status = ml::platform::RegistryQuery(opened, name, data.data(), &size);
    // Closed before status is looked at, so the failing return does not leave the key open.
    ml::platform::RegistryClose(opened);
    if (status != 0) return std::string();
    // The text is ended where the query says the data stops, since a registry value need not carry
    // its own terminator. The index is held to the last element, so no reported size can place the
    // zero outside data.
    data[size / sizeof(WCHAR) < data.size() ? size / sizeof(WCHAR) : data.size() - 1] = 0;
    return ToUtf8(data.data());
}

std::string OrNone(const std::string& value) { return value.empty() ? "(none)" : value; }

void Line(const std::string& label, const std::string& value) {
    // Values start at column 18: "host:" is 5 characters and gets 13 spaces. A label longer than
    // 16 characters leaves no space before its value.
    const size_t kColumn = 18;
    std::string padded = label + ":";
    if (padded.size() < kColumn) padded.append(kColumn - padded.size(), ' ');
    Print(padded + value + "\n");
}

}  // namespace

std::string VersionLine() {
#ifdef _WIN32
    const char* backend = "Windows, 32-bit";
#else
    const char* backend = "Linux";
#endif
    return std::string("mlang ") + MLANG_VERSION + " (MultiLang " + MLANG_VERSION + ", " +
           backend + ")";
}

int Paths(const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    if (!ParseArguments(args, {}, {}, arguments, error)) return UsageError(error);
    if (!arguments.positional.empty()) return UsageError("paths takes no arguments");

    WCHAR directory[ml::kPathCapacity] = {0};
    UINT length = ml::platform::SystemDirectory(directory, ml::kPathCapacity);
    std::string system = length > 0 && length < ml::kPathCapacity ? ToUtf8(directory) : "";
    Line("system directory", OrNone(system));
    WCHAR web[ml::kPathCapacity] = {0};
    if (ml::ComposeWebDirectory(web)) Line("web resources", ToUtf8(web));
    DWORD session = 0;
    bool known = ml::platform::ProcessSessionId(&session);
    Line("login file", LoginFilePath() + " (session " + std::to_string(session) +
                           (known ? "" : ", unknown") + ")");
    for (const auto& location : PlatformLocations()) Line(location.first, location.second);

    std::string install = RegistryValue(ml::kInstallPathKey, ML_TEXT(""), ml::kInstallPathBytes);
    Line("install path", OrNone(install));
    // Where loads look: the library's own reading of the install path, which drops an unsafe one.
    WCHAR installPath[ml::kPathCapacity];
    ml::ReadInstallPath(installPath);
    WCHAR resources[ml::kPathCapacity] = {0};
    bool composed = ml::ComposeInstallDirectory(resources, installPath) && resources[0];
    Line("resources", composed ? ToUtf8(resources) : "(none: modules are loaded by bare file name)");
    Line("default language",
         OrNone(RegistryValue(ml::kSetupKey, ML_TEXT("DefaultLanguage"), ml::kLanguageBytes)));
    uint16_t systemLanguage = ml::platform::SystemDefaultLangID();
    std::string tag = ml::formats::TagOfLangID(systemLanguage);
    char hex[8];
    snprintf(hex, sizeof(hex), "0x%04X", systemLanguage);
    Line("system language", (tag.empty() ? "" : tag + " ") + "(" + hex + ")");
    WCHAR host[ml::kPathCapacity] = {0};
    ml::platform::HostExecutablePath(host, ml::kPathCapacity);
    Line("host", OrNone(ToUtf8(host)));
    // What paths shows is where the library looks: what is wrong there is told, not failed on.
    Diagnosis diagnosis;
    DiagnoseRegistry(diagnosis);
    DiagnoseLocaleFile(diagnosis);
    diagnosis.Tell();
    return kDone;
}

}  // namespace mlang
