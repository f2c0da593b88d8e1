// The files only the POSIX backend reads, told as its readers see them: the registry store, read
// by the library's own parser in its diagnosing form, the locale file and the login file's XML.
#include "mlang.h"

#include "base/errors.h"
#include "formats/locale_names.h"
#include "formats/registry_export.h"
#include "platform/posix/locations.h"

#include <expat.h>

namespace mlang {

namespace {

// The store file's cap, as the backend's.
const size_t kLargestStore = 16 << 20;
const size_t kLargestLocaleFile = 64 << 10;

bool Absent(DWORD error) {
    return error == ml::errors::kErrorFileNotFound || error == ml::errors::kErrorPathNotFound;
}

// XML_Parser freed as it goes.
struct ExpatParser {
    XML_Parser parser;
    explicit ExpatParser(const char* encoding) : parser(XML_ParserCreate(encoding)) {}
    ~ExpatParser() {
        if (parser) XML_ParserFree(parser);
    }
};

}  // namespace

bool DiagnoseStoreFile(Diagnosis& out, std::string& store) {
    store = ml::posix::RegistryFilePath();
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    if (!ReadInputFile(store, kLargestStore, bytes, error)) {
        if (Absent(error)) {
            out.Note(store + " does not exist: the registry store holds the install path and "
                     "DefaultLanguage (a \"Windows Registry Editor Version 5.00\" file)");
        } else if (error == kErrorFileTooLarge) {
            out.Note(store + " is larger than 16 MiB: the library reads no value from it");
        } else {
            out.Note(store + " cannot be read: " + SystemErrorText(error, "the file"));
        }
        return false;
    }
    ml::formats::RegistryStore parsed;
    std::vector<ml::formats::RefusedLine> refused;
    bool isStore = ml::formats::ParseRegistryStore(bytes.data(), bytes.size(), parsed, refused);
    for (const ml::formats::RefusedLine& line : refused) {
        out.Note(store + ":" + std::to_string(line.line) + ": " + line.why);
    }
    return isStore;
}

void DiagnoseLocaleFile(Diagnosis& out) {
    const std::string& path = ml::posix::LocaleFilePath();
    const std::string english = ": the system language is en-US";
    std::vector<uint8_t> bytes;
    DWORD error = 0;
    if (!ReadInputFile(path, kLargestLocaleFile, bytes, error)) {
        if (Absent(error)) {
            out.Note(path + " does not exist" + english + " (write LANG=zh_CN.UTF-8 for zh-CN)");
        } else if (error == kErrorFileTooLarge) {
            out.Note(path + " is larger than 64 KiB, more than a locale file holds" + english);
        } else {
            out.Note(path + " cannot be read: " + SystemErrorText(error, "the file"));
        }
        return;
    }
    ml::formats::LocaleFileReading reading =
        ml::formats::ReadLocaleFileText(std::string(bytes.begin(), bytes.end()));
    for (size_t line : reading.unread) {
        out.Note(path + ":" + std::to_string(line) + ": not NAME=VALUE, so not read");
    }
    if (reading.locale.empty()) {
        out.Note(path + " sets none of LC_ALL, LC_MESSAGES and LANG" + english);
        return;
    }
    std::string language = reading.locale.substr(0, reading.locale.find_first_of("_.@"));
    uint16_t id = 0;
    if (language != "C" && language != "POSIX" && !ml::formats::LangIDOfTag(language, id)) {
        out.Note(path + ":" + std::to_string(reading.line) + ": " + reading.variable + "=" +
                 reading.locale + " names no language the library knows" + english);
    }
}

XmlVerdict ReadLoginXml(const ml::LoginText& text, size_t& line, std::string& why) {
    // The checked text is UTF-16 in the machine's order, as the library hands it to expat.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    ExpatParser expat("UTF-16LE");
#else
    ExpatParser expat("UTF-16BE");
#endif
    if (!expat.parser) return XmlVerdict::kUnknown;
    int bytes = static_cast<int>(text.size() * sizeof(WCHAR));
    if (XML_Parse(expat.parser, reinterpret_cast<const char*>(text.data()), bytes, XML_TRUE) ==
        XML_STATUS_OK) {
        return XmlVerdict::kWellFormed;
    }
    line = static_cast<size_t>(XML_GetCurrentLineNumber(expat.parser));
    why = XML_ErrorString(XML_GetErrorCode(expat.parser));
    return XmlVerdict::kNotWellFormed;
}

}  // namespace mlang
