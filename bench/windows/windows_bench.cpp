// The shipped MultiLang.dll under Wine, against what a host would write without it: LoadStringW
// and a copy, and msvcrt's _snwprintf given the values in order (after LoadStringW of the pattern
// for the identifier form); the server's routing over the single object; and the load path
// against one RegQueryValueExW of the store's own value. Absolute times
// under Wine say little, so the figures are ratios within one run. Google Benchmark is not built
// for MinGW: each case runs in a timed loop, calibrated to about 20 ms a sample, and each figure
// is the median of kSamples samples taken in random order.
#include "MultiLang.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const UINT kMessageId = 1;
const UINT kPatternId = 2;
const wchar_t kMessage[] = L"The ledger entry has already been posted";
const wchar_t kPattern[] = L"{1:%s} owes {0:%d}";
const wchar_t kInOrder[] = L"%s owes %d";  // the same result, its values in order
const wchar_t kFormatted[] = L"Ann owes 42";
const wchar_t kAnn[] = L"Ann";
const wchar_t kRouted[] = L"en-US";  // the last of the server's three languages
const int kOutCapacity = 128;
const int kSamples = 7;
const double kSampleSeconds = 0.02;

// Keeps the compiler from dropping or merging what a loop writes.
inline void Observe(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

typedef int(__cdecl* Snwprintf)(wchar_t*, size_t, const wchar_t*, ...);

struct Setup {
    CMultiLang object;
    CMultiLangSrv server;
    HMODULE module = nullptr;  // the same en-US module, mapped as the library maps it
    Snwprintf snwprintf = nullptr;
    HKEY setupKey = nullptr;   // the store's key of the default language, open for queries
    std::wstring base;         // the bench modules' path and name, without language
};
Setup* g_setup;

void DirectLoadStringCopy(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        const wchar_t* text = nullptr;
        // No room asks LoadStringW for a pointer into the module instead of a copy.
        int length = LoadStringW(g_setup->module, kMessageId, reinterpret_cast<LPWSTR>(&text), 0);
        if (length >= kOutCapacity) length = kOutCapacity - 1;
        memcpy(out, text, length * sizeof(wchar_t));
        out[length] = 0;
        Observe(out);
    }
}

void DirectLoadStringInto(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        LoadStringW(g_setup->module, kMessageId, out, kOutCapacity);
        Observe(out);
    }
}

void OursCopy(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        g_setup->object.LoadResString(kMessageId, out, kOutCapacity);
        Observe(out);
    }
}

void OursThreadBuffer(long n) {
    for (long i = 0; i < n; ++i) Observe(g_setup->object.LoadResString(kMessageId));
}

void PeerSnwprintf(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        g_setup->snwprintf(out, kOutCapacity, kInOrder, kAnn, 42);
        Observe(out);
    }
}

// What a host whose module held the pattern with its values in order would do for the identifier
// form: find the pattern, then format.
void DirectLoadStringThenSnwprintf(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        const wchar_t* pattern = nullptr;
        LoadStringW(g_setup->module, kPatternId, reinterpret_cast<LPWSTR>(&pattern), 0);
        Observe(pattern);
        g_setup->snwprintf(out, kOutCapacity, kInOrder, kAnn, 42);
        Observe(out);
    }
}

void OursFormatBuffer(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        g_setup->object.FormatString(out, kPattern, 42, kAnn);
        Observe(out);
    }
}

void OursFormatId(long n) {
    for (long i = 0; i < n; ++i) Observe(g_setup->object.FormatString(kPatternId, 64, 42, kAnn));
}

void ServerCopy(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        g_setup->server.LoadResString(kMessageId, out, kOutCapacity, kRouted);
        Observe(out);
    }
}

void ServerThreadBuffer(long n) {
    for (long i = 0; i < n; ++i) Observe(g_setup->server.LoadResString(kMessageId, kRouted));
}

void ServerFormat(long n) {
    wchar_t out[kOutCapacity];
    for (long i = 0; i < n; ++i) {
        g_setup->server.FormatString(kPatternId, out, kOutCapacity, kRouted, 42, kAnn);
        Observe(out);
    }
}

// The floor of the load path: one query of the store's own value, on a key held open.
void DirectRegQueryValue(long n) {
    wchar_t language[16];
    for (long i = 0; i < n; ++i) {
        DWORD bytes = sizeof language;
        RegQueryValueExW(g_setup->setupKey, L"DefaultLanguage", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(language), &bytes);
        Observe(language);
    }
}

void OursResourcePath(long n) {
    wchar_t out[MAX_PATH];
    for (long i = 0; i < n; ++i) {
        LoadResourcePath(L"bench", out, MAX_PATH, 0);
        Observe(out);
    }
}

void OursLoadHeld(long n) {
    for (long i = 0; i < n; ++i) Observe(g_setup->object.LoadResource(g_setup->base.c_str(), L"en-US"));
}

struct Case {
    const char* name;
    void (*run)(long n);
    const char* base;  // the case this one is compared with; null for a baseline
    long iterations;
    std::vector<double> samples;  // ns/op
};

double Seconds(void (*run)(long), long n) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    run(n);
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
}

long Calibrate(void (*run)(long)) {
    long n = 1000;
    for (;;) {
        double seconds = Seconds(run, n);
        if (seconds >= kSampleSeconds / 4 || n > (1L << 28)) {
            double scaled = n * (kSampleSeconds / (seconds > 0 ? seconds : 1e-9));
            return scaled < 1000 ? 1000 : static_cast<long>(scaled);
        }
        n *= 2;
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

const Case* Find(const std::vector<Case>& cases, const char* name) {
    for (const Case& c : cases) {
        if (strcmp(c.name, name) == 0) return &c;
    }
    return nullptr;
}

std::wstring ModuleBase() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.rfind(L'\\')) + L"\\bench-modules\\bench";
}

const wchar_t kSetupKey[] = L"SOFTWARE\\Talvor\\WF\\V8.610\\Setup";
const wchar_t kInstallPathKey[] = L"SOFTWARE\\Talvor\\WF\\V8.610\\Install\\CurrentInstPath";

bool SetStoreValue(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    HKEY handle;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        nullptr, &handle, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    bool set = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              bytes) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return set;
}

// The installation the library reads from the store, in the prefix's 32-bit view: its install
// path and default language.
bool PrepareStore(Setup& setup, const std::wstring& base) {
    const std::wstring install = base.substr(0, base.rfind(L'\\'));
    if (!SetStoreValue(kInstallPathKey, L"", install) ||
        !SetStoreValue(kSetupKey, L"DefaultLanguage", L"en-US") ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                      &setup.setupKey) != ERROR_SUCCESS) {
        fprintf(stderr, "windows bench: cannot write the store's values\n");
        return false;
    }
    wchar_t path[MAX_PATH];
    if (LoadResourcePath(L"bench", path, MAX_PATH, 0) != 1 || !wcsstr(path, L"en-US")) {
        fprintf(stderr, "windows bench: LoadResourcePath does not resolve from the store\n");
        return false;
    }
    return true;
}

// False, with the reason printed, when a case would not measure what it names.
bool Prepare(Setup& setup) {
    const std::wstring base = ModuleBase();
    setup.base = base;
    if (!PrepareStore(setup, base)) return false;
    // The build has just written the modules' folders; a held module's path is trusted by its
    // folders' times once they are a few seconds old, as an installed product's are.
    Sleep(3500);
    LPCWSTR languages[] = {L"zh-CN", L"zh-TW", L"en-US"};
    setup.module = LoadLibraryExW((base + L"en-US.dll").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HMODULE msvcrt = LoadLibraryW(L"msvcrt.dll");
    setup.snwprintf =
        msvcrt ? reinterpret_cast<Snwprintf>(GetProcAddress(msvcrt, "_snwprintf")) : nullptr;
    setup.server.LoadResource(base.c_str(), languages, 3, L"zh-CN");
    if (!setup.object.LoadResource(base.c_str(), L"en-US") || !setup.module || !setup.snwprintf) {
        fprintf(stderr, "windows bench: the bench modules or msvcrt's _snwprintf are missing\n");
        return false;
    }
    wchar_t out[kOutCapacity];
    setup.snwprintf(out, kOutCapacity, kInOrder, kAnn, 42);
    bool right = wcscmp(out, kFormatted) == 0;
    right = right && wcscmp(setup.object.LoadResString(kMessageId), kMessage) == 0;
    right = right && wcscmp(setup.object.FormatString(kPatternId, 64, 42, kAnn), kFormatted) == 0;
    right = right &&
            setup.server.FormatString(kPatternId, out, kOutCapacity, kRouted, 42, kAnn) > 0 &&
            wcscmp(out, kFormatted) == 0;
    right = right && setup.server.LoadResString(kMessageId, out, kOutCapacity, kRouted) > 0 &&
            wcscmp(out, kMessage) == 0;
    if (!right) fprintf(stderr, "windows bench: a case gives the wrong text\n");
    return right;
}

void Verdict(const char* what, bool met, const char* figure) {
    printf("  %-66s %-4s %s\n", what, met ? "PASS" : "FAIL", figure);
}

void Report(const std::vector<Case>& cases) {
    printf("\nWindows: MultiLang.dll under Wine (medians of %d samples in random order)\n",
           kSamples);
    printf("%-32s %9s %8s  %s\n", "case", "ns/op", "ratio", "over");
    for (const Case& c : cases) {
        const double ns = Median(c.samples);
        const Case* base = c.base ? Find(cases, c.base) : nullptr;
        if (!base) {
            printf("%-32s %9.1f %8s  (baseline)\n", c.name, ns, "1.00");
            continue;
        }
        const double baseNs = Median(base->samples);
        printf("%-32s %9.1f %8.2f  %s (%+.1f ns)\n", c.name, ns, ns / baseNs, c.base, ns - baseNs);
    }
    printf("ratio: ns/op over the case named (below 1 is faster); ns under Wine are only "
           "indicative\n");
    printf("\ntargets, from this run:\n");
    const Case* direct = Find(cases, "LoadStringW_pointer_copy");
    const Case* copy = Find(cases, "LoadResString_copy");
#if defined(_WIN64)
    const double fewest = 6.0;
#else
    const double fewest = 5.0;
#endif
    if (direct && copy) {
        const double faster = Median(direct->samples) / Median(copy->samples);
        char what[80], figure[32];
        snprintf(what, sizeof what, "LoadResString_copy at least %.0fx faster than LoadStringW + copy",
                 fewest);
        snprintf(figure, sizeof figure, "%.1fx faster", faster);
        Verdict(what, faster >= fewest, figure);
    }
    const Case* query = Find(cases, "RegQueryValueExW_store_value");
    for (const char* name : {"LoadResourcePath", "LoadResource_held"}) {
        const Case* ours = Find(cases, name);
        if (!ours || !query) continue;
        const double bound = strcmp(name, "LoadResourcePath") == 0 ? 1.5 : 2.5;
        const double ratio = Median(ours->samples) / Median(query->samples);
        char what[80], figure[32];
        snprintf(what, sizeof what, "%s at most %.1fx one RegQueryValueExW", name, bound);
        snprintf(figure, sizeof figure, "%.2fx", ratio);
        Verdict(what, ratio <= bound, figure);
    }
}

}  // namespace

int main() {
    static Setup setup;
    g_setup = &setup;
    if (!Prepare(setup)) return 1;
    std::vector<Case> cases = {
        {"LoadStringW_pointer_copy", DirectLoadStringCopy, nullptr, 0, {}},
        {"LoadStringW_into_buffer", DirectLoadStringInto, "LoadStringW_pointer_copy", 0, {}},
        {"LoadResString_copy", OursCopy, "LoadStringW_pointer_copy", 0, {}},
        {"LoadResString_thread_buffer", OursThreadBuffer, "LoadStringW_pointer_copy", 0, {}},
        {"_snwprintf_in_order", PeerSnwprintf, nullptr, 0, {}},
        {"FormatString_buffer", OursFormatBuffer, "_snwprintf_in_order", 0, {}},
        {"LoadStringW_then_snwprintf", DirectLoadStringThenSnwprintf, "_snwprintf_in_order", 0,
         {}},
        {"FormatString_id", OursFormatId, "LoadStringW_then_snwprintf", 0, {}},
        {"Srv_LoadResString_copy", ServerCopy, "LoadResString_copy", 0, {}},
        {"Srv_LoadResString_thread_buffer", ServerThreadBuffer, "LoadResString_thread_buffer", 0,
         {}},
        {"Srv_FormatString", ServerFormat, "FormatString_id", 0, {}},
        {"RegQueryValueExW_store_value", DirectRegQueryValue, nullptr, 0, {}},
        {"LoadResourcePath", OursResourcePath, "RegQueryValueExW_store_value", 0, {}},
        {"LoadResource_held", OursLoadHeld, "RegQueryValueExW_store_value", 0, {}},
    };
    for (Case& c : cases) c.iterations = Calibrate(c.run);
    std::vector<size_t> order;
    for (size_t i = 0; i < cases.size(); ++i) order.insert(order.end(), kSamples, i);
    std::shuffle(order.begin(), order.end(), std::mt19937(20240601));
    for (size_t i : order) {
        Case& c = cases[i];
        c.samples.push_back(Seconds(c.run, c.iterations) * 1e9 / c.iterations);
    }
    Report(cases);
    return 0;
}
