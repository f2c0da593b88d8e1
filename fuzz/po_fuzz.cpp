// mlang's .po reader and writer through libgettextpo on a file taken from the input. A catalog
// that reads must be written (a fault of the writer would lose a merge) unless it holds bytes
// that are not UTF-8 where the reader does not look, which the writer refuses by name; what is
// written must read back with every live entry as it was, and be written again to the same text.
#include "catalog.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

char g_scratch[] = "/tmp/mlang-po-fuzz-XXXXXX";

void RemoveScratch() { unlink(g_scratch); }

// One file of this process, rewritten for each input: the reader takes a path.
const std::string& ScratchFile() {
    static const std::string path = [] {
        int fd = mkstemp(g_scratch);
        Check(fd >= 0);
        close(fd);
        atexit(RemoveScratch);
        return std::string(g_scratch);
    }();
    return path;
}

bool Put(const std::string& text) {
    FILE* file = fopen(ScratchFile().c_str(), "wb");
    if (!file) return false;
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && written;
}

bool SameLiveEntries(const mlang::PoCatalog& a, const mlang::PoCatalog& b) {
    std::vector<const mlang::PoEntry*> left, right;
    for (const mlang::PoEntry& e : a.entries) {
        if (!e.obsolete) left.push_back(&e);
    }
    for (const mlang::PoEntry& e : b.entries) {
        if (!e.obsolete) right.push_back(&e);
    }
    if (left.size() != right.size()) return false;
    for (size_t i = 0; i < left.size(); ++i) {
        const mlang::PoEntry& l = *left[i];
        const mlang::PoEntry& r = *right[i];
        if (l.id != r.id || l.msgid != r.msgid || l.msgstr != r.msgstr || l.fuzzy != r.fuzzy ||
            l.previousMsgid != r.previousMsgid) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Check(Put(std::string(reinterpret_cast<const char*>(data), size)));
    mlang::PoCatalog catalog;
    mlang::InputError error;
    if (!mlang::ReadPoCatalog(ScratchFile(), catalog, error)) {
        Check(!error.what.empty());
        return 0;
    }
    std::string text, why;
    if (!mlang::WritePoCatalog(catalog, text, why)) {
        Check(why.find("holds invalid UTF-8") != std::string::npos);
        return 0;
    }
    Check(Put(text));
    mlang::PoCatalog again;
    Check(mlang::ReadPoCatalog(ScratchFile(), again, error));
    Check(SameLiveEntries(catalog, again));
    Check(again.Language() == catalog.Language());
    std::string second;
    Check(mlang::WritePoCatalog(again, second, why));
    Check(second == text);
    return 0;
}
