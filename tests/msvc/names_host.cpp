// Names every public member, constructor and exported function of the library, so that the link
// fails when the DLL lacks one of their decorated names. Built once with each WCHAR.
#include "host.h"

namespace {

template <typename Member>
void Name(Member member) {
    static Member volatile named;
    named = member;
}

}  // namespace

int main() {
    Name(static_cast<HINSTANCE (CMultiLang::*)(LPCWSTR, int)>(&CMultiLang::LoadResource));
    Name(static_cast<HINSTANCE (CMultiLang::*)(LPCWSTR, LPCWSTR)>(&CMultiLang::LoadResource));
    Name(&CMultiLang::GetResourceHandle);
    Name(&CMultiLang::GetCurrentLangID);
    Name(&CMultiLang::LoadResourcePath);
    Name(static_cast<int (CMultiLang::*)(UINT, LPWSTR, int)>(&CMultiLang::LoadResString));
    Name(static_cast<LPCWSTR (CMultiLang::*)(UINT)>(&CMultiLang::LoadResString));
    Name(static_cast<int (CMultiLang::*)(LPWSTR, LPCWSTR, ...)>(&CMultiLang::FormatString));
    Name(static_cast<LPCWSTR (CMultiLang::*)(UINT, UINT, ...)>(&CMultiLang::FormatString));
    Name(&CMultiLang::GetErrorMessage);

    Name(&CMultiLangSrv::LoadResource);
    Name(&CMultiLangSrv::ReleaseResource);
    Name(static_cast<int (CMultiLangSrv::*)(UINT, LPWSTR, int, LPCWSTR)>(
        &CMultiLangSrv::LoadResString));
    Name(static_cast<LPCWSTR (CMultiLangSrv::*)(UINT, LPCWSTR)>(&CMultiLangSrv::LoadResString));
    Name(&CMultiLangSrv::FormatString);
    Name(&CMultiLangSrv::GetCurrentLangID);

    Name(&LoadResourcePath);
    Name(&SetWebClientLang);
    Name(&GetWebClientLang);

    // The constructors and the destructors, named by use.
    {
        CMultiLang empty;
        CMultiLang named(L"names-host-no-such-module");
        CMultiLangSrv server;
        CHECK(!empty.GetResourceHandle() && !named.GetResourceHandle());
    }
    return host::Finish();
}
