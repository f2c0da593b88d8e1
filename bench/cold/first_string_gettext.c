/* gettext's first string, as a host gets it: setlocale, bindtextdomain and one dgettext from
   the catalog DIR/<language>/LC_MESSAGES/cold.mo. Exits 0 when the message was translated.
   Usage: first_string_gettext DIR ID   (with LANGUAGE naming the catalog's language) */
#include <libintl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    char msgid[64];
    const char* text;
    if (argc != 3) return 2;
    setlocale(LC_ALL, "");
    bindtextdomain("cold", argv[1]);
    snprintf(msgid, sizeof msgid, "String %s of %%d in the ledger", argv[2]);
    text = dgettext("cold", msgid);
    return text != msgid && strncmp(text, "Eintrag ", 8) == 0 ? 0 : 1;
}
