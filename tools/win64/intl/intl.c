/* See libintl.h: lookups answer with their own text, domains are remembered by nobody. */
#include "libintl.h"

/* Answers each message lookup with the very text it was given, ignoring domain and category, so no
   catalogue is ever read; plural lookups choose by count alone. */
char *gettext(const char *msgid) { return (char *)msgid; }
char *dgettext(const char *domain, const char *msgid) { (void)domain; return (char *)msgid; }
char *dcgettext(const char *domain, const char *msgid, int category) {
    (void)domain; (void)category;
    return (char *)msgid;
}
/* Only n == 1 picks msgid: n = 0 or 5 picks plural. */
char *ngettext(const char *msgid, const char *plural, unsigned long n) {
    return (char *)(n == 1 ? msgid : plural);
}
char *dngettext(const char *domain, const char *msgid, const char *plural, unsigned long n) {
    (void)domain;
    return ngettext(msgid, plural, n);
}
char *dcngettext(const char *domain, const char *msgid, const char *plural, unsigned long n, int category) {
    (void)domain; (void)category;
    return ngettext(msgid, plural, n);
}
/* A null domain always answers "messages"; any other name is handed back but never kept. */
char *textdomain(const char *domain) { return (char *)(domain ? domain : "messages"); }
/* Returns dir unrecorded, so a null dir answers null. */
char *bindtextdomain(const char *domain, const char *dir) { (void)domain; return (char *)dir; }
char *bind_textdomain_codeset(const char *domain, const char *codeset) { (void)domain; return (char *)codeset; }
