// resolve: which module path and language a host gets for a component, and why, as the
// library's resolution and load tell it; the trace hook for --trace.
#include "mlang.h"

#include "trace/trace.h"
#include "language/web_client_lang.h"
#include "language/language.h"
#include "resource/loading.h"

namespace mlang {

void TraceLog::Sink(LPCWSTR line, void* context) noexcept {
    // Called inside the library: nothing may be thrown back into it.
    try {
        static_cast<TraceLog*>(context)->lines.push_back(ToUtf8(line));
    } catch (...) {
        // a line without memory is lost, not the command
    }
}

void TraceLog::Start() { ml::SetTraceSink(&TraceLog::Sink, this); }

void TraceLog::Stop() { ml::SetTraceSink(nullptr, nullptr); }

void TraceLog::PrintFrom(size_t first) const {
    for (size_t i = first; i < lines.size(); ++i) {
        Print("trace:    " + WithoutLineBreak(lines[i]) + "\n");
    }
}

std::string WithoutLineBreak(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string LoginFilePath() {
    WCHAR path[ml::kPathCapacity] = {0};
    return ml::ComposeLoginFilePath(path) ? ToUtf8(path) : "(no system directory)";
}

namespace {

// Where the language came from, as the resolution tells it.
std::string SourceOf(const ml::Resolution& resolution) {
    switch (resolution.source) {
        case ml::LanguageSource::kRegistryFlag:
            return "registry DefaultLanguage (--registry)";
        case ml::LanguageSource::kWebClient:
            return "web-client language";
        case ml::LanguageSource::kLoginFile:
            return "login file " +
                   (resolution.loginFile[0] ? ToUtf8(resolution.loginFile)
                                            : std::string("(no system directory)")) +
                   " for host kind " + ToUtf8(resolution.host.kind);
        case ml::LanguageSource::kNoKnownHost:
            return "registry DefaultLanguage (host " +
                   WithoutLineBreak(ToUtf8(resolution.host.path)) + " is of no known kind)";
        case ml::LanguageSource::kNone:
            break;
    }
    return "unknown";
}

// The module a host of this name ends up with, fallbacks included, loaded as CMultiLang loads it.
std::string LoadedModule(const WString& name, int registry) {
    struct Held {
        HINSTANCE module = nullptr;
        WCHAR language[ml::kLangIDCapacity] = {0};
        ~Held() { ml::ReleaseHeldModule(module); }
    } held;
    ml::LoadReport report;
    ml::LoadResource(name.c_str(), registry, {held.module, held.language}, &report);
    if (report.attempt == ml::LoadAttempt::kNone) return "none loads (" + LibraryErrorMessage() + ")";
    return ToUtf8(report.path) + " (" + ToUtf8(held.language) + ")";
}

}  // namespace

const std::set<std::string> kHostFlags = {"--registry"};
const std::set<std::string> kHostValues = {"--web-lang", "--host"};

int AnswerAsHost(const std::string& command, const std::vector<std::string>& args,
                 const Arguments& arguments) {
    auto host = arguments.values.find("--host");
    if (host == arguments.values.end()) return -1;
    const std::string& executable = host->second;
    if (executable.empty() || executable.find_first_of("/\\:") != std::string::npos) {
        return UsageError("--host takes a program file name, such as PORTAL.EXE");
    }
    // The library learns the host's name from the system, so a copy of mlang of that name
    // answers: the same code, asked by a host of that name.
    std::vector<std::string> forwarded = LocationArguments();
    forwarded.push_back(command);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            forwarded.insert(forwarded.end(), args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (args[i] == "--host") {
            ++i;
        } else {
            forwarded.push_back(args[i]);
        }
    }
    std::string error;
    int code = RunAsHost(executable, forwarded, error);
    return code < 0 ? Fail(kFailed, "cannot run as " + executable + ": " + error) : code;
}

bool ApplyWebClientLang(const Arguments& arguments, int& code) {
    auto web = arguments.values.find("--web-lang");
    if (web == arguments.values.end()) return true;
    WString language = FromUtf8(web->second);
    if (language.size() > ml::kWebClientLangCapacity - 1 || !SetWebClientLang(language.c_str())) {
        code = UsageError("--web-lang takes at most 9 characters");
        return false;
    }
    return true;
}

int Resolve(const std::vector<std::string>& args) {
    Arguments arguments;
    std::string error;
    std::set<std::string> flags = kHostFlags;
    flags.insert("--trace");
    if (!ParseArguments(args, flags, kHostValues, arguments, error)) return UsageError(error);
    if (arguments.positional.size() != 1) return UsageError("resolve takes one component NAME");
    const std::string& name = arguments.positional[0];

    int code = AnswerAsHost("resolve", args, arguments);
    if (code >= 0) return code;
    if (!ApplyWebClientLang(arguments, code)) return code;
    int registry = arguments.flags.count("--registry") ? 1 : 0;

    WString wideName = FromUtf8(name);
    WCHAR path[ml::kPathCapacity] = {0};
    WCHAR language[ml::kLangIDCapacity] = {0};
    ml::Resolution resolution;
    int resolved = ml::ResolveResourcePath(wideName.c_str(), path, ml::kPathCapacity, registry,
                                           language, resolution);
    std::string why = resolved ? "" : LibraryErrorMessage();
    std::string source = SourceOf(resolution);
    // The load resolves again and then loads: its trace tells the whole story once.
    TraceLog log;
    bool traced = arguments.flags.count("--trace") != 0;
    if (traced) log.Start();
    std::string module = LoadedModule(wideName, registry);
    log.Stop();

    Print("path:     " + (resolved ? ToUtf8(path) : std::string("(none)")) + "\n");
    Print("language: " + (resolved ? ToUtf8(language) : std::string("(none)")) + "\n");
    Print("source:   " + source + "\n");
    Print("module:   " + module + "\n");
    if (traced) log.PrintFrom(0);
    if (!resolved) {
        // A resolution that finds no language leaves the thread's message as it was.
        return Fail(kFailed, "no module path for " + name + ": " +
                                 (why.empty() ? "no language from the " + source : why));
    }
    return kDone;
}

}  // namespace mlang
