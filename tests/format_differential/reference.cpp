// The Windows reference: formats every generated case with msvcrt's own _snwprintf, given the
// values in placeholder order, and prints one line per case: the result's length, then its code
// units in hex. It also formats each case through the library's Windows path and exits with 1
// when the two disagree. Run under Wine or Windows; output goes to stdout.
#include "format_differential/cases.h"
#include "strings/pattern.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <wchar.h>

namespace {

const size_t kCapacity = 4096;

void PrintEscaped(FILE* file, const WCHAR* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned c = text[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            fputc(static_cast<int>(c), file);
        } else {
            fprintf(file, "\\x%04x", c);
        }
    }
}

}  // namespace

// Built without the library's thread records: the formatter here parses every pattern afresh.
ml::FormatCache* ml::ThreadFormatCache() { return nullptr; }

int main() {
    using ml::differential::FormatCase;
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<FormatCase> cases =
        ml::differential::GenerateCases(ml::differential::kSeed, ml::differential::kCaseCount);
    printf("cases %d seed %llu\n", static_cast<int>(cases.size()),
           static_cast<unsigned long long>(ml::differential::kSeed));
    int mismatches = 0;
    static WCHAR expected[kCapacity];
    static WCHAR ours[kCapacity];
    for (size_t i = 0; i < cases.size(); ++i) {
        const FormatCase& c = cases[i];
        // On 32-bit x86 every value, number or pointer, is one 32-bit argument.
        uintptr_t v[10] = {};
        for (size_t k = 0; k < c.order.size(); ++k) {
            v[k] = reinterpret_cast<uintptr_t>(c.slots[c.order[k]].pointer);
        }
        int n = _snwprintf(expected, kCapacity - 1, c.format.c_str(), v[0], v[1], v[2], v[3],
                           v[4], v[5], v[6], v[7], v[8], v[9]);
        if (n < 0) n = -1;
        printf("%d", n);
        for (int k = 0; k < n; ++k) printf(" %x", static_cast<unsigned>(expected[k]));
        printf("\n");
        fflush(stdout);

        int m = ml::FormatPatternSlots(ours, kCapacity, c.pattern.c_str(), c.slots.data(),
                                       static_cast<int>(c.slots.size()));
        if (m != n || (n > 0 && wmemcmp(ours, expected, static_cast<size_t>(n)) != 0)) {
            if (++mismatches <= 20) {
                fprintf(stderr, "case %u: ", static_cast<unsigned>(i));
                PrintEscaped(stderr, c.pattern.c_str(), c.pattern.size());
                fprintf(stderr, "\n  msvcrt  %d [", n);
                PrintEscaped(stderr, expected, n > 0 ? n : 0);
                fprintf(stderr, "]\n  library %d [", m);
                PrintEscaped(stderr, ours, m > 0 ? m : 0);
                fprintf(stderr, "]\n");
            }
        }
    }
    fprintf(stderr, "%d cases, %d differ from the library's Windows path\n",
            static_cast<int>(cases.size()), mismatches);
    return mismatches == 0 ? 0 : 1;
}
