// Login language file on Win32: read through COM and the "Msxml2.DOMDocument" component, in the
// calling thread's apartment, entered and left within the one call. The library reads the file
// itself, decodes and checks its bytes first (code pages through the system's converter), so the
// component parses exactly the text that was checked.
#include "platform/win32/windows.h"

#include <msxml2.h>

#include "formats/login_text.h"
#include "platform/platform.h"

#include <memory>
#include <new>

namespace ml {
namespace win32 {
namespace {

const WCHAR kDocumentClass[] = L"Msxml2.DOMDocument";
const DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
// IXMLDOMDocument2, which MinGW's uuid library does not define.
const IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// The file's bytes. S_FALSE when there is no file on disk of at most kMaxLoginFileBytes, which
// the caller treats as a missing file: a larger file is never read at all.
HRESULT ReadLoginFile(LPCWSTR path, FileBytes& bytes) {
    if (Injected(ERROR_SHARING_VIOLATION)) return S_FALSE;
    UniqueFile file(::CreateFileW(path, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size;
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<ULONGLONG>(size.QuadPart) > kMaxLoginFileBytes) {
        return S_FALSE;
    }
    // One byte more than the size seen, to tell a file that grew since.
    size_t room = static_cast<size_t>(size.QuadPart) + 1;
    bytes.data.reset(new (std::nothrow) uint8_t[room]);
    if (!bytes.data) return E_OUTOFMEMORY;
    bytes.size = 0;
    for (;;) {
        DWORD got = 0;
        if (Injected(ERROR_IO_DEVICE) || !::ReadFile(file.get(), bytes.data.get() + bytes.size,
                        static_cast<DWORD>(room - bytes.size), &got, nullptr)) {
            return S_FALSE;
        }
        if (got == 0) return S_OK;
        bytes.size += got;
        if (bytes.size == room) return S_FALSE;
    }
}

LoginTextCheck DecodeCodePage(unsigned codePage, const uint8_t* bytes, size_t size, WCHAR* out,
                              size_t capacity, size_t& units) {
    // Both sizes are at most kMaxLoginFileBytes.
    int written = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS,
                                        reinterpret_cast<const char*>(bytes), static_cast<int>(size),
                                        out, static_cast<int>(capacity));
    if (written <= 0) {
        return ::GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? LoginTextCheck::kOutOfMemory
                                                            : LoginTextCheck::kNotWellFormed;
    }
    units = static_cast<size_t>(written);
    return LoginTextCheck::kPassed;
}

HRESULT ClassFromName(LPCWSTR name, CLSID* clsid) {
    return name[0] == L'{' ? ::CLSIDFromString(name, clsid) : ::CLSIDFromProgID(name, clsid);
}

// Leaves document empty when the component cannot be had; the caller reports that as E_POINTER.
void CreateDocument(ComPtr<IXMLDOMDocument>& document) {
    CLSID clsid;
    if (FAILED(ClassFromName(kDocumentClass, &clsid))) return;
    ComPtr<IUnknown> unknown;
    if (Injected(ERROR_NOT_ENOUGH_MEMORY)) return;
    if (FAILED(::CoCreateInstance(clsid, nullptr, kClassContext, IID_IUnknown,
                                  unknown.receiveVoid()))) {
        return;
    }
    if (FAILED(::OleRun(unknown.get()))) return;
    unknown->QueryInterface(IID_IXMLDOMDocument, document.receiveVoid());
}

// The login file is plain data: it may name no DTD and no external entity to fetch. Settings a
// component does not offer are skipped, as older components lack some of them.
HRESULT ForbidExternalContent(IXMLDOMDocument* document) {
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    ComPtr<IXMLDOMDocument2> document2;
    if (FAILED(document->QueryInterface(kIidXmlDomDocument2, document2.receiveVoid())) ||
        !document2) {
        return S_OK;
    }
    UniqueBstr name(::SysAllocString(L"ProhibitDTD"));
    if (!name) return E_OUTOFMEMORY;
    VARIANT prohibit;
    ::VariantInit(&prohibit);
    V_VT(&prohibit) = VT_BOOL;
    V_BOOL(&prohibit) = VARIANT_TRUE;
    document2->setProperty(name.get(), prohibit);
    return S_OK;
}

void CopyCut(const WCHAR* value, WCHAR* language, size_t capacity) {
    if (capacity == 0) return;
    size_t length = 0;
    for (; value[length] && length < capacity - 1; ++length) language[length] = value[length];
    language[length] = L'\0';
}

HRESULT ReadLanguage(IXMLDOMDocument* document, LPCWSTR path, LPCWSTR query, WCHAR* language,
                     size_t capacity) {
    if (!document) return E_POINTER;
    HRESULT result = ForbidExternalContent(document);
    if (FAILED(result)) return result;

    // The text goes to the component from memory: loadXML, not load, because from a stream Wine
    // fails a text that is not well-formed instead of leaving the document empty as Windows does.
    // Whether the text loaded is not asked: a missing or broken file leaves the document empty,
    // and the query below then finds nothing.
    FileBytes bytes;
    LoginText text;
    result = ReadLoginFile(path, bytes);
    if (FAILED(result)) return result;
    if (result == S_OK &&
        DecodeLoginText(bytes.data.get(), bytes.size, text) == LoginTextCheck::kOutOfMemory) {
        return E_OUTOFMEMORY;
    }
    UniqueBstr source(::SysAllocStringLen(text.data() ? text.data() : L"",
                                          static_cast<UINT>(text.size())));
    if (!source) return E_OUTOFMEMORY;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    result = Injected(ERROR_NOT_ENOUGH_MEMORY) ? E_OUTOFMEMORY
                                               : document->loadXML(source.get(), &loaded);
    if (FAILED(result)) return result;

    UniqueBstr queryText(::SysAllocString(query));
    if (!queryText) return E_OUTOFMEMORY;
    ComPtr<IXMLDOMNode> node;
    result = Injected(ERROR_NOT_ENOUGH_MEMORY)
                 ? E_OUTOFMEMORY
                 : document->selectSingleNode(queryText.get(), node.receive());
    if (FAILED(result)) return result;
    if (!node) return S_OK;

    ComPtr<IXMLDOMNamedNodeMap> attributes;
    result = node->get_attributes(attributes.receive());
    if (FAILED(result)) return result;
    if (!attributes) return E_POINTER;
    UniqueBstr attributeName(::SysAllocString(L"name"));
    if (!attributeName) return E_OUTOFMEMORY;
    ComPtr<IXMLDOMNode> attribute;
    result = attributes->getNamedItem(attributeName.get(), attribute.receive());
    if (FAILED(result)) return result;
    if (!attribute) return S_OK;

    // A value that cannot be read, or is not text, counts as empty.
    UniqueVariant value;
    if (FAILED(attribute->get_nodeValue(value.receive()))) return S_OK;
    if (V_VT(&value.get()) != VT_BSTR || !V_BSTR(&value.get())) return S_OK;
    if (V_BSTR(&value.get())[0] != L'\0') CopyCut(V_BSTR(&value.get()), language, capacity);
    return S_OK;
}

}  // namespace
}  // namespace win32

LoginTextCheck DecodeLoginText(const uint8_t* bytes, size_t size, LoginText& text) {
    return DecodeLoginText(bytes, size, text, win32::DecodeCodePage);
}

namespace platform {

long ReadLoginLanguage(LPCWSTR path, LPCWSTR query, WCHAR* language, size_t capacity) {
    // Reading goes on whether or not the thread could enter: it may already be in another kind of
    // apartment, where the component serves too.
    win32::ComScope com;
    win32::ComPtr<IXMLDOMDocument> document;
    win32::CreateDocument(document);
    return win32::ReadLanguage(document.get(), path, query, language, capacity);
}

}  // namespace platform
}  // namespace ml
