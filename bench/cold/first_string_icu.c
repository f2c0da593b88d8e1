/* ICU's first string: ures_open of the bundle DIR/de.res and one ures_getStringByKey. Exits 0
   when the string was found.
   Usage: first_string_icu DIR/ ID */
#include <unicode/ures.h>
#include <stdio.h>

int main(int argc, char** argv) {
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* bundle;
    const UChar* text;
    int32_t length = 0;
    char key[16];
    if (argc != 3) return 2;
    bundle = ures_open(argv[1], "de", &status);
    snprintf(key, sizeof key, "s%s", argv[2]);
    text = ures_getStringByKey(bundle, key, &length, &status);
    if (U_FAILURE(status) || length < 1 || text[0] != 'E') return 1;
    ures_close(bundle);
    return 0;
}
