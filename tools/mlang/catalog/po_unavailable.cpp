// Builds without libgettextpo (the MinGW one: Debian has none for it) have no .po commands.
#include "catalog.h"

namespace mlang {

namespace {
const char kNoPo[] = ".po catalogs need libgettextpo, which this build of mlang lacks";
}

bool PoSupported() { return false; }

bool ReadPoCatalog(const std::string& file, PoCatalog&, InputError& error) {
    error = InputError{file, 0, kNoPo};
    return false;
}

bool WritePoCatalog(const PoCatalog&, std::string&, std::string& why) {
    why = kNoPo;
    return false;
}

}  // namespace mlang
