/* Message catalogues for the Windows build's GLib: the game shows no GLib message, so every
 * lookup answers with the text it was given. */
#ifndef CGV_WIN64_LIBINTL_H
#define CGV_WIN64_LIBINTL_H
#include <locale.h>
/* The C runtime of Windows has no message category; GLib only asks for its locale's name,
 * which answers as the character type's (a category of its own would be an invalid argument
 * to the runtime's setlocale). */
#ifndef LC_MESSAGES
#define LC_MESSAGES LC_CTYPE
#endif
#ifdef __cplusplus
extern "C" {
#endif
/* The answers are format strings when the texts are: GLib's format checks follow them. */
char *gettext(const char *msgid) __attribute__((format_arg(1)));
char *dgettext(const char *domain, const char *msgid) __attribute__((format_arg(2)));
char *dcgettext(const char *domain, const char *msgid, int category) __attribute__((format_arg(2)));
char *ngettext(const char *msgid, const char *plural, unsigned long n)
    __attribute__((format_arg(1))) __attribute__((format_arg(2)));
char *dngettext(const char *domain, const char *msgid, const char *plural, unsigned long n)
    __attribute__((format_arg(2))) __attribute__((format_arg(3)));
char *dcngettext(const char *domain, const char *msgid, const char *plural, unsigned long n, int category)
    __attribute__((format_arg(2))) __attribute__((format_arg(3)));
char *textdomain(const char *domain);
char *bindtextdomain(const char *domain, const char *dir);
char *bind_textdomain_codeset(const char *domain, const char *codeset);
#ifdef __cplusplus
}
#endif
#endif
