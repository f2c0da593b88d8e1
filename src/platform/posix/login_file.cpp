// The login language file on POSIX, read with pugixml: the caller's query is evaluated as the
// XPath it is, on the document node.
#include "formats/utf.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace ml {
namespace posix {

namespace {
const long kSOk = 0;
const long kEFail = static_cast<long>(0x80004005u);
const long kEPointer = static_cast<long>(0x80004003u);
const long kEOutOfMemory = static_cast<long>(0x8007000Eu);

// A login file holds a handful of elements; anything larger is not one and counts as not
// well-formed.
const off_t kMaxLoginFileBytes = 1 << 20;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The file's bytes; false when there is no regular file of a sane size to read, which the caller
// treats as a missing file. O_NONBLOCK keeps a FIFO planted at the path from stalling the open.
bool ReadLoginFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size > kMaxLoginFileBytes) return false;
    // The file may have grown since fstat; what goes beyond the size seen is not read.
    return ReadWholeFile(file.get(), static_cast<size_t>(st.st_size), bytes);
}

long CopyLanguage(const char* value, WCHAR* language, size_t capacity) {
    std::u16string text;
    if (!formats::ToUtf16(value, strlen(value), text)) return kEOutOfMemory;
    if (text.empty() || capacity == 0) return kSOk;
    size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(language, length);
    language[length] = 0;
    return kSOk;
}

long Read(LPCWSTR path, LPCWSTR query, WCHAR* language, size_t capacity) {
    std::string pathUtf8;
    std::string queryUtf8;
    if (!formats::ToUtf8(path, pathUtf8) || !formats::ToUtf8(query, queryUtf8)) return kEOutOfMemory;

    std::vector<uint8_t> bytes;
    if (!ReadLoginFile(pathUtf8, bytes)) return kSOk;
    // parse_default leaves out parse_doctype: a DOCTYPE is skipped, its entities never defined,
    // and nothing but this file is ever opened.
    pugi::xml_document document;
    pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (parsed.status == pugi::status_out_of_memory) return kEOutOfMemory;
    if (!parsed) return kSOk;

    pugi::xpath_query compiled(queryUtf8.c_str());
    // A query that does not compile, or selects no nodes, is refused as the XML reader does.
    if (!compiled || compiled.return_type() != pugi::xpath_type_node_set) return kEFail;
    pugi::xpath_node found = document.select_node(compiled);
    if (!found) return kSOk;
    // Only an element has attributes; any other node is the reader's missing collection.
    if (found.attribute() || found.node().type() != pugi::node_element) return kEPointer;
    pugi::xml_attribute name = found.node().attribute("name");
    if (!name) return kSOk;
    return CopyLanguage(name.value(), language, capacity);
}
}  // namespace

}  // namespace posix

namespace platform {

long ReadLoginLanguage(LPCWSTR path, LPCWSTR query, WCHAR* language, size_t capacity) {
    if (!path || !query || (!language && capacity != 0)) return posix::kEPointer;
    try {
        return posix::Read(path, query, language, capacity);
    } catch (const std::bad_alloc&) {
        return posix::kEOutOfMemory;
    } catch (...) {
        // pugixml's xpath_exception, or anything else the reader throws.
        return posix::kEFail;
    }
}

}  // namespace platform
}  // namespace ml
