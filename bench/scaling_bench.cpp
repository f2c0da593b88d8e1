// Costs as the work grows: a module of 65,535 strings against one of 500, servers of 3, 32 and
// 256 languages, 1,000 components loaded at once, 64 threads each formatting its own pattern.
// Beside them, two of the library's tricks against the plain code they replace: the server's
// word-folded request key against a character loop, and the short copy against memcpy.
#include "MultiLang.h"
#include "base/short_copy.h"
#include "server/routes.h"
#include "testing/seam.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::basic_string<WCHAR> Text;

// The directory and both string counts are fixed by the build. The counts have to match the
// modules on disk, since ids from 0 to count - 1 are looked up and memory figures are divided by
// them.
const char kData[] = MULTILANG_BENCH_DATA;
const int kSmallStrings = MULTILANG_BENCH_SMALL_STRINGS;
const int kLargeStrings = MULTILANG_BENCH_LARGE_STRINGS;
const int kComponents = 1000;
// Counted in WCHARs, terminator included, not in bytes.
const int kOutCapacity = 128;

std::string Data(const std::string& relative) { return std::string(kData) + "/" + relative; }
std::string Resources(const std::string& file) { return Data("install/Resources/" + file); }

// Widens one char at a time, which is right for ASCII alone: a multi-byte UTF-8 character would
// come out as several wide ones. The tags, names and patterns passed here are ASCII.
Text Wide(const std::string& text) { return Text(text.begin(), text.end()); }

// mallinfo2 adds up the allocated bytes of glibc's arenas, so blocks allocated by other threads
// are counted as well. HeapPerThread depends on that.
size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // large blocks are mapped, not taken from the arena
}

// Anonymous memory the process holds resident: the heap's pages, and the pages the library maps
// for a large module's image itself.
size_t AnonymousResident() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    unsigned long kilobytes = 0;
    // Walks the status lines until the label matches; the blank in the format takes the tab and
    // padding. "RssAnon: 2048 kB" gives 2048 * 1024 = 2,097,152 bytes. If no line matches,
    // kilobytes stays 0 and so does the result.
    while (fgets(line, sizeof line, status)) {
        if (sscanf(line, "RssAnon: %lu kB", &kilobytes) == 1) break;
    }
    fclose(status);
    return kilobytes * 1024;
}

off_t FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Copies of one module under other names: the library keeps one copy per file, so each name
// must be a file of its own, not a link.
bool CopyModule(const std::string& from, const std::string& to) {
    // A target of the same size counts as already copied, so later runs skip the thousand-odd
    // writes. Contents are not compared: a module rebuilt to exactly the same size keeps its old
    // copies until they are deleted.
    if (FileSize(to) == FileSize(from)) return true;
    FILE* in = fopen(from.c_str(), "rb");
    if (!in) return false;
    // Written under a temporary name and renamed at the end, so an interrupted copy never sits
    // under the final name, where a module load could pick it up.
    std::string temporary = to + ".part";
    FILE* out = fopen(temporary.c_str(), "wb");
    bool copied = out != nullptr;
    char buffer[1 << 16];
    size_t n;
    while (copied && (n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        copied = fwrite(buffer, 1, n, out) == n;
    }
    fclose(in);
    // fclose flushes the last buffered bytes and can fail on a full disk, so its result counts
    // too. It stands left of the && so that the file is closed even when an earlier write failed.
    if (out) copied = fclose(out) == 0 && copied;
    return copied && rename(temporary.c_str(), to.c_str()) == 0;
}

// --- A module of 65,535 strings against one of 500 ------------------------------------------

// What any reader of the file pays: open, size, read into fresh memory, close.
void ReadFile(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        if (fd < 0 || fstat(fd, &status) != 0) {
            // SkipWithError does not leave the loop by itself, so the function has to return,
            // closing the descriptor first if fstat was what failed.
            state.SkipWithError("the module cannot be read");
            if (fd >= 0) close(fd);
            return;
        }
        // Plain new[] leaves the bytes uninitialised. std::make_unique would zero them first and
        // add a second pass over the buffer to the time measured.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[status.st_size]);
        off_t done = 0;
        while (done < status.st_size) {
            // pread may return fewer bytes than asked, so the loop carries on from the offset
            // reached.
            ssize_t n = pread(fd, bytes.get() + done, status.st_size - done, done);
            if (n <= 0) break;
            done += n;
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.get());
    }
}

// Loads the module and lets it go: nothing else holds it, so each load reads it afresh.
void OpenModule(benchmark::State& state, const WCHAR* name) {
    for (auto _ : state) {
        // Built and destroyed inside the timed loop, so the figure covers the release of the
        // module as well as its load. An object kept outside the loop would hold the module, and
        // later loads would not read the file.
        CMultiLang object;
        HINSTANCE module = object.LoadResource(name, ML_TEXT("en-US"));
        if (!module) {
            state.SkipWithError("the module did not load");
            return;
        }
        benchmark::DoNotOptimize(module);
    }
}

// Copies that no object holds, so that each load reads the file.
void ReadSmall(benchmark::State& state) { ReadFile(state, Resources("opensmallen-US.dll")); }
void ReadLarge(benchmark::State& state) { ReadFile(state, Resources("openlargeen-US.dll")); }
void OpenSmall(benchmark::State& state) { OpenModule(state, ML_TEXT("opensmall")); }
void OpenLarge(benchmark::State& state) { OpenModule(state, ML_TEXT("openlarge")); }

// Borrowed pointers to objects that live in main. They are set before any benchmark or measuring
// thread runs, and main outlives both.
CMultiLang* g_small;
CMultiLang* g_large;
std::vector<UINT> g_smallIds, g_largeIds;  // every id of the module, shuffled

void LookupSame(benchmark::State& state, CMultiLang* object) {
    WCHAR out[kOutCapacity];
    UINT id = 1;
    for (auto _ : state) {
        // Makes the compiler treat id as possibly changed, so the lookup cannot be specialised for
        // the constant 1. ClobberMemory below likewise forces the writes to out to happen.
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(object->LoadResString(id, out, kOutCapacity));
        benchmark::ClobberMemory();
    }
}

// Each lookup another id: the index and the text of the whole module come into play.
void LookupSpread(benchmark::State& state, CMultiLang* object, const std::vector<UINT>& ids) {
    WCHAR out[kOutCapacity];
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object->LoadResString(ids[next], out, kOutCapacity));
        benchmark::ClobberMemory();
        // Wraps with a compare instead of a remainder, which keeps a division out of the timed
        // loop. ids must not be empty, since ids[0] is read before any check.
        if (++next == ids.size()) next = 0;
    }
}

void LookupSmallSame(benchmark::State& state) { LookupSame(state, g_small); }
void LookupLargeSame(benchmark::State& state) { LookupSame(state, g_large); }
void LookupSmallSpread(benchmark::State& state) { LookupSpread(state, g_small, g_smallIds); }

// The floor for the same walk: a table filled at start-up with the offset and length of each
// string side by side, over text laid out as a module's is, and a plain copy.
struct ModelTable {
    struct Entry {
        uint32_t offset;
        uint32_t length;
    };
    std::vector<Entry> entries;
    std::vector<WCHAR> text;

    // Pushes the length first and takes the offset after it, so an offset points at the first
    // character. "String 0 of the module" has 22 characters: text[0] holds 22, entry 0 is {1, 22},
    // text[23] holds the next length and entry 1 is {24, 22}.
    explicit ModelTable(int count) {
        for (int i = 0; i < count; ++i) {
            Text string = Wide("String " + std::to_string(i) + " of the module");
            text.push_back(static_cast<WCHAR>(string.size()));  // the length a module keeps too
            entries.push_back({static_cast<uint32_t>(text.size()),
                               static_cast<uint32_t>(string.size())});
            text.insert(text.end(), string.begin(), string.end());
        }
    }
};
ModelTable* g_smallModel;
ModelTable* g_largeModel;

// An id is used directly as an index into entries, so ids must come from Shuffled with the count
// the model was built with. There is no bounds check on the copy: the longest text, "String 65534
// of the module", has 26 characters and fits out with its terminator.
void ModelSpread(benchmark::State& state, const ModelTable& model, const std::vector<UINT>& ids) {
    WCHAR out[kOutCapacity];
    size_t next = 0;
    for (auto _ : state) {
        const ModelTable::Entry& entry = model.entries[ids[next]];
        memcpy(out, model.text.data() + entry.offset, entry.length * sizeof(WCHAR));
        out[entry.length] = 0;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
        if (++next == ids.size()) next = 0;
    }
}

void ModelSmallSpread(benchmark::State& state) { ModelSpread(state, *g_smallModel, g_smallIds); }
void ModelLargeSpread(benchmark::State& state) { ModelSpread(state, *g_largeModel, g_largeIds); }
void LookupLargeSpread(benchmark::State& state) { LookupSpread(state, g_large, g_largeIds); }

// --- Servers of 3, 32 and 256 languages -----------------------------------------------------

const int kServerSizes[] = {3, 32, 256};

// Made-up tags first, then zh-CN (the default), zh-TW and en-US: the request for en-US names
// the last entry, the one a walk of the table reaches last.
std::vector<Text> ServerLanguages(int count) {
    std::vector<Text> languages;
    // Varies the second letter fastest and the fourth every 26 tags, so the tags stay distinct: i
    // = 0 gives "qa-AA", i = 28 gives "qc-BA" and i = 252, the last for 256 languages, gives
    // "qs-JA". A count of 3 makes none of these, and a count beyond 679 would run past 'Z'.
    for (int i = 0; i + 3 < count; ++i) {
        std::string tag = "qa-AA";
        tag[1] = static_cast<char>('a' + i % 26);
        tag[3] = static_cast<char>('A' + i / 26);
        languages.push_back(Wide(tag));
    }
    for (const char* tag : {"zh-CN", "zh-TW", "en-US"}) languages.push_back(Wide(tag));
    return languages;
}

// Indexed like kServerSizes: 0 is the server of 3 languages, 1 of 32, 2 of 256. The servers
// themselves live in main.
CMultiLangSrv* g_servers[3];

// Gives each language a module file of its own, copied from one en-US module, then loads them as
// one server. Because the contents are the same, differences between requests come from routing
// and not from the strings.
bool LoadServer(int count, CMultiLangSrv& server) {
    std::vector<Text> languages = ServerLanguages(count);
    std::vector<LPCWSTR> list;
    for (const Text& language : languages) {
        std::string file = "route" + std::string(language.begin(), language.end()) + ".dll";
        if (!CopyModule(Resources("benchen-US.dll"), Resources(file))) return false;
        // list borrows the characters of languages, which is complete by now and not touched
        // again, so the pointers hold for the LoadResource call.
        list.push_back(language.c_str());
    }
    server.LoadResource(ML_TEXT("route"), list.data(), count, ML_TEXT("zh-CN"));
    WCHAR out[kOutCapacity];
    // Proves both paths that are timed later: ja-JP is not among the languages and has to be
    // answered by the default, while en-US has to be found as the last entry.
    return server.LoadResString(1, out, kOutCapacity, ML_TEXT("ja-JP")) > 0 &&
           server.LoadResString(1, out, kOutCapacity, ML_TEXT("en-US")) > 0;
}

void ServerRequest(benchmark::State& state, const WCHAR* language) {
    // range(0) is the index 0 to 2 from RegisterSized, not a number of languages.
    CMultiLangSrv* server = g_servers[state.range(0)];
    WCHAR out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(server->LoadResString(1, out, kOutCapacity, language));
        benchmark::ClobberMemory();
    }
}

// The request's cost without routing: the entry's own object.
void ServerBase(benchmark::State& state) {
    CMultiLang object;
    object.LoadResource(ML_TEXT("route"), ML_TEXT("en-US"));
    WCHAR out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(object.LoadResString(1, out, kOutCapacity));
        benchmark::ClobberMemory();
    }
}

void ServerLastEntry(benchmark::State& state) { ServerRequest(state, ML_TEXT("en-US")); }
void ServerMiss(benchmark::State& state) { ServerRequest(state, ML_TEXT("ja-JP")); }

// --- The request key: folded a word at a time, or a character at a time ---------------------

// The plain form: each character folded into a buffer, the buffer read back as the key.
__attribute__((noinline)) ml::LanguageKey PlainKey(const WCHAR* language) {
    WCHAR folded[5] = {0, 0, 0, 0, 0};
    for (int i = 0; language && i < ml::kRoutedLength && language[i]; ++i) {
        folded[i] = ml::FoldAsciiCase(language[i]);
    }
    ml::LanguageKey key;
    memcpy(&key.head, folded, sizeof key.head);
    key.tail = folded[4];
    return key;
}

__attribute__((noinline)) ml::LanguageKey WordKey(const WCHAR* language) {
    return ml::FoldLanguage(language);
}

// The walk the table replaced, written plainly: fold and compare each entry's characters.
__attribute__((noinline)) int PlainWalk(const LPWSTR* entries, int count, const WCHAR* language) {
    WCHAR asked[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; language && i < ml::kRoutedLength && language[i]; ++i) asked[i] = language[i];
    for (int entry = 0; entry < count; ++entry) {
        const WCHAR* stored = entries[entry];
        int i = 0;
        while (ml::FoldAsciiCase(asked[i]) == ml::FoldAsciiCase(stored[i]) && asked[i]) ++i;
        if (ml::FoldAsciiCase(asked[i]) == ml::FoldAsciiCase(stored[i])) return entry;
    }
    return ml::kNoEntry;
}

// Requests of several lengths and letter cases, so that no branch learns one language.
const WCHAR* const kRequests[] = {ML_TEXT("en-US"), ML_TEXT("zh-tw"), ML_TEXT("ZH-CN-Hans"),
                                  ML_TEXT("en"),    ML_TEXT("ja-JP"), ML_TEXT("En-Us"),
                                  ML_TEXT("zh-TW"), ML_TEXT("fr")};
const size_t kRequestCount = sizeof kRequests / sizeof kRequests[0];

// identifiers points into the strings of languages, so once BuildKeyTable has run, the vector must
// not grow and its strings must not change. A copy of the struct would still point into the
// original's strings.
struct KeyTable {
    std::vector<Text> languages;
    std::vector<WCHAR*> blocks;
    LPWSTR* identifiers = nullptr;
};
KeyTable g_keyTables[3];

// Allocates the identifier array through the library, because RoutesOf later finds the routing
// table from that array pointer alone. The identifiers are filled in before FinishRoutes is given
// the array.
bool BuildKeyTable(int count, KeyTable& table) {
    table.languages = ServerLanguages(count);
    table.identifiers = ml::NewRoutedIdentifiers(count);
    if (!table.identifiers) return false;
    for (int i = 0; i < count; ++i) {
        table.identifiers[i] = &table.languages[i][0];
        table.blocks.push_back(table.identifiers[i]);
    }
    ml::FinishRoutes(table.identifiers, count, ML_TEXT("zh-CN"));
    return true;
}

// The key function is a template argument, so each form gets its own instantiation with a direct
// call. Table, requests and FindRoute are the same for both, which leaves the folding as the
// difference between them.
template <ml::LanguageKey (*Key)(const WCHAR*)>
void RouteByKey(benchmark::State& state) {
    const KeyTable& table = g_keyTables[state.range(0)];
    const ml::Routes& routes = ml::RoutesOf(table.identifiers);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ml::FindRoute(routes, Key(kRequests[next])));
        next = (next + 1) % kRequestCount;
    }
}

void RouteByPlainWalk(benchmark::State& state) {
    const KeyTable& table = g_keyTables[state.range(0)];
    int count = static_cast<int>(table.languages.size());
    // The default's position is found once, outside the timing, so a miss costs one full walk and
    // not two. In the table of 32 languages zh-CN is entry 29, after 29 made-up tags.
    int fallback = PlainWalk(table.identifiers, count, ML_TEXT("zh-CN"));
    size_t next = 0;
    for (auto _ : state) {
        int entry = PlainWalk(table.identifiers, count, kRequests[next]);
        benchmark::DoNotOptimize(entry != ml::kNoEntry ? entry : fallback);
        next = (next + 1) % kRequestCount;
    }
}

// --- The short copy against memcpy ----------------------------------------------------------

// Lengths of the strings a module holds, in bytes, so that neither copy learns one.
const size_t kCopyLengths[] = {10, 46, 80, 24, 62, 120, 6, 90};
const size_t kCopyLengthCount = sizeof kCopyLengths / sizeof kCopyLengths[0];
// 256 bytes leave room for the longest copy at its offset: 120 bytes at next = 5 start 10 bytes
// into the target and end at 130, and start 2 bytes into the source and end at 122.
alignas(64) uint8_t g_copySource[256];
alignas(64) uint8_t g_copyTarget[256];

template <void (*Copy)(void*, const void*, size_t)>
void CopyStrings(benchmark::State& state) {
    size_t next = 0;
    for (auto _ : state) {
        size_t bytes = kCopyLengths[next];
        benchmark::DoNotOptimize(bytes);
        // Shifts both ends by even offsets, up to 14 bytes in the target and 6 in the source, so
        // the copies meet different alignments while staying on two-byte boundaries.
        Copy(g_copyTarget + (next & 7) * 2, g_copySource + (next & 3) * 2, bytes);
        benchmark::ClobberMemory();
        next = (next + 1) % kCopyLengthCount;
    }
}

// Wrappers with one exact signature, as CopyStrings takes its function as a template argument.
// memcpy returns a pointer and would not match the type.
void LibraryCopy(void* to, const void* from, size_t bytes) { ml::CopyShortBytes(to, from, bytes); }
void PlainCopy(void* to, const void* from, size_t bytes) { memcpy(to, from, bytes); }

// --- 1,000 components loaded at once --------------------------------------------------------

std::string ComponentName(int i) {
    char name[16];
    snprintf(name, sizeof name, "comp%04d", i);
    return name;
}

// Makes one file per component, comp0000 to comp0999, and stops at the first copy that fails. It
// has to succeed before anything constructs and loads a Components.
bool PrepareComponents() {
    for (int i = 0; i < kComponents; ++i) {
        if (!CopyModule(Resources("scalesmallen-US.dll"), Resources(ComponentName(i) + "en-US.dll"))) {
            return false;
        }
    }
    return true;
}

// Constructs all 1,000 objects whatever count is loaded, so runs with 1 and with 1,000 components
// differ in the modules loaded and not in the size of the array. count must not exceed
// kComponents. The modules are let go when the struct is destroyed.
struct Components {
    std::unique_ptr<CMultiLang[]> objects{new CMultiLang[kComponents]};
    bool Load(int count) {
        for (int i = 0; i < count; ++i) {
            Text name = Wide(ComponentName(i));
            if (!objects[i].LoadResource(name.c_str(), ML_TEXT("en-US"))) return false;
        }
        return true;
    }
};

// range(0) is the number of components itself here, 1 or 1,000. Only object 0 is asked, so the
// others matter just by being loaded; loading them happens before the timed loop.
void ComponentLookup(benchmark::State& state) {
    int loaded = static_cast<int>(state.range(0));
    Components components;
    if (!components.Load(loaded)) {
        state.SkipWithError("the components did not load");
        return;
    }
    WCHAR out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(components.objects[0].LoadResString(1, out, kOutCapacity));
        benchmark::ClobberMemory();
    }
}

// One lookup in each component in turn, as a host of many components makes them.
void ComponentLookupEach(benchmark::State& state) {
    Components components;
    if (!components.Load(kComponents)) {
        state.SkipWithError("the components did not load");
        return;
    }
    WCHAR out[kOutCapacity];
    int next = 0;
    UINT id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(components.objects[next].LoadResString(id, out, kOutCapacity));
        benchmark::ClobberMemory();
        if (++next == kComponents) next = 0;
        // Moves to another id at each step: 1, 8, 15 and so on. With 500 strings a full round adds
        // 7,000, a multiple of 500, so a given component is asked for the same id in each round.
        id = (id + 7) % kSmallStrings;
    }
}

// -1 marks a figure not taken. main fills the struct before the benchmarks run, and the reporter
// reads it once they are done.
struct MemoryFigures {
    double componentBytesPerString = -1;
    double largeBytesPerString = -1;
    double lookupThreadBytes = -1;
    double formatThreadBytes = -1;
    double formatGrowthPerCall = -1;
};
MemoryFigures g_memory;

// Memory loaded modules keep per string beyond the bytes of their files: heap, or, for a large
// module, whose image the library maps outside the heap, anonymous resident pages.
double ModuleMemoryPerString(int count, const std::vector<std::string>& names, int strings,
                             size_t (*inUse)()) {
    // The array is allocated before the first count, so the objects' own size is left out, and it
    // stays alive past the second count, so the modules are still loaded then. The modules named
    // must not be held elsewhere already, or their memory would be missing from the growth.
    std::unique_ptr<CMultiLang[]> objects(new CMultiLang[count]);
    size_t before = inUse();
    double fileBytes = 0;
    for (int i = 0; i < count; ++i) {
        Text name = Wide(names[i]);
        if (!objects[i].LoadResource(name.c_str(), ML_TEXT("en-US"))) return -1;
        fileBytes += static_cast<double>(FileSize(Resources(names[i] + "en-US.dll")));
    }
    double memory = static_cast<double>(inUse() - before);
    // With one module of 500 strings, a file of 30,000 bytes and a growth of 34,000 bytes, the
    // result is 4,000 / 500 = 8 bytes per string.
    return (memory - fileBytes) / (static_cast<double>(count) * strings);
}

// --- 64 threads, each formatting its own pattern --------------------------------------------

const int kFormatThreads = 64;

void FormatOwnPattern(benchmark::State& state) {
    // The thread index makes each pattern text unique, so threads do not ask for the same one. The
    // arguments are used out of order: 42 is {0} and Ann is {1}.
    Text pattern = Wide("{1:%s} owes {0:%d}, thread " + std::to_string(state.thread_index()));
    WCHAR out[kOutCapacity];
    CMultiLang object;
    for (auto _ : state) {
        benchmark::DoNotOptimize(object.FormatString(out, pattern.c_str(), 42, ML_TEXT("Ann")));
        benchmark::ClobberMemory();
    }
}

// Heap per thread once each has formatted (or only looked up strings), and heap added per call
// after that, with every thread alive at both counts.
double HeapPerThread(bool format, double* growthPerCall) {
    const int kWarmCalls = 16, kCalls = 20000;
    std::atomic<int> arrived{0}, phase{0};
    auto wait = [&](int until) {
        arrived.fetch_add(1);
        while (phase.load() < until) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    size_t start = HeapInUse();
    for (int t = 0; t < kFormatThreads; ++t) {
        threads.emplace_back([&, t] {
            Text pattern = Wide("{1:%s} owes {0:%d}, thread " + std::to_string(t));
            WCHAR out[kOutCapacity];
            CMultiLang object;
            auto call = [&] {
                if (format) {
                    object.FormatString(out, pattern.c_str(), 42, ML_TEXT("Ann"));
                } else {
                    // In this mode the threads share the one object main loaded, so the figure
                    // shows what a thread costs when it does no formatting.
                    g_small->LoadResString(1);
                }
            };
            for (int i = 0; i < kWarmCalls; ++i) call();
            wait(1);
            for (int i = 0; i < kCalls; ++i) call();
            wait(2);
        });
    }
    auto all = [&](int count) {
        while (arrived.load() < count) std::this_thread::yield();
    };
    all(kFormatThreads);
    size_t warm = HeapInUse();
    phase.store(1);
    all(2 * kFormatThreads);
    size_t after = HeapInUse();
    phase.store(2);
    for (std::thread& thread : threads) thread.join();
    *growthPerCall =
        (static_cast<double>(after) - warm) / (static_cast<double>(kFormatThreads) * kCalls);
    // Converted to double before subtracting, so a heap that shrank gives a negative figure;
    // size_t arithmetic would wrap to a huge one. The growth per call above is computed the same
    // way.
    return (static_cast<double>(warm) - start) / kFormatThreads;
}

// The order matters: the first result is thrown away, and the two kept runs then start from the
// same warmed allocator. lookupGrowth only receives a value the signature requires.
void MeasureFormatGrowth() {
    double lookupGrowth;
    HeapPerThread(false, &lookupGrowth);  // the first threads also set up the allocator's arenas
    g_memory.lookupThreadBytes = HeapPerThread(false, &lookupGrowth);
    g_memory.formatThreadBytes = HeapPerThread(true, &g_memory.formatGrowthPerCall);
}

// --- Setup and the summary ------------------------------------------------------------------

std::vector<UINT> Shuffled(int count) {
    std::vector<UINT> ids(count);
    for (int i = 0; i < count; ++i) ids[i] = static_cast<UINT>(i);
    // The fixed seed gives the same order on each run of one build, so runs walk the strings alike
    // and can be compared.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(17));
    return ids;
}

// Prints the usual console table and also keeps one time per benchmark name, from which Finalize
// prints the summary after the last run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With repetitions the library also reports mean, deviation and the like under the
            // same run name; they must not overwrite the median.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            std::string name = run.run_name.str();  // without the aggregate's suffix
            // UseRealTime puts "/real_time" into the name, and the summary's names go without it:
            // "server/miss/1/real_time" becomes "server/miss/1". It is cut out from the middle
            // because a thread count may follow it.
            size_t realTime = name.find("/real_time");
            if (realTime != std::string::npos) name.erase(realTime, strlen("/real_time"));
            // A single run is stored until a median for that name arrives; from then on only a
            // median may replace it. A run without repetitions therefore still fills the summary.
            if (median || m_medians.count(name) == 0) m_times[name] = run.GetAdjustedRealTime();
            if (median) m_medians[name] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        Summary();
    }

private:
    bool Time(const std::string& name, double& ns) const {
        auto it = m_times.find(name);
        if (it == m_times.end()) return false;
        ns = it->second;
        return true;
    }
    // Judges a against b either as a ratio or as a difference in nanoseconds, and bound is in the
    // same measure. As a ratio, 270 ns against 100 ns is 2.70x and meets 3.0; as a difference, 24
    // ns against 15 ns is +9.0 ns and meets 10.0. A figure equal to the bound is met.
    void Row(const char* what, const std::string& a, const std::string& b, bool ratio,
             double bound) const {
        double ta, tb;
        if (!Time(a, ta) || !Time(b, tb)) {
            printf("  %-58s not measured\n", what);
            return;
        }
        double figure = ratio ? ta / tb : ta - tb;
        bool met = figure <= bound;
        const char* verdict = met ? "met" : "MISSED";
        if (ratio) {
            printf("  %-58s %8.1f / %8.1f ns  %6.2fx  %s\n", what, ta, tb, figure, verdict);
        } else {
            printf("  %-58s %8.1f / %8.1f ns  %+6.1f ns  %s\n", what, ta, tb, figure, verdict);
        }
    }
    // Has no bound and gives no verdict. When a filter left out either benchmark the line is
    // dropped silently, unlike Row, which says so.
    void Compare(const char* what, const std::string& a, const std::string& b) const {
        double ta, tb;
        if (!Time(a, ta) || !Time(b, tb)) return;
        printf("  %-58s %8.1f / %8.1f ns  %.2fx\n", what, ta, tb, ta / tb);
    }
    // A negative bound means there is no limit: the figure is printed without a verdict.
    void Memory(const char* what, double figure, const char* unit, double bound) const {
        if (figure < 0 && bound >= 0) {
            printf("  %-58s not measured\n", what);
            return;
        }
        printf("  %-58s %8.2f %s  %s\n", what, figure, unit,
               bound < 0 ? "" : (figure <= bound ? "met" : "MISSED"));
    }

    void Summary() const {
        printf("\nscaling, from this run (medians; ours / reference):\n");
        Row("open 65,535 strings at most 3x reading the file", "large/open", "large/read_file",
            true, 3.0);
        Compare("open 500 strings against reading the file", "small/open", "small/read_file");
        Row("lookup, one id: 65,535 strings as 500 (within 10%)", "large/lookup_same",
            "small/lookup_same", true, 1.1);
        Compare("lookup, every id in turn: 65,535 strings against 500", "large/lookup_spread",
                "small/lookup_spread");
        Compare("the model's walk over every id: 65,535 strings against 500",
                "large/model_spread", "small/model_spread");
        Compare("lookup, every id in turn, 65,535 strings: against the model",
                "large/lookup_spread", "large/model_spread");
        Memory("memory per string beyond the file, 65,535 strings",
               g_memory.largeBytesPerString, "B", 8.0);
        for (int size : {32, 256}) {
            std::string what = "server of " + std::to_string(size) +
                               " languages within 10 ns of 3, last entry";
            // The suffix is the index into kServerSizes: 1 for 32 languages, 2 for 256. Index 0,
            // the server of 3, is the reference.
            std::string last = "server/last_entry/" + std::to_string(size == 32 ? 1 : 2);
            Row(what.c_str(), last, "server/last_entry/0", false, 10.0);
            what = "server of " + std::to_string(size) + " languages within 10 ns of 3, miss";
            std::string miss = "server/miss/" + std::to_string(size == 32 ? 1 : 2);
            Row(what.c_str(), miss, "server/miss/0", false, 10.0);
        }
        Compare("server of 3 languages, routing over the object's own call",
                "server/last_entry/0", "server/base");
        Memory("heap per string beyond the files, 1,000 components",
               g_memory.componentBytesPerString, "B", 8.0);
        Row("lookup with 1,000 components loaded as with one (within 10%)",
            "components/lookup/1000", "components/lookup/1", true, 1.1);
        Compare("lookup in each of 1,000 components in turn, against one",
                "components/lookup_each", "components/lookup/1");
        Memory("heap per thread that formats (record, pattern cache, glibc's)",
               g_memory.formatThreadBytes, "B", -1);
        Memory("heap per thread that only looks up strings", g_memory.lookupThreadBytes, "B", -1);
        // A bound of 0 is a real limit here. The verdict uses the unrounded figure: 1,280 bytes
        // over the 64 * 20,000 = 1,280,000 calls is 0.001 B, which prints as 0.00 and still counts
        // as MISSED.
        Memory("heap growth per call, 64 threads each with its own pattern",
               g_memory.formatGrowthPerCall, "B", 0.0);
        Compare("FormatString own pattern, 64 threads against 1 (ns per call)",
                "format/own_pattern/threads:64", "format/own_pattern");
        printf("\ntricks against the plain code (ours / plain):\n");
        for (int i = 0; i < 3; ++i) {
            std::string size = std::to_string(kServerSizes[i]);
            Compare(("request key folded by words against by characters, " + size).c_str(),
                    "route/word_key/" + std::to_string(i), "route/plain_key/" + std::to_string(i));
            Compare(("routing table against a plain walk, " + size + " languages").c_str(),
                    "route/word_key/" + std::to_string(i), "route/plain_walk/" + std::to_string(i));
        }
        Compare("short copy against memcpy, strings of 6 to 120 bytes", "copy/short_copy",
                "copy/memcpy");
    }

    std::map<std::string, double> m_times;
    std::map<std::string, bool> m_medians;
};

// Times by the wall clock and not by CPU time, so waiting for the disk counts in the open and read
// benchmarks.
void Register(const char* name, void (*function)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, function)->UseRealTime();
}

// Registers three runs with the arguments 0, 1 and 2, which the functions use as indexes into the
// tables of servers and keys. The index also ends the name, as in "server/miss/2".
void RegisterSized(const char* name, void (*function)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, function)->UseRealTime()->DenseRange(0, 2);
}

}  // namespace

int main(int argc, char** argv) {
    // Stands ahead of the first load, so the modules below are loaded with the bench's own
    // locations already set.
    MultiLangSeamSetLocations(Data("system").c_str(), Data("registry.reg").c_str(),
                              Data("default-locale").c_str());
    CMultiLang small, large;
    if (!small.LoadResource(ML_TEXT("scalesmall"), ML_TEXT("en-US")) ||
        !large.LoadResource(ML_TEXT("scalelarge"), ML_TEXT("en-US"))) {
        fprintf(stderr, "multilang_scaling_bench: the modules are missing under %s\n", kData);
        return 1;
    }
    // These two modules stay loaded until main ends. That is why the open benchmarks use the
    // separate files opensmall and openlarge.
    g_small = &small;
    g_large = &large;
    g_smallIds = Shuffled(kSmallStrings);
    g_largeIds = Shuffled(kLargeStrings);
    ModelTable smallModel(kSmallStrings), largeModel(kLargeStrings);
    g_smallModel = &smallModel;
    g_largeModel = &largeModel;
    // Declared in main so that the servers outlive the benchmark runs that reach them through
    // g_servers.
    CMultiLangSrv servers[3];
    for (int i = 0; i < 3; ++i) {
        g_servers[i] = &servers[i];
        if (!LoadServer(kServerSizes[i], servers[i]) || !BuildKeyTable(kServerSizes[i], g_keyTables[i])) {
            fprintf(stderr, "multilang_scaling_bench: the server of %d languages did not load\n",
                    kServerSizes[i]);
            return 1;
        }
    }
    // The open copies hold the same bytes as the modules used for lookups, so the opening and
    // lookup figures describe the same strings.
    if (!PrepareComponents() ||
        !CopyModule(Resources("scalesmallen-US.dll"), Resources("opensmallen-US.dll")) ||
        !CopyModule(Resources("scalelargeen-US.dll"), Resources("openlargeen-US.dll"))) {
        fprintf(stderr, "multilang_scaling_bench: cannot write the component modules\n");
        return 1;
    }
    for (size_t i = 0; i < sizeof g_copySource; ++i) g_copySource[i] = static_cast<uint8_t>(i);

    // Summary finds its times by these exact names. After a rename here that is not repeated
    // there, a Row reads "not measured" and a Compare line disappears.
    Register("large/read_file", ReadLarge);
    Register("large/open", OpenLarge);
    Register("small/read_file", ReadSmall);
    Register("small/open", OpenSmall);
    Register("large/lookup_same", LookupLargeSame);
    Register("small/lookup_same", LookupSmallSame);
    Register("large/lookup_spread", LookupLargeSpread);
    Register("small/lookup_spread", LookupSmallSpread);
    Register("large/model_spread", ModelLargeSpread);
    Register("small/model_spread", ModelSmallSpread);
    Register("server/base", ServerBase);
    RegisterSized("server/last_entry", ServerLastEntry);
    RegisterSized("server/miss", ServerMiss);
    RegisterSized("route/word_key", RouteByKey<WordKey>);
    RegisterSized("route/plain_key", RouteByKey<PlainKey>);
    RegisterSized("route/plain_walk", RouteByPlainWalk);
    Register("copy/short_copy", CopyStrings<LibraryCopy>);
    Register("copy/memcpy", CopyStrings<PlainCopy>);
    // The arguments are component counts, not indexes, so the names end in /1 and /1000.
    benchmark::RegisterBenchmark("components/lookup", ComponentLookup)
        ->UseRealTime()
        ->Arg(1)
        ->Arg(kComponents);
    Register("components/lookup_each", ComponentLookupEach);
    benchmark::RegisterBenchmark("format/own_pattern", FormatOwnPattern)
        ->UseRealTime()
        ->Threads(1)
        ->Threads(kFormatThreads);

    // Initialize takes out the flags it knows, and whatever is left ends the program. Setup has
    // already run by then, so a mistyped flag is reported only after the modules are in place.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::vector<std::string> components;
    for (int i = 0; i < kComponents; ++i) components.push_back(ComponentName(i));
    // The large module first: heap pages the components gave back would hold it unseen.
    g_memory.largeBytesPerString =
        ModuleMemoryPerString(1, {"openlarge"}, kLargeStrings, AnonymousResident);
    // Each name is a file of its own, so the library cannot share one image among them and the
    // growth covers 1,000 modules.
    g_memory.componentBytesPerString =
        ModuleMemoryPerString(kComponents, components, kSmallStrings, HeapInUse);
    // The memory figures are taken before the benchmarks, whose own allocations would disturb the
    // heap counts. They are taken whatever benchmark filter was given.
    MeasureFormatGrowth();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
