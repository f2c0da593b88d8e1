// Login language file on Win32: read through COM and the "Msxml2.DOMDocument" component, in the
// calling thread's apartment, entered and left within the one call.
#include "platform/win32/windows.h"

#include <msxml2.h>

#include "platform/platform.h"

namespace ml {
namespace win32 {
namespace {

const WCHAR kDocumentClass[] = L"Msxml2.DOMDocument";
const DWORD kClassContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
// IXMLDOMDocument2, which MinGW's uuid library does not define.
const IID kIidXmlDomDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

HRESULT ClassFromName(LPCWSTR name, CLSID* clsid) {
    return name[0] == L'{' ? ::CLSIDFromString(name, clsid) : ::CLSIDFromProgID(name, clsid);
}

// Leaves document empty when the component cannot be had; the caller reports that as E_POINTER.
void CreateDocument(ComPtr<IXMLDOMDocument>& document) {
    CLSID clsid;
    if (FAILED(ClassFromName(kDocumentClass, &clsid))) return;
    ComPtr<IUnknown> unknown;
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

    UniqueVariant source;
    BSTR pathText = ::SysAllocString(path);
    if (!pathText) return E_OUTOFMEMORY;
    source.adoptString(pathText);
    // Whether the file loaded is not asked: a missing or broken file leaves the document empty,
    // and the query below then finds nothing.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    result = document->load(source.get(), &loaded);
    if (FAILED(result)) return result;
    result = source.clear();
    if (FAILED(result)) return result;

    UniqueBstr queryText(::SysAllocString(query));
    if (!queryText) return E_OUTOFMEMORY;
    ComPtr<IXMLDOMNode> node;
    result = document->selectSingleNode(queryText.get(), node.receive());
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
