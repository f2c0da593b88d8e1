// The shipped DLL loaded, used and unloaded many times in one process, with threads alive across
// each unload: the process's TLS indexes, handles and memory stay where they were, the registry
// keys and change notifications the library keeps among the handles.
#include "MultiLang.h"
#include "reliability/crew.h"
#include "support/committed_memory.h"
#include "support/dynamic_library.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

const int kDefaultRounds = 10000;
const int kWarmUpRounds = 20;  // the first loads leave the system DLLs' own lasting state
const int kCrewThreads = 4;
// Committed memory moves by whole pages; one crew thread's record kept a round would pass this.
const double kNoiseBytesPerRound = 256.0;

int Rounds() {
    const char* text = getenv("MULTILANG_TEST_ROUNDS");
    int rounds = text ? atoi(text) : 0;
    return rounds > 0 ? rounds : kDefaultRounds;
}

std::wstring FixtureBase() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.rfind(L'\\')) + L"\\fixtures\\acc";
}

int FreeTlsIndexes() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return static_cast<int>(taken.size());
}

DWORD OpenHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count) return count;
    // Wine reports no count: probe the handle values (multiples of 4) instead.
    for (UINT_PTR value = 4; value < 0x40000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

struct Figures {
    int freeTlsIndexes;
    DWORD handles;
    size_t committedBytes;
};

Figures Measure() {
    return {FreeTlsIndexes(), OpenHandles(), mltest::CommittedBytes()};
}

// One load of the client (and with it MultiLang.dll), used by this thread and the crew's.
struct Client {
    mltest::Library library = mltest::OpenLibrary(MULTILANG_PRODUCT_USER);
    template <typename Function>
    Function Get(const char* name) {
        return library ? mltest::LibraryFunction<Function>(library, name) : nullptr;
    }
    ~Client() {
        if (library) mltest::CloseLibrary(library);
    }
};

// The install path in the store, so that every round reads a key the library keeps open with its
// change notification, and its unload must close them.
class StoreInstallPath {
public:
    StoreInstallPath() {
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        const wchar_t path[] = L"C:\\MultiLangRounds";
        m_set = RegSetValueExW(key, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                               sizeof path) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~StoreInstallPath() {
        HKEY parent;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Talvor\\WF\\V8.610\\Install", 0,
                          KEY_ALL_ACCESS | KEY_WOW64_32KEY, &parent) == ERROR_SUCCESS) {
            RegDeleteTreeW(parent, L"CurrentInstPath");
            RegCloseKey(parent);
        }
    }
    bool set() const { return m_set; }

private:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath";
    bool m_set = false;
};

// False with the reason in failure when the round went wrong.
bool Round(mltest::Crew& crew, const std::wstring& base, std::string& failure) {
    Client client;
    auto load = client.Get<void* (*)(LPCWSTR)>("UserLoad");
    auto release = client.Get<void (*)(void*)>("UserFree");
    auto serve = client.Get<int (*)(void*)>("UserServe");
    auto setWebClientLang = client.Get<int (*)(LPCWSTR)>("UserSetWebClientLang");
    auto webClientLangIsEmpty = client.Get<int (*)()>("UserWebClientLangIsEmpty");
    if (!load || !release || !serve || !setWebClientLang || !webClientLangIsEmpty) {
        failure = "the library did not load: error " + std::to_string(GetLastError());
        return false;
    }
    if (!webClientLangIsEmpty()) failure = "the web-client language outlived the last unload";
    setWebClientLang(L"zh-TW");
    void* object = load(base.c_str());
    if (!object) {
        failure = "no module loaded";
        return false;
    }
    std::atomic<int> wrong{0};
    crew.Run([&] {
        if (!serve(object)) wrong.fetch_add(1);
    });
    if (!serve(object) || wrong.load()) failure = "a request gave the wrong text";
    release(object);
    return failure.empty();
}

TEST(DllRounds, LoadUseAndUnloadKeepTlsIndexesHandlesAndMemory) {
    // Held as a host holds them, so the rounds load and unload MultiLang.dll, not the system's.
    for (const wchar_t* name : {L"user32.dll", L"ole32.dll", L"oleaut32.dll", L"advapi32.dll"}) {
        ASSERT_TRUE(LoadLibraryW(name)) << name;
    }
    const StoreInstallPath store;
    ASSERT_TRUE(store.set()) << "cannot write HKEY_LOCAL_MACHINE";
    const std::wstring base = FixtureBase();
    const int rounds = Rounds();
    mltest::Crew crew(kCrewThreads);
    std::string failure;
    for (int round = 0; round < kWarmUpRounds; ++round) {
        ASSERT_TRUE(Round(crew, base, failure)) << "warm-up round " << round << ": " << failure;
    }
    const Figures before = Measure();
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(Round(crew, base, failure)) << "round " << round << ": " << failure;
    }
    const Figures after = Measure();

    const double bytesPerRound =
        (static_cast<double>(after.committedBytes) - static_cast<double>(before.committedBytes)) /
        rounds;
    printf("%d rounds, %d threads alive across each unload: free TLS indexes %d -> %d, handles %lu "
           "-> %lu, committed bytes %lu -> %lu (%.1f a round)\n",
           rounds, kCrewThreads, before.freeTlsIndexes, after.freeTlsIndexes,
           static_cast<unsigned long>(before.handles), static_cast<unsigned long>(after.handles),
           static_cast<unsigned long>(before.committedBytes),
           static_cast<unsigned long>(after.committedBytes), bytesPerRound);

    EXPECT_GE(after.freeTlsIndexes, before.freeTlsIndexes - 2) << "TLS indexes kept by unloads";
    const DWORD index = TlsAlloc();
    EXPECT_NE(index, TLS_OUT_OF_INDEXES);
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
    EXPECT_LE(after.handles, before.handles + 16) << "handles kept by unloads";
    // The crew's records are freed by each unload with the rest: nothing grows.
    EXPECT_LE(bytesPerRound, kNoiseBytesPerRound) << "records or other memory kept by unloads";
}

}  // namespace
