// The Win32 backend's one way to <windows.h>, and the owners of the handles it hands out. The
// settings <windows.h> is read with come from the build (multilang_windows_settings), for every
// source alike, MultiLang.h's includers among them. Every release path is noexcept and keeps the
// thread's last-error code, so a failure's code survives the cleanup that follows it.
#ifndef MULTILANG_WIN32_WINDOWS_H
#define MULTILANG_WIN32_WINDOWS_H

#if !defined(WIN32_LEAN_AND_MEAN) || !defined(NOMINMAX) || !defined(UNICODE) || \
    _WIN32_WINNT != 0x0601
#error "build with multilang_windows_settings: WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _WIN32_WINNT=0x0601"
#endif

#include <windows.h>
#include <ole2.h>
#include <string.h>

#include "platform/win32/injection.h"

namespace ml {
namespace platform {
typedef struct RegistryKeyTag* RegistryKey;  // as the seam declares it
}  // namespace platform

namespace win32 {

// A function of ntdll's that the import libraries do not name, or null. Looked up at each use:
// a function-local static would need the C++ run-time's guard, which the DLL does not carry.
template <typename Function>
Function NtdllFunction(const char* name) noexcept {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll ? ::GetProcAddress(ntdll, name) : nullptr;
    Function function;
    static_assert(sizeof function == sizeof found, "a function pointer");
    memcpy(&function, &found, sizeof function);
    return function;
}

// True when a test build's table makes this Win32 call fail; the thread's last-error code is then
// code, as the failed call would leave it. Always false in the shipped DLL.
inline bool Injected(DWORD code) noexcept {
    platform::Injection* table = platform::g_injection;
    if (!table || !table->failSystemCall || !table->failSystemCall()) return false;
    ::SetLastError(code);
    return true;
}

// Runs release and restores the last-error code that was in force before it.
template <typename Release>
void KeepingLastError(Release release) noexcept {
    const DWORD code = ::GetLastError();
    release();
    ::SetLastError(code);
}

// A move-only owner of one handle; Traits gives the empty value and the release.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : m_handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != Traits::Empty(); }
    Handle release() noexcept {
        Handle handle = m_handle;
        m_handle = Traits::Empty();
        return handle;
    }
    void reset(Handle handle = Traits::Empty()) noexcept {
        Handle old = m_handle;
        m_handle = handle;
        if (old != Traits::Empty()) KeepingLastError([old] { Traits::Release(old); });
    }
    // Empties the owner and hands out its slot for a call that returns a handle through a pointer.
    Handle* receive() noexcept {
        reset();
        return &m_handle;
    }

private:
    Handle m_handle = Traits::Empty();
};

// A handle that is empty when null and given back by one call.
template <typename HandleType, auto kRelease>
struct NullEmptyTraits {
    using Handle = HandleType;
    static Handle Empty() noexcept { return nullptr; }
    static void Release(Handle handle) noexcept { kRelease(handle); }
};
using UniqueModule = UniqueHandle<NullEmptyTraits<HMODULE, ::FreeLibrary>>;
using UniqueRegistryKey = UniqueHandle<NullEmptyTraits<HKEY, ::RegCloseKey>>;
using UniqueBstr = UniqueHandle<NullEmptyTraits<BSTR, ::SysFreeString>>;

struct FileTraits {
    using Handle = HANDLE;
    static Handle Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Release(Handle file) noexcept { ::CloseHandle(file); }
};
using UniqueFile = UniqueHandle<FileTraits>;

// Owner of one COM interface pointer: Release on reset.
template <typename Interface>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(ComPtr&& other) noexcept : m_pointer(other.release()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }

    Interface* get() const noexcept { return m_pointer; }
    Interface* operator->() const noexcept { return m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }
    Interface* release() noexcept {
        Interface* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }
    void reset(Interface* pointer = nullptr) noexcept {
        Interface* old = m_pointer;
        m_pointer = pointer;
        if (old) KeepingLastError([old] { old->Release(); });
    }
    Interface** receive() noexcept {
        reset();
        return &m_pointer;
    }
    // For the void** of QueryInterface and CoCreateInstance.
    void** receiveVoid() noexcept { return reinterpret_cast<void**>(receive()); }

private:
    Interface* m_pointer = nullptr;
};

// Owner of one VARIANT: VariantClear on destruction. clear() reports the result for callers
// to whom a failed release matters.
class UniqueVariant {
public:
    UniqueVariant() noexcept { ::VariantInit(&m_value); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    ~UniqueVariant() { clear(); }

    VARIANT& get() noexcept { return m_value; }
    const VARIANT& get() const noexcept { return m_value; }
    // Takes ownership of text as a VT_BSTR value.
    void adoptString(BSTR text) noexcept {
        clear();
        V_VT(&m_value) = VT_BSTR;
        V_BSTR(&m_value) = text;
    }
    // Empties the value and hands out its slot for a call that fills a VARIANT.
    VARIANT* receive() noexcept {
        clear();
        return &m_value;
    }
    HRESULT clear() noexcept {
        HRESULT result = S_OK;
        KeepingLastError([this, &result] { result = ::VariantClear(&m_value); });
        ::VariantInit(&m_value);
        return result;
    }

private:
    VARIANT m_value;
};

// Enters the COM library on the calling thread for one scope. A thread that was already in a
// single-threaded apartment counts as entered (S_FALSE) and is left again in balance; a thread in
// another kind of apartment (RPC_E_CHANGED_MODE), or any failed entry, is not left.
class ComScope {
public:
    ComScope() noexcept : m_result(::CoInitialize(nullptr)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (entered()) KeepingLastError([] { ::CoUninitialize(); });
    }

    bool entered() const noexcept { return SUCCEEDED(m_result); }

private:
    HRESULT m_result;
};

// The search that ModuleLoad gives a relative path: below the host executable's directory, then
// below the system directory. The module is loaded as an image resource, as ModuleLoad does.
HMODULE LoadFromApplicationThenSystemDirectory(LPCWSTR fileName);

// True when a held module's strings are answered from its own index rather than by LoadStringW.
bool HasStringIndex(HMODULE module);

// Closes the registry keys and change notifications kept by the registry seam, at unload.
void ReleaseKeptAnswers();
// The system's handle behind a key the registry seam opened, kept or not.
HKEY RegistryHandle(platform::RegistryKey key);

}  // namespace win32
}  // namespace ml

#endif
