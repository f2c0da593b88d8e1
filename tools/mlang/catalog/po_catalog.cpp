// .po catalogs through libgettextpo, gettext's own reader and writer. The library knows no
// string ids, so this file maps them onto msgctxt and checks what the library leaves open.
#include "catalog.h"

#include <gettext-po.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace mlang {

namespace {

// libgettextpo's handlers take no context: the one read or write under way keeps its first
// error here. mlang runs one at a time.
InputError* g_poError = nullptr;

// Both handlers end up here. Warnings are dropped, a fatal error is printed and ends the process,
// and any other error goes into the InputError that g_poError points at, if one is set.
void RecordPoError(int severity, const char* filename, size_t line, const char* text) {
    if (severity == PO_SEVERITY_WARNING) return;
    std::string what = text ? text : "error";
    while (!what.empty() && what.back() == '\n') what.pop_back();
    if (severity == PO_SEVERITY_FATAL_ERROR) {
        // The library's contract: the handler does not return from a fatal error.
        fprintf(stderr, "mlang: %s%s%s: %s\n", filename ? filename : "",
                filename && line != static_cast<size_t>(-1) ? ":" : "",
                filename && line != static_cast<size_t>(-1) ? std::to_string(line).c_str() : "",
                what.c_str());
        exit(1);
    }
    // An empty what marks a slot that is still free, so the first error wins and later ones are
    // ignored. The slot therefore has to be cleared before g_poError is pointed at it.
    if (!g_poError || !g_poError->what.empty()) return;
    if (filename) g_poError->file = filename;
    // The library passes (size_t)-1 when it knows no line; here 0 stands for that.
    g_poError->line = filename && line != static_cast<size_t>(-1) ? line : 0;
    g_poError->what = what;
    // The lexer has counted the line break that ended the string: the quote opened a line before.
    if (what == "end-of-line within string" && g_poError->line > 1) --g_poError->line;
}

void PoError(int severity, po_message_t, const char* filename, size_t line, size_t, int,
             const char* text) {
    RecordPoError(severity, filename, line, text);
}

// Called for a message in two parts. Only the place and text of the first part are recorded.
void PoError2(int severity, po_message_t, const char* filename, size_t line, size_t, int,
              const char* text, po_message_t, const char*, size_t, size_t, int, const char*) {
    RecordPoError(severity, filename, line, text);
}

const po_xerror_handler kPoHandler = {PoError, PoError2};

struct PoIteratorDeleter {
    void operator()(po_message_iterator_t iterator) const { po_message_iterator_free(iterator); }
};
// The struct keyword is needed: the library also has a function named po_message_iterator, which
// hides the type's plain name.
typedef std::unique_ptr<struct po_message_iterator, PoIteratorDeleter> PoIterator;

struct PoFileDeleter {
    void operator()(po_file* file) const { po_file_free(file); }
};
typedef std::unique_ptr<po_file, PoFileDeleter> PoFile;

// Null becomes empty, so an absent field and an empty one look alike afterwards. Entry keeps the
// raw msgctxt pointer because it has to tell the two apart.
std::string Text(const char* text) { return text ? text : ""; }

// The carriage return of a CRLF line goes too, since EntryLines splits at line feeds alone.
std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool StartsWith(std::string_view text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

std::string_view TrimmedView(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::string_view();
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// Calls visit(text, number) for each line of bytes, trimmed, numbered from 1, until it returns
// true; gives that line's number, or 0.
template <typename Visit>
size_t FindTrimmedLine(const std::string& bytes, Visit visit) {
    size_t line = 0;
    for (size_t at = 0; at < bytes.size(); ++line) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string_view text = TrimmedView(std::string_view(bytes).substr(at, end - at));
        at = end + 1;
        if (visit(text, line + 1)) return line + 1;
    }
    return 0;
}

// The lines of each entry, in file order: where it starts (its msgctxt, or its msgid when it
// has none), its msgid and its (first) msgstr. libgettextpo hands entries back in that order but
// does not tell their lines.
struct EntryLines {
    size_t start = 0, msgid = 0, msgstr = 0;
};
std::vector<EntryLines> LinesOfEntries(const std::string& bytes) {
    std::vector<EntryLines> entries;
    bool contextOpen = false;
    FindTrimmedLine(bytes, [&](std::string_view text, size_t line) {
        if (StartsWith(text, "#~")) text = TrimmedView(text.substr(2));
        if (StartsWith(text, "msgctxt")) {
            entries.push_back(EntryLines{line, 0, 0});
            contextOpen = true;
        } else if (StartsWith(text, "msgid_plural")) {
        } else if (StartsWith(text, "msgid")) {
            if (!contextOpen) entries.push_back(EntryLines{line, 0, 0});
            entries.back().msgid = line;
            contextOpen = false;
        } else if (StartsWith(text, "msgstr") && !entries.empty() && !entries.back().msgstr) {
            entries.back().msgstr = line;
        }
        return false;
    });
    return entries;
}

// Whether one trimmed line holds a string escape that stands for NUL.
bool HoldsNulEscape(std::string_view text) {
    // Translator's, extracted and flag comments hold no string; "#~" and "#|" lines do.
    if (StartsWith(text, "#") && !StartsWith(text, "#~") && !StartsWith(text, "#|")) return false;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        char next = text[++i];
        // libgettextpo keeps the escape's value modulo 256, as a C char: "\x100" and "\400"
        // are NUL too.
        size_t digits = 0;
        unsigned value = 0;
        if (next == 'x') {
            while (i + 1 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1]))) {
                char digit = text[++i];
                unsigned number = isdigit(static_cast<unsigned char>(digit))
                                      ? static_cast<unsigned>(digit - '0')
                                      : static_cast<unsigned>(tolower(digit) - 'a' + 10);
                value = (value * 16 + number) & 0xFF;
                ++digits;
            }
        } else if (next >= '0' && next <= '7') {
            value = static_cast<unsigned>(next - '0');
            for (digits = 1; digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' &&
                             text[i + 1] <= '7';
                 ++digits) {
                value = (value * 8 + static_cast<unsigned>(text[++i] - '0')) & 0xFF;
            }
        }
        if (digits > 0 && value == 0) return true;
    }
    return false;
}

// The line of the first string escape that stands for NUL ("\0", "\000", "\x00"), 0 for none.
// libgettextpo hands strings over as C strings, so such a string would be cut there unseen.
size_t NulEscapeLine(const std::string& bytes) {
    return FindTrimmedLine(bytes, [](std::string_view text, size_t) { return HoldsNulEscape(text); });
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

class PoReader {
public:
    PoReader(const std::string& file, PoCatalog& out, InputError& error)
        : file_(file), out_(out), error_(error) {}

    bool Read() {
        std::string bytes;
        if (!ReadWhole(bytes)) return Fail(0, "cannot be read");
        std::vector<EntryLines> lines = LinesOfEntries(bytes);
        if (size_t line = NulEscapeLine(bytes)) {
            return Fail(line, "a string holds a NUL character, which .po cannot carry; "
                              "use JSON or TSV");
        }

        error_ = InputError();
        g_poError = &error_;
        PoFile po(po_file_read(file_.c_str(), &kPoHandler));
        g_poError = nullptr;
        if (!error_.what.empty()) {
            if (error_.file.empty()) error_.file = file_;
            return false;
        }
        if (!po) return Fail(0, "cannot be read");
        const char* const* domains = po_file_domains(po.get());
        if (domains && domains[0] && domains[1]) return Fail(0, "holds several domains");

        PoIterator messages(po_message_iterator(po.get(), nullptr));
        size_t index = 0;
        std::map<UINT, size_t> seen;
        for (po_message_t m; (m = po_next_message(messages.get())); ++index) {
            if (!Entry(m, lines.size() > index ? lines[index] : EntryLines(), seen)) return false;
        }
        return true;
    }

private:
    // In one read, not a character at a time: a catalog may hold a full table.
    bool ReadWhole(std::string& bytes) const {
        std::ifstream in(file_, std::ios::binary | std::ios::ate);
        if (!in) return false;
        std::streamoff size = in.tellg();
        if (size < 0) return false;
        bytes.resize(static_cast<size_t>(size));
        in.seekg(0);
        return static_cast<bool>(in.read(&bytes[0], size)) || size == 0;
    }

    bool Entry(po_message_t m, const EntryLines& lines, std::map<UINT, size_t>& seen) {
        const size_t line = lines.start;
        PoEntry entry;
        const char* context = po_message_msgctxt(m);
        entry.msgid = Text(po_message_msgid(m));
        entry.msgstr = Text(po_message_msgstr(m));
        entry.obsolete = po_message_is_obsolete(m) != 0;
        entry.fuzzy = po_message_is_fuzzy(m) != 0;
        entry.previousMsgid = Text(po_message_prev_msgid(m));
        entry.previousContext = Text(po_message_prev_msgctxt(m));
        entry.comments = Text(po_message_comments(m));
        entry.extracted = Text(po_message_extracted_comments(m));
        for (int i = 0; po_filepos_t at = po_message_filepos(m, i); ++i) {
            entry.references.emplace_back(Text(po_filepos_file(at)), po_filepos_start_line(at));
        }
        entry.line = line;
        entry.msgidLine = lines.msgid;
        entry.msgstrLine = lines.msgstr;
        if (!context && entry.msgid.empty() && !entry.obsolete) return Header(entry, line);
        if (po_message_msgid_plural(m)) return Fail(line, kPluralAdvice);
        entry.context = Text(context);
        bool numbered = context && ParseStringId(entry.context, entry.id);
        if (entry.obsolete) {
            out_.entries.push_back(std::move(entry));
            return true;
        }
        if (!context) return Fail(line, "entry has no msgctxt; msgctxt holds the string id");
        if (!numbered) {
            return Fail(line, "msgctxt \"" + entry.context + "\" is no string id in 0..65535");
        }
        auto first = seen.emplace(entry.id, line);
        if (!first.second) {
            return Fail(line, "string id " + entry.context + " is given twice (first on line " +
                                  std::to_string(first.first->second) + ")");
        }
        WString wide;
        size_t badAt = 0;
        if (!DecodeUtf8(entry.msgid, wide, badAt) || !DecodeUtf8(entry.msgstr, wide, badAt)) {
            return Fail(line, "invalid UTF-8");
        }
        out_.entries.push_back(std::move(entry));
        return true;
    }

    bool Header(const PoEntry& entry, size_t line) {
        out_.header = entry.msgstr;
        out_.headerComments = entry.comments;
        out_.headerFuzzy = entry.fuzzy;
        std::string type = PoHeaderField(entry.msgstr, "Content-Type");
        size_t charset = Lower(type).find("charset=");
        if (charset == std::string::npos) return true;
        std::string name = Lower(Trim(type.substr(charset + 8)));
        if (name == "utf-8" || name == "utf8" || name == "ascii" || name == "us-ascii" ||
            name == "charset") {
            return true;
        }
        return Fail(line, "charset " + name + ": only UTF-8 catalogs are read");
    }

    bool Fail(size_t line, const std::string& what) {
        error_ = InputError{file_, line, what};
        return false;
    }

    // References to the caller's objects: a reader must not outlive the call that made it.
    const std::string& file_;
    PoCatalog& out_;
    InputError& error_;
};

}  // namespace

bool PoSupported() { return true; }

bool ReadPoCatalog(const std::string& file, PoCatalog& out, InputError& error) {
    // Starts from an empty catalog. After a failure, out can still hold the entries read before
    // the bad one.
    out = PoCatalog();
    return PoReader(file, out, error).Read();
}

namespace {
const char kUtf8ContentType[] = "Content-Type: text/plain; charset=UTF-8";

// header with its Content-Type naming UTF-8. libgettextpo renders a header without a charset (or
// with ASCII or the template's CHARSET) as ASCII and then refuses every other byte ("invalid
// multibyte sequence"); what mlang writes is UTF-8 whatever it read. libgettextpo takes the first
// "charset=" anywhere in the header, up to a blank, so the Content-Type line goes first when
// another line holds one; every other field stays as it was.
std::string WithUtf8Charset(const std::string& header) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < header.size();) {
        size_t end = header.find('\n', at);
        if (end == std::string::npos) end = header.size();
        lines.push_back(header.substr(at, end - at));
        at = end + 1;
    }
    const std::string key = "charset=";
    size_t typed = lines.size();
    for (size_t i = 0; i < lines.size() && typed == lines.size(); ++i) {
        if (!StartsWith(lines[i], "Content-Type:")) continue;
        typed = i;
        size_t at = lines[i].find(key);
        std::string value;
        if (at != std::string::npos) {
            at += key.size();
            value = lines[i].substr(at, lines[i].find_first_of(" \t", at) - at);
        }
        if (Lower(value) != "utf-8") lines[i] = kUtf8ContentType;
    }
    if (typed == lines.size()) lines.push_back(kUtf8ContentType);
    for (size_t i = 0; i < typed; ++i) {
        if (lines[i].find(key) == std::string::npos) continue;
        std::string type = lines[typed];
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(typed));
        lines.insert(lines.begin(), type);
        break;
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Where the line before the one starting at lineStart starts; npos for the first line.
size_t PreviousLine(const std::string& text, size_t lineStart) {
    if (lineStart == 0) return std::string::npos;
    if (lineStart == 1) return 0;
    size_t end = text.rfind('\n', lineStart - 2);
    return end == std::string::npos ? 0 : end + 1;
}

// libgettextpo writes the fuzzy flag only for an entry with a translation: each fuzzy entry
// without one gets it back where the flags stand, before its previous msgid ("#|") and its
// msgctxt. Its context is a string id, which needs no escape. Entries stand in the text in
// catalog order, so one walk finds them all.
void KeepEmptyFuzzyMarks(const PoCatalog& catalog, std::string& text) {
    std::string out;
    size_t copied = 0, searchFrom = 0;
    for (const PoEntry& entry : catalog.entries) {
        if (!entry.fuzzy || entry.obsolete || !entry.msgstr.empty()) continue;
        const std::string context = entry.context.empty() ? std::to_string(entry.id) : entry.context;
        if (context.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string keyword = "msgctxt \"" + context + "\"\n";
        // The header stands first: an entry's msgctxt always follows a line break.
        size_t at = text.find("\n" + keyword, searchFrom);
        if (at == std::string::npos) continue;
        searchFrom = ++at + keyword.size();
        for (size_t previous; (previous = PreviousLine(text, at)) != std::string::npos &&
                              text.compare(previous, 2, "#|") == 0;) {
            at = previous;
        }
        size_t flags = PreviousLine(text, at);
        if (flags != std::string::npos && flags >= copied && text.compare(flags, 3, "#, ") == 0) {
            out.append(text, copied, flags + 3 - copied);
            out += "fuzzy, ";
            copied = flags + 3;
        } else {
            out.append(text, copied, at - copied);
            out += "#, fuzzy\n";
            copied = at;
        }
    }
    if (copied == 0) return;
    out.append(text, copied, std::string::npos);
    text.swap(out);
}

// Why the catalog holds text that is not UTF-8, "" when it holds none. libgettextpo refuses such
// bytes with a bare "invalid multibyte sequence"; the reader checks only the live strings, so the
// header, comments and obsolete entries are checked here, each by its name.
std::string InvalidUtf8(const PoCatalog& catalog) {
    WString wide;
    size_t badAt = 0;
    if (!DecodeUtf8(catalog.header, wide, badAt) || !DecodeUtf8(catalog.headerComments, wide, badAt)) {
        return "the header holds invalid UTF-8";
    }
    for (const PoEntry& entry : catalog.entries) {
        const std::pair<const std::string*, const char*> fields[] = {
            {&entry.context, "msgctxt"},         {&entry.msgid, "msgid"},
            {&entry.msgstr, "msgstr"},           {&entry.previousMsgid, "previous msgid"},
            {&entry.comments, "comments"},       {&entry.extracted, "extracted comments"},
            {&entry.previousContext, "previous msgctxt"}};
        for (const auto& field : fields) {
            if (DecodeUtf8(*field.first, wide, badAt)) continue;
            return (entry.obsolete ? std::string("an obsolete entry's ")
                                   : "string " + std::to_string(entry.id) + "'s ") +
                   field.second + " holds invalid UTF-8";
        }
    }
    return "";
}

// An anonymous file in memory, read back whole once libgettextpo has written it by its name.
class MemoryFile {
public:
    MemoryFile() : m_fd(memfd_create("mlang-po", MFD_CLOEXEC)) {}
    ~MemoryFile() {
        if (m_fd >= 0) close(m_fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool Open() const { return m_fd >= 0; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }
    bool Read(std::string& text) const {
        text.clear();
        char chunk[16384];
        for (off_t at = 0;;) {
            ssize_t n = pread(m_fd, chunk, sizeof chunk, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            text.append(chunk, static_cast<size_t>(n));
            at += n;
        }
    }

private:
    int m_fd;
};
}  // namespace

bool WritePoCatalog(const PoCatalog& catalog, std::string& text, std::string& why) {
    // libgettextpo writes only to a file it names and does not report a failed write: it writes
    // into memory here, and the bytes go to disk through mlang's own checked writer.
    MemoryFile memory;
    if (!memory.Open()) {
        why = std::string("cannot be written: ") + strerror(errno);
        return false;
    }
    // libgettextpo takes C strings: a NUL would cut its string unseen, so none is handed over.
    for (const PoEntry& entry : catalog.entries) {
        for (const std::string* field : {&entry.context, &entry.msgid, &entry.msgstr,
                                         &entry.previousMsgid, &entry.previousContext,
                                         &entry.comments, &entry.extracted}) {
            if (field->find('\0') == std::string::npos) continue;
            why = "string " + std::to_string(entry.id) +
                  " holds a NUL character, which .po cannot carry; export it as JSON or TSV";
            return false;
        }
    }
    why = InvalidUtf8(catalog);
    if (!why.empty()) return false;
    PoFile po(po_file_create());
    if (!po) {
        why = "out of memory";
        return false;
    }
    PoIterator messages(po_message_iterator(po.get(), nullptr));
    po_message_t header = po_message_create();
    po_message_set_msgid(header, "");
    const std::string headerText = EditorHeader(WithUtf8Charset(catalog.header));
    po_message_set_msgstr(header, headerText.c_str());
    if (!catalog.headerComments.empty()) {
        po_message_set_comments(header, catalog.headerComments.c_str());
    }
    po_message_set_fuzzy(header, catalog.headerFuzzy);
    po_message_insert(messages.get(), header);
    for (const PoEntry& entry : catalog.entries) {
        po_message_t m = po_message_create();
        // An obsolete entry read without a msgctxt keeps none: "0" would revive it as string 0.
        if (!entry.context.empty()) {
            po_message_set_msgctxt(m, entry.context.c_str());
        } else if (!entry.obsolete || entry.id != 0) {
            po_message_set_msgctxt(m, std::to_string(entry.id).c_str());
        }
        po_message_set_msgid(m, entry.msgid.c_str());
        po_message_set_msgstr(m, entry.msgstr.c_str());
        if (!entry.previousMsgid.empty()) po_message_set_prev_msgid(m, entry.previousMsgid.c_str());
        if (!entry.previousContext.empty()) {
            po_message_set_prev_msgctxt(m, entry.previousContext.c_str());
        }
        if (!entry.comments.empty()) po_message_set_comments(m, entry.comments.c_str());
        if (!entry.extracted.empty()) po_message_set_extracted_comments(m, entry.extracted.c_str());
        for (const auto& reference : entry.references) {
            po_message_add_filepos(m, reference.first.c_str(), reference.second);
        }
        if (entry.msgid.find('%') != std::string::npos ||
            entry.msgstr.find('%') != std::string::npos) {
            po_message_set_format(m, "c-format", 0);
        }
        po_message_set_fuzzy(m, entry.fuzzy);
        po_message_set_obsolete(m, entry.obsolete);
        po_message_insert(messages.get(), m);
    }
    messages.reset();
    InputError error;
    g_poError = &error;
    po_file_t written = po_file_write(po.get(), memory.Path().c_str(), &kPoHandler);
    g_poError = nullptr;
    if (!written || !error.what.empty()) {
        why = error.what.empty() ? "cannot be written" : error.what;
        return false;
    }
    if (!memory.Read(text)) {
        why = std::string("cannot be written: ") + strerror(errno);
        return false;
    }
    KeepEmptyFuzzyMarks(catalog, text);
    return true;
}

}  // namespace mlang
