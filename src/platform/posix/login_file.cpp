// The login language file on POSIX: its bytes decoded and checked as on every platform (code
// pages through glibc's iconv), the text parsed by expat, which checks XML 1.0 well-formedness,
// into a pugixml tree, on which the caller's query is evaluated as the XPath it is.
#include "base/wide.h"
#include "formats/utf.h"
#include "formats/login_text.h"
#include "platform/platform.h"
#include "platform/posix/file_io.h"
#include "platform/posix/path_watch.h"
#include "platform/posix/locations.h"
#include "platform/posix/win32_errors.h"

#include <errno.h>
#include <expat.h>
#include <iconv.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace ml {
namespace posix {

namespace {
const long kSOk = 0;
const long kEFail = static_cast<long>(0x80004005u);
const long kEPointer = static_cast<long>(0x80004003u);
const long kEOutOfMemory = static_cast<long>(0x8007000Eu);

enum class LoginBytes {
    kRead,
    kNone,        // no regular file at the path, or one too large: no language
    kUnreadable,  // a failure to open or read that may pass: no language this time
};

LoginBytes ReadLoginFile(const std::string& path, std::vector<uint8_t>& bytes) {
    struct stat st;
    FileDescriptor file = OpenRegularFile(path.c_str(), st);
    if (file.get() < 0) {
        DWORD error = Win32ErrorFromErrno(errno);
        bool absent = error == errors::kErrorFileNotFound || error == errors::kErrorPathNotFound;
        return absent ? LoginBytes::kNone : LoginBytes::kUnreadable;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxLoginFileBytes) {
        return LoginBytes::kNone;
    }
    // The file may have grown since fstat; what goes beyond the size seen is not read.
    return ReadWholeFile(file.get(), static_cast<size_t>(st.st_size), bytes)
               ? LoginBytes::kRead
               : LoginBytes::kUnreadable;
}

// iconv's name of a Windows code page the login text check asks for.
void IconvName(unsigned codePage, char (&name)[16]) {
    if (codePage > 28590 && codePage <= 28605) {
        snprintf(name, sizeof name, "ISO-8859-%u", codePage - 28590);
    } else {
        snprintf(name, sizeof name, "CP%u", codePage);
    }
}

class Converter {
public:
    Converter(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(m_descriptor);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return m_descriptor != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_descriptor; }

private:
    iconv_t m_descriptor;
};

LoginTextCheck DecodeCodePage(unsigned codePage, const uint8_t* bytes, size_t size, WCHAR* out,
                              size_t capacity, size_t& units) {
    char name[16];
    IconvName(codePage, name);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    Converter converter("UTF-16LE", name);
#else
    Converter converter("UTF-16BE", name);
#endif
    if (!converter.valid()) {
        return errno == ENOMEM ? LoginTextCheck::kOutOfMemory : LoginTextCheck::kNotWellFormed;
    }
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    size_t inLeft = size;
    char* written = reinterpret_cast<char*>(out);
    size_t outLeft = capacity * sizeof(WCHAR);
    // The second call writes what a converter that combines characters still holds; a byte it
    // does not map, or a sequence cut at the end, stops the first.
    if (iconv(converter.get(), &in, &inLeft, &written, &outLeft) == static_cast<size_t>(-1) ||
        iconv(converter.get(), nullptr, nullptr, &written, &outLeft) == static_cast<size_t>(-1)) {
        return LoginTextCheck::kNotWellFormed;
    }
    units = capacity - outLeft / sizeof(WCHAR);
    return LoginTextCheck::kPassed;
}

// expat's memory through operator new, so that it fails and is counted like the rest. Each
// block carries its size, which realloc needs.
const size_t kBlockHeader = alignof(std::max_align_t);

void* XmlAllocate(size_t size) {
    if (size > SIZE_MAX - kBlockHeader) return nullptr;
    char* block = static_cast<char*>(::operator new(size + kBlockHeader, std::nothrow));
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    return block + kBlockHeader;
}

void XmlRelease(void* pointer) {
    if (pointer) ::operator delete(static_cast<char*>(pointer) - kBlockHeader);
}

void* XmlReallocate(void* pointer, size_t size) {
    if (!pointer) return XmlAllocate(size);
    size_t old;
    memcpy(&old, static_cast<char*>(pointer) - kBlockHeader, sizeof old);
    void* moved = XmlAllocate(size);
    if (!moved) return nullptr;
    memcpy(moved, pointer, old < size ? old : size);
    XmlRelease(pointer);
    return moved;
}

const XML_Memory_Handling_Suite kXmlMemory = {XmlAllocate, XmlReallocate, XmlRelease};

class XmlParser {
public:
    explicit XmlParser(const char* encoding)
        : m_parser(XML_ParserCreate_MM(encoding, &kXmlMemory, nullptr)) {}
    ~XmlParser() {
        if (m_parser) XML_ParserFree(m_parser);
    }
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;
    XML_Parser get() const { return m_parser; }

private:
    XML_Parser m_parser;
};

// Builds the tree from expat's events. Text is gathered until the next event, since expat may
// hand one run of text over in pieces; whitespace alone makes no node, as in the XML component.
class TreeBuilder {
public:
    TreeBuilder(XML_Parser parser, pugi::xml_document& document)
        : m_parser(parser), m_current(document) {
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, StartElement, EndElement);
        XML_SetCharacterDataHandler(parser, Text);
        XML_SetCdataSectionHandler(parser, StartCdata, EndCdata);
        XML_SetCommentHandler(parser, Comment);
        XML_SetProcessingInstructionHandler(parser, Instruction);
        // The bytes were refused before for any declaration; should one get here, it stops all.
        XML_SetStartDoctypeDeclHandler(parser, Doctype);
        XML_SetEntityDeclHandler(parser, Entity);
    }
    bool OutOfMemory() const { return m_outOfMemory; }

private:
    static TreeBuilder& Of(void* self) { return *static_cast<TreeBuilder*>(self); }

    static void XMLCALL StartElement(void* self, const XML_Char* name,
                                     const XML_Char** attributes) {
        TreeBuilder& builder = Of(self);
        if (!builder.Flush()) return;
        try {
            if (builder.NamesOneAttributeTwice(attributes)) return builder.Refuse();
        } catch (const std::bad_alloc&) {
            return builder.Fail();
        }
        pugi::xml_node element = builder.m_current.append_child(pugi::node_element);
        if (!element || !element.set_name(name)) return builder.Fail();
        for (; attributes[0]; attributes += 2) {
            pugi::xml_attribute attribute = element.append_attribute(attributes[0]);
            if (!attribute || !attribute.set_value(attributes[1])) return builder.Fail();
        }
        builder.m_current = element;
    }

    static void XMLCALL EndElement(void* self, const XML_Char*) {
        TreeBuilder& builder = Of(self);
        if (!builder.Flush()) return;
        builder.m_current = builder.m_current.parent();
        builder.m_scopes.pop_back();
    }

    static void XMLCALL Text(void* self, const XML_Char* text, int length) {
        TreeBuilder& builder = Of(self);
        try {
            builder.m_text.append(text, static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            builder.Fail();
        }
    }

    static void XMLCALL StartCdata(void* self) {
        TreeBuilder& builder = Of(self);
        if (builder.Flush()) builder.m_inCdata = true;
    }

    static void XMLCALL EndCdata(void* self) {
        TreeBuilder& builder = Of(self);
        if (builder.Flush()) builder.m_inCdata = false;
    }

    static void XMLCALL Comment(void* self, const XML_Char* text) {
        Of(self).Append(pugi::node_comment, nullptr, text);
    }

    static void XMLCALL Instruction(void* self, const XML_Char* target, const XML_Char* data) {
        Of(self).Append(pugi::node_pi, target, data);
    }

    static void XMLCALL Doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
        XML_StopParser(Of(self).m_parser, XML_FALSE);
    }

    static void XMLCALL Entity(void* self, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
        XML_StopParser(Of(self).m_parser, XML_FALSE);
    }

    // expat reads no namespaces, so it lets pass two attributes whose prefixes name one URI
    // ("a:y" and "b:y"), which the XML component refuses. Prefixes no element declares stay
    // plain names, as there. Opens the element's scope of declared prefixes.
    bool NamesOneAttributeTwice(const XML_Char** attributes) {
        m_scopes.emplace_back();
        for (const XML_Char** a = attributes; a[0]; a += 2) {
            if (strncmp(a[0], "xmlns:", 6) == 0) m_scopes.back().emplace_back(a[0] + 6, a[1]);
        }
        std::vector<std::string> seen;
        for (const XML_Char** a = attributes; a[0]; a += 2) {
            const char* colon = strchr(a[0], ':');
            if (!colon) continue;
            std::string prefix(a[0], colon);
            const std::string* uri = prefix == "xmlns" ? nullptr : Namespace(prefix);
            if (!uri) continue;
            std::string key = *uri + '\n' + (colon + 1);  // no URI holds a raw line break
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) return true;
            seen.push_back(key);
        }
        return false;
    }

    const std::string* Namespace(const std::string& prefix) const {
        for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
            for (auto declared = scope->rbegin(); declared != scope->rend(); ++declared) {
                if (declared->first == prefix) return &declared->second;
            }
        }
        return nullptr;
    }

    void Append(pugi::xml_node_type type, const char* name, const char* value) {
        if (!Flush()) return;
        pugi::xml_node node = m_current.append_child(type);
        if (!node || (name && !node.set_name(name)) || !node.set_value(value)) Fail();
    }

    bool Flush() {
        if (m_outOfMemory) return false;
        bool blank = m_text.find_first_not_of(" \t\r\n") == std::string::npos;
        if (m_text.empty() || (blank && !m_inCdata)) {
            m_text.clear();
            return true;
        }
        pugi::xml_node node =
            m_current.append_child(m_inCdata ? pugi::node_cdata : pugi::node_pcdata);
        if (!node || !node.set_value(m_text.c_str())) {
            Fail();
            return false;
        }
        m_text.clear();
        return true;
    }

    void Fail() {
        m_outOfMemory = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    void Refuse() { XML_StopParser(m_parser, XML_FALSE); }

    XML_Parser m_parser;
    pugi::xml_node m_current;
    std::string m_text;
    std::vector<std::vector<std::pair<std::string, std::string>>> m_scopes;
    bool m_inCdata = false;
    bool m_outOfMemory = false;
};

// Parses text into document: kSOk when it is well-formed, S_FALSE when it is not.
const long kSFalse = 1;
long Parse(const LoginText& text, pugi::xml_document& document) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    XmlParser parser("UTF-16LE");
#else
    XmlParser parser("UTF-16BE");
#endif
    if (!parser.get()) return kEOutOfMemory;
    TreeBuilder builder(parser.get(), document);
    // Told an encoding, expat still takes the first bytes for a mark of another (a zero byte for
    // big-endian UTF-16, EF BB BF for UTF-8): a mark of the text's own order comes first, so that
    // it reads the text that was checked.
    const WCHAR mark = 0xFEFF;
    size_t bytes = text.size() * sizeof(WCHAR);  // at most 2 MiB: the file was at most 1 MiB
    if (XML_Parse(parser.get(), reinterpret_cast<const char*>(&mark), sizeof mark, XML_FALSE) ==
            XML_STATUS_OK &&
        XML_Parse(parser.get(), reinterpret_cast<const char*>(text.data()), static_cast<int>(bytes),
                  XML_TRUE) == XML_STATUS_OK) {
        return kSOk;
    }
    if (builder.OutOfMemory() || XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY) {
        return kEOutOfMemory;
    }
    return kSFalse;
}

// What the file says to one query: the reader's status and the language, cut to the caller's
// room only when it is handed over.
struct LoginAnswer {
    std::u16string query;
    long status = kSOk;
    std::u16string language;

    long Give(WCHAR* out, size_t capacity) const {
        if (status != kSOk || language.empty() || capacity == 0) return status;
        size_t length = language.size() < capacity - 1 ? language.size() : capacity - 1;
        language.copy(out, length);
        out[length] = 0;
        return kSOk;
    }
};

// Reads and evaluates the file; false when the answer may not stand for the file as it is (a
// read that failed, no memory).
bool Evaluate(const std::string& path, const char* query, LoginAnswer& answer) {
    std::vector<uint8_t> bytes;
    LoginBytes read = ReadLoginFile(path, bytes);
    if (read != LoginBytes::kRead) return read == LoginBytes::kNone;
    LoginText text;
    LoginTextCheck check = DecodeLoginText(bytes.data(), bytes.size(), text);
    if (check == LoginTextCheck::kOutOfMemory) {
        answer.status = kEOutOfMemory;
        return false;
    }
    if (check != LoginTextCheck::kPassed) return true;
    pugi::xml_document document;
    long parsed = Parse(text, document);
    if (parsed != kSOk) {
        if (parsed != kSFalse) answer.status = parsed;
        return parsed == kSFalse;
    }

    pugi::xpath_query compiled(query);
    // A query that does not compile, or selects no nodes, is refused as the XML reader does.
    if (!compiled || compiled.return_type() != pugi::xpath_type_node_set) {
        answer.status = kEFail;
        return true;
    }
    pugi::xpath_node found = document.select_node(compiled);
    if (!found) return true;
    // Only an element has attributes; any other node is the reader's missing collection.
    if (found.attribute() || found.node().type() != pugi::node_element) {
        answer.status = kEPointer;
        return true;
    }
    pugi::xml_attribute name = found.node().attribute("name");
    if (name && !formats::ToUtf16(name.value(), strlen(name.value()), answer.language)) {
        answer.status = kEOutOfMemory;
        return false;
    }
    return true;
}

// The answers of the file at one path, kept while its watch reports nothing since they were
// read: a host of a known kind resolves with no look at the file then.
const size_t kMaxLoginAnswers = 8;  // the host kinds ask three queries

struct LoginCache {
    std::mutex mutex;
    std::u16string path;
    std::string pathUtf8;
    unsigned long changes = 0;
    std::vector<LoginAnswer> answers;
};

LoginCache& TheLoginCache() {
    static LoginCache cache;
    return cache;
}

bool KeptAnswer(LoginCache& cache, LPCWSTR path, LPCWSTR query, WCHAR* language,
                size_t capacity, long& status) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.answers.empty() || !WideEqual(cache.path.data(), cache.path.size(), path)) {
        return false;
    }
    WatchLook look = LookAtWatch(cache.pathUtf8, WatchRead::kResolution);
    if (!look.watched || look.changes != cache.changes) return false;
    for (const LoginAnswer& answer : cache.answers) {
        if (!WideEqual(answer.query.data(), answer.query.size(), query)) continue;
        status = answer.Give(language, capacity);
        return true;
    }
    return false;
}

void KeepAnswer(LoginCache& cache, LPCWSTR path, const std::string& pathUtf8,
                unsigned long changes, LoginAnswer answer) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.path != path || cache.changes != changes) {
        cache.answers.clear();
        cache.path = path;
        cache.pathUtf8 = pathUtf8;
        cache.changes = changes;
    }
    if (cache.answers.size() < kMaxLoginAnswers) cache.answers.push_back(std::move(answer));
}

}  // namespace

void ForgetLoginAnswers() {
    LoginCache& cache = TheLoginCache();
    std::vector<LoginAnswer> released;  // freed once the lock is let go
    std::lock_guard<std::mutex> lock(cache.mutex);
    released.swap(cache.answers);
    cache.path.clear();
    cache.pathUtf8.clear();
}

namespace {

long Read(LPCWSTR path, LPCWSTR query, WCHAR* language, size_t capacity) {
    LoginCache& cache = TheLoginCache();
    long status;
    if (KeptAnswer(cache, path, query, language, capacity, status)) return status;

    std::string pathUtf8;
    std::string queryUtf8;
    if (!formats::ToUtf8(path, pathUtf8) || !formats::ToUtf8(query, queryUtf8)) return kEOutOfMemory;
    WatchLook before = LookAtWatch(pathUtf8, WatchRead::kResolution);
    LoginAnswer answer;
    answer.query = query;
    bool standing = Evaluate(pathUtf8, queryUtf8.c_str(), answer);
    // A file that cannot be watched is read at each call: no answer of it is kept.
    if (standing && before.watched) {
        // Events that came during the read are about bytes it may have missed.
        WatchLook after = LookAtWatch(pathUtf8, WatchRead::kNow);
        if (after.watched && after.changes == before.changes) {
            KeepAnswer(cache, path, pathUtf8, before.changes, answer);
        }
    }
    return answer.Give(language, capacity);
}
}  // namespace

}  // namespace posix

LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text) {
    return DecodeLoginText(bytes, size, text, posix::DecodeCodePage);
}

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
