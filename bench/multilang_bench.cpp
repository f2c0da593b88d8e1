// The library's string and format paths against the floors of an ideal lookup and against the
// libraries a host would use instead, all on the same strings: a 40-character message and
// "Ann owes 42". After the benchmarks it prints ns/op, the ratio to the ideal lookup, the ratio to
// the best peer for the same job, and the throughput at N threads as a share of N times one.
#include "MultiLang.h"
#include "testing/seam.h"

#include <benchmark/benchmark.h>

#include <libintl.h>
#include <locale.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <wchar.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifdef MULTILANG_BENCH_ICU
#include <unicode/msgfmt.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>
#endif
#ifdef MULTILANG_BENCH_FMT
#include <fmt/xchar.h>
#endif
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Defined only where the valgrind header was found. Without it CountSteps still builds and runs
// its loops, but zeroes, toggles and dumps nothing.
#define MULTILANG_BENCH_COUNTS 1
#endif

namespace {

const char kData[] = MULTILANG_BENCH_DATA;
// Doubles as the index into g_modelTable, so the table must have more entries than this id.
// kPatternId is not in the model's table and is only asked of the library.
const UINT kMessageId = 1;
const UINT kPatternId = 2;
const char kMessage[] = "The ledger entry has already been posted";
const WCHAR kMessageWide[] = ML_TEXT("The ledger entry has already been posted");
// The array's size counts the terminator, so one is taken off: 41 units less 1 gives 40. Copies
// that need the terminator add it back.
const size_t kMessageLength = sizeof kMessageWide / sizeof kMessageWide[0] - 1;
// The name comes first in the text but second in the arguments, so each formatter under test has
// to reorder them. Arguments 42 and "Ann" give "Ann owes 42".
const WCHAR kPattern[] = ML_TEXT("{1:%s} owes {0:%d}");
const WCHAR kAnn[] = ML_TEXT("Ann");
// Has to hold the longest result with its terminator: the message takes 41 units and "Ann owes 42"
// takes 12. ModelLoadString copies without checking against it, so a longer model string needs a
// larger value here.
const int kOutCapacity = 128;

// --- The floors ---------------------------------------------------------------------------

struct ModelString {
    const WCHAR* text;
    size_t length;
};
// Filled at start-up, as a library's table is when it loads: a constant table would let the
// compiler fold the entry and the copy's length into the model.
ModelString g_modelTable[2];
// One buffer per thread lets the threaded runs copy without locks. The text a call returns lasts
// until the same thread's next call.
thread_local WCHAR t_modelBuffer[kOutCapacity];

// The ideal lookup: an index into a table and a copy into the thread's own buffer, out of line
// as a library call is.
__attribute__((noinline)) const WCHAR* ModelLoadString(UINT id) {
    // Id 0 and ids past the table give an empty string, not a null pointer. With two slots only id
    // 1 passes, so slot 0, which stays unfilled, is never read.
    if (id == 0 || id >= sizeof g_modelTable / sizeof g_modelTable[0]) {
        t_modelBuffer[0] = 0;
        return t_modelBuffer;
    }
    const ModelString& s = g_modelTable[id];
    // The stored length saves a scan for the end of the text. The terminator is written
    // separately, so the table's text need not carry one.
    memcpy(t_modelBuffer, s.text, s.length * sizeof(WCHAR));
    t_modelBuffer[s.length] = 0;
    return t_modelBuffer;
}

// The cheapest delivery of the message: one copy with no lookup and no call. DoNotOptimize on the
// source stops the compiler from assuming which text is copied, and ClobberMemory makes it treat
// the written buffer as read, so the copy cannot be dropped.
void FloorCopy(benchmark::State& state) {
    WCHAR out[kOutCapacity];
    const WCHAR* source = kMessageWide;
    for (auto _ : state) {
        benchmark::DoNotOptimize(source);
        memcpy(out, source, (kMessageLength + 1) * sizeof(WCHAR));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// One call of each counted path, the same body timed and counted (callgrind).
struct ModelStep {
    UINT id = kMessageId;  // opaque to the compiler, as a caller's is
    void operator()() {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(ModelLoadString(id));
    }
};

// The benchmark library runs this function once in each thread, so each thread gets its own Step
// and its own output buffer. Only what the step reaches through globals is shared.
template <typename Step>
void Timed(benchmark::State& state) {
    Step step;
    for (auto _ : state) step();
}

// --- Ours ---------------------------------------------------------------------------------

CMultiLang* g_object;
// Like g_object, it points at a local of main, set before any benchmark or count runs. All
// benchmark threads call through the same two objects.
CMultiLangSrv* g_server;
const WCHAR kRouted[] = ML_TEXT("en-US");  // the last of the server's three languages

// Returns the text without an output buffer of the caller's, so the figure leaves out the caller's
// copy that CopyStep includes.
struct ThreadBufferStep {
    void operator()() { benchmark::DoNotOptimize(g_object->LoadResString(kMessageId)); }
};

// The buffer is a member, so its construction stays out of the timed calls. The clobber after each
// call makes the compiler count the buffer's contents as used.
struct CopyStep {
    WCHAR out[kOutCapacity];
    void operator()() {
        benchmark::DoNotOptimize(g_object->LoadResString(kMessageId, out, kOutCapacity));
        benchmark::ClobberMemory();
    }
};

// Passes the pattern itself, so no string is looked up by id. OursFormatId and ServerFormat do
// pass an id, which makes their times cover the lookup as well.
struct FormatBufferStep {
    WCHAR out[kOutCapacity];
    void operator()() {
        benchmark::DoNotOptimize(g_object->FormatString(out, kPattern, 42, kAnn));
        benchmark::ClobberMemory();
    }
};

// Serves also as the base for Srv_FormatString: the comparison subtracts this time from the
// server's to show what choosing the language costs.
void OursFormatId(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_object->FormatString(kPatternId, 64, 42, kAnn));
}

// The same request as CopyStep with a language added, so the difference between the two times is
// the price of routing. PrintTargets holds that difference to 10 ns.
void ServerCopy(benchmark::State& state) {
    WCHAR out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_server->LoadResString(kMessageId, out, kOutCapacity, kRouted));
        benchmark::ClobberMemory();
    }
}

void ServerThreadBuffer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(g_server->LoadResString(kMessageId, kRouted));
}

void ServerFormat(benchmark::State& state) {
    WCHAR out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            g_server->FormatString(kPatternId, out, kOutCapacity, kRouted, 42, kAnn));
        benchmark::ClobberMemory();
    }
}

// Resolves under whatever host is in force. OursResourcePathLogin changes the host and puts it
// back, so this figure does not depend on which of the two runs first.
void OursResourcePath(benchmark::State& state) {
    WCHAR out[261];
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadResourcePath(ML_TEXT("bench"), out, 261, 0));
        benchmark::ClobberMemory();
    }
}

// The floor of the load path: one stat() of the registry store file.
std::string g_storePath;
std::string g_portalHost;  // a host of kind DP, which takes its language from the login file

// The same resolution for a host of a known kind: the store, then the login file.
void OursResourcePathLogin(benchmark::State& state) {
    // The host is set for the whole process, which is one reason this entry is not threaded. Both
    // branches below reach the reset at the end; without it later benchmarks would resolve as this
    // host.
    MultiLangSeamSetHostExecutable(g_portalHost.c_str());
    WCHAR out[261];
    // One untimed call proves that the login path yields a language before anything is measured.
    // Otherwise the run is skipped with an error, and the comparison leaves the entry out instead
    // of showing the time of a failed resolution.
    if (LoadResourcePath(ML_TEXT("bench"), out, 261, 0) != 1) {
        state.SkipWithError("the bench login file gave no language");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(LoadResourcePath(ML_TEXT("bench"), out, 261, 0));
            benchmark::ClobberMemory();
        }
    }
    MultiLangSeamSetHostExecutable(nullptr);
}

// The login file alone, as a host asks it outside a resolution.
void OursLoginFile(benchmark::State& state) {
    WCHAR language[12];
    for (auto _ : state) {
        benchmark::DoNotOptimize(MultiLangSeamGetLangIDFromLoginFile(
            ML_TEXT("z9login/languageid[@subid='DP']"), language));
        benchmark::ClobberMemory();
    }
}

// The resource entries are divided by this time, as the string entries are by the model's. The
// path is built once in main, so the loop times the system call and no string building.
void FloorStatStore(benchmark::State& state) {
    struct stat status;
    for (auto _ : state) benchmark::DoNotOptimize(stat(g_storePath.c_str(), &status));
}

void OursLoadHeld(benchmark::State& state) {
    CMultiLang object;
    // The first load happens outside the loop, so the timed calls repeat a request for a module
    // and language the object already holds. The cost of the first opening is not in this figure.
    if (!object.LoadResource(ML_TEXT("bench"), ML_TEXT("en-US"))) {
        state.SkipWithError("the bench module did not load");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(object.LoadResource(ML_TEXT("bench"), ML_TEXT("en-US")));
    }
}

// --- The peers ----------------------------------------------------------------------------

#ifdef MULTILANG_BENCH_GETTEXT
bool g_gettextReady;

void PeerGettext(benchmark::State& state) {
    // Without a catalog dgettext hands back the message it was given, which would time a miss as
    // if it were a translation.
    if (!g_gettextReady) {
        state.SkipWithError("the gettext catalog is not in use");
        return;
    }
    char out[kOutCapacity];
    for (auto _ : state) {
        const char* text = dgettext("bench", kMessage);
        // dgettext returns a pointer with no length, so a caller who wants a copy must measure the
        // text first. That scan is part of the job being compared. Text of 128 bytes or more is
        // cut to 127 to leave room for the terminator.
        size_t length = strlen(text);
        if (length >= sizeof out) length = sizeof out - 1;
        memcpy(out, text, length);
        out[length] = 0;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
#endif

// Uses the positional form so that the arguments arrive in the same order as for the library: the
// number first, the name second, printed the other way round.
void PeerSwprintf(benchmark::State& state) {
    wchar_t out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(swprintf(out, kOutCapacity, L"%2$ls owes %1$d", 42, L"Ann"));
        benchmark::ClobberMemory();
    }
}

#ifdef MULTILANG_BENCH_FMT
// Hiding the pattern from the optimizer on each call makes fmt parse it at run time, as it must
// for a pattern loaded from a resource. format_to_n writes no terminator, so one unit of the
// buffer is held back and the terminator goes where the output ended, at index 11 for "Ann owes
// 42".
struct FmtStep {
    char16_t out[kOutCapacity];
    std::u16string_view pattern{u"{1} owes {0}"};
    void operator()() {
        benchmark::DoNotOptimize(pattern);
        auto result =
            fmt::format_to_n(out, kOutCapacity - 1, pattern, 42, std::u16string_view(u"Ann"));
        *result.out = 0;
        benchmark::ClobberMemory();
    }
};
#endif

#ifdef MULTILANG_BENCH_ICU
UResourceBundle* g_bundle;
const char16_t kIcuPattern[] = u"{1} owes {0}";

// The bundle is opened once in PrepareIcu and shared by all threads. ICU returns a pointer into
// the bundle, so the copy is added to match what the library's copying form delivers.
void PeerIcuBundle(benchmark::State& state) {
    if (!g_bundle) {
        state.SkipWithError("the ICU bundle did not open");
        return;
    }
    UChar out[kOutCapacity];
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        const UChar* text = ures_getStringByKey(g_bundle, "message", &length, &status);
        // A failed lookup and a string too long for the buffer both become an empty result. Unlike
        // the gettext peer, this one does not truncate.
        if (U_FAILURE(status) || length >= kOutCapacity) length = 0;
        u_memcpy(out, text, length);
        out[length] = 0;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

// Shared by both MessageFormat entries, so they differ only in whether parsing the pattern is
// timed. Formatting and extraction use one status: ICU calls given a failed status do nothing, so
// a single check at the end covers both.
bool IcuFormat(const icu::MessageFormat& format, UChar* out) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable args[] = {icu::Formattable(static_cast<int32_t>(42)),
                               icu::Formattable(icu::UnicodeString(u"Ann"))};
    icu::UnicodeString result;
    icu::FieldPosition position;
    format.format(args, 2, result, position, status);
    result.extract(out, kOutCapacity, status);
    return U_SUCCESS(status);
}

// The pattern is parsed once per thread, before the loop, so this is the cost for a host that
// keeps its formatter. Each thread has its own MessageFormat and shares none.
void PeerIcuFormatReused(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString(kIcuPattern), icu::Locale("en_US"), status);
    if (U_FAILURE(status)) {
        state.SkipWithError("MessageFormat refused the pattern");
        return;
    }
    UChar out[kOutCapacity];
    for (auto _ : state) {
        benchmark::DoNotOptimize(IcuFormat(format, out));
        benchmark::ClobberMemory();
    }
}

// Builds the MessageFormat in every iteration, so parsing is included, as for a host that formats
// straight from a loaded string. IcuFormat is skipped when the parse failed.
void PeerIcuFormatParsed(benchmark::State& state) {
    UChar out[kOutCapacity];
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        icu::MessageFormat format(icu::UnicodeString(kIcuPattern), icu::Locale("en_US"), status);
        benchmark::DoNotOptimize(U_SUCCESS(status) && IcuFormat(format, out));
        benchmark::ClobberMemory();
    }
}
#endif

// --- The table ----------------------------------------------------------------------------

enum class Role { kOurs, kFloor, kModel, kPeer };

// The role decides how an entry is compared: kOurs is set against peers and targets, kPeer
// competes to be the best peer, and kFloor gets no ratio to the model. The name is a key as well
// as a label; Find, base and the instruction counts all match on it.
struct Entry {
    const char* job;   // entries of one job are compared with each other
    const char* name;
    Role role;
    void (*function)(benchmark::State&);
    bool threaded;
    const char* base;  // for the server: the single object's entry its request costs over
};

// The order here is the order of the printed table. A heading appears whenever the job changes, so
// entries of one job must stay together. Names must be unique across jobs because Find ignores the
// job, and renaming one means changing the target checks and CountInstructions too.
std::vector<Entry> Entries() {
    std::vector<Entry> entries = {
        {"string", "floor_copy", Role::kFloor, FloorCopy, true, nullptr},
        {"string", "model_lookup", Role::kModel, Timed<ModelStep>, true, nullptr},
        {"string", "LoadResString_thread_buffer", Role::kOurs, Timed<ThreadBufferStep>, true, nullptr},
        {"string", "LoadResString_copy", Role::kOurs, Timed<CopyStep>, true, nullptr},
#ifdef MULTILANG_BENCH_GETTEXT
        {"string", "dgettext_copy", Role::kPeer, PeerGettext, true, nullptr},
#endif
#ifdef MULTILANG_BENCH_ICU
        {"string", "icu_ures_getStringByKey_copy", Role::kPeer, PeerIcuBundle, true, nullptr},
#endif
        {"format", "FormatString_buffer", Role::kOurs, Timed<FormatBufferStep>, true, nullptr},
        {"format", "FormatString_id", Role::kOurs, OursFormatId, true, nullptr},
#ifdef MULTILANG_BENCH_FMT
        {"format", "fmt_format_to_n_runtime", Role::kPeer, Timed<FmtStep>, true, nullptr},
#endif
        {"format", "swprintf_positional", Role::kPeer, PeerSwprintf, true, nullptr},
#ifdef MULTILANG_BENCH_ICU
        {"format", "icu_MessageFormat_reused", Role::kPeer, PeerIcuFormatReused, true, nullptr},
        {"format", "icu_MessageFormat_parsed", Role::kPeer, PeerIcuFormatParsed, true, nullptr},
#endif
        {"server", "Srv_LoadResString_copy", Role::kOurs, ServerCopy, true, "LoadResString_copy"},
        {"server", "Srv_LoadResString_thread_buffer", Role::kOurs, ServerThreadBuffer, true,
         "LoadResString_thread_buffer"},
        {"server", "Srv_FormatString", Role::kOurs, ServerFormat, true, "FormatString_id"},
        {"resource", "stat_store_file", Role::kFloor, FloorStatStore, false, nullptr},
        {"resource", "LoadResourcePath", Role::kOurs, OursResourcePath, false, nullptr},
        {"resource", "LoadResourcePath_login", Role::kOurs, OursResourcePathLogin, false, nullptr},
        {"resource", "GetLangIDFromLoginFile", Role::kOurs, OursLoginFile, false, nullptr},
        {"resource", "LoadResource_held", Role::kOurs, OursLoadHeld, false, nullptr},
    };
    return entries;
}

// --- Instructions per call ----------------------------------------------------------------
// Timings of a call this short move by a third between runs on a shared machine; its count of
// instructions does not. Run under callgrind with --count_instructions, the program repeats each
// counted step with collection on and dumps the count under the step's name; bench.sh collects
// the dumps into a file of "name instructions" lines, which --instruction_counts=FILE reads.
const long kCountedSteps = 100000;

// The warm-up runs with collection off, and the counters are zeroed before the toggle, so the dump
// holds only the kCountedSteps calls and their loop. The toggle flips the state, so the program
// must be started with collection off. A total of 2,500,000 is later read as 25 instructions per
// call.
template <typename Step>
void CountSteps(const char* name) {
    Step step;
    // The first calls make the thread's record and keep the pattern: not what a call costs.
    for (int i = 0; i < 1000; ++i) step();
#ifdef MULTILANG_BENCH_COUNTS
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
#endif
    for (long i = 0; i < kCountedSteps; ++i) step();
#ifdef MULTILANG_BENCH_COUNTS
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name);
#endif
}

// The names must equal those in Entries, since PrintInstructions and PrintTargets pair a count
// with a timing by name. The steps call through g_object, so main has to set it first.
void CountInstructions() {
    CountSteps<ModelStep>("model_lookup");
    CountSteps<ThreadBufferStep>("LoadResString_thread_buffer");
    CountSteps<CopyStep>("LoadResString_copy");
    CountSteps<FormatBufferStep>("FormatString_buffer");
#ifdef MULTILANG_BENCH_FMT
    CountSteps<FmtStep>("fmt_format_to_n_runtime");
#endif
}

// Instructions per call by benchmark name, from the file bench.sh wrote.
std::map<std::string, double> ReadInstructionCounts(const std::string& file) {
    // A file that cannot be opened leaves the map empty, and the report then says the counts were
    // not taken. Reading stops at the first line that does not parse, and a repeated name keeps
    // its last total.
    std::map<std::string, double> counts;
    std::ifstream in(file);
    std::string name;
    double total;
    while (in >> name >> total) counts[name] = total / kCountedSteps;
    return counts;
}

// The 1 is the base of every ratio. The comparison asks for 4 and 16 by value, so changing them
// here alone would leave those columns and the scaling verdicts without data.
const int kThreadCounts[] = {1, 4, 16};
// Stays at -1 until ReportModuleMemory has a figure; PrintTargets prints no verdict for a negative
// value.
double g_bytesPerString = -1;

// Gives for example "string/floor_copy". It is both the registered name and the lookup key for
// times, so the two cannot drift apart.
std::string BenchmarkName(const Entry& e) { return std::string(e.job) + "/" + e.name; }

// Collects every run, passes it on to the console, and prints the comparison at the end.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    ComparingReporter(std::vector<Entry> entries, std::map<std::string, double> instructions)
        : m_entries(std::move(entries)), m_instructions(std::move(instructions)) {}

    // May be called many times, each with part of the results. Failed or skipped runs are not
    // recorded, so Time later reports them as missing. Of the aggregates only the median counts; a
    // mean or deviation stored under the same key would overwrite the time.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // The key is the bare function name with the thread count apart, since the full run
            // name carries suffixes that BenchmarkName does not produce.
            Key key{run.run_name.function_name, run.threads};
            // A median, when repetitions give one, stands for the repetitions.
            if (median || m_medians.count(key) == 0) m_times[key] = run.GetAdjustedRealTime();
            // Once marked, a key no longer accepts single repetitions, in whatever order they and
            // the median arrive.
            if (median) m_medians[key] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The benchmark library calls this after the last run, when m_times is complete; ratios need
    // times from entries that ran far apart.
    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintComparison();
    }

private:
    typedef std::pair<std::string, int64_t> Key;

    // Leaves ns untouched when it returns false, so callers must test the result before using the
    // number. A time is missing when the entry was filtered out on the command line or skipped
    // with an error.
    bool Time(const Entry& e, int threads, double& ns) const {
        auto it = m_times.find(Key(BenchmarkName(e), threads));
        if (it == m_times.end()) return false;
        ns = it->second;
        return true;
    }
    // The pointer refers into m_entries, which does not change after construction, so it stays
    // valid for the reporter's life.
    const Entry* Find(const char* name) const {
        for (const Entry& e : m_entries) {
            if (strcmp(e.name, name) == 0) return &e;
        }
        return nullptr;
    }
    // The lowest one-thread time of the job's peers.
    bool BestPeer(const char* job, double& ns, std::string& name) const {
        // The flag lets the first peer with a time set ns without a starting value. Jobs without
        // peers, such as server and resource, return false and leave their column blank.
        bool found = false;
        for (const Entry& e : m_entries) {
            double t;
            if (e.role != Role::kPeer || strcmp(e.job, job) != 0 || !Time(e, 1, t)) continue;
            if (!found || t < ns) {
                ns = t;
                name = e.name;
            }
            found = true;
        }
        return found;
    }

    void PrintComparison() const {
        const Entry* model = Find("model_lookup");
        double modelNs = 0;
        bool haveModel = model && Time(*model, 1, modelNs);
        printf("\n%-34s %9s %9s %11s %9s %9s\n", "benchmark (1 thread)", "ns/op", "x model",
               "x best peer", "4 thr", "16 thr");
        const char* job = "";
        for (const Entry& e : m_entries) {
            double ns;
            // Everything in a row is relative to the one-thread time, so an entry without it gets
            // no row. A filtered run prints a shorter table.
            if (!Time(e, 1, ns)) continue;
            if (strcmp(job, e.job) != 0) {
                job = e.job;
                // The load path's floor is a stat(), not the lookup model.
                printf(strcmp(job, "resource") == 0 ? "-- %s (x stat)\n" : "-- %s\n", job);
            }
            // Left empty where a ratio has no meaning, so the fixed widths still keep the columns
            // in line.
            char model_[16] = "", peer[16] = "";
            if (haveModel && strcmp(e.job, "string") == 0 && e.role != Role::kFloor) {
                snprintf(model_, sizeof model_, "%.2f", ns / modelNs);
            }
            double statNs;
            const Entry* statFloor = Find("stat_store_file");
            // Resource entries reuse the model column for their ratio to one stat() call, as their
            // heading says. The floor itself gets no ratio.
            if (strcmp(e.job, "resource") == 0 && e.role == Role::kOurs && statFloor &&
                Time(*statFloor, 1, statNs)) {
                snprintf(model_, sizeof model_, "%.2f", ns / statNs);
            }
            double peerNs;
            std::string peerName;
            if (e.role == Role::kOurs && BestPeer(e.job, peerNs, peerName)) {
                snprintf(peer, sizeof peer, "%.3f", ns / peerNs);
            }
            printf("%-34s %9.1f %9s %11s", e.name, ns, model_, peer);
            // Throughput at N threads over N times one thread's.
            for (int threads : {4, 16}) {
                double t;
                if (e.threaded && Time(e, threads, t)) {
                    // The time at N threads is taken as wall time per call over all threads
                    // together, so perfect scaling divides it by N. With 20 ns at one thread and 5
                    // ns at four, 20 / (4 * 5) prints 1.00; 6.25 ns prints 0.80.
                    printf(" %9.2f", ns / (threads * t));
                } else {
                    printf(" %9s", "");
                }
            }
            const Entry* base = e.base ? Find(e.base) : nullptr;
            double baseNs;
            // Printed with its sign, as a server entry can come out faster than its base through
            // noise: 31.0 ns against 25.5 ns shows +5.5 ns.
            if (base && Time(*base, 1, baseNs)) printf("   %+.1f ns over %s", ns - baseNs, e.base);
            printf("\n");
        }
        for (const char* j : {"string", "format"}) {
            double peerNs;
            std::string peerName;
            if (BestPeer(j, peerNs, peerName)) {
                printf("best peer for %s: %s, %.1f ns\n", j, peerName.c_str(), peerNs);
            }
        }
        printf("x model, x best peer: ns/op over theirs (below 1 is faster); 4 thr, 16 thr:\n"
               "throughput at N threads over N times one thread's\n");
        PrintTargets();
    }

    // ours / theirs at one thread; false when either is missing.
    bool Ratio(const char* ours, const char* theirs, double& ratio) const {
        // Times of 30 ns and 20 ns give 1.5. Callers swap the names to ask how many times faster
        // the second is. On false, ratio keeps its old value, so the result must go to Verdict as
        // measured.
        const Entry* a = Find(ours);
        const Entry* b = Find(theirs);
        double ta, tb;
        if (!a || !b || !Time(*a, 1, ta) || !Time(*b, 1, tb)) return false;
        ratio = ta / tb;
        return true;
    }

    // A target that was not measured shows a dash whatever met says, so callers may work out met
    // from a ratio that was never filled in.
    void Verdict(const char* what, bool measured, bool met, const char* figure) const {
        printf("  %-66s %-4s %s\n", what, measured ? (met ? "PASS" : "FAIL") : "-",
               measured ? figure : "not measured");
    }

    bool Instructions(const char* name, double& count) const {
        auto it = m_instructions.find(name);
        if (it == m_instructions.end()) return false;
        count = it->second;
        return true;
    }

    void PrintInstructions() const {
        double model;
        // Every row is divided by the model's count, so without it no table is printed even if
        // other counts were read.
        if (!Instructions("model_lookup", model)) {
            printf("\ninstructions per call: not counted (valgrind's callgrind not run)\n");
            return;
        }
        printf("\n%-34s %12s %9s %9s\n", "instructions per call (callgrind)", "instructions",
               "x model", "timed x");
        // Rows come in the map's alphabetical order, not in the order of Entries.
        for (const auto& counted : m_instructions) {
            const char* name = counted.first.c_str();
            double r = 0;
            char timed[16] = "";
            // The 13 characters compared are the whole of "LoadResString", which covers both of
            // its forms. The formatting entries do a different job from the lookup model, so they
            // get no timed ratio to it.
            if (strncmp(name, "LoadResString", 13) == 0 && Ratio(name, "model_lookup", r)) {
                snprintf(timed, sizeof timed, "%.2f", r);
            }
            printf("%-34s %12.1f %9.2f %9s\n", name, counted.second, counted.second / model, timed);
        }
    }

    // The verdicts are for the reader only: main still returns 0 when a target fails, so a script
    // has to look at the printed PASS and FAIL.
    void PrintTargets() const {
        PrintInstructions();
        printf("\ntargets, from this run:\n");
        char figure[32];
        double r = 0;
        for (const char* form : {"LoadResString_thread_buffer", "LoadResString_copy"}) {
            std::string what = std::string(form) + " at most 2x the model";
            bool measured = Ratio(form, "model_lookup", r);
            snprintf(figure, sizeof figure, "%.2fx", r);
            Verdict(what.c_str(), measured, r <= 2.0, figure);
            // The second round's bounds: nearer the model.
            // The third round's bounds, on instructions, with the timed ratio beside them.
            bool copyForm = strcmp(form, "LoadResString_copy") == 0;
            // The bound multiplies the model's own count: if the model takes 40 instructions, the
            // copying form may take 52 and the thread-buffer form 60.
            double bound = copyForm ? 1.3 : 1.5;
            double ours, model;
            bool counted = Instructions(form, ours) && Instructions("model_lookup", model);
            what = std::string(form) + (copyForm ? " at most 1.3x" : " at most 1.5x") +
                   " the model's instructions";
            char countFigure[64];
            snprintf(countFigure, sizeof countFigure, "%.2fx (%.1f against %.1f), timed %s",
                     counted ? ours / model : 0, ours, model, measured ? figure : "-");
            Verdict(what.c_str(), counted, counted && ours <= bound * model, countFigure);
            what = std::string(form) + " at least 10x faster than dgettext";
            // The names are swapped here compared with the ratio to the model, so a larger figure
            // is better: 80 ns for gettext against 5 ns gives 16.0x.
            measured = Ratio("dgettext_copy", form, r);
            snprintf(figure, sizeof figure, "%.1fx faster", r);
            Verdict(what.c_str(), measured, r >= 10.0, figure);
        }
        bool measured = Ratio("FormatString_buffer", "fmt_format_to_n_runtime", r);
        snprintf(figure, sizeof figure, "%.3f", r);
        Verdict("FormatString_buffer over {fmt} at most 0.6", measured, r <= 0.6, figure);
        measured = Ratio("swprintf_positional", "FormatString_buffer", r);
        snprintf(figure, sizeof figure, "%.2fx faster", r);
        Verdict("FormatString_buffer at least 2.5x faster than swprintf", measured, r >= 2.5,
                figure);
        for (const Entry& e : m_entries) {
            const Entry* base = e.base ? Find(e.base) : nullptr;
            double t, baseT;
            // Only entries that name a base are judged, and only if both times exist. The limit is
            // a difference in nanoseconds, not a ratio, because routing is a fixed addition to the
            // request.
            if (!base || !Time(e, 1, t) || !Time(*base, 1, baseT)) continue;
            std::string what = std::string(e.name) + " routing adds at most 10 ns";
            snprintf(figure, sizeof figure, "%+.1f ns", t - baseT);
            Verdict(what.c_str(), true, t - baseT <= 10.0, figure);
        }
        for (const Entry& e : m_entries) {
            if (!e.threaded || e.role != Role::kOurs) continue;
            double one, t16, t4;
            // All three thread counts are needed, and both shares must reach 0.8. With 20 ns at
            // one thread, the times may be at most 6.25 ns at four and about 1.56 ns at sixteen.
            if (!Time(e, 1, one) || !Time(e, 4, t4) || !Time(e, 16, t16)) continue;
            std::string what = std::string(e.name) + " at 4 and 16 threads at least 0.8 x N";
            snprintf(figure, sizeof figure, "%.2f %.2f", one / (4 * t4), one / (16 * t16));
            Verdict(what.c_str(), true, one / (4 * t4) >= 0.8 && one / (16 * t16) >= 0.8, figure);
        }
        // Gives the scaling shares of a plain copy as a yardstick. If it also falls below 0.8, a
        // FAIL above may come from the machine and not from the library. No verdict depends on it.
        const Entry* floor = Find("floor_copy");
        double one, t16, t4;
        if (floor && Time(*floor, 1, one) && Time(*floor, 4, t4) && Time(*floor, 16, t16)) {
            printf("  (the plain copy itself scales %.2f and %.2f here: the machine's own limit)\n",
                   one / (4 * t4), one / (16 * t16));
        }
        for (const char* form : {"LoadResourcePath", "LoadResourcePath_login", "LoadResource_held"}) {
            // The limit also selects the text of the verdict in the next statement, which knows
            // only 1.5 and 2.5; another value would be labelled wrongly unless that changes too.
            double limit = strcmp(form, "LoadResource_held") == 0 ? 2.5 : 1.5;
            std::string what = std::string(form) + " at most " + (limit == 1.5 ? "1.5" : "2.5") +
                               "x one stat() of the store";
            bool measured = Ratio(form, "stat_store_file", r);
            snprintf(figure, sizeof figure, "%.2fx", r);
            Verdict(what.c_str(), measured, r <= limit, figure);
        }
        if (g_bytesPerString >= 0) {
            snprintf(figure, sizeof figure, "%.2f bytes", g_bytesPerString);
            Verdict("module heap per string beyond its file at most 8 bytes", true,
                    g_bytesPerString <= 8.0, figure);
        }
    }

    std::vector<Entry> m_entries;
    std::map<std::string, double> m_instructions;  // per call, by benchmark name
    std::map<Key, double> m_times;
    std::map<Key, bool> m_medians;
};

// --- Setup --------------------------------------------------------------------------------

std::string Data(const char* relative) { return std::string(kData) + "/" + relative; }

// Any failure of stat counts as absence, including a directory that cannot be searched.
bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void PrepareGettext() {
#ifdef MULTILANG_BENCH_GETTEXT
    // Only C.UTF-8 may be installed: gettext then honours LANGUAGE, which plain "C" would not.
    setenv("LANGUAGE", "en", 1);
    // Falls back to the locale of the environment when C.UTF-8 is not available. Whether that was
    // enough is settled below by a real lookup, not by this call's result.
    if (!setlocale(LC_ALL, "C.UTF-8")) setlocale(LC_ALL, "");
    bindtextdomain("bench", Data("gettext").c_str());
    // A message that comes back as the same pointer was not looked up in the catalog.
    g_gettextReady = Exists(Data("gettext/en/LC_MESSAGES/bench.mo")) &&
                     dgettext("bench", kMessage) != kMessage;
#endif
}

void PrepareIcu() {
#ifdef MULTILANG_BENCH_ICU
    UErrorCode status = U_ZERO_ERROR;
    std::string directory = Data("icu/");
    g_bundle = ures_open(directory.c_str(), "en_US", &status);
    // Null is what PeerIcuBundle tests before its loop and main tests before closing, so a missing
    // bundle skips that peer without stopping the others.
    if (U_FAILURE(status)) g_bundle = nullptr;
#endif
}

// The heap a loaded module keeps, per string, beyond the bytes of its file.
void ReportModuleMemory() {
    std::string file = Data("install/Resources/benchbulk.dll");
    struct stat status;
    // Without the bulk module there is no report, and g_bytesPerString keeps the value that
    // suppresses its verdict. The same holds if the load below fails.
    if (stat(file.c_str(), &status) != 0) return;
    CMultiLang object;
    // Large blocks are mapped rather than taken from the arena: count both.
    auto heapInUse = [] {
        struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    // Taken after the object is constructed, so the object's own set-up is not charged to the
    // module. The second reading comes while the object still holds the module.
    size_t before = heapInUse();
    if (!object.LoadResource(ML_TEXT("benchbulk"), ML_TEXT(""))) return;
    size_t after = heapInUse();
    // A heap growth of 1,050,000 bytes for a file of 1,000,000 and 10,000 strings would give 5.00
    // bytes per string. The subtraction is done in double because the result is negative when the
    // module keeps less than its file's size.
    double extra = static_cast<double>(after - before) - static_cast<double>(status.st_size);
    g_bytesPerString = extra / MULTILANG_BENCH_BULK_STRINGS;
    printf("module memory: %zu strings, file %lld bytes, heap %zu bytes: %.2f bytes per string "
           "beyond the file\n",
           static_cast<size_t>(MULTILANG_BENCH_BULK_STRINGS),
           static_cast<long long>(status.st_size), after - before,
           extra / MULTILANG_BENCH_BULK_STRINGS);
}

void ReportThreadRecord() {
    // Describes the calling thread only. main calls it after the benchmarks, so the sizes are
    // those the buffers have after the runs on the main thread.
    MultiLangSeamRecord record = MultiLangSeamThreadRecord();
    if (!record.exists) return;
    printf("thread record: string buffer %u characters, error buffer %u characters\n",
           static_cast<unsigned>(record.cchString), static_cast<unsigned>(record.cchError));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before any benchmark or count: an unfilled slot has length 0, and the model would
    // then be timed copying nothing.
    g_modelTable[kMessageId] = {kMessageWide, kMessageLength};
    g_storePath = Data("registry.reg");
    g_portalHost = Data("host/PORTAL.EXE");
    // The locations have to be in place before the first load below, so that the language and
    // modules are resolved from the bench's data. The portal host is only stored here;
    // OursResourcePathLogin applies it.
    MultiLangSeamSetLocations(Data("system").c_str(), g_storePath.c_str(),
                              Data("default-locale").c_str());
    // Loading one module and reading one string checks the data up front. An empty message would
    // make every string timing meaningless, so the program stops instead.
    CMultiLang object;
    if (!object.LoadResource(ML_TEXT("bench"), ML_TEXT("en-US")) ||
        object.LoadResString(kMessageId)[0] == 0) {
        fprintf(stderr, "multilang_bench: the bench modules are missing under %s\n", kData);
        return 1;
    }
    g_object = &object;
    CMultiLangSrv server;
    // kRouted must name one of these languages. It is the last, so a search through them in order
    // would meet it after the others.
    LPCWSTR languages[] = {ML_TEXT("zh-CN"), ML_TEXT("zh-TW"), ML_TEXT("en-US")};
    server.LoadResource(ML_TEXT("bench"), languages, 3, ML_TEXT("zh-CN"));
    g_server = &server;
    PrepareGettext();
    PrepareIcu();

    std::vector<Entry> entries = Entries();
    for (const Entry& e : entries) {
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(BenchmarkName(e).c_str(), e.function);
        // Threaded runs are judged by elapsed time, and the reporter reads the real time, so the
        // run length is governed by the same clock.
        b->UseRealTime();
        // Entries not marked threaded keep the library's default of one thread. Their thread
        // columns stay blank and they get no scaling verdict.
        if (e.threaded) {
            for (int threads : kThreadCounts) b->Threads(threads);
        }
    }
    std::map<std::string, double> instructions;
    // The program's own flags are handled here first, because the check for unrecognized arguments
    // further down would reject them. Counting ends the program at once, so a callgrind run
    // contains no benchmarks.
    for (int i = 1; i < argc; ++i) {
        const char kCountsFlag[] = "--instruction_counts=";
        if (strcmp(argv[i], "--count_instructions") == 0) {
            CountInstructions();
            return 0;
        }
        if (strncmp(argv[i], kCountsFlag, sizeof kCountsFlag - 1) != 0) continue;
        instructions = ReadInstructionCounts(argv[i] + sizeof kCountsFlag - 1);
        // Moves the later arguments down over the flag, including the null that ends argv. With
        // argc 4 and the flag at index 1, entries 2 to 4 move to 1 to 3 and argc becomes 3.
        // Stepping i back makes the loop look at the argument that took the flag's place.
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        --i;
    }
    // Initialize removes the flags it knows from argv, so whatever is left over is a mistake and
    // ends the program before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Runs before the benchmarks so that its PASS or FAIL is ready when the reporter prints the
    // targets at the end of the run.
    ReportModuleMemory();
    // Takes a copy of the entries, while the counts are moved in and not used here again.
    ComparingReporter reporter(entries, std::move(instructions));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ReportThreadRecord();
    benchmark::Shutdown();
#ifdef MULTILANG_BENCH_ICU
    // Closed only after all runs, since every thread of the ICU lookup reads from this one bundle.
    if (g_bundle) ures_close(g_bundle);
#endif
    return 0;
}
