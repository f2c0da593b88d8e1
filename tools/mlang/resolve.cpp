// resolve: which module path and language a host gets for a component, and why, told from the
// library's own trace lines.
#include "mlang.h"

#include "frame/frame.h"
#include "language/language.h"
#include "platform/platform.h"

namespace mlang {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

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
    WCHAR directory[ml::kPathCapacity] = {0};
    UINT length = ml::platform::SystemDirectory(directory, ml::kPathCapacity);
    if (length == 0 || length >= ml::kPathCapacity) return "(no system directory)";
    DWORD session = 0;
    ml::platform::ProcessSessionId(&session);
    std::string separator(1, static_cast<char>(ml::platform::kPathSeparator));
    return ToUtf8(directory) + separator + "TLCOMSQL" + separator + "z9Login" +
           std::to_string(session) + ".lng";
}

namespace {

// Where the language came from, as the resolution's trace lines tell it.
std::string LanguageSource(const std::vector<std::string>& trace) {
    const std::string kKind = "Cureent process:";  // sic: the library's trace text
    for (const std::string& raw : trace) {
        std::string line = WithoutLineBreak(raw);
        if (StartsWith(line, "Get LangID from registry:")) {
            return "registry DefaultLanguage (--registry)";
        }
        if (StartsWith(line, "Get LangID from globle variable:")) return "web-client language";
        if (StartsWith(line, kKind)) {
            std::string kind = line.substr(kKind.size());
            if (kind == "DP" || kind == "AA" || kind == "EA") {
                return "login file " + LoginFilePath() + " for host kind " + kind;
            }
            return "registry DefaultLanguage (host " + kind + " is of no known kind)";
        }
    }
    return "unknown";
}

// The module a host of this name ends up with, fallbacks included: the last path traced before
// the handle was taken.
std::string LoadedModule(const std::string& name, int registry, TraceLog& log) {
    size_t first = log.lines.size();
    CMultiLang lang;
    WString wideName = FromUtf8(name);
    if (!lang.LoadResource(wideName.c_str(), registry)) {
        return "none loads (" + LibraryErrorMessage() + ")";
    }
    std::string path;
    for (size_t i = first; i < log.lines.size(); ++i) {
        std::string line = WithoutLineBreak(log.lines[i]);
        size_t colon = line.find("path:");
        if (StartsWith(line, "Get ") && colon != std::string::npos) path = line.substr(colon + 5);
        if (StartsWith(line, "Load resource handle:")) break;
    }
    WCHAR language[6] = {0};
    lang.GetCurrentLangID(language, 6);
    return path + " (" + ToUtf8(language) + ")";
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
    std::vector<std::string> forwarded{command};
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

    TraceLog log;
    log.Start();
    WCHAR path[ml::kPathCapacity] = {0};
    CMultiLang resolver;
    WString wideName = FromUtf8(name);
    int resolved = resolver.LoadResourcePath(wideName.c_str(), path, ml::kPathCapacity, registry);
    std::string why = resolved ? "" : LibraryErrorMessage();
    WCHAR language[6] = {0};
    resolver.GetCurrentLangID(language, 6);
    std::string source = LanguageSource(log.lines);
    // The load resolves again and then loads: its trace tells the whole story once.
    size_t loadTrace = log.lines.size();
    std::string module = LoadedModule(name, registry, log);
    log.Stop();

    Print("path:     " + (resolved ? ToUtf8(path) : std::string("(none)")) + "\n");
    Print("language: " + (resolved ? ToUtf8(language) : std::string("(none)")) + "\n");
    Print("source:   " + source + "\n");
    Print("module:   " + module + "\n");
    if (arguments.flags.count("--trace")) log.PrintFrom(loadTrace);
    if (!resolved) {
        // A resolution that finds no language leaves the thread's message as it was.
        return Fail(kFailed, "no module path for " + name + ": " +
                                 (why.empty() ? "no language from the " + source : why));
    }
    return kDone;
}

}  // namespace mlang
