// Builds without libgettextpo (the MinGW one: Debian has none for it) have no .po commands.
#include "catalog.h"

namespace mlang {

namespace {
const char kNoPo[] = ".po catalogs need libgettextpo, which this build of mlang lacks";
}

std::string PoCatalog::Language() const { return ""; }
bool PoSupported() { return false; }

bool ReadPoCatalog(const std::string& file, PoCatalog&, InputError& error) {
    error = InputError{file, 0, kNoPo};
    return false;
}

bool WritePoCatalog(const std::string&, const PoCatalog&, std::string& why) {
    why = kNoPo;
    return false;
}

std::string PoHeader(const std::string&) { return ""; }

bool PoStrings(const std::string& file, const PoCatalog&, bool, StringTable&, InputError& error) {
    error = InputError{file, 0, kNoPo};
    return false;
}

PoCatalog MergePoCatalogs(const PoCatalog&, const PoCatalog&, MergeSummary& summary) {
    summary = MergeSummary();
    return PoCatalog();
}

}  // namespace mlang
